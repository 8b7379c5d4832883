// ZSEND and ZRECEIVE as the user and the host run them, against lrzsz: the function line,
// the status box and the closing line, the szlog file, the receive name and the locked
// download folder, the 8N1 line, the user's abort, a receive the host starts from a
// shell, and transfers through a telnet session.
#include "TERMCAP.h"
#include "functions.h"
#include "receive.h"
#include "term.h"
#include "zmodem_support.h"

#include <sys/resource.h>

using namespace zmtest;

namespace {

constexpr int kF9 = 256 + 67;

// A shell on the far end: it reads one line as typed (ending in CR) and runs it.
const char* const kLineShell = "IFS= read -r -d \"$(printf '\\r')\" line\neval \"$line\"\n";

std::string Row(int row) { return ScreenReadLine(row, 1, 80, false, 0, false, false); }

// The idle hook polls the keyboard between steps: the test looks in (and presses keys) there.
class ZmodemFunctionTest : public ZmodemPeerTest {
 protected:
  int polls = 0;
  std::function<void()> onPoll;
  void SetUp() override {
    ZmodemPeerTest::SetUp();
    if (IsSkipped()) return;
    Services.pollKeyboard = [this](bool byPump) {
      PollKeyboard(byPump);
      ++polls;
      if (onPoll) onPoll();
    };
  }
  // The shell's line is run; the terminal reads what comes back (ZRECEIVE and host
  // functions start from it) until the far end has ended and the line has been quiet a while.
  void RunHostLine(const std::string& line) {
    ASSERT_TRUE(SendToHost(line + "\r", 0));
    uint64_t quietSince = commtest::Now();
    commtest::PumpUntil(
        [&] {
          const bool ready = CommCharReady(0);
          if (ready) ReceiveIncoming();
          const bool ended = farEnd < 0 || FarEndExit(1) >= 0;
          if (!ended || ready) quietSince = commtest::Now();
          return ended && commtest::Now() - quietSince > 500;
        },
        60000);
  }
};

TEST_F(ZmodemFunctionTest, FunctionLineKeepsCaseAndExpandsVariables) {
  WriteFile(Local("Mixed Case.Bin"), Pattern(5000, 40));
  setenv("ZMFILE", Local("Mixed Case.Bin").c_str(), 1);
  StartFarEnd("rz");
  ExecFunctionLine("zsend   \"${ZMFILE}\"", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  FarEndExit();
  EXPECT_TRUE(SameBytes(ReadFile(Remote("Mixed Case.Bin")), Pattern(5000, 40)));
  unsetenv("ZMFILE");
}

TEST_F(ZmodemFunctionTest, StatusBoxWhileSendingAndTheClosingLine) {
  WriteFile(Local("a-long-name-that-goes-past-the-box-edge.bin"), Pattern(300000, 41));
  ScreenGoto(20, 5);
  ScreenWriteText("under the box");
  ScreenGoto(14, 1);
  ScreenSaveCursor();
  const std::string before = Row(3);
  std::vector<std::string> seen;
  ScreenCell corner = 0, edge = 0;
  onPoll = [&] {
    // Once the file is under way: its name on row 4, the count on row 6.
    if (!seen.empty() || Row(6).find("out of 300000") == std::string::npos) return;
    seen = {Row(3), Row(4), Row(6), Row(9)};
    ScreenReadCells(1, 12, 1, &corner);
    ScreenReadCells(4, 65, 1, &edge);
  };
  StartFarEnd("rz");
  EXPECT_TRUE(ZSendFunction(Local("a-long-name-that-goes-past-the-box-edge.bin")));
  FarEndExit();
  ASSERT_EQ(seen.size(), 4u);
  // The single frame's top left corner (the window draws box characters with its own glyphs).
  EXPECT_TRUE(CellChar(corner) == 0x250C || CellChar(corner) == 0xE60C) << CellChar(corner);
  EXPECT_EQ(seen[0].substr(15, 15), "ZModem Transfer");
  // A name longer than the box is cut at its edge; the frame stays.
  const std::string name = Local("a-long-name-that-goes-past-the-box-edge.bin");
  EXPECT_EQ(seen[1].substr(15, 49), name.substr(0, 49));
  EXPECT_TRUE(CellChar(edge) == 0x2502 || CellChar(edge) == 0xE602) << CellChar(edge);
  EXPECT_EQ(seen[2].substr(15, 12), "Transferred ");
  EXPECT_NE(seen[2].find(" bytes out of 300000 bytes"), std::string::npos) << seen[2];
  EXPECT_EQ(seen[3].substr(15, 20), "Press Alt-A to Abort");
  EXPECT_EQ(Row(3), before);  // the box is gone, what it covered is back
  EXPECT_NE(Row(20).find("under the box"), std::string::npos);
  EXPECT_EQ(Row(14).substr(0, 37), "ZModem transfer complete, Transmit OK");
  EXPECT_EQ(ScreenCursorRow(), 15);
}

// A sender's file name may hold control characters: the file and the box have '_' in their
// place and the screen around the box stays as it was.
TEST_F(ZmodemFunctionTest, ControlCharactersInANameStayInTheBox) {
  const std::string name = "bell\a cr\r lf\n.bin";
  WriteFile(Remote(name), Pattern(300000, 50));
  ScreenGoto(20, 1);
  ScreenWriteText("row twenty");
  ScreenGoto(14, 1);
  ScreenSaveCursor();
  std::string shown;
  onPoll = [&] {
    if (shown.empty() && Row(4).find("bell") != std::string::npos) shown = Row(4);
  };
  StartFarEnd("sz '" + Remote(name) + "'");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_EQ(shown.substr(15, 18), "bell_ cr_ lf_.bin ");
  EXPECT_TRUE(SameBytes(ReadFile(Local("bell_ cr_ lf_.bin")), Pattern(300000, 50)));
  EXPECT_FALSE(Exists(Local(name)));
  EXPECT_EQ(Row(20).substr(0, 10), "row twenty");
  EXPECT_EQ(Row(14).substr(0, 26), "ZModem transfer complete, ");
}

TEST_F(ZmodemFunctionTest, QuietSendsWithoutTheBox) {
  WriteFile(Local("q.bin"), Pattern(200000, 42));
  ScreenGoto(10, 1);
  ScreenSaveCursor();
  bool boxSeen = false;
  onPoll = [&] { boxSeen = boxSeen || Row(3).find("ZModem Transfer") != std::string::npos; };
  StartFarEnd("rz");
  EXPECT_TRUE(ZSendFunction("-q " + Local("q.bin")));
  FarEndExit();
  EXPECT_GT(polls, 0);
  EXPECT_FALSE(boxSeen);
  EXPECT_EQ(Row(10).substr(0, 37), "ZModem transfer complete, Transmit OK");
}

TEST_F(ZmodemFunctionTest, VerboseWritesSzlogInTheDownloadFolder) {
  WriteFile(Local("ONE.TXT"), "one");
  WriteFile(Local("TWO.TXT"), "two");
  StartFarEnd("rz");
  EXPECT_TRUE(ZSendFunction("-v " + local + "/*.TXT"));
  FarEndExit();
  const std::string log = ReadFile(Local("szlog"));
  EXPECT_EQ(log.rfind("Orvex ZModem Transfer\n  Command parameter: Send -v " + local + "/*.TXT\n\n", 0), 0u) << log;
  for (const char* event : {"\n  Transmit Start\n\n", "\n  Transmit OK\n\n"}) {
    std::size_t n = 0;
    for (std::size_t at = log.find(event); at != std::string::npos; at = log.find(event, at + 1)) ++n;
    EXPECT_EQ(n, 2u) << event << log;
  }
  EXPECT_NE(log.find("Transferred 3 bytes out of 3 with 0 packet errors.\n"), std::string::npos) << log;
  // ZRECEIVE writes no log: its switches are reset.
  std::remove(Local("szlog").c_str());
  relay.Stop();
  relay.stop = false;
  StartFarEnd("sz ONE.TXT");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_FALSE(Exists(Local("szlog")));
}

TEST_F(ZmodemFunctionTest, ReceiveNameTakesEveryFileAndIsTheLastReceived) {
  WriteFile(Remote("a.txt"), "first");
  WriteFile(Remote("b.txt"), "second");
  StartFarEnd("sz -y a.txt b.txt");
  EXPECT_TRUE(ZReceiveFunction(Local("report.txt")));
  FarEndExit();
  EXPECT_EQ(ReadFile(Local("report.txt")), "second");
  EXPECT_FALSE(Exists(Local("a.txt")));
  EXPECT_EQ(LastReceivedFile, Local("report.txt"));
}

TEST_F(ZmodemFunctionTest, LockedFolderRefusesNamesOutsideIt) {
  S::DownloadMode.set(2);
  const std::size_t boxes = plat::MessageBoxLog().size();
  for (const std::string& name : {remote + "/x.txt", std::string("bare.txt"), local + "/sub/x.txt"}) {
    EXPECT_FALSE(ZReceiveFunction(name)) << name;
    ASSERT_FALSE(plat::MessageBoxLog().empty());
    EXPECT_EQ(plat::MessageBoxLog().back().text, "OUTPUT FILES ALLOWED ONLY IN: " + local + "/");
  }
  EXPECT_EQ(plat::MessageBoxLog().size(), boxes + 3);
  EXPECT_EQ(commtest::ReadFor(pty.master, 200), "");  // nothing went to the line
  // A name in the folder itself is taken.
  WriteFile(Remote("in.txt"), "in");
  StartFarEnd("sz in.txt");
  EXPECT_TRUE(ZReceiveFunction(Local("kept.txt")));
  FarEndExit();
  EXPECT_EQ(ReadFile(Local("kept.txt")), "in");
}

TEST_F(ZmodemFunctionTest, SevenBitLineCarriesEightBitsWhileReceiving) {
  S::Parity.set('E');
  S::DataBits.set(7);
  ASSERT_EQ(CommOpen(false), 0);
  char parity = 0;
  int bits = 0;
  onPoll = [&] {
    parity = S::Parity.get();
    bits = S::DataBits.get();
  };
  WriteFile(Remote("8.bin"), Pattern(20000, 43));
  StartFarEnd("sz 8.bin");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_EQ(parity, 'N');
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(S::Parity.get(), 'E');
  EXPECT_EQ(S::DataBits.get(), 7);
  EXPECT_TRUE(SameBytes(ReadFile(Local("8.bin")), Pattern(20000, 43)));
}

TEST_F(ZmodemFunctionTest, F9CancelsASendAndAReceive) {
  WriteFile(Local("big.bin"), Pattern(4 << 20, 44));
  // F9 once some of the file has arrived.
  std::string arriving = Remote("big.bin");
  onPoll = [&] {
    struct stat st {};
    if (!UserAbort && stat(arriving.c_str(), &st) == 0 && st.st_size > 0) HandleSystemKey(kF9, true, false);
  };
  ScreenGoto(5, 1);
  ScreenSaveCursor();
  StartFarEnd("rz");
  EXPECT_FALSE(ZSendFunction(Local("big.bin")));
  EXPECT_NE(FarEndExit(), 0);
  EXPECT_EQ(Row(5).substr(0, 42), "ZModem transfer complete, Transmit Failed ");
  EXPECT_LT(ReadFile(Remote("big.bin")).size(), std::size_t{4 << 20});
  relay.Stop();
  relay.stop = false;
  UserAbort = false;
  arriving = Local("in.bin");
  commtest::ReceiveUntil("\x01never", 300);  // rz's own cancel, still on its way
  WriteFile(Remote("in.bin"), Pattern(4 << 20, 45));
  SetMtime(Remote("in.bin"), 1600000001);
  StartFarEnd("sz in.bin");
  EXPECT_FALSE(ZReceiveFunction(""));
  EXPECT_NE(FarEndExit(), 0);
  // The user's cancel leaves no part under the file's name.
  EXPECT_FALSE(Exists(Local("in.bin")));
}

// The host's shell runs sz: its ZRQINIT on the line starts the receive by itself.
TEST_F(ZmodemFunctionTest, HostStartsTheReceiveFromAShell) {
  S::ZmodemAutoReceive.set(1);
  ASSERT_TRUE(SelectTerminalType("VT220"));
  WriteFile(Remote("auto.bin"), Pattern(60000, 46));
  WriteFile(Remote("shell.sh"), kLineShell);
  StartFarEnd("bash shell.sh");
  ASSERT_TRUE(SendToHost("sz auto.bin\r", 0));
  commtest::PumpUntil(
      [&] {
        if (CommCharReady(0)) ReceiveIncoming();
        return FarEndExit(1) >= 0;
      },
      20000);
  EXPECT_TRUE(SameBytes(ReadFile(Local("auto.bin")), Pattern(60000, 46)));
  EXPECT_EQ(LastReceivedFile, Local("auto.bin"));
}

// A receive that fails on a full disk cancels: what sz still sends is discarded, so a host
// function in the rest of the file never runs, and no part stays under the file's name.
TEST_F(ZmodemFunctionTest, DataAfterACancelNeverRuns) {
  S::HostFunctions147.set(1);
  ASSERT_TRUE(SelectTerminalType("VT220"));
  const std::string pwned = dir.File("pwned"), control = dir.File("control");
  const std::string line = "\r\n\034RUN/S /usr/bin/touch " + pwned + "\035";
  std::string big = Pattern(60 * 1024, 51);
  while (big.size() < (2u << 20)) big += line + Pattern(2000, static_cast<unsigned>(big.size()));
  WriteFile(Remote("big.bin"), big);
  WriteFile(Remote("shell.sh"), kLineShell);
  // The download folder holds 64 KB.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit was {};
  getrlimit(RLIMIT_FSIZE, &was);
  struct rlimit small = was;
  small.rlim_cur = 64 * 1024;
  StartFarEnd("bash shell.sh");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  RunHostLine("printf '\\034ZRECEIVE\\035'; sz -q big.bin");
  setrlimit(RLIMIT_FSIZE, &was);
  EXPECT_FALSE(Exists(pwned));
  EXPECT_FALSE(Exists(Local("big.bin")));
  EXPECT_EQ(LastZmodemEvent, "Disk is full");
  // The same line from the shell itself does run: the test can see it.
  relay.Stop();
  relay.stop = false;
  StartFarEnd("bash shell.sh");
  RunHostLine("printf '\\034RUN/S /usr/bin/touch " + control + "\\035'");
  commtest::PumpUntil([&] { return Exists(control); }, 5000);
  EXPECT_TRUE(Exists(control));
}

// sz dies in the middle of a file and the host starts sz -r at once: the receive serves
// the new sender and the file is resumed from what had arrived.
TEST_F(ZmodemFunctionTest, SenderKilledMidFileAndANewOneResumes) {
  const std::string data = Pattern(8 << 20, 52);
  WriteFile(Remote("k.bin"), data);
  const std::string pidFile = dir.File("sz.pid");
  bool killed = false;
  onPoll = [&] {
    struct stat st {};
    if (killed || stat(Local("k.bin").c_str(), &st) != 0 || st.st_size < (1 << 20)) return;
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
    if (pid > 0 && kill(pid, SIGKILL) == 0) killed = true;
  };
  // (A job in the background reads /dev/null unless given the line.)
  WriteFile(Remote("two.sh"), "exec 3<&0; sz -q k.bin <&3 & echo $! > '" + pidFile + "'; wait; exec sz -q -r k.bin\n");
  StartFarEnd("sh two.sh");
  const uint64_t start = commtest::Now();
  ZReceiveFunction("");
  EXPECT_TRUE(killed);
  EXPECT_LT(commtest::Now() - start, 30000u);
  EXPECT_EQ(FarEndExit(), 0) << FarEndErrors();
  EXPECT_TRUE(SameBytes(ReadFile(Local("k.bin")), data));
}

// What the host prints right after sz ends is the host's: it reaches the screen every time.
TEST_F(ZmodemFunctionTest, TheLineAfterSzIsShown) {
  S::ZmodemAutoReceive.set(1);
  ASSERT_TRUE(SelectTerminalType("VT220"));
  WriteFile(Remote("s.bin"), Pattern(3000, 53));
  WriteFile(Remote("shell.sh"), kLineShell);
  int shown = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    StartFarEnd("bash shell.sh");
    RunHostLine("sz -q -y s.bin; echo after-sz-" + std::to_string(run));
    relay.Stop();
    relay.stop = false;
    EXPECT_TRUE(SameBytes(ReadFile(Local("s.bin")), Pattern(3000, 53)));
    bool found = false;
    for (int row = 1; row <= 24 && !found; ++row) found = Row(row).find("after-sz-" + std::to_string(run)) != std::string::npos;
    shown += found;
  }
  EXPECT_EQ(shown, 20);
}

// ZSEND's "rz" CR reaches the host's shell, which starts rz.
TEST_F(ZmodemFunctionTest, SendStartsRzInTheHostsShell) {
  WriteFile(Local("up.bin"), Pattern(50000, 49));
  WriteFile(Remote("shell.sh"), kLineShell);
  StartFarEnd("bash shell.sh");
  EXPECT_TRUE(ZSendFunction(Local("up.bin")));
  EXPECT_EQ(FarEndExit(), 0);
  EXPECT_TRUE(SameBytes(ReadFile(Remote("up.bin")), Pattern(50000, 49)));
}

// ---- Through a telnet session: telnetd runs sz or rz in its pty ----

// Both socket libraries; Winsock's reads come by window message, as in the program.
class ZmodemTelnetTest : public commtest::LineTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  Peer listener;
  std::string local, remote;
  plat::WindowId terminal = 0;
  void SetUp() override {
    commtest::LineTest::SetUp();
    if (!LrzszInstalled() || access("/usr/sbin/telnetd", X_OK) != 0 || access("/usr/bin/socat", X_OK) != 0)
      GTEST_SKIP() << "lrzsz, telnetd or socat missing";
    local = dir.File("local");
    remote = dir.File("remote");
    mkdir(local.c_str(), 0755);
    mkdir(remote.c_str(), 0755);
    S::DownloadMode.set(1);
    S::DownloadDir.set(local + "/");
    ResetScreenModel();
    InitScreenBuffer(0);
    terminal = plat::RegisterWindowProc([](plat::WindowId, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
      if (msg == plat::WM_USER + 2) CommPoll();
      return 0;
    });
    CommLinks.terminalWindow = [this] { return terminal; };
  }
  // The session runs command in the remote folder. sz flushes its terminal as it ends, which
  // may drop its closing "OO" before telnetd reads it (the receive then waits out the
  // finish time-outs): in the test its output goes through cat.
  void Connect(const std::string& command) {
    dir.Write("session.sh", "#!/bin/sh\ncd '" + remote + "'\nsleep 0.3\n" + command + " 2>/dev/null\nsleep 1\n", true);
    dir.Write("run-telnetd.sh", "#!/bin/sh\nexec /usr/sbin/telnetd -h -E \"" + dir.File("session.sh") + "\"\n", true);
    const uint16_t port = commtest::FreePort();
    listener.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                    "EXEC:" + dir.File("run-telnetd.sh")});
    ASSERT_TRUE(commtest::WaitForListener(port, 3000));
    S::CommType.set(GetParam());
    S::HostName.set("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(CommOpen(true), 0);
  }
};

TEST_P(ZmodemTelnetTest, ReceivesFromSzInTheSession) {
  std::string bytes = Pattern(100000, 47);
  bytes += std::string("\r\n\r\0\xff\xff\r", 7);  // what telnet changes on the way
  WriteFile(remote + "/t.bin", bytes);
  Connect("sz t.bin | cat");
  EXPECT_TRUE(ZReceiveFunction(""));
  EXPECT_TRUE(SameBytes(ReadFile(local + "/t.bin"), bytes));
}

TEST_P(ZmodemTelnetTest, SendsToRzInTheSession) {
  std::string bytes = Pattern(100000, 48);
  bytes += std::string("\r\n\r\0\xff\xff\r", 7);
  WriteFile(local + "/u.bin", bytes);
  Connect("rz");
  EXPECT_TRUE(ZSendFunction(local + "/u.bin"));
  commtest::PumpUntil([&] { return ReadFile(remote + "/u.bin").size() >= bytes.size(); }, 5000);
  EXPECT_TRUE(SameBytes(ReadFile(remote + "/u.bin"), bytes));
}

INSTANTIATE_TEST_SUITE_P(SocketLibraries, ZmodemTelnetTest, ::testing::Values(kCommWinsock, kCommSocketLib));

}  // namespace
