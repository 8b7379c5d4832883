// The pppd backend against a stand-in pppd script, and the activity signal reaching a UDP
// socket that the test runs as the resolver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine.h"
#include "keeper_test_support.h"
#include "platform/ras/pppd.h"
#include "platform/ras/signal.h"

using namespace keeper_test;

TEST(PppdLines, ProgressTable) {
  struct Case {
    const char* line;
    uint32_t state;
    bool connected;
    uint32_t chatError;
  };
  const Case cases[] = {
      {"abort on (BUSY)", plat::RASCS_OpenPort, false, 0},
      {"send (ATDT5551234^M)", plat::RASCS_ConnectDevice, false, 0},
      {"Serial connection established.", plat::RASCS_DeviceConnected, false, 0},
      {"Using interface ppp3", plat::RASCS_PortOpened, false, 0},
      {"Connect: ppp0 <--> /dev/ttyS0", plat::RASCS_AllDevicesConnected, false, 0},
      {"sent [PAP AuthReq id=0x1]", plat::RASCS_Authenticate, false, 0},
      {"PAP authentication succeeded", plat::RASCS_Authenticated, false, 0},
      {"local  IP address 10.0.0.2", plat::RASCS_Projected, false, 0},
      {"remote IP address 10.0.0.1", plat::RASCS_OpenPort, true, 0},
      {"NO CARRIER", plat::RASCS_OpenPort, false, 679},
      {"Failed (NO DIALTONE)", plat::RASCS_OpenPort, false, 680},
      {"NO ANSWER", plat::RASCS_OpenPort, false, 678},
  };
  for (const Case& c : cases) {
    plat::PppdProgress p;
    plat::ParsePppdLine(c.line, p);
    EXPECT_EQ(p.state, c.state) << c.line;
    EXPECT_EQ(p.connected, c.connected) << c.line;
    EXPECT_EQ(p.chatError, c.chatError) << c.line;
  }
  plat::PppdProgress p;
  plat::ParsePppdLine("Using interface ppp3", p);
  plat::ParsePppdLine("local  IP address 10.0.0.2", p);
  EXPECT_EQ(p.ifname, "ppp3");
  EXPECT_EQ(p.local, "10.0.0.2");
}

TEST(PppdLines, ExitCodes) {
  EXPECT_EQ(plat::PppdExitToRasError(19, 0), 691u);
  EXPECT_EQ(plat::PppdExitToRasError(10, 0), 718u);
  EXPECT_EQ(plat::PppdExitToRasError(8, 676), 676u);
  EXPECT_EQ(plat::PppdExitToRasError(8, 0), 651u);
  EXPECT_EQ(plat::PppdExitToRasError(2, 0), 623u);
  EXPECT_EQ(plat::PppdExitToRasError(5, 0), 631u);
  EXPECT_EQ(plat::PppdExitToRasError(77, 0), 635u);
}

TEST(PppdLines, OptionsAreQuoted) {
  plat::RasDialParams p{"E", "joe", "p\"w\\x\n", "CORP"};
  EXPECT_EQ(plat::PppdOptionsText(p), "user \"CORP\\\\joe\"\npassword \"p\\\"w\\\\x\\012\"\n");
}

class PppdTest : public KeeperTest {
 protected:
  void SetUp() override {
    KeeperTest::SetUp();
    keeper::SetClock(nullptr);  // pppd runs in real time
    mkdir((dir + "/peers").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    mkdir((dir + "/standin").c_str(), 0700);
    for (const char* entry : {"MyISP", "Backup Line", ".hidden"}) WriteBytes(dir + "/peers/" + entry, {'#'});
    setenv("STANDIN_DIR", (dir + "/standin").c_str(), 1);
    setenv("STANDIN_RUN", (dir + "/run").c_str(), 1);
    plat::PppdSettings s;
    s.peersDir = dir + "/peers";
    s.runDir = dir + "/run";
    s.program = FixturePath("pppd-standin.sh");
    s.optionsDir = dir;
    s.killGraceMs = 300;
    plat::SetRasService(plat::MakePppdRas(s));
  }
  void TearDown() override {
    if (engine) {
      engine->testMode = true;  // the line is hung up by the test itself
    }
    KeeperTest::TearDown();
  }
  void Mode(const char* mode) { WriteBytes(dir + "/standin/mode", std::vector<uint8_t>(mode, mode + strlen(mode))); }
  // Delivers dial notifications until the condition holds (at most 5 s).
  template <class F>
  bool WaitFor(F condition) {
    for (int i = 0; i < 500; ++i) {
      plat::DeliverRasNotifications();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  keeper::CKeeperEngine& StartEngine() {
    LoadSettings();
    settings->SwitchEntry("MyISP", false);
    settings->currentSession->user = "joe";
    settings->currentSession->password = "se\"cret";
    return MakeEngine();
  }
};

TEST_F(PppdTest, PhoneBookIsThePeersFolder) {
  std::vector<std::string> names;
  EXPECT_EQ(plat::Ras().EnumEntries(names), 0u);
  EXPECT_EQ(names, (std::vector<std::string>{"Backup Line", "MyISP"}));
  plat::PppdSettings missing;
  missing.peersDir = dir + "/nowhere";
  plat::SetRasService(plat::MakePppdRas(missing));
  EXPECT_EQ(plat::Ras().EnumEntries(names), 621u);
  NewSettings();
  EXPECT_THROW(settings->LoadSettings(), plat::ResourceException);
}

TEST_F(PppdTest, DialConnectsAndHangUpEndsPppd) {
  Mode("connect");
  keeper::CKeeperEngine& e = StartEngine();
  e.DialSession();
  ASSERT_TRUE(WaitFor([&] { return e.GetStateFlags() & keeper::kStateConnected; })) << ReadText(dir + "/standin/args");
  EXPECT_EQ(e.GetStateFlags(), keeper::kStateConnected | keeper::kStateOwn);
  std::string args = ReadText(dir + "/standin/args");
  EXPECT_EQ(args.substr(0, args.find(" file ")), "call MyISP nodetach linkname MyISP");
  EXPECT_EQ(ReadText(dir + "/standin/options.mode"), "600\n");
  EXPECT_EQ(ReadText(dir + "/standin/options"), "user \"joe\"\npassword \"se\\\"cret\"\n");
  std::string optionsFile = args.substr(args.find(" file ") + 6);
  optionsFile.pop_back();
  EXPECT_FALSE(keeper::FileExists(optionsFile));  // removed once the link is up
  EXPECT_TRUE(Logged("Connected"));
  std::string client, server;
  e.GetIpAddresses("MyISP", client, server);
  EXPECT_EQ(client, "10.1.2.3");
  EXPECT_EQ(server, "10.1.2.1");
  uint32_t flags = 0;
  EXPECT_EQ(e.GetStatus(&settings->currentEntry, flags), 0u);
  EXPECT_TRUE(flags & keeper::kStateConnected);
  EXPECT_TRUE(e.HangUp("MyISP"));
  EXPECT_TRUE(Logged("Disconnected"));
  EXPECT_FALSE(keeper::FileExists(dir + "/run/ppp-MyISP.pid"));
  std::vector<plat::RasConnection> conns;
  plat::Ras().EnumConnections(conns);
  EXPECT_TRUE(conns.empty());
}

TEST_F(PppdTest, ChatAndExitCodesBecomeDialErrors) {
  struct Case {
    const char* mode;
    const char* line;
  };
  for (const Case& c : {Case{"busy", "Error 676: The line is busy."},
                        Case{"auth", "Error 691: Access denied because the user name and/or password is invalid."}}) {
    Mode(c.mode);
    keeper::CKeeperEngine& e = StartEngine();
    e.DialSession();
    ASSERT_TRUE(WaitFor([&] { return Logged(c.line); })) << c.mode;
    EXPECT_EQ(e.GetStateFlags() & 0xFF, 0u);
    EXPECT_EQ(e.redialCount, 0);  // one attempt: the series is used up
  }
}

TEST_F(PppdTest, StubbornPppdIsKilled) {
  Mode("stubborn");
  keeper::CKeeperEngine& e = StartEngine();
  e.DialSession();
  ASSERT_TRUE(WaitFor([&] { return e.GetStateFlags() & keeper::kStateConnected; }));
  std::string pidText = ReadText(dir + "/run/ppp-MyISP.pid");
  pid_t pid = static_cast<pid_t>(std::atoi(pidText.c_str()));
  ASSERT_GT(pid, 1);
  EXPECT_TRUE(e.HangUp("MyISP"));
  ASSERT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }));
}

TEST_F(PppdTest, HangingUpADialInProgressSendsNoLateError) {
  Mode("slow");
  keeper::CKeeperEngine& e = StartEngine();
  e.DialSession();
  ASSERT_TRUE(WaitFor([&] { return Logged(">Connecting device"); }));
  e.HangUp("MyISP");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  plat::DeliverRasNotifications();
  for (const auto& t : LogTexts()) EXPECT_EQ(t.find("Error 6"), std::string::npos) << t;
}

TEST_F(PppdTest, ForeignLinkIsFoundByItsPidFile) {
  pid_t child = fork();
  if (child == 0) {
    execlp("sleep", "sleep", "10", nullptr);
    _exit(127);
  }
  std::string pidfile = dir + "/run/ppp-MyISP.pid";
  std::string text = std::to_string(child) + "\n";
  WriteBytes(pidfile, std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<plat::RasConnection> conns;
  plat::Ras().EnumConnections(conns);
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0].entry, "MyISP");
  plat::RasConnStatus status;
  EXPECT_EQ(plat::Ras().GetConnectStatus(conns[0].handle, status), 0u);
  EXPECT_EQ(status.state, plat::RASCS_ConnectDevice);
  text += "ppp7\n";
  WriteBytes(pidfile, std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_EQ(plat::Ras().GetConnectStatus(conns[0].handle, status), 0u);
  EXPECT_EQ(status.state, plat::RASCS_Connected);
  // The keeper only logs that the line is busy while another program dials.
  text = std::to_string(child) + "\n";
  WriteBytes(pidfile, std::vector<uint8_t>(text.begin(), text.end()));
  keeper::CKeeperEngine& e = StartEngine();
  e.DialSession();
  EXPECT_TRUE(Logged("Busy connecting"));
  EXPECT_EQ(kill(child, 0), 0);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  plat::Ras().EnumConnections(conns);
  EXPECT_TRUE(conns.empty());  // a pid file of a dead process is no connection
}

TEST_F(PppdTest, GarbagePidFilesAreIgnored) {
  for (const char* content : {"", "abc\n", "1\n", "99999999999\n", "-5\n"}) {
    WriteBytes(dir + "/run/ppp-MyISP.pid", std::vector<uint8_t>(content, content + strlen(content)));
    std::vector<plat::RasConnection> conns;
    plat::Ras().EnumConnections(conns);
    EXPECT_TRUE(conns.empty()) << content;
  }
}

TEST_F(KeeperTest, ActivitySignalReachesTheResolver) {
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_TRUE(plat::SetSignalResolver("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))));
  LoadSettings();
  keeper::CKeeperEngine& e = MakeEngine();
  clock.tick = 4123456;
  EXPECT_TRUE(e.SendSignal(0, true));
  EXPECT_TRUE(Logged(">Sent signal..."));
  pollfd pfd{sock, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  uint8_t buf[512];
  ssize_t n = recv(sock, buf, sizeof buf, 0);
  ASSERT_GT(n, 12 + 9);
  // The question: one label with the tick count in decimal, type A, class IN.
  EXPECT_EQ(buf[4] << 8 | buf[5], 1);  // one question
  EXPECT_EQ(buf[12], 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 13), 7), "4123456");
  EXPECT_EQ(buf[20], 0);
  EXPECT_EQ(buf[21] << 8 | buf[22], 1);
  close(sock);
  EXPECT_TRUE(plat::WaitForDnsQueries(5000));
  plat::SetSignalResolver("");
  // In test mode nothing is sent.
  settings->appFlags |= keeper::CAppSettings::kTestMode;
  keeper::CKeeperEngine& t = MakeEngine();
  EXPECT_TRUE(t.SendSignal(0, false));
}

TEST(RasService, SimulatedLineForDemos) {
  plat::ResetRas();
  setenv("TOVRIK_RAS", "simulated", 1);
  setenv("TOVRIK_SIM_ENTRIES", "Home,Office", 1);
  std::vector<std::string> names;
  EXPECT_EQ(plat::Ras().EnumEntries(names), 0u);
  EXPECT_EQ(names, (std::vector<std::string>{"Home", "Office"}));
  unsetenv("TOVRIK_RAS");
  unsetenv("TOVRIK_SIM_ENTRIES");
  plat::ResetRas();
}
