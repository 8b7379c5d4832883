// The line against real peers started here: socat pty pairs for the serial line, Debian's
// telnetd running a script (not a login) directly and through dante as SOCKS4 proxy, and a
// socat listener behind the PicLan stand-in. Everything on loopback with free ports.
#include <algorithm>
#include <sstream>

#include "functions.h"
#include "tests/terminal/comm_support.h"

using namespace commtest;

namespace {

bool Installed(const char* path) { return access(path, X_OK) == 0; }

// ---- Serial: a socat pty pair ----

class SerialPeerTest : public LineTest {
 protected:
  Peer socat;
  std::string com1;
  int peerFd = -1;
  void SetUp() override {
    LineTest::SetUp();
    if (!Installed("/usr/bin/socat")) GTEST_SKIP() << "socat missing";
    com1 = dir.File("com1");
    setenv("ORVEX_COM1", com1.c_str(), 1);
    S::CommType.set(kCommSerial);
    S::ComPort.set(1);
  }
  void TearDown() override {
    if (peerFd >= 0) close(peerFd);
    LineTest::TearDown();
  }
  // Two linked ptys: the line opens com1, the test talks through peer.
  void StartPair() {
    std::string peer = dir.File("peer");
    socat.Start({"socat", "PTY,link=" + com1 + ",raw,echo=0", "PTY,link=" + peer + ",raw,echo=0"});
    ASSERT_TRUE(WaitForPath(com1, 3000) && WaitForPath(peer, 3000));
    peerFd = open(peer.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(peerFd, 0);
  }
  // `stty -a` of the port as the line set it (stty reads the open port on its stdin, which
  // works whatever the exclusive-open flag says).
  std::vector<std::string> Stty() {
    std::istringstream words(RunWithStdin({"stty", "-a"}, CommState.serialHandle));
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    return tokens;
  }
};

bool Has(const std::vector<std::string>& tokens, const std::string& word) {
  return std::find(tokens.begin(), tokens.end(), word) != tokens.end();
}

TEST_F(SerialPeerTest, SttySeesTheSettingsOfEachOpen) {
  StartPair();
  struct Case {
    unsigned stored;
    int bits;
    char parity;
    int stop;
    const char* speed;
    bool twoStop;
  };
  // A pty keeps speed and stop bits; it always reports 8 data bits without parity. stty
  // cannot name a speed without a B-constant: those are read back through termios2.
  const Case cases[] = {
      {9600, 7, 'E', 1, "9600", false},  {38400, 8, 'N', 1, "38400", false},   {1200, 8, 'O', 2, "1200", true},
      {1152, 8, 'N', 1, "115200", false}, {1280, 8, 'N', 1, "128000", false}, {2560, 8, 'E', 2, "256000", true},
  };
  for (const Case& c : cases) {
    S::Baud.set(c.stored);
    S::DataBits.set(c.bits);
    S::Parity.set(c.parity);
    S::StopBits.set(c.stop);
    ASSERT_EQ(CommOpen(true), 0) << c.speed;
    const std::vector<std::string> stty = Stty();
    if (c.stored == 1280 || c.stored == 2560)
      EXPECT_EQ(std::to_string(plat::GetCustomSpeed(CommState.serialHandle)), c.speed);
    else
      EXPECT_TRUE(Has(stty, c.speed)) << c.speed;
    EXPECT_TRUE(Has(stty, c.twoStop ? "cstopb" : "-cstopb")) << c.speed;
    for (const char* flag : {"clocal", "cread", "-icanon", "-echo", "-isig", "-ixon", "ixoff", "-opost", "-icrnl"})
      EXPECT_TRUE(Has(stty, flag)) << flag;
    EXPECT_TRUE(Has(stty, "min") && Has(stty, "time"));
  }
}

TEST_F(SerialPeerTest, BytesGoBothWaysIncludingNulCrAnd255) {
  StartPair();
  ASSERT_EQ(CommOpen(true), 0);
  const std::string bytes("a\0b\rc\xff" "d\n\x7f\x80", 11);
  WriteAll(peerFd, bytes);
  std::string got;
  PumpUntil(
      [&] {
        while (CommCharReady(0)) {
          int c = CommGetChar();
          if (c == kCommNone) break;
          got.push_back(static_cast<char>(c));
        }
        return got.size() >= bytes.size();
      },
      3000);
  EXPECT_EQ(got, bytes);
  ASSERT_TRUE(SendToHost(bytes, 3));
  EXPECT_EQ(ReadFor(peerFd, 2000, bytes.size()), bytes);
  CommClose();
  EXPECT_FALSE(CommIsOpen());
}

TEST_F(SerialPeerTest, ShellOnTheFarEndAnswers) {
  socat.Start({"socat", "PTY,link=" + com1 + ",raw,echo=0", "EXEC:sh,pty,setsid,ctty,stderr"});
  ASSERT_TRUE(WaitForPath(com1, 3000));
  ASSERT_EQ(CommOpen(true), 0);
  ASSERT_TRUE(SendToHost("echo line-$((6*7))\r", 0));
  EXPECT_NE(ReceiveUntil("line-42", 3000).find("line-42"), std::string::npos);
}

// The line functions re-apply their settings to the open port at once. A pty keeps speed
// and stop bits (seen by stty on the far side); it always reports 8 data bits without
// parity, so those are read from what the line asked of the port.
TEST_F(SerialPeerTest, LineFunctionsReapplyToTheOpenPort) {
  StartPair();
  S::Baud.set(9600);
  S::DataBits.set(8);
  S::Parity.set('N');
  ASSERT_EQ(CommOpen(true), 0);
  const int handle = CommState.serialHandle;
  struct Case {
    const char* line;
    const char* speed;
    bool twoStop;
    uint8_t bits, parity;
  };
  const Case cases[] = {
      {"BAUD 19200", "19200", false, 8, plat::kNoParity}, {"8N1", "19200", false, 8, plat::kNoParity},
      {"7E2", "19200", true, 7, plat::kEvenParity},       {"PARITY ODD", "19200", true, 7, plat::kOddParity},
      {"8N1", "19200", false, 8, plat::kNoParity},        {"STOP 2", "19200", true, 8, plat::kNoParity},
      {"BAUD 115200", "115200", true, 8, plat::kNoParity}, {"BAUD 2400", "2400", true, 8, plat::kNoParity},
  };
  for (const Case& c : cases) {
    ExecFunctionLine(c.line, 0);
    ASSERT_TRUE(FunctionStatus.recognised) << c.line;
    ASSERT_EQ(CommState.serialHandle, handle) << c.line;  // re-applied, not reopened
    const std::vector<std::string> stty = Stty();
    EXPECT_TRUE(Has(stty, c.speed)) << c.line;
    EXPECT_TRUE(Has(stty, c.twoStop ? "cstopb" : "-cstopb")) << c.line;
    const plat::SerialDcb dcb = HostLineDcb();
    EXPECT_EQ(dcb.byteSize, c.bits) << c.line;
    EXPECT_EQ(dcb.parity, c.parity) << c.line;
  }
  EXPECT_TRUE(plat::MessageBoxLog().empty());
  // The line still carries bytes after the changes.
  ASSERT_TRUE(SendToHost("after", 3));
  EXPECT_EQ(ReadFor(peerFd, 2000, 5), "after");
}

// ---- Telnet: inetutils-telnetd running a script ----

class TelnetPeerTest : public LineTest {
 protected:
  Peer listener;
  uint16_t port = 0;
  plat::WindowId terminal = 0;

  void SetUp() override {
    LineTest::SetUp();
    if (!Installed("/usr/sbin/telnetd") || !Installed("/usr/bin/socat")) GTEST_SKIP() << "telnetd or socat missing";
    // The session script: what the terminal type, the window size and the environment
    // arrived as. NAWS is applied after the script starts, so it waits for it.
    dir.Write("script.sh",
              "#!/bin/sh\n"
              "i=0; while [ \"$(stty size)\" = \"0 0\" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done\n"
              "echo \"TERM=[$TERM]\"\n"
              "echo \"SIZE=[$(stty size)]\"\n"
              "echo \"FOO=[$FOO]\"\n"
              "echo \"USER=[$USER]\"\n"
              "read line\n"
              "echo \"GOT=[$line]\"\n"
              "echo END\n"
              // telnetd ends as soon as the script does and may drop what the pty still
              // holds: the script stays a moment so its last lines reach the terminal.
              "sleep 1\n",
              true);
    dir.Write("run-telnetd.sh",
              "#!/bin/sh\nexec /usr/sbin/telnetd -h --accept-env=FOO --accept-env=USER -E \"" + dir.File("script.sh") +
                  "\"\n",
              true);
    port = FreePort();
    listener.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                    "EXEC:" + dir.File("run-telnetd.sh")});
    ASSERT_TRUE(WaitForListener(port, 3000));
    terminal = plat::RegisterWindowProc([](plat::WindowId, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
      if (msg == plat::WM_USER + 2) CommPoll();
      return 0;
    });
    CommLinks.terminalWindow = [this] { return terminal; };
    CommLinks.windowSize = [](int& columns, int& rows) {
      columns = 255;  // a 255 in the size goes out doubled
      rows = 41;
    };
    S::HostName.set("127.0.0.1:" + std::to_string(port));
    S::TermName.set("VT220");
    S::TermNames.set("");
    S::ListSeparator.set(';');
    S::Environment.set("FOO=bar baz;USER=tester;NOTSENT");
  }

  // Runs the session and returns its output up to END.
  std::string Session() {
    std::string out = ReceiveUntil("USER=[", 8000);
    out += ReceiveUntil("\n", 2000);
    // telnetd sets the session's terminal modes while the script already runs; a line
    // typed in that moment can be flushed with them (its echo still shows), so the user
    // waits a moment and types it again when the script did not take it.
    out += ReceiveUntil("\x01never", 700);
    for (int tries = 0; tries < 3 && out.find("GOT=[") == std::string::npos; ++tries) {
      SendToHost("hello\r", 0);
      out += ReceiveUntil("GOT=[", 3000);
    }
    if (out.find("END") == std::string::npos) out += ReceiveUntil("END", 8000);
    return out;
  }
  void ExpectSessionSawUs(const std::string& out) {
    EXPECT_NE(out.find("TERM=[vt220]"), std::string::npos) << out;
    EXPECT_NE(out.find("SIZE=[40 255]"), std::string::npos) << out;
    EXPECT_NE(out.find("FOO=[bar baz]"), std::string::npos) << out;
    EXPECT_NE(out.find("USER=[tester]"), std::string::npos) << out;
    EXPECT_NE(out.find("GOT=[hello]"), std::string::npos) << out;
    EXPECT_EQ(out.find('\xff'), std::string::npos);  // no telnet command reached the screen
  }
};

TEST_F(TelnetPeerTest, WinsockSessionSendsTypeSizeAndEnvironment) {
  S::CommType.set(kCommWinsock);
  ASSERT_EQ(CommOpen(true), 0);
  ExpectSessionSawUs(Session());
}

TEST_F(TelnetPeerTest, SocketLibrarySessionToo) {
  S::CommType.set(kCommSocketLib);
  ASSERT_EQ(CommOpen(true), 0);
  ExpectSessionSawUs(Session());
}

TEST_F(TelnetPeerTest, ThroughDanteAsSocks4) {
  if (!Installed("/usr/sbin/danted")) GTEST_SKIP() << "dante-server missing";
  uint16_t socksPort = FreePort();
  // Dante's parser wants the rule keywords on lines of their own.
  dir.Write("danted.conf", "logoutput: stderr\n"
                           "internal: 127.0.0.1 port = " + std::to_string(socksPort) + "\n"
                           "external: 127.0.0.1\n"
                           "clientmethod: none\n"
                           "socksmethod: none\n"
                           "client pass {\n  from: 127.0.0.1/32 to: 0.0.0.0/0\n}\n"
                           "socks pass {\n  from: 127.0.0.1/32 to: 127.0.0.1/32\n  command: connect\n"
                           "  protocol: tcp\n  socksmethod: none\n}\n");
  Peer dante({"/usr/sbin/danted", "-f", dir.File("danted.conf"), "-p", dir.File("danted.pid")});
  ASSERT_TRUE(WaitForListener(socksPort, 5000));
  S::CommType.set(kCommWinsock);
  S::SocksServer.set("127.0.0.1:" + std::to_string(socksPort));
  ASSERT_EQ(CommOpen(true), 0);
  ExpectSessionSawUs(Session());
  CommClose();

  // A closed target behind the proxy: dante answers 91.
  S::HostName.set("127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_EQ(CommOpen(true), 14);
}

TEST_F(TelnetPeerTest, ClosedPortAndUnknownHost) {
  S::CommType.set(kCommWinsock);
  S::HostName.set("127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_EQ(CommOpen(true), 16);
  EXPECT_EQ(CommErrorText(17), "WINSOCK error 10061");
  S::HostName.set("no-such-host.invalid:23");
  EXPECT_EQ(CommOpen(true), 8);
  EXPECT_EQ(CommErrorText(8), "Unknown host");
}

// ---- PicLan: the stand-in against a socat listener ----

class PicLanPeerTest : public LineTest {
 protected:
  Peer echo;
  uint16_t servicePort = 0, deadPort = 0;
  void SetUp() override {
    LineTest::SetUp();
    if (!Installed("/usr/bin/socat")) GTEST_SKIP() << "socat missing";
    servicePort = FreePort();
    deadPort = FreePort();
    echo.Start({"socat", "TCP-LISTEN:" + std::to_string(servicePort) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"});
    ASSERT_TRUE(WaitForListener(servicePort, 3000));
    dir.Write("piclan", "# servers and services\n"
                        "server ACCOUNTS 127.0.0.1\n"
                        "findcalls 3\n"
                        "service 5 " + std::to_string(deadPort) + "\n"
                        "service 7 " + std::to_string(servicePort) + "\n");
    S::CommType.set(kCommPicLan);
  }
};

TEST_F(PicLanPeerTest, FallsBackToTheNextServiceAndCarriesBytes) {
  S::HostName.set("accounts:5:7");
  ASSERT_EQ(CommOpen(true), 0);
  EXPECT_EQ(ConnectedHost, "ACCOUNTS:5:7");
  ASSERT_TRUE(SendToHost(std::string("ping\xff\r", 6), 3));
  EXPECT_EQ(ReceiveUntil("\r", 3000), std::string("ping\xff\r", 6));
  CommClose();
  EXPECT_FALSE(CommIsOpen());
  EXPECT_EQ(CommState.picMemory, -1);
  ASSERT_EQ(CommOpen(true), 0);  // the memory came back: it opens again
}

TEST_F(PicLanPeerTest, UnknownServerOrServiceLeavesTheTransportUsable) {
  S::HostName.set("NOSUCH:7");
  EXPECT_EQ(CommOpen(true), 8);
  EXPECT_EQ(CommState.transport[kCommPicLan], kTransportClosed);
  S::HostName.set("ACCOUNTS:5");  // only the service that refuses
  EXPECT_EQ(CommOpen(true), 8);
  S::HostName.set("ACCOUNTS:7");
  EXPECT_EQ(CommOpen(true), 0);
}

}  // namespace
