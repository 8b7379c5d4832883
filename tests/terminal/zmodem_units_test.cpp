// The Zmodem support units: status texts, CRCs, calendar, tick timers, paths, the port
// layer over the line (staging, buffer status, stubs), framing, file information and the
// receive side's file management.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "ApAbsPcl.h"
#include "ApCom.h"
#include "ApMisc.h"
#include "ApPort.h"
#include "ApTimer.h"
#include "ApZmodem.h"
#include "comm_support.h"
#include "myZmodem.h"
#include "test_util.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

// ---- Status texts ----

TEST(ZmodemStatus, TextsByCodeWhateverTheClass) {
  struct Case {
    uint16_t status;
    const char* text;
  };
  const Case cases[] = {
      {0, "OK"},
      {2, "File not found"},
      {12923, "Timed out waiting for data"},
      {9921, "No end of list marker found in file list"},
      {8910, "Operation only allowed on buffered ports"},
      {19907, "Long packet received during protocol"},
      {9935, "Zmodem - no files to receive"},
      {19999, "Unknown error code 19999"},
      {9936, "Unknown error code 9936"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusCodeText(c.status), c.text) << c.status;
}

// ---- CRCs ----

TEST(ZmodemCrc, CheckValuesOfBothCrcs) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const uint8_t*>(check.data());
  // CRC-16/XMODEM: the data, then two zero bytes.
  uint16_t crc16 = Crc16Block(bytes, check.size(), 0);
  crc16 = Crc16Step(0, Crc16Step(0, crc16));
  EXPECT_EQ(crc16, 0x31C3);
  // Data followed by its CRC (high byte first) gives 0.
  uint16_t again = Crc16Block(bytes, check.size(), 0);
  again = Crc16Step(crc16 & 0xFF, Crc16Step(crc16 >> 8, again));
  EXPECT_EQ(again, 0);
  EXPECT_EQ(~Crc32Block(bytes, check.size(), 0xFFFFFFFFu), 0xCBF43926u);
  // Eight bytes at a time gives what one at a time gives, for every length and alignment.
  const std::string data = Bytes(100);
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t n = 0; n + start <= data.size(); ++n) {
      uint32_t one = 0x12345678u;
      for (std::size_t i = 0; i < n; ++i) one = Crc32Step(d[start + i], one);
      ASSERT_EQ(Crc32Block(d + start, n, 0x12345678u), one) << start << " " << n;
    }
}

// ---- Calendar ----

TEST(ZmodemCalendar, DayNumbersAndTheirInverse) {
  EXPECT_EQ(DayNumberOf(1, 1, 1900), 0);
  EXPECT_EQ(DayNumberOf(28, 2, 1900), 58);
  EXPECT_EQ(DayNumberOf(1, 3, 1900), 59);
  EXPECT_EQ(DayNumberOf(1, 1, 1970), 25567);
  EXPECT_EQ(DayNumberOf(1, 1, 70), 25567);  // two-digit years are 19xx
  EXPECT_EQ(DayNumberOf(29, 2, 1900), kBadDayNumber);
  EXPECT_EQ(DayNumberOf(29, 2, 2000), DayNumberOf(28, 2, 2000) + 1);
  EXPECT_EQ(DayNumberOf(1, 1, 2079), kBadDayNumber);
  EXPECT_EQ(DayNumberOf(31, 4, 2001), kBadDayNumber);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(1996));
  EXPECT_FALSE(IsLeapYear(2001));
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(11, 2024), 30);
  // Every day of the range comes back as itself.
  const uint16_t last = DayNumberOf(31, 12, 2078);
  for (uint32_t n = 0; n <= last; ++n) {
    int d, m, y;
    DayMonthYearOf(static_cast<uint16_t>(n), d, m, y);
    ASSERT_TRUE(IsValidDate(d, m, y)) << n;
    ASSERT_EQ(DayNumberOf(d, m, y), n);
  }
  int d = 1, m = 1, y = 1;
  DayMonthYearOf(kBadDayNumber, d, m, y);
  EXPECT_EQ(d + m + y, 0);
}

TEST(ZmodemCalendar, SecondsAndDateTimeArithmetic) {
  EXPECT_EQ(HmsToSeconds(1, 2, 3), 3723);
  int h, mi, s;
  SecondsToHms(86399, h, mi, s);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 235959);
  DateTimeRecord r{100, 10};
  AddToDateTime(r, 0, -20);  // borrows a day
  EXPECT_EQ(r.day, 99);
  EXPECT_EQ(r.second, 86390);
  AddToDateTime(r, 2, 20);
  EXPECT_EQ(r.day, 102);
  EXPECT_EQ(r.second, 10);
  int32_t days, seconds;
  DateTimeDiff(DateTimeRecord{10, 80000}, DateTimeRecord{12, 100}, days, seconds);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(seconds, 6500);
}

// ---- Tick timers ----

class ZmodemTimer : public ::testing::Test {
 protected:
  uint64_t ms = 0;
  void SetUp() override { plat::SetClockForTest([this] { return ms; }); }
  void TearDown() override { plat::SetClockForTest({}); }
  void AtTick(uint64_t tick) { ms = tick * 55; }
};

TEST_F(ZmodemTimer, ExpiresAcrossMidnight) {
  AtTick(1573000);
  TickTimer t;
  TickTimerStart(t, 100);
  AtTick(1573039);
  EXPECT_FALSE(TickTimerExpired(t));
  AtTick(kTicksPerDay + 60);  // tick 60 of the next day
  EXPECT_FALSE(TickTimerExpired(t));
  EXPECT_EQ(TickTimerElapsed(t), 100u);
  AtTick(kTicksPerDay + 61);
  EXPECT_TRUE(TickTimerExpired(t));
  EXPECT_EQ(TickTimerElapsed(t), 101u);
}

TEST_F(ZmodemTimer, ExpiresAfterItsTicksWithinADay) {
  AtTick(500);
  TickTimer t;
  TickTimerStart(t, 9);
  AtTick(509);
  EXPECT_FALSE(TickTimerExpired(t));
  AtTick(510);
  EXPECT_TRUE(TickTimerExpired(t));
  TickTimerStart(t, 5 * kTicksPerDay);  // at most one day
  EXPECT_EQ(t.expiry - t.start, kTicksPerDay);
}

// ---- Paths ----

TEST(ZmodemPaths, BackslashAndDirectory) {
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("C:"), "C:");
  EXPECT_EQ(AddBackslash("C:\\DL"), "C:\\DL\\");
  EXPECT_EQ(AddBackslash("C:\\DL\\"), "C:\\DL\\");
  EXPECT_EQ(AddBackslash("/tmp/dl/"), "/tmp/dl/");
  EXPECT_EQ(DirectoryOfPath("C:\\DL\\FILE.TXT"), "C:\\DL");
  EXPECT_EQ(DirectoryOfPath("C:\\FILE.TXT"), "C:\\");
  EXPECT_EQ(DirectoryOfPath("C:FILE.TXT"), "C:");
  EXPECT_EQ(DirectoryOfPath("FILE.TXT"), "");
  EXPECT_EQ(DirectoryOfPath("/tmp/dl/file"), "/tmp/dl");
  EXPECT_EQ(DirectoryOfPath("/file"), "/");
}

// ---- The port over the line ----

class ZmodemPortLine : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  ZmPort* port = nullptr;
  void SetUp() override {
    commtest::LineTest::SetUp();
    commtest::UseSerialPty(pty);
    ASSERT_EQ(CommOpen(true), 0);
    PortOpenDefault(port, 1, 19200);
    ASSERT_NE(port, nullptr);
  }
  void TearDown() override {
    PortClose(port);
    commtest::LineTest::TearDown();
  }
};

TEST_F(ZmodemPortLine, OneTransferAtATime) {
  WriteFile(dir.File("x.bin"), "x");
  EXPECT_FALSE(ZSendFunction(dir.File("x.bin")));  // the port of a running transfer is open
  EXPECT_FALSE(ZReceiveFunction(""));
  EXPECT_EQ(commtest::ReadFor(pty.master, 200), "");
  EXPECT_EQ(PortTable[0].get(), port);
}

TEST_F(ZmodemPortLine, OpenChecksSizes) {
  ZmPort* other = nullptr;
  PortOpenParams params;
  params.inSize = 9;
  PortProcs.openPort(other, params);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(GetStatusWord(), kZsOutOfRange);
  params.inSize = 65522;
  PortProcs.openPort(other, params);
  EXPECT_EQ(GetStatusWord(), kZsOutOfRange);
  EXPECT_EQ(port->options, 0x77);
  EXPECT_EQ(PortTable[0].get(), port);
}

// More than the staging buffer holds in one go: the full buffer goes out first, nothing is lost.
TEST_F(ZmodemPortLine, StagingNeverOverflows) {
  const std::string bytes = Bytes(5000);
  std::size_t written = 0;
  PortPutBytes(*port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written);
  EXPECT_EQ(written, bytes.size());
  PortDrainOutput(*port, 18);  // sends what is staged
  EXPECT_EQ(commtest::ReadFor(pty.master, 2000, bytes.size()), bytes);
  // Byte by byte through slot 9 the same.
  PortProcs.putBlock = nullptr;
  PortPutBytes(*port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written);
  EXPECT_EQ(written, bytes.size());
  PortDrainOutput(*port, 18);
  EXPECT_EQ(commtest::ReadFor(pty.master, 2000, bytes.size()), bytes);
  InstallZmodemHooks();
}

TEST_F(ZmodemPortLine, BufferStatusNeverNegative) {
  commtest::WriteAll(pty.master, std::string(1500, 'x'));
  commtest::PumpUntil([] { return CommWaiting() >= 1500; }, 2000);
  PortBufferStatus s;
  PortProcs.bufferStatus(*port, s);
  EXPECT_EQ(s.inUsed, 1500);
  EXPECT_EQ(s.inFree, 0);
  EXPECT_EQ(s.outFree, 2079);
  EXPECT_EQ(s.outUsed, 0);
  // Read bytes held by the port count until they are taken.
  EXPECT_EQ(PortGetChar(*port), 'x');
  PortProcs.bufferStatus(*port, s);
  EXPECT_EQ(s.inUsed, 1499);
  PortFlushInput(*port);
  PortProcs.bufferStatus(*port, s);
  EXPECT_EQ(s.inUsed, 0);
  EXPECT_FALSE(PortCharReady(*port));
}

// Without a line both functions end at once, as failures.
TEST(ZmodemNoLine, BothFunctionsEndAtOnce) {
  ResetAllUnits();
  LoadFactoryDefaults();
  testutil::TempDir dir;
  WriteFile(dir / "x.bin", "x");
  const uint64_t start = commtest::Now();
  EXPECT_FALSE(ZSendFunction(dir / "x.bin"));
  EXPECT_FALSE(ZReceiveFunction(""));
  EXPECT_LT(commtest::Now() - start, 2000u);
}

// Every unbound slot is harmless: nothing ends the program.
TEST(ZmodemPortStubs, EverySlotIsSafeBeforeBinding) {
  ResetAllUnits();
  PortInstallStubs();
  ZmPort port;
  ZmPort* opened = &port;
  PortProcs.openPort(opened, PortOpenParams{});
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(GetStatusWord(), kZsNoDevice);
  SetStatusWord(0);
  PortProcs.putChar(port, 'x');
  EXPECT_EQ(GetStatusWord(), kZsNoDevice);
  EXPECT_EQ(PortProcs.getChar(port), -1);
  EXPECT_FALSE(PortProcs.charReady(port));
  PortProcs.setRts(port, true);
  PortProcs.sendBreak(port);
  PortProcs.outputReady(port);
  PortProcs.flushBuffers(port, true, true);
  EXPECT_EQ(PortProcs.lineStatus(port), 0);
  PortBufferStatus s{1, 2, 3, 4};
  PortProcs.bufferStatus(port, s);
  EXPECT_EQ(s.inUsed + s.inFree + s.outFree + s.outUsed, 0);
  PortProcs.errorHandler(port, 12923);
  EXPECT_EQ(LastZmodemEvent, "Timed out waiting for data");
  ResetAllUnits();  // bound again
  EXPECT_NE(PortProcs.getChar, nullptr);
}

TEST(ZmodemLogError, KeepsTheTextCutTo50) {
  ResetAllUnits();
  ZmPort port;
  ZmodemLogError(port, 19998);
  EXPECT_EQ(LastZmodemEvent, "Unknown error code 19998");
  ZmodemLogError(port, kZsErrorClass + kZsBadCrc);
  EXPECT_EQ(LastZmodemEvent, "Incorrect CRC or checksum received");
  EXPECT_LE(Cut(StatusCodeText(kZsNoEndMarker), 50).size(), 50u);
}

// ---- Framing ----

TEST(ZmodemFraming, HexHeadersMatchTheProtocolBytes) {
  ResetAllUnits();
  ZmRecord z;
  std::string out;
  // rz's own ZRINIT with flags 0x23, byte for byte.
  const uint8_t rz[4] = {0, 0, 0, 0x23};
  ZmBuildHexHeader(z, ZRINIT, rz, out);
  EXPECT_EQ(out, std::string("**\x18" "B0100000023be50\r\x8a\x11"));
  // Ours: flags 0x27, lower-case hex, the CRC over the five bytes checks.
  out.clear();
  const uint8_t ours[4] = {0, 0, 0, kReceiverFlags};
  ZmBuildHexHeader(z, ZRINIT, ours, out);
  ASSERT_EQ(out.size(), 21u);
  EXPECT_EQ(out.substr(0, 14), std::string("**\x18" "B0100000027"));
  EXPECT_EQ(out.substr(18), "\r\x8a\x11");
  uint8_t decoded[7];
  for (int i = 0; i < 7; ++i) decoded[i] = static_cast<uint8_t>(std::stoi(out.substr(4 + 2 * i, 2), nullptr, 16));
  EXPECT_EQ(Crc16Block(decoded, 7, 0), 0);
  EXPECT_EQ(out.find_first_of("ABCDEF", 4), std::string::npos);
  // ZACK and ZFIN end without XON.
  out.clear();
  ZmBuildHexHeader(z, ZFIN, ours, out);
  EXPECT_EQ(out.back(), '\x8a');
}

TEST(ZmodemFraming, EscapesOnlyWhatMustBeEscaped) {
  ResetAllUnits();
  ZmRecord z;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string out;
  ZmBuildSubpacket(z, reinterpret_cast<const uint8_t*>(all.data()), all.size(), ZCRCG, out);
  // The escaped bytes are ZDLE and the byte XOR 0x40.
  auto escaped = [](const std::string& line, uint8_t b) {
    return line.find(std::string{'\x18', static_cast<char>(b ^ 0x40)}) != std::string::npos;
  };
  for (int b : {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93}) EXPECT_TRUE(escaped(out, static_cast<uint8_t>(b))) << b;
  for (int b : {0x00, 0x0D, 0x1B, 0x7F, 0x80, 0x98, 0xFF}) EXPECT_FALSE(escaped(out, static_cast<uint8_t>(b))) << b;
  // A CR after '@' is escaped, so a telnet-style "@ CR" never reaches a modem.
  out.clear();
  const uint8_t at[] = {'@', '\r', 'x', '\r'};
  ZmBuildSubpacket(z, at, sizeof at, ZCRCG, out);
  EXPECT_EQ(out.substr(0, 5), std::string("@\x18" "Mx\r"));
  // With escape-all every control character goes escaped.
  z.escapeAll = true;
  out.clear();
  ZmBuildSubpacket(z, reinterpret_cast<const uint8_t*>(all.data()), all.size(), ZCRCG, out);
  std::size_t raw = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(out[i]);
    if ((c & 0x60) == 0 && c != 0x18) ++raw;
    if (c == 0x18) ++i;
  }
  EXPECT_EQ(raw, 0u);
}

// ---- File information ----

TEST(ZmodemFileInfo, BuiltFromNameSizeAndDate) {
  ResetAllUnits();
  ZmRecord z;
  z.fileName = "C:\\DL\\a.b.c.txt";
  z.fileSize = 2500;
  z.fileDate = 1600000001;
  EXPECT_EQ(ZmBuildFileInfo(z), std::string("a.b.c.txt\0" "2500 013727410001\0", 28));
  z.options = kPclFullPath;
  EXPECT_EQ(ZmBuildFileInfo(z).substr(0, 16), std::string("C:/DL/a.b.c.txt\0", 16));
  z.options = 0;
  z.dotsToSlashes = true;
  EXPECT_EQ(ZmBuildFileInfo(z).substr(0, 10), std::string("a/b/c/txt\0", 10));
}

TEST(ZmodemFileInfo, ParsedWithFoldersDroppedAndBadFieldsZero) {
  ResetAllUnits();
  struct Case {
    std::string info;
    const char* name;
    int64_t size;
    int64_t date;  // -1: the current time
  };
  const Case cases[] = {
      {std::string("dir/sub/file.txt\0" "2500 13727410001\0", 34), "file.txt", 2500, 1600000001},
      {std::string("x\0" "12 013727410001 100644 0 1 12\0", 31), "x", 12, 1600000001},
      {std::string("y\0" "12\0", 5), "y", 12, -1},
      {std::string("z\0" "1x2 1234\0", 10), "z", 0, 01234},
      {std::string("w\0" "5 12389\0", 9), "w", 5, 0},               // 8 and 9 are no octal digits
      {std::string("v\0" "5 77777777777777\0", 18), "v", 5, 0},    // beyond 32 bits
      {std::string("..\\..\\etc\0" "1 1\0", 14), "etc", 1, 1},
      // Control characters become '_': no line break or escape sequence in a file name.
      {std::string("a\x01" "b\x1b[31mc\nd\x7f\0" "3 1\0", 17), "a_b_[31mc_d_", 3, 1},
  };
  for (const Case& c : cases) {
    ZmRecord z;
    ZmParseFileInfo(z, reinterpret_cast<const uint8_t*>(c.info.data()), c.info.size());
    EXPECT_EQ(z.fileName, c.name);
    EXPECT_EQ(z.fileSize, c.size) << c.name;
    const int64_t want = c.date < 0 ? NowUnixSeconds() : c.date;
    EXPECT_NEAR(static_cast<double>(z.fileDate), static_cast<double>(want), c.date < 0 ? 5 : 0) << c.name;
  }
  ZmRecord z;
  const std::string longName(300, 'n');
  ZmParseFileInfo(z, reinterpret_cast<const uint8_t*>(longName.data()), longName.size());
  EXPECT_EQ(z.fileName.size(), 254u);
  EXPECT_EQ(TrimOctalText("  00017\r\n"), "17");
  EXPECT_EQ(OctalText(8), "000000000010");
}

// ---- The receive side's file management ----

class ZmodemReceiveFile : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  ZmRecord z;
  void SetUp() override {
    ResetAllUnits();
    LoadFactoryDefaults();
    S::DownloadMode.set(1);
    S::DownloadDir.set(dir.path() + "/");
    ASSERT_TRUE(ZmCreate(z, nullptr, 0));
  }
  void TearDown() override { ZmFree(z); }
  void Offer(const std::string& name, int64_t size, int64_t date, uint8_t management, uint8_t conversion = 0) {
    z.fileName = name;
    z.fileSize = size;
    z.fileDate = date;
    z.management = management & kMgmtMask;
    z.skipIfAbsent = (management & kMgmtSkipIfAbsent) != 0;
    z.conversion = conversion;
    z.position = 0;
    ZmOpenReceiveFile(z);
  }
  std::string Path(const std::string& name) const { return dir / name; }
  void Existing(const std::string& name, const std::string& text, time_t date) {
    WriteFile(Path(name), text);
    struct utimbuf t {date, date};
    utime(Path(name).c_str(), &t);
  }
};

TEST_F(ZmodemReceiveFile, ManagementOptionsAgainstAnExistingFile) {
  constexpr time_t kMine = 1500000000;
  struct Case {
    uint8_t option;
    int64_t size;
    time_t date;
    uint16_t status;  // 0 opened, 9933 skipped
  };
  const Case cases[] = {
      {kMgmtNewer, 4, kMine + 10, 0},        {kMgmtNewer, 4, kMine, kZsNoOverwrite},
      {kMgmtNewer, 4, kMine - 10, kZsNoOverwrite},
      {kMgmtNewerOrLonger, 9, kMine, 0},     {kMgmtNewerOrLonger, 4, kMine, kZsNoOverwrite},
      {kMgmtCrc, 4, kMine, kZsNoOverwrite},  {kMgmtClobber, 4, kMine - 10, 0},
      {0, 4, kMine - 10, 0},                 {kMgmtDiffers, 4, kMine, kZsNoOverwrite},
      {kMgmtDiffers, 5, kMine, 0},           {kMgmtProtect, 4, kMine + 10, kZsNoOverwrite},
      {kMgmtAppend, 4, kMine - 10, 0},       {kMgmtRename, 4, kMine, 0},
      // Options we do not know protect the file.
      {9, 4, kMine + 10, kZsNoOverwrite},    {31, 4, kMine + 10, kZsNoOverwrite},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "f" + std::to_string(n++);
    Existing(name, "mine", kMine);
    Offer(name, c.size, c.date, c.option);
    EXPECT_EQ(GetStatusWord(), c.status) << name << " option " << int(c.option);
    if (z.fileOpen) ZmCloseReceiveFile(z, true);
    EXPECT_EQ(ReadFile(Path(name)), c.status == 0 && c.option != kMgmtAppend && c.option != kMgmtRename ? "" : "mine")
        << name;
  }
}

TEST_F(ZmodemReceiveFile, RenameSkipIfAbsentAndResume) {
  Existing("r.txt", "mine", 1);
  Offer("r.txt", 4, 2, kMgmtRename);
  ASSERT_TRUE(z.fileOpen);
  EXPECT_EQ(z.fileName, Path("r.txt.1"));
  ZmCloseReceiveFile(z, true);
  EXPECT_EQ(ReadFile(Path("r.txt")), "mine");
  EXPECT_TRUE(std::filesystem::exists(Path("r.txt.1")));
  // Replace-only (-Y): a file the receiver does not have is skipped.
  Offer("absent.txt", 4, 2, kMgmtClobber | kMgmtSkipIfAbsent);
  EXPECT_EQ(GetStatusWord(), kZsNotExist);
  EXPECT_FALSE(std::filesystem::exists(Path("absent.txt")));
  // Resume: a shorter file goes on at its end.
  Existing("half.bin", "12345", 1);
  Offer("half.bin", 10, 1, kMgmtProtect, kConvResume);
  ASSERT_TRUE(z.fileOpen);
  EXPECT_EQ(z.position, 5);
  ZmCloseReceiveFile(z, false);
}

// A file that did not arrive whole is dated just before the sender's copy: a later "newer"
// transfer does not take it for the complete file and skip it.
TEST_F(ZmodemReceiveFile, OnlyACompleteFileGetsTheSendersDate) {
  Offer("part.bin", 10, 1600000001, kMgmtClobber);
  ASSERT_TRUE(z.fileOpen);
  const uint8_t data[] = {1, 2, 3};
  PclWriteBlock(z, data, 3);
  ZmCloseReceiveFile(z, false);
  struct stat st {};
  stat(Path("part.bin").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1600000000);
  EXPECT_EQ(ReadFile(Path("part.bin")), std::string("\1\2\3"));
  Offer("part.bin", 10, 1600000001, kMgmtNewer);
  EXPECT_EQ(GetStatusWord(), kZsOk);
  PclWriteBlock(z, data, 3);
  ZmCloseReceiveFile(z, true);
  stat(Path("part.bin").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1600000001);
}

TEST_F(ZmodemReceiveFile, NamesAndTheLockedFolder) {
  for (const char* bad : {"", ".", ".."}) {
    Offer(bad, 1, 1, kMgmtClobber);
    EXPECT_EQ(GetStatusWord(), kZsAccessDenied) << bad;
  }
  // A link in the locked folder that leads out of it is refused.
  testutil::TempDir outside;
  symlink((outside / "target").c_str(), Path("link").c_str());
  S::DownloadMode.set(2);
  Offer("link", 1, 1, kMgmtClobber);
  EXPECT_EQ(GetStatusWord(), kZsAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(outside / "target"));
  Offer("inside.txt", 1, 1, kMgmtClobber);
  EXPECT_EQ(GetStatusWord(), kZsOk);
  ZmCloseReceiveFile(z, true);
  // With a name of ZRECEIVE every file goes under that name.
  PclSetFileMask(z, Path("report.txt"));
  Offer("anything.dat", 1, 1, kMgmtClobber);
  EXPECT_EQ(z.fileName, Path("report.txt"));
  ZmCloseReceiveFile(z, true);
}

TEST_F(ZmodemReceiveFile, TextConversionWritesCrLfAcrossWindows) {
  Offer("t.txt", 0, 1, kMgmtClobber, kConvText);
  ASSERT_TRUE(z.fileOpen);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line\n";  // more than one 8 KB window
  for (std::size_t at = 0; at < text.size(); at += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, text.size() - at);
    PclWriteBlock(z, reinterpret_cast<const uint8_t*>(text.data() + at), n);
    z.position += static_cast<int64_t>(n);
  }
  ZmCloseReceiveFile(z, true);
  std::string want;
  for (int i = 0; i < 3000; ++i) want += "line\r\n";
  EXPECT_EQ(ReadFile(Path("t.txt")), want);
}

}  // namespace
