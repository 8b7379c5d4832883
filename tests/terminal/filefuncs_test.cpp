// File functions, the directory browser and program launching, run as function lines the
// way the FUNCTION prompt and the host run them, on real files in a temp folder.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Readdir.h"
#include "filefuncs.h"
#include "functions.h"
#include "hostfunc.h"
#include "platform/core/loop.h"
#include "platform/core/process.h"
#include "screen_fixture.h"
#include "state.h"
#include "term.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// A window whose keys are scripted: every time a key is awaited it notes the screen (as
// text, box characters as '+', '-' and '|') and hands over the next key, Esc when none is left.
class ScriptedSink : public MemorySink {
 public:
  using MemorySink::MemorySink;
  std::vector<std::vector<std::string>> screens;  // the rows seen at each wait for a key
  std::deque<int> script;                         // key codes (256 + scan code for extended keys)
  void WaitMessage() override {
    std::vector<std::string> rows;
    for (int r = 1; r <= Rows(); ++r) {
      std::string row;
      for (int c = 1; c <= Columns(); ++c) row.push_back(Plain(CellChar(At(r, c))));
      rows.push_back(row);
    }
    screens.push_back(rows);
    int key = script.empty() ? 27 : script.front();
    if (!script.empty()) script.pop_front();
    KeyQueuePush(static_cast<uint16_t>(key < 256 ? key : ((key - 256) << 8) | 0xE0));
  }
  static char Plain(uint16_t ch) {
    if (ch >= 0xE600 && ch <= 0xE6FF) ch = static_cast<uint16_t>(0x2500 + (ch & 0xFF));  // drawn box glyphs
    if (ch == 0x2502) return '|';
    if (ch == 0x2500) return '-';
    if (ch == 0x250C || ch == 0x2510 || ch == 0x2514 || ch == 0x2518) return '+';
    return ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  bool Saw(const std::string& text) const {
    for (const auto& screen : screens)
      for (const std::string& row : screen)
        if (row.find(text) != std::string::npos) return true;
    return false;
  }
};

class FileFunctions : public ScreenFixture {
 protected:
  testutil::TempDir dir;
  std::string cwd;
  std::unique_ptr<ScriptedSink> keys;
  std::string pending;  // the host line the channel reads
  std::size_t at = 0;

  void SetUp() override {
    ScreenFixture::SetUp();
    keys = std::make_unique<ScriptedSink>(80, 25);
    SetScreenSink(keys.get());
    InitScreenBuffer(0);
    plat::ResetDisplay();
    cwd = fs::current_path().string();
    fs::current_path(dir.path());
    setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1);
    SettingsFileName = dir / "ORVEXWIN.DEF";
    HostReply.clear();
  }
  void TearDown() override {
    HostChannelHooks = {};
    fs::current_path(cwd);
    unsetenv("ORVEX_OPENER");
    unsetenv("ORVEX_PRINT_COMMAND");
    unsetenv("ORVEX_CONFIG_DIR");
    plat::ResetDisplay();
    ScreenFixture::TearDown();
  }

  static bool Recognised(const std::string& line) {
    ExecFunctionLine(line, 0);
    return FunctionStatus.recognised;
  }
  std::string Reply(const std::string& line) {
    HostReply = "unset";
    ExecFunctionLine(line, 0);
    return HostReply;
  }
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& b : plat::MessageBoxLog()) texts.push_back(b.text);
    return texts;
  }
  void Type(std::initializer_list<int> sequence) { keys->script.assign(sequence); }
  // A script that writes its arguments, one a line, to the file out (complete or absent).
  std::string Recorder(const std::string& name, const std::string& out, int exitCode = 0) {
    std::string path = dir / name;
    testutil::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                                  ".part'\nmv '" + out + ".part' '" + out + "'\nexit " + std::to_string(exitCode) + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  static std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 300 && access(path.c_str(), F_OK) != 0; ++i) plat::PumpWait(10);
    return testutil::ReadFile(path);
  }
  // A line from the host's in-band channel (the keys come from the scripted window only).
  std::string HostSends(const std::string& line) {
    Services.pollKeyboard = [](bool) {};
    S::HostFunctions147.set(1);
    pending = line + '\x1d';
    at = 0;
    HostChannelHooks.getByte = [this](bool, bool) { return at < pending.size() ? static_cast<uint8_t>(pending[at++]) : 0x1D; };
    HostReply.clear();
    HostFunctionLeadIn(kTokenFsLeadIn);
    return HostReply;
  }
  static bool NoTemporaryFiles(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(".orvex-", 0) == 0) return false;
    return true;
  }
};

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// One browser cell as the scripted window shows it.
std::string Cell(const std::string& name, const std::string& size) {
  std::string text = "|" + name;
  text.resize(14, ' ');
  return text + " " + std::string(10 - size.size(), ' ') + size + "|";
}

std::string AllByteValues(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i % 256);
  return s;
}

// ---- DELETE ----
TEST_F(FileFunctions, DeleteFormsAnswerOrStayQuiet) {
  testutil::WriteFile(dir / "here.txt", "x");
  EXPECT_EQ(Reply("DELETE/S " + dir / "missing.txt"), "01");
  EXPECT_TRUE(Recognised("DELETE/N " + dir / "missing.txt"));
  EXPECT_TRUE(Boxes().empty());
  ExecFunctionLine("DELETE " + dir / "missing.txt", 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"UNABLE TO DELETE: " + UpperShortStr(dir / "missing.txt")});
  EXPECT_EQ(Reply("DELETE/S " + dir / "here.txt"), "00");
  EXPECT_FALSE(fs::exists(dir / "here.txt"));
}

// ---- RENAME ----
TEST_F(FileFunctions, RenameNeverReplacesWhatExists) {
  testutil::WriteFile(dir / "a.txt", "A");
  testutil::WriteFile(dir / "b.txt", "B");
  fs::create_directory(dir / "folder");
  ExecFunctionLine("RENAME a.txt b.txt", 0);
  ExecFunctionLine("RENAME a.txt folder", 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"FILE EXISTS:B.TXT", "FILE EXISTS:FOLDER"}));
  EXPECT_EQ(testutil::ReadFile(dir / "a.txt"), "A");
  EXPECT_EQ(testutil::ReadFile(dir / "b.txt"), "B");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));

  plat::ResetDisplay();
  ExecFunctionLine("RENAME gone.txt c.txt", 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"FILE NOT FOUND: GONE.TXT"});
  ExecFunctionLine("RENAME a.txt c.txt", 0);
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_EQ(testutil::ReadFile(dir / "C.TXT"), "A");  // a new name is taken as written (upper-cased)
}

// ---- COPY ----
TEST_F(FileFunctions, CopyKeepsEveryByteAcrossTheBlockBoundary) {
  for (std::size_t size : {std::size_t{2047}, std::size_t{2048}, std::size_t{2049}, std::size_t{2 * 2048 + 300}}) {
    testutil::WriteFile(dir / "src.bin", AllByteValues(size));
    EXPECT_EQ(Reply("COPY/S src.bin dst.bin"), "00") << size;
    EXPECT_EQ(testutil::RunCapture("cmp '" + dir / "src.bin" + "' '" + dir / "DST.BIN" + "' && echo same"), "same\n")
        << size;
  }
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

TEST_F(FileFunctions, CopyOntoItselfIsRefused) {
  testutil::WriteFile(dir / "self.txt", "keep me");
  ASSERT_EQ(link((dir / "self.txt").c_str(), (dir / "other.txt").c_str()), 0);
  EXPECT_EQ(Reply("COPY/S self.txt self.txt"), "01");
  EXPECT_EQ(Reply("COPY/S self.txt other.txt"), "01");  // another name of the same file
  ExecFunctionLine("COPY self.txt ./SELF.TXT", 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"CAN'T COPY FILE"});
  EXPECT_EQ(testutil::ReadFile(dir / "self.txt"), "keep me");
}

TEST_F(FileFunctions, AFailedCopyLeavesTheTargetAsItWas) {
  testutil::WriteFile(dir / "big.bin", AllByteValues(64 * 1024));
  testutil::WriteFile(dir / "t.bin", "old content");
  fs::create_directory(dir / "d");
  // A write that fails part way: the file size limit of the process.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 8192;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string reply = Reply("COPY/S big.bin t.bin");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(reply, "01");
  EXPECT_EQ(testutil::ReadFile(dir / "t.bin"), "old content");
  // An unreadable source (a folder) and a target in a folder that does not exist.
  EXPECT_EQ(Reply("COPY/S d t.bin"), "01");
  EXPECT_EQ(Reply("COPY/S big.bin nowhere/t.bin"), "01");
  EXPECT_EQ(testutil::ReadFile(dir / "t.bin"), "old content");
  EXPECT_TRUE(NoTemporaryFiles(dir.path()));
}

TEST_F(FileFunctions, CopyToADeviceWritesInPlaceAndToThePrinterPrints) {
  testutil::WriteFile(dir / "page.txt", std::string("line\0with NUL\r\n", 15));
  EXPECT_EQ(Reply("COPY/S page.txt /dev/null"), "00");
  // PRINTFILE copies byte for byte to a printer that is a file (in the printer folder).
  EXPECT_TRUE(Recognised("PRINTER PAGE.OUT"));
  EXPECT_TRUE(Recognised("PRINTFILE page.txt"));
  EXPECT_EQ(testutil::ReadFile(PrinterFolder() + "PAGE.OUT"), testutil::ReadFile(dir / "page.txt"));
  EXPECT_TRUE(Boxes().empty());
  // WPRN is the Windows printer: with no print server to reach, the copy reports failure
  // (printed at once with the print wizard off; the wizard would keep it for the job's end).
  const char* server = getenv("CUPS_SERVER");
  const std::string saved = server ? server : "";
  setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  S::PrintWizard.set(0);
  EXPECT_EQ(Reply("COPY/S page.txt wprn"), "01");
  if (server) setenv("CUPS_SERVER", saved.c_str(), 1);
  else unsetenv("CUPS_SERVER");
}

// ---- MKDIR, CD, LOG ----
TEST_F(FileFunctions, FoldersAreMadeAndEntered) {
  EXPECT_EQ(Reply("MKDIR/S sub"), "00");
  EXPECT_EQ(Reply("MKDIR/S sub"), "01");
  ExecFunctionLine("MKDIR sub", 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"CAN'T MAKE DIRECTORY"});
  EXPECT_TRUE(Recognised("CD sub"));
  EXPECT_EQ(fs::current_path().filename(), "SUB");
  EXPECT_EQ(CurrentDirectory, fs::current_path().string());
  EXPECT_TRUE(Recognised("LOG .."));
  EXPECT_EQ(CurrentDirectory, dir.path());
  EXPECT_TRUE(Recognised("CD C:"));  // a drive alone: the folder stays
  EXPECT_EQ(fs::current_path().string(), dir.path());
  plat::ResetDisplay();
  ExecFunctionLine("CD nowhere", 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"FILE OR SUBDIRECTORY ERROR"});
  EXPECT_EQ(fs::current_path().string(), dir.path());
}

// ---- The download lock against the host's lines ----
class LockedHostFiles : public FileFunctions {
 protected:
  std::string inside, outside;
  void SetUp() override {
    FileFunctions::SetUp();
    inside = dir / "dl/";
    outside = dir / "out/";
    fs::create_directory(inside);
    fs::create_directory(outside);
    testutil::WriteFile(inside + "in.txt", "in");
    testutil::WriteFile(outside + "out.txt", "out");
    S::DownloadMode.set(2);
    S::DownloadDir.set(dir / "DL\\");
  }
};

TEST_F(LockedHostFiles, WritesStayInsideTheDownloadFolder) {
  struct Case {
    std::string line, reply;
  } cases[] = {
      {"COPY/S " + inside + "in.txt " + outside + "copy.txt", "03"},
      {"COPY/S " + outside + "out.txt " + inside + "copy.txt", "00"},  // reading is not confined
      {"MKDIR/S " + outside + "made", "03"},
      {"MKDIR/S " + inside + "made", "00"},
      {"DELETE/S " + outside + "out.txt", "03"},
      {"RUN/S /bin/true", "-5"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostSends(c.line), c.reply) << c.line;
  HostSends("RENAME " + inside + "in.txt " + outside + "moved.txt");
  HostSends("RENAME " + outside + "out.txt " + inside + "moved.txt");
  HostSends("DELETE " + outside + "out.txt");
  const std::string refused = "OUTPUT FILES ALLOWED ONLY IN: " + dir / "DL\\";
  EXPECT_EQ(Boxes(), std::vector<std::string>(3, refused));
  EXPECT_TRUE(fs::exists(inside + "in.txt"));
  EXPECT_EQ(testutil::ReadFile(outside + "out.txt"), "out");
  EXPECT_FALSE(fs::exists(outside + "COPY.TXT"));
  EXPECT_FALSE(fs::exists(outside + "MADE"));
  EXPECT_TRUE(fs::exists(inside + "MADE"));
  // The user's own line is not confined.
  EXPECT_EQ(Reply("COPY/S " + inside + "in.txt " + outside + "copy.txt"), "00");
}

// ---- RUN, RUN/N, RUN/S, LAUNCH ----
TEST_F(FileFunctions, RunStatusRepliesExitCodesAndStartErrors) {
  testutil::WriteFile(dir / "noexec.sh", "#!/bin/sh\n");
  struct Case {
    std::string line, reply;
  } cases[] = {
      {"RUN/S sh -c 'exit 3'", "3"},
      {"RUN/S /bin/sh -c \"exit 0\"", "0"},
      {"RUN/S sh -c 'test \"$1\" = \"a b\"' sh \"a b\"", "0"},  // arguments are not re-split
      {"RUN/S no-such-program-orvex", "-2"},
      {"RUN/S " + dir / "noexec.sh", "-5"},
      // Arguments longer than 80 characters go whole: never a shorter, different command.
      {"RUN/S sh -c 'exit $(expr length \"$1\")' sh " + std::string(90, 'a'), "90"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.line), c.reply) << c.line;
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
}

TEST_F(FileFunctions, RunStopsForEnterAndSaysWhyAStartFailed) {
  ExecFunctionLine("RUN true", 0);
  EXPECT_TRUE(keys->Saw("HIT ENTER TO CONTINUE"));
  keys->screens.clear();
  ExecFunctionLine("RUN/N true", 0);  // RUN/N stops only when the program failed
  EXPECT_TRUE(keys->screens.empty());
  ExecFunctionLine("RUN/N false", 0);
  EXPECT_TRUE(keys->Saw("HIT ENTER TO CONTINUE"));
  EXPECT_TRUE(Boxes().empty());

  testutil::WriteFile(dir / "noexec.sh", "#!/bin/sh\n");
  ExecFunctionLine("RUN no-such-program-orvex", 0);
  ExecFunctionLine("RUN " + dir / "noexec.sh", 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"FILE NOT FOUND: no-such-program-orvex", "CALL ERROR:  5"}));
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
}

TEST_F(FileFunctions, RunWithoutAProgramStartsTheShellWithTheExitHint) {
  const char* shell = getenv("SHELL");
  std::string savedShell = shell ? shell : "";
  setenv("SHELL", "/bin/true", 1);
  ExecFunctionLine("RUN", 0);
  setenv("SHELL", savedShell.c_str(), 1);
  EXPECT_TRUE(keys->Saw("type EXIT to return to ORVEX"));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(FileFunctions, LaunchReturnsAtOnceAndItsProgramIsReaped) {
  const std::string pidFile = dir / "pid";
  const uint64_t start = NowMs();
  ASSERT_TRUE(Recognised("LAUNCH sh -c 'echo $$ > " + pidFile + "; sleep 1'"));
  EXPECT_LT(NowMs() - start, 800u);
  EXPECT_TRUE(keys->screens.empty());  // no "HIT ENTER TO CONTINUE"
  const pid_t pid = static_cast<pid_t>(std::stol(WaitForFile(pidFile)));
  for (int i = 0; i < 300 && kill(pid, 0) == 0; ++i) plat::PumpWait(20);
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);  // reaped: no zombie is left behind
}

TEST_F(FileFunctions, ARunRefreshesTheCurrentFolder) {
  CurrentDirectory = "stale";
  EXPECT_EQ(Reply("RUN/S true"), "0");
  EXPECT_EQ(CurrentDirectory, dir.path());
}

// ---- The directory browser ----
class Browser : public FileFunctions {
 protected:
  void SetUp() override {
    FileFunctions::SetUp();
    for (int i = 1; i <= 30; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%02d.TXT", i);
      testutil::WriteFile(dir / name, std::string(static_cast<std::size_t>(i * 100), 'x'));
    }
    fs::create_directory(dir / "SUB");
    testutil::WriteFile(dir / "SUB/Inner.Dat", std::string(1234567, 'i'));
  }
  // The rows of the first screen the browser showed.
  std::string Row(int row, std::size_t screen = 0) const { return keys->screens.at(screen).at(static_cast<std::size_t>(row - 1)); }
};

TEST_F(Browser, ListsInCellsAndAnswersTheChosenName) {
  Type({336, 13});  // Down from "..", Enter: the first cell of the second row
  EXPECT_EQ(Reply("DIR/S"), dir / "f03.txt");
  EXPECT_EQ(Row(1).substr(0, 13 + dir.path().size() + 4), "Directory of " + dir.path() + "/*.*");
  EXPECT_EQ(Row(2).substr(0, 11), "Free:      ");
  const std::string top = "+" + std::string(24, '-') + "+";
  EXPECT_EQ(Row(3), top + top + top + "  ");
  EXPECT_EQ(Row(4), Cell("..\\", "<DIR>") + Cell("F01.TXT", "100") + Cell("F02.TXT", "200") + "  ");
  EXPECT_EQ(Row(14), Cell("F30.TXT", "3,000") + Cell("SUB\\", "<DIR>") + Cell("", "") + "  ");
  EXPECT_EQ(Row(15), top + top + top + "  ");
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
}

TEST_F(Browser, TheHostsOutputGoesOnWhereItWasAfterItsChoice) {
  ScreenGoto(5, 7);
  Type({333, 13});  // Right, Enter: F01.TXT
  EXPECT_EQ(HostSends("DIR/S"), dir / "f01.txt");
  EXPECT_EQ(ScreenCursorRow(), 5);
  EXPECT_EQ(ScreenCursorColumn(), 7 + 5);  // after the echo of the line the host sent
  EXPECT_FALSE(ScreenModel.StatusLineWriting);
}

TEST_F(Browser, TheFunctionPromptPutsTheCursorBackAfterDir) {
  ScreenGoto(5, 7);
  Type({'D', 'I', 'R', 13, 333, 13});  // DIR at the FUNCTION prompt, then Right, Enter
  FunctionPrompt(false);
  EXPECT_EQ(ScreenCursorRow(), 5);
  EXPECT_EQ(ScreenCursorColumn(), 7);
}

TEST_F(Browser, DescendsIntoAChosenFolder) {
  Type({335, 331, 13,  // End, Left: SUB, Enter
        333, 13});     // in SUB: Right from "..", Enter
  EXPECT_EQ(Reply("DIR/S " + dir.path()), dir / "SUB/inner.dat");
  ASSERT_EQ(keys->screens.size(), 5u);  // three keys in the first listing, two in SUB's
  EXPECT_NE(Row(1, 3).find("Directory of " + dir / "SUB/*.*"), std::string::npos);
  EXPECT_EQ(Row(4, 3).substr(26, 26), Cell("Inner.Dat", "1,234,567"));
}

TEST_F(Browser, EscAnswersNothingAndTheListGoesOnWithThePageKeys) {
  EXPECT_EQ(Reply("DIR/S"), "");  // the scripted window answers Esc
  for (int i = 31; i <= 70; ++i) testutil::WriteFile(dir / ("G" + std::to_string(i)), "");
  keys->screens.clear();
  Type({337, 13});  // PgDn, Enter on the first cell of the next page
  // 57 cells fit rows 4 to 22: "..", F01-F30, G31-G56 on the first page.
  EXPECT_EQ(Reply("DIR/S"), dir / "g57");
  ASSERT_EQ(keys->screens.size(), 2u);
  EXPECT_EQ(Row(22).substr(52, 26), Cell("G56", "0"));
  EXPECT_EQ(Row(2, 1).substr(0, 11), "(continued)");
  EXPECT_EQ(Row(4, 1).substr(0, 4), "|G57");
  keys->screens.clear();
  Type({337, 337});  // past the end of the list
  EXPECT_EQ(Reply("DIR/S"), "");
}

TEST_F(Browser, LongNamesAreShortenedAndStillChosenWhole) {
  fs::remove_all(dir / "SUB");
  for (int i = 1; i <= 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    fs::remove(dir / name);
  }
  testutil::WriteFile(dir / "A-Very-Long-File-Name.txt", "");
  testutil::WriteFile(dir / "A-Very-Long-Other-Name.txt", "");
  Type({333, 333, 13});
  EXPECT_EQ(Reply("DIR/S"), dir / "a-very-long-other-name.txt");
  EXPECT_EQ(Row(4).substr(26, 52), Cell("A-Very-Long~1", "0") + Cell("A-Very-Long~2", "0"));
}

TEST_F(Browser, ANameLongerThanTheReplyMayBeIsNoAnswer) {
  const std::string deep = dir / std::string(70, 'd');
  fs::create_directory(deep);
  testutil::WriteFile(deep + "/f.txt", "");
  ASSERT_EQ(chdir(deep.c_str()), 0);
  Type({333, 13});  // Right from "..", Enter: f.txt, whose full name is longer than 80
  EXPECT_EQ(Reply("DIR/S"), "");
}

TEST_F(Browser, NothingToListIsSaidOnTheStatusRow) {
  EXPECT_EQ(Reply("DIR/S *.XYZ"), "");
  EXPECT_EQ(Reply("DIR/S /no/such/folder/"), "");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"NO FILES: " + dir / "*.XYZ", "INVALID_PATH: /NO/SUCH/FOLDER/*.*"}));
  EXPECT_TRUE(keys->screens.empty());
}

TEST(GroupedNumbers, CommaRule) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0"},           {999, "999"},         {1000, "1,000"},         {123456, "123,456"},
      {1234567, "1,234,567"}, {12345678, "12,345,678"}, {123456789, "123,456,789"}, {1234567890, "1234,567,890"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(GroupedNumber(n), text) << n;
}

// ---- WINSTART, WINPRINT, CLONE ----
TEST_F(FileFunctions, WinStartHandsDocumentsToTheOpenerAndStartsPrograms) {
  const std::string out = dir / "opened";
  setenv("ORVEX_OPENER", (Recorder("opener", out) + " --open").c_str(), 1);
  testutil::WriteFile(dir / "Report.txt", "r");
  ASSERT_TRUE(Recognised("WINSTART Report.txt ignored words"));
  EXPECT_EQ(WaitForFile(out), "--open\n" + dir / "Report.txt\n");
  fs::remove(out);
  ASSERT_TRUE(Recognised("WINSTART https://example.org/a?b=c"));
  EXPECT_EQ(WaitForFile(out), "--open\nhttps://example.org/a?b=c\n");
  fs::remove(out);
  EXPECT_FALSE(Recognised("WINSTART missing.txt"));

  const std::string ran = dir / "ran";
  Recorder("tool", ran);
  ASSERT_TRUE(Recognised("WINSTART tool one 'two words'"));
  EXPECT_EQ(WaitForFile(ran), "one\ntwo words\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(FileFunctions, WinPrintHandsTheDocumentToThePrintCommand) {
  const std::string out = dir / "printed";
  setenv("ORVEX_PRINT_COMMAND", Recorder("lp", out).c_str(), 1);
  testutil::WriteFile(dir / "page.txt", "p");
  ASSERT_TRUE(Recognised("WINPRINT page.txt"));
  EXPECT_EQ(testutil::ReadFile(out), dir / "page.txt\n");  // the document found as it is on disk
  EXPECT_FALSE(Recognised("WINPRINT missing.txt"));
  setenv("ORVEX_PRINT_COMMAND", Recorder("failing-lp", out, 1).c_str(), 1);
  EXPECT_FALSE(Recognised("WINPRINT page.txt"));
}

TEST_F(FileFunctions, CloneStartsTheProgramAgainOnlyOnANetworkLine) {
  S::CommType.set(1);
  EXPECT_FALSE(Recognised("CLONE"));
  const std::string out = dir / "cloned";
  CloneProgramPath = Recorder("clone", out);
  S::CommType.set(2);
  SettingsSnapshot = gSettings;  // nothing to save first
  RunState = 0;
  EXPECT_TRUE(Recognised("CLONE"));
  EXPECT_EQ(WaitForFile(out), SettingsFileName + "\n");
  EXPECT_EQ(RunState, 0);
}

}  // namespace
