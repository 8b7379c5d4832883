// Shared helpers: numbers and texts, the tick clock and its deadlines, DOS-style finds and
// program start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <utime.h>

#include "links.h"
#include "helpers.h"
#include "platform/core/clock.h"
#include "test_util.h"

namespace {

// Drives the monotonic clock by hand; one tick is 55 ms.
class FakeClock {
 public:
  FakeClock() {
    plat::SetClockForTest([this] { return ms_; });
  }
  ~FakeClock() { plat::SetClockForTest({}); }
  void SetDayTicks(uint64_t day, uint32_t ticks) { ms_ = (day * kTicksPerDay + ticks) * 55; }
  void AdvanceTicks(uint64_t n) { ms_ += n * 55; }
  void AdvanceMs(uint64_t n) { ms_ += n; }

 private:
  uint64_t ms_ = 0;
};

TEST(Numbers, TextForms) {
  EXPECT_EQ(RealToHexText(1.5), "1.8");
  EXPECT_EQ(RealToTrimmedText(12.5, 0, 2), "12.5");
  EXPECT_EQ(RealToTrimmedText(12.0, 0, 2), "12.");
  EXPECT_EQ(RealToTrimmedText(3.25, 10, 3), "3.25");
  EXPECT_EQ(IntToShortStrPadded(42, 5, true), "00042");
  EXPECT_EQ(IntToShortStrPadded(42, 5, false), "   42");
  EXPECT_EQ(IntToShortStrWidth(-7, 4), "  -7");
  EXPECT_EQ(ByteToHexText(0xAF), "AF");
  EXPECT_EQ(HexTextToInt("1f"), 31u);
  const uint8_t le[3] = {0x34, 0x12, 0xAB};
  EXPECT_EQ(BytesToHexText(le, 3), "AB1234");
}

TEST(Texts, CaseAndRuns) {
  EXPECT_TRUE(SameTextNoCase("Telnet:", "TELNET:"));
  EXPECT_FALSE(SameTextNoCase("abc", "abcd"));
  EXPECT_TRUE(SamePrefixNoCase("telnet://x", "TELNET://", 9));
  EXPECT_FALSE(SamePrefixNoCase("tel", "TELNET", 4));
  EXPECT_TRUE(IsAllDigits(""));
  const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4}, c[4] = {1, 9, 3, 4};
  EXPECT_EQ(FirstMismatchPos(a, b, 4), 5u);
  EXPECT_EQ(FirstMismatchPos(a, c, 4), 2u);
  EXPECT_EQ(CompareByteRuns(a, c, 4), -1);
  const uint8_t trail[5] = {'a', 'b', ' ', ' ', ' '};
  EXPECT_EQ(LengthWithoutTrailingByte(trail, 5, ' '), 2u);
  uint8_t field[8];
  ShortStrToFixedField("abcdefghij", field, 5, sizeof field);
  EXPECT_EQ(field[0], 5);
  EXPECT_EQ(field[6], 0);
}

TEST(Texts, QuotedParametersJoinWithOneBlank) {
  SetProgramParameters({"prog", "\"first", "second\"", "third"});
  int i = 1;
  EXPECT_EQ(ReadQuotedParam(i, 255), "first second");
  EXPECT_EQ(i, 2);
  i = 3;
  EXPECT_EQ(ReadQuotedParam(i, 255), "third");
}

TEST(Ticks, DeadlinesAcrossTheDayWrap) {
  FakeClock clock;
  clock.SetDayTicks(3, 1572980);
  TickDeadline d = TickDeadline::After(160);  // lands at tick 100 of the next day
  EXPECT_EQ(d.DayTicks(), 100u);
  clock.AdvanceTicks(10);  // 1572990: late evening, not passed
  EXPECT_FALSE(d.Passed());
  clock.AdvanceTicks(60);  // wrapped, reads 10
  EXPECT_FALSE(d.Passed());
  clock.AdvanceTicks(91);  // reads 101
  EXPECT_TRUE(d.Passed());
}

TEST(Ticks, LongDeadlinesAndUnarmedState) {
  FakeClock clock;
  // A deadline of more than an hour that crosses midnight: the day-wrapped test of old
  // would call it passed while the evening clock still runs.
  clock.SetDayTicks(0, kTicksPerDay - 36000);
  TickDeadline d = TickDeadline::After(2 * 3600 * 18);
  clock.AdvanceTicks(3600 * 18);
  EXPECT_FALSE(d.Passed());
  clock.AdvanceTicks(3600 * 18 + 1);
  EXPECT_TRUE(d.Passed());

  // A deadline whose day value is 0 is still armed.
  clock.SetDayTicks(1, kTicksPerDay - 5);
  TickDeadline zero = TickDeadline::After(5);
  EXPECT_TRUE(zero.armed);
  EXPECT_EQ(zero.DayTicks(), 0u);
  TickDeadline none;
  clock.AdvanceTicks(100);
  EXPECT_FALSE(none.Passed());
  EXPECT_TRUE(zero.Passed());
}

// A wait for a deadline sleeps exactly until Passed() turns true: a millisecond less finds
// it not passed, the full wait finds it passed.
TEST(Ticks, WaitsUntilADeadlinePasses) {
  FakeClock clock;
  struct Case {
    uint64_t startMs, ticks;
  };
  for (const Case& c : {Case{0, 0}, Case{54, 1}, Case{55, 1}, Case{1000, 18}, Case{12345, 200}}) {
    SCOPED_TRACE(std::to_string(c.startMs) + " + " + std::to_string(c.ticks));
    clock.SetDayTicks(0, 0);
    clock.AdvanceMs(c.startMs);
    const TickDeadline d = TickDeadline::After(c.ticks);
    const int wait = d.MsLeft();
    ASSERT_GT(wait, 0);
    clock.AdvanceMs(static_cast<uint64_t>(wait - 1));
    EXPECT_FALSE(d.Passed());
    EXPECT_EQ(d.MsLeft(), 1);
    clock.AdvanceMs(1);
    EXPECT_TRUE(d.Passed());
    EXPECT_EQ(d.MsLeft(), 0);
  }
  EXPECT_EQ(TickDeadline{}.MsLeft(), -1);
  clock.SetDayTicks(0, 10);
  EXPECT_EQ(MsToNextTick(), 55);
  clock.AdvanceMs(54);
  EXPECT_EQ(MsToNextTick(), 1);
}

TEST(Ticks, TheNearerOfTwoWaits) {
  struct Case {
    int a, b, nearer;
  };
  for (const Case& c : {Case{-1, -1, -1}, Case{-1, 30, 30}, Case{30, -1, 30}, Case{0, 30, 0}, Case{40, 30, 30}})
    EXPECT_EQ(NearerWait(c.a, c.b), c.nearer) << c.a << " " << c.b;
}

TEST(Ticks, DayValuesFromOutside) {
  FakeClock clock;
  clock.SetDayTicks(0, 1572990);
  EXPECT_FALSE(TickDeadlinePassed(100));
  EXPECT_TRUE(TickDeadlinePassed(1572000));
  clock.SetDayTicks(1, 101);
  EXPECT_TRUE(TickDeadlinePassed(100));
}

// The DOS-style services report a wait in the window title, through the services port.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits(); }
};

TEST_F(DosFiles, FindsInSortedOrderAndReportsTheEnd) {
  testutil::TempDir dir;
  for (const char* n : {"beta.txt", "ALPHA.TXT", "gamma.dat"}) testutil::WriteFile(dir / n, "x");
  mkdir((dir / "sub").c_str(), 0755);
  plat::DosFindEntry e;
  ASSERT_EQ(DosFindFirst(dir.path() + "\\*.TXT", plat::kAttrArchive, e), 0);
  EXPECT_EQ(e.name, "ALPHA.TXT");
  ASSERT_EQ(DosFindNext(e), 0);
  EXPECT_EQ(e.name, "beta.txt");
  EXPECT_EQ(DosFindNext(e), 18);
  EXPECT_EQ(DosError, 18);
  EXPECT_FALSE(DosSearchRecord.open);

  EXPECT_EQ(DosFindFirst(dir.path() + "/*.none", plat::kAttrAnyFile, e), 18);
  ASSERT_EQ(DosFindFirst(dir.path() + "/*.*", plat::kAttrDirectory, e), 0);  // the record works again
  EXPECT_EQ(DosPackTime(1999, 12, 31, 23, 59, 59), (0x279Fu << 16) | 0xBF7Du);
}

TEST_F(DosFiles, SplitAndExpand) {
  std::string d, n, x;
  DosFSplit("C:\\DIR\\FILE.TXT", d, n, x);
  EXPECT_EQ(d, "C:\\DIR\\");
  EXPECT_EQ(n, "FILE");
  EXPECT_EQ(x, ".TXT");
  DosFSplit("noext", d, n, x);
  EXPECT_EQ(d, "");
  EXPECT_EQ(n, "noext");
  EXPECT_EQ(x, "");
}

TEST_F(DosFiles, ProgramsStartWithAndWithoutWaiting) {
  testutil::TempDir dir;
  std::string script = dir / "job";
  testutil::WriteFile(script + ".BAT", "#!/bin/sh\nexit 3\n");
  chmod((script + ".BAT").c_str(), 0755);
  DosExec(script, "", true);  // only the .BAT form exists
  EXPECT_EQ(DosError, 0);
  EXPECT_EQ(DosExitCode, 3);

  DosExec("/bin/sh", "-c \"exit 5\"", true);
  EXPECT_EQ(DosExitCode, 5);

  DosExec(dir / "missing-program", "", true);
  EXPECT_EQ(DosError, 2);
}

// In a terminal window of its own (a script standing in for the terminal program notes
// each start): the same exit codes and start errors; a missing program opens no window;
// without a terminal program the program starts directly.
TEST_F(DosFiles, ProgramsInAConsoleWindow) {
  testutil::TempDir dir;
  const std::string opened = dir / "opened";
  const std::string terminal = dir / "terminal";
  testutil::WriteFile(terminal, "#!/bin/sh\necho x >> '" + opened + "'\nshift\n\"$@\" </dev/null\n");
  chmod(terminal.c_str(), 0755);
  setenv("ORVEX_CONSOLE", terminal.c_str(), 1);
  setenv("ORVEX_CONSOLE_RUNNER", (std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex-console").c_str(), 1);
  const std::string script = dir / "job";
  testutil::WriteFile(script + ".BAT", "#!/bin/sh\nexit 3\n");
  chmod((script + ".BAT").c_str(), 0755);
  EXPECT_TRUE(DosExec(script, "", true, plat::ConsolePrompt::Never));  // only the .BAT form exists
  EXPECT_EQ(DosError, 0);
  EXPECT_EQ(DosExitCode, 3);
  EXPECT_TRUE(DosExec("sh", "-c \"exit 5\"", true, plat::ConsolePrompt::OnError));
  EXPECT_EQ(DosExitCode, 5);  // the prompt after the failure ends at the end of its input
  EXPECT_EQ(testutil::ReadFile(opened), "x\nx\n");
  DosExec(dir / "missing-program", "", true, plat::ConsolePrompt::Never);
  EXPECT_EQ(DosError, 2);
  EXPECT_EQ(testutil::ReadFile(opened), "x\nx\n");
  setenv("ORVEX_CONSOLE", "", 1);  // no terminal program
  EXPECT_FALSE(DosExec("/bin/sh", "-c \"exit 6\"", true, plat::ConsolePrompt::Never));
  EXPECT_EQ(DosExitCode, 6);
  unsetenv("ORVEX_CONSOLE");
  unsetenv("ORVEX_CONSOLE_RUNNER");
}

TEST_F(DosFiles, AtomicWriteKeepsModeAndReplaces) {
  testutil::TempDir dir;
  std::string file = dir / "out.bin";
  ASSERT_EQ(WriteFileAtomically(file, "abc", 3, 0600), 0);
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(WriteFileAtomically(file, "defg", 4, 0644), 0);
  EXPECT_EQ(testutil::ReadFile(file), "defg");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // an existing file keeps its mode
  chmod(file.c_str(), 0444);
  EXPECT_FALSE(CanOpenReadWrite(file));
}

// What a save killed half-way left behind goes at the next start; a save in progress (a
// fresh file), other names, folders and links stay.
TEST_F(DosFiles, StaleTemporaryFilesOfOurPatternAreRemoved) {
  testutil::TempDir dir;
  auto age = [](const std::string& path, int seconds) {
    struct utimbuf t{};
    t.actime = t.modtime = time(nullptr) - seconds;
    utime(path.c_str(), &t);
  };
  const struct {
    const char* name;
    int ageSeconds;
    bool stays;
  } cases[] = {
      {".orvex-a1B2c3", 3600, false}, {".orvex-zzzzzz", 120, false}, {".orvex-Q9q9Q9", 5, true},
      {".orvex-abc", 3600, true},     {"orvex-abcdef", 3600, true},  {"ORVEXWIN.DEF", 3600, true},
  };
  for (const auto& c : cases) {
    testutil::WriteFile(dir / c.name, "x");
    age(dir / c.name, c.ageSeconds);
  }
  std::filesystem::create_directory(dir / ".orvex-folder");
  std::filesystem::create_symlink(dir / "ORVEXWIN.DEF", dir / ".orvex-linked");
  EXPECT_EQ(RemoveStaleTempFiles(dir.path()), 2);
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), c.stays) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".orvex-folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".orvex-linked"));
}

}  // namespace
