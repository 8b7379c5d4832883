// Winsock on the line: the CONNECT dialog's steps run in its own message loop, the SOCKS4
// exchange against a scripted proxy, the open codes, and read notifications (WM_USER+2).
#include <atomic>
#include <thread>

#include "MyWinCrt.h"
#include "comm_support.h"
#include "MyWinMen.h"
#include "platform/gui/dialog.h"

using namespace commtest;

namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A scripted peer on its own thread (the line's dialog loop runs on the test's thread).
struct Script {
  std::thread thread;
  ~Script() {
    if (thread.joinable()) thread.join();
  }
};

class WinsockTest : public LineTest {
 protected:
  int listener = -1;
  uint16_t port = 0;
  plat::WindowId terminal = 0;
  std::atomic<uint64_t> clockOffset{0};

  void SetUp() override {
    LineTest::SetUp();
    listener = ListenLoopback(port);
    S::CommType.set(kCommWinsock);
    S::HostName.set("127.0.0.1:" + std::to_string(port));
    S::SocksServer.set("");
    // The terminal window: its WM_USER+2 fills the ring.
    terminal = plat::RegisterWindowProc([](plat::WindowId, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
      if (msg == plat::WM_USER + 2) CommPoll();
      return 0;
    });
    CommLinks.terminalWindow = [this] { return terminal; };
  }
  void TearDown() override {
    if (listener >= 0) close(listener);
    LineTest::TearDown();
  }
  // A clock that a script can move ahead (the SOCKS deadline is two minutes).
  void UseMovableClock() {
    plat::SetClockForTest([this] {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000 + clockOffset.load();
    });
  }
};

TEST_F(WinsockTest, ConnectsDirectlyAndReceivesThroughNotifications) {
  S::KeepAlive.set(1);
  ASSERT_EQ(CommOpen(true), 0);
  int host = AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  EXPECT_EQ(ReadFor(host, 1000, 12), B({255, 253, 1, 255, 251, 24, 255, 251, 31, 255, 251, 36}));
  EXPECT_EQ(LocalIpText, "127.0.0.1");
  EXPECT_EQ(ConnectedHost, S::HostName.get());
  EXPECT_EQ(CommState.readMode, 1);
  EXPECT_EQ(ConnectDialogWindow, 0u);  // the dialog is gone

  EXPECT_FALSE(CommCharReady(0));  // registers the notifications
  EXPECT_EQ(CommState.notifyWindow, terminal);
  WriteAll(host, "hello\r\n");
  EXPECT_EQ(ReceiveUntil("\n", 2000), "hello\r\n");
  WriteAll(host, "again");
  EXPECT_EQ(ReceiveUntil("again", 2000), "again");
  ASSERT_TRUE(SendToHost("ls\r", 0));
  EXPECT_EQ(ReadFor(host, 1000, 4), std::string("ls\r\0", 4));

  close(host);  // without Reconnect the program ends
  PumpUntil([] { return RunState == 4; }, 2000);
  EXPECT_EQ(RunState, 4);
}

// A flood comes in reads as large as the socket holds. A notification that arrives while
// the ring is full is answered from what was read already; the next read re-enables it, so
// the rest of the flood still comes through notifications, whole and in order.
TEST_F(WinsockTest, AFloodArrivesWholeInLargeReads) {
  ASSERT_EQ(CommOpen(true), 0);
  int host = AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  ReadFor(host, 500, 12);  // the opening options
  EXPECT_FALSE(CommCharReady(0));
  std::string flood;
  for (int i = 0; i < 300000; ++i) flood.push_back(static_cast<char>('a' + i % 26));
  flood += "END";
  Script writer;
  writer.thread = std::thread([&] { WriteAll(host, flood); });
  PumpUntil([] { return RingUnread() > 0; }, 2000);
  // More notifications while nobody reads: the ring fills and stays full.
  PumpUntil([] { return CommState.ringFull; }, 2000);
  EXPECT_TRUE(CommState.ringFull);
  EXPECT_EQ(ReceiveUntil("END", 10000), flood);
  writer.thread.join();
  close(host);
}

// The window title follows the line: the host while connected; when the host drops the
// line and the new attempt fails, NOT CONNECTED.
TEST_F(WinsockTest, TheTitleFollowsTheLine) {
  CrtCreateWindow();
  S::Reconnect.set(1);
  ASSERT_EQ(CommOpen(true), 0);
  int host = AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  EXPECT_NE(CrtState.title.find("127.0.0.1"), std::string::npos) << CrtState.title;
  close(listener);
  listener = -1;
  close(host);
  PumpUntil([] {
    CommCheckErrors();
    return CrtState.title.find("NOT CONNECTED") != std::string::npos;
  }, 3000);
  EXPECT_NE(CrtState.title.find("NOT CONNECTED"), std::string::npos) << CrtState.title;
  ResetCrtWindow();
}

TEST_F(WinsockTest, NamesAreLookedUpAndPortsDefault) {
  S::HostName.set("localhost:" + std::to_string(port));
  ASSERT_EQ(CommOpen(true), 0);
  int host = AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  close(host);
  CommClose();
  EXPECT_FALSE(CommIsOpen());
  EXPECT_EQ(CommState.connection, -1);
}

TEST_F(WinsockTest, RefusedAndUnknownHostsGiveTheirCodes) {
  S::HostName.set("127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_EQ(CommOpen(true), 16);
  EXPECT_EQ(CommErrorText(16), "Connection refused");
  EXPECT_EQ(CommErrorText(17), "WINSOCK error 10061");
  EXPECT_EQ(CommState.transport[kCommWinsock], kTransportClosed);
  EXPECT_EQ(CommState.CommError, 0);  // turned into the open code

  S::HostName.set("no-such-host.invalid");
  EXPECT_EQ(CommOpen(true), 8);
  EXPECT_EQ(CommErrorText(8), "Unknown host");
  S::HostName.set("");
  EXPECT_EQ(CommOpen(true), 8);
  EXPECT_EQ(CommOpen(false), 0);  // nothing to re-apply on a network line

  S::HostName.set("127.0.0.1:" + std::to_string(port));  // still usable
  ASSERT_EQ(CommOpen(true), 0);
}

TEST_F(WinsockTest, CancelEndsTheDialog) {
  // A proxy that takes the request and never answers; Cancel arrives 200 ms later.
  uint16_t proxyPort = 0;
  int proxy = ListenLoopback(proxyPort);
  S::SocksServer.set("127.0.0.1:" + std::to_string(proxyPort));
  plat::WindowId helper = plat::RegisterWindowProc([](plat::WindowId w, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == plat::WM_TIMER && ConnectDialogWindow) {
      plat::KillTimer(w, 1);
      plat::PostMessage(ConnectDialogWindow, plat::WM_COMMAND, IDCANCEL);
    }
    return 0;
  });
  plat::SetTimer(helper, 1, 200);
  EXPECT_EQ(CommOpen(true), 13);
  EXPECT_EQ(CommErrorText(13), "Connection cancelled by user");
  close(proxy);
}

// The user ends the dialog from its box: the Cancel button, or Esc and the frame's close
// (which the box takes as its Cancel command). The line stays closed.
TEST_F(WinsockTest, TheBoxCancelsTheConnection) {
  const struct {
    const char* how;
    void (*cancel)(plat::WindowId box);
  } cases[] = {
      {"Cancel button", [](plat::WindowId box) { plat::FindDialog(box)->UserClick(IDCANCEL); }},
      {"Esc or the frame",
       [](plat::WindowId box) { plat::PostMessage(box, plat::WM_COMMAND, IDCANCEL | (uintptr_t{plat::BN_CLICKED} << 16)); }},
  };
  uint16_t proxyPort = 0;
  int proxy = ListenLoopback(proxyPort);  // takes the connection, never answers the request
  S::SocksServer.set("127.0.0.1:" + std::to_string(proxyPort));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    static void (*cancel)(plat::WindowId) = nullptr;
    static std::string shown;
    cancel = c.cancel;
    shown.clear();
    plat::WindowId user = plat::RegisterWindowProc([](plat::WindowId w, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
      plat::Dialog* box = plat::FindDialog(ConnectDialogBox);
      if (msg == plat::WM_TIMER && box && box->ItemText(101).starts_with("Connecting to")) {
        plat::KillTimer(w, 1);
        shown = box->ItemText(101);
        cancel(ConnectDialogBox);
      }
      return 0;
    });
    plat::SetTimer(user, 1, 50);
    EXPECT_EQ(CommOpen(true), 13);
    EXPECT_EQ(shown, "Connecting to 127.0.0.1");
    EXPECT_EQ(ConnectDialogBox, 0u);
    EXPECT_FALSE(CommIsOpen());
    plat::UnregisterWindowProc(user);
    CommClose();
  }
  close(proxy);
}

// ---- SOCKS4 against a scripted proxy ----

class SocksTest : public WinsockTest {
 protected:
  int proxy = -1;
  uint16_t proxyPort = 0;
  std::string request;  // what the proxy received
  Script script;

  void SetUp() override {
    WinsockTest::SetUp();
    proxy = ListenLoopback(proxyPort);
    S::SocksServer.set("127.0.0.1:" + std::to_string(proxyPort));
  }
  void TearDown() override {
    if (script.thread.joinable()) script.thread.join();
    close(proxy);
    WinsockTest::TearDown();
  }
  // The proxy accepts, reads the 9-byte request and runs answer(client).
  void Proxy(std::function<void(int)> answer) {
    script.thread = std::thread([this, answer] {
      int c = AcceptWithin(proxy, 5000);
      if (c < 0) return;
      request = ReadFor(c, 2000, 9);
      answer(c);
      close(c);
    });
  }
};

TEST_F(SocksTest, GrantedRequestCarriesTheSession) {
  S::HostName.set("127.0.0.1:2323");
  Proxy([](int c) {
    WriteAll(c, B({0, 90, 0, 0, 0, 0, 0, 0}));
    ReadFor(c, 1000, 12);  // the telnet offers come through the proxy
    WriteAll(c, "via proxy");
    ReadFor(c, 2000, 1);
  });
  ASSERT_EQ(CommOpen(true), 0);
  EXPECT_EQ(ReceiveUntil("proxy", 2000), "via proxy");
  ASSERT_TRUE(CommPutString("x"));
  script.thread.join();
  EXPECT_EQ(request, B({4, 1, 0x09, 0x13, 127, 0, 0, 1, 0}));  // port 2323, empty user id
}

TEST_F(SocksTest, RefusedRequestGivesItsCode) {
  Proxy([](int c) { WriteAll(c, B({0, 91, 0, 0, 0, 0, 0, 0})); });
  EXPECT_EQ(CommOpen(true), 14);
  EXPECT_EQ(CommErrorText(14), "SOCKS server refused connection");
}

TEST_F(SocksTest, ReplyInTwoPiecesIsWaitedFor) {
  Proxy([](int c) {
    WriteAll(c, B({0, 90, 0, 0}));
    poll(nullptr, 0, 400);  // several timer ticks see only 4 bytes
    WriteAll(c, B({0, 0, 0, 0}));
    ReadFor(c, 1000, 12);
  });
  EXPECT_EQ(CommOpen(true), 0);
}

TEST_F(SocksTest, ShortReplyAndCloseIsAnErrorAtOnce) {
  Proxy([](int c) { WriteAll(c, B({0, 90, 0, 0})); });
  uint64_t start = Now();
  EXPECT_EQ(CommOpen(true), 15);
  EXPECT_LT(Now() - start, 3000u);
  EXPECT_EQ(CommErrorText(15), "SOCKS receive error");
}

TEST_F(SocksTest, ShortReplyAtTheDeadlineIsAReceiveError) {
  UseMovableClock();
  Proxy([this](int c) {
    WriteAll(c, B({0, 90, 0, 0}));
    poll(nullptr, 0, 300);
    clockOffset += 121000;
    ReadFor(c, 2000, 1);
  });
  EXPECT_EQ(CommOpen(true), 15);
}

TEST_F(SocksTest, SilenceUntilTheDeadlineIsATimeout) {
  UseMovableClock();
  Proxy([this](int c) {
    poll(nullptr, 0, 300);
    clockOffset += 121000;
    ReadFor(c, 2000, 1);
  });
  EXPECT_EQ(CommOpen(true), 11);
  EXPECT_EQ(CommErrorText(11), "Connection timeout");
}

TEST_F(SocksTest, SocksServerWithoutAPortUses1080) {
  S::SocksServer.set("127.0.0.1");
  CommOpen(true);
  EXPECT_EQ(WinsockSetup.socksPort, 1080u);
  EXPECT_EQ(WinsockSetup.hostPort, port);
}

}  // namespace
