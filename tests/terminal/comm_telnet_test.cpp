// Telnet on the line, against a scripted host on a loopback socket: the initial offers, the
// option replies, subnegotiations, the receive filtering and the send forms. The second
// socket library carries it (no dialog), so every exchange is exact and immediate.
#include "comm_support.h"

using namespace commtest;

namespace {

const std::string IAC = "\xff";
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

class TelnetTest : public LineTest {
 protected:
  int listener = -1;
  int host = -1;  // the scripted host's end
  uint16_t port = 0;

  void SetUp() override {
    LineTest::SetUp();
    listener = ListenLoopback(port);
    S::CommType.set(kCommSocketLib);
    S::HostName.set("127.0.0.1:" + std::to_string(port));
    S::ListSeparator.set(';');
    S::TermNames.set("");
    S::TermName.set("VT220");
  }
  void TearDown() override {
    if (host >= 0) close(host);
    close(listener);
    LineTest::TearDown();
  }
  // Opens the line and takes the host's end; the initial offers are read off.
  std::string Connect() {
    EXPECT_EQ(CommOpen(true), 0);
    host = AcceptWithin(listener, 2000);
    EXPECT_GE(host, 0);
    return ReadFor(host, 1000, 12);
  }
  void Host(const std::string& bytes) { WriteAll(host, bytes); }
  // What the line sent to the host within ms.
  std::string Sent(int ms = 300, std::size_t want = SIZE_MAX) { return ReadFor(host, ms, want); }
  // Lets the line take what the host sent (commands are answered on the way).
  std::string Received(const std::string& until, int ms = 2000) { return ReceiveUntil(until, ms); }
};

TEST_F(TelnetTest, SendsTheFourInitialOffers) {
  EXPECT_EQ(Connect(), B({255, 253, 1, 255, 251, 24, 255, 251, 31, 255, 251, 36}));
  EXPECT_TRUE(CommIsOpen());
  EXPECT_EQ(ConnectedHost, S::HostName.get());
}

TEST_F(TelnetTest, CrNulIsCrAndDoubled255IsOne255) {
  Connect();
  Host(std::string("a\r\0b\xff\xff" "c.", 8));
  EXPECT_EQ(Received("."), "a\rb\xff" "c.");
  // The NUL after a CR may come with the next packet.
  Host("x\r");
  EXPECT_EQ(Received("\r"), "x\r");
  Host(std::string("\0y", 2));
  EXPECT_EQ(Received("y"), "y");
}

TEST_F(TelnetTest, WillEchoTurnsLocalEchoOffAndIsAnsweredOnce) {
  Connect();
  S::FullDuplex.set(0);
  Host(IAC + B({251, 1}) + "z");
  EXPECT_EQ(Received("z"), "z");  // the command never reaches the receive path
  EXPECT_EQ(Sent(300, 3), B({255, 253, 1}));
  EXPECT_EQ(S::FullDuplex.get(), 1);
  Host(IAC + B({251, 1}) + "w");
  EXPECT_EQ(Received("w"), "w");
  EXPECT_EQ(Sent(), "");
  Host(IAC + B({252, 1}) + "v");
  EXPECT_EQ(Received("v"), "v");
  EXPECT_EQ(Sent(300, 3), B({255, 254, 1}));
  EXPECT_EQ(S::FullDuplex.get(), 0);
}

TEST_F(TelnetTest, OptionRepliesFollowTheTable) {
  Connect();
  struct Case {
    std::string from;
    std::string reply;
  };
  const Case cases[] = {
      {B({255, 253, 39}), B({255, 252, 39})},  // DO NEW-ENVIRON -> WONT
      {B({255, 253, 99}), B({255, 252, 99})},  // DO other -> WONT
      {B({255, 251, 99}), B({255, 254, 99})},  // WILL other -> DONT
      {B({255, 251, 3}), B({255, 253, 3})},    // WILL SGA -> DO SGA
      {B({255, 251, 3}), ""},                  // ... once
      {B({255, 252, 99}), ""},                 // WONT other: nothing
      {B({255, 254, 99}), ""},                 // DONT other: nothing
      {B({255, 253, 24}), B({255, 251, 24})},  // DO TTYPE -> WILL TTYPE
      {B({255, 253, 24}), ""},                 // ... once
      {B({255, 254, 24}), B({255, 252, 24})},  // DONT TTYPE once agreed -> WONT
      {B({255, 254, 24}), ""},
      {B({255, 253, 36}), B({255, 251, 36})},  // DO OLD-ENVIRON -> WILL
      {B({255, 241}), ""},                     // NOP
      {B({255, 6, 1}), ""},                    // the byte 6 and its option: nothing
  };
  int mark = 0;
  for (const Case& c : cases) {
    std::string tag = "#" + std::to_string(mark++);
    Host(c.from + tag);
    EXPECT_EQ(Received(tag), tag);
    EXPECT_EQ(Sent(c.reply.empty() ? 150 : 1000, c.reply.empty() ? SIZE_MAX : c.reply.size()), c.reply) << tag;
  }
}

TEST_F(TelnetTest, TermTypeListCyclesAndAnswersOnlySend) {
  S::TermNames.set("VT220;VT100");
  Connect();
  Host(B({255, 253, 24}));
  Received("\x01", 300);
  EXPECT_EQ(Sent(1000, 3), B({255, 251, 24}));
  const std::string send = B({255, 250, 24, 1, 255, 240});
  for (const char* name : {"VT220", "VT100", "VT100", "VT220", "VT100", "VT100"}) {
    Host(send);
    Received("\x01", 200);
    std::string want = B({255, 250, 24, 0}) + name + B({255, 240});
    EXPECT_EQ(Sent(1000, want.size()), want);
  }
  Host(B({255, 250, 24, 0}) + "XTERM" + B({255, 240}) + "!");  // IS from the host: no answer
  EXPECT_EQ(Received("!"), "!");
  EXPECT_EQ(Sent(), "");
}

TEST_F(TelnetTest, TermNameAloneAndScoAnsiAsAnsi) {
  S::TermName.set("SCOANSI");
  Connect();
  Host(B({255, 253, 24, 255, 250, 24, 1, 255, 240}) + "!");
  EXPECT_EQ(Received("!"), "!");
  EXPECT_EQ(Sent(1000, 13), B({255, 251, 24, 255, 250, 24, 0}) + "ANSI" + B({255, 240}));
}

TEST_F(TelnetTest, SubnegotiationsHonourIacIacAndDropWhatIsTooLong) {
  Connect();
  Host(B({255, 253, 24}));
  Received("\x01", 200);
  Sent(500, 3);
  // Too long for the buffer: dropped whole, nothing of it shows, no answer.
  Host(B({255, 250, 24, 1}) + std::string(30, 'q') + B({255, 240}) + "ok");
  EXPECT_EQ(Received("ok"), "ok");
  EXPECT_EQ(Sent(), "");
  // IAC IAC is a data byte inside; IAC SE still ends it.
  Host(B({255, 250, 99, 255, 255, 240, 255, 240}) + "ok2");
  EXPECT_EQ(Received("ok2"), "ok2");
}

TEST_F(TelnetTest, EnvironmentAnswersSendWithEscapedValues) {
  S::Environment.set("USER=bob;X=a\xff" "b;NOEQ;HOME=${H}");
  CommLinks.expandVariables = [](const std::string& v) { return v == "${H}" ? std::string("/home/bob") : v; };
  Connect();
  Host(B({255, 253, 36}));
  Received("\x01", 200);
  EXPECT_EQ(Sent(1000, 3), B({255, 251, 36}));
  Host(B({255, 250, 36, 0, 255, 240}) + "!");  // IS: not answered
  EXPECT_EQ(Received("!"), "!");
  EXPECT_EQ(Sent(), "");
  Host(B({255, 250, 36, 1, 255, 240}));
  std::string want = B({255, 250, 36, 0, 1}) + "USER" + B({0}) + "bob" + B({1}) + "X" + B({0}) + "a" +
                     B({255, 255}) + "b" + B({1}) + "HOME" + B({0}) + "/home/bob" + B({255, 240});
  Received("\x01", 300);
  EXPECT_EQ(Sent(1000, want.size()), want);
}

TEST_F(TelnetTest, WindowSizeGoesOutWhenAgreedWithDoubled255) {
  CommLinks.windowSize = [](int& columns, int& rows) {
    columns = 132;
    rows = 50;
  };
  Connect();
  EXPECT_FALSE(TelnetSendWindowSize(80, 24));  // not agreed yet
  Host(B({255, 253, 31}));
  Received("\x01", 300);
  EXPECT_EQ(Sent(1000, 12), B({255, 251, 31, 255, 250, 31, 0, 132, 0, 49, 255, 240}));
  EXPECT_TRUE(TelnetSendWindowSize(255, 511));
  EXPECT_EQ(Sent(1000, 11), B({255, 250, 31, 0, 255, 255, 1, 255, 255, 255, 240}));
}

TEST_F(TelnetTest, SendFormsDoubleIacAndFollowEveryCrWithNul) {
  Connect();
  ASSERT_TRUE(CommPutString("a\rb\xff"));
  EXPECT_EQ(Sent(1000, 6), std::string("a\r\0b\xff\xff", 6));
  ASSERT_TRUE(CommPutString("\xff"));
  EXPECT_EQ(Sent(1000, 2), B({255, 255}));
  ASSERT_TRUE(CommPutChar('\r'));
  EXPECT_EQ(Sent(1000, 2), std::string("\r\0", 2));
  ASSERT_TRUE(SendToHost("ls\r", 0));
  EXPECT_EQ(Sent(1000, 4), std::string("ls\r\0", 4));
  CommSendBreak();
  EXPECT_EQ(Sent(1000, 2), B({255, 243}));
}

TEST_F(TelnetTest, HalfReadCommandHoldsTheData) {
  Connect();
  Host(IAC);
  uint64_t until = Now() + 500;
  while (Now() < until && !TelnetCommandPending()) {
    CommCharReady(0);
    poll(nullptr, 0, 5);
  }
  EXPECT_TRUE(TelnetCommandPending());
  EXPECT_FALSE(CommCharReady(0));
  uint8_t run[8];
  EXPECT_EQ(CommGetRun(run, 8, 0, 255), 0);
  EXPECT_EQ(CommGetChar(), kCommNone);
  Host(B({255}) + "k");  // IAC IAC: a 255 data byte
  EXPECT_EQ(Received("k"), "\xffk");
}

TEST_F(TelnetTest, HostClosingEndsTheProgramWithoutReconnect) {
  Connect();
  close(host);
  host = -1;
  PumpUntil([] { CommCharReady(0); return RunState == 4; }, 2000);
  EXPECT_EQ(RunState, 4);
}

TEST_F(TelnetTest, HostClosingReconnectsWithReconnectSet) {
  S::Reconnect.set(1);
  Connect();
  close(host);
  host = -1;
  PumpUntil([] { CommCharReady(0); return CommState.openAttempts > 0; }, 2000);
  host = AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  EXPECT_EQ(Sent(1000, 12), B({255, 253, 1, 255, 251, 24, 255, 251, 31, 255, 251, 36}));
  EXPECT_EQ(RunState, 0);
  EXPECT_TRUE(CommIsOpen());
}

TEST_F(TelnetTest, FailedOpensLeaveTheLibraryUsable) {
  S::HostName.set("127.0.0.1:" + std::to_string(FreePort()));
  EXPECT_EQ(CommOpen(true), 9);
  EXPECT_EQ(CommState.transport[kCommSocketLib], kTransportClosed);
  EXPECT_EQ(CommPollError(), 61);  // the library's own number for "refused"
  S::HostName.set("no-such-host.invalid");
  EXPECT_EQ(CommOpen(true), 8);
  S::HostName.set("");
  EXPECT_EQ(CommOpen(true), 8);
  S::HostName.set("127.0.0.1:" + std::to_string(port));
  Connect();
  EXPECT_TRUE(CommIsOpen());
}

TEST(SplitHostAndPortTest, PortsFollowTheColon) {
  const std::tuple<const char*, const char*, uint32_t> cases[] = {
      {"host:2323", "host", 2323}, {"host", "host", 23}, {"host:", "host", 0},
      {"host:99999", "host", 65535}, {"1.2.3.4:7x", "1.2.3.4", 7},
  };
  for (const auto& [text, name, port] : cases) {
    std::string n;
    uint32_t p = 0;
    SplitHostAndPort(text, n, p, 23);
    EXPECT_EQ(n, name);
    EXPECT_EQ(p, port) << text;
  }
  std::string n;
  uint32_t p = 0;
  SplitHostAndPort("socks", n, p, 1080);
  EXPECT_EQ(p, 1080u);
}

}  // namespace
