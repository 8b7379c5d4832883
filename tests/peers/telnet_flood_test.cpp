// A telnet host that floods option requests and never reads what the program answers: the
// program keeps reading, answers its screen dump and ends on SIGTERM. In-process, the
// replies wait in a bounded queue, one per repeated request, and go out in order once the
// host reads.
#include <fcntl.h>

#include "tests/peers/program_support.h"

namespace {

using commtest::Now;

std::string Requests(std::size_t bytes) {
  static const uint8_t kVerbs[] = {kTelnetDO, kTelnetDONT, kTelnetWILL, kTelnetWONT};
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += static_cast<char>(kTelnetIAC);
    out += static_cast<char>(kVerbs[i % 4]);
    out += static_cast<char>((i / 4) % 256);
  }
  return out;
}

class TelnetFlood : public progtest::ProgramOnPty {};

TEST_F(TelnetFlood, AHostThatNeverReadsHoldsNothingUp) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  uint16_t port = 0;
  const int listener = commtest::ListenLoopback(port);
  LoadFactoryDefaults();
  S::CommType.set(kCommWinsock);
  S::HostName.set("127.0.0.1:" + std::to_string(port));
  S::Reconnect.set(0);
  S::SaveOnExit.set(2);
  ASSERT_EQ(WriteSettingsImage(dir.File("S.DEF")), 0);
  commtest::Peer program;
  ASSERT_TRUE(Start(program));
  const int host = commtest::AcceptWithin(listener, 5000);
  ASSERT_GE(host, 0);
  close(listener);
  // The host never reads: the program's replies soon fill the line both ways. (A host
  // receive buffer shrunk far below the kernel's default stalls loopback TCP itself on a
  // busy machine: the host's own data then waits on retransmit back-off, not on us.)
  fcntl(host, F_SETFL, fcntl(host, F_GETFL) | O_NONBLOCK);

  const std::string flood = Requests(1 << 20);
  std::size_t total = 0;
  const std::size_t wanted = std::size_t{12} << 20;
  const uint64_t until = Now() + 150000;
  while (total < wanted && Now() < until) {
    std::size_t done = 0;
    while (done < flood.size() && Now() < until) {
      pollfd p{host, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = write(host, flood.data() + done, flood.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    total += done;
    ASSERT_TRUE(AnswersScreenDump(program.pid)) << "no screen dump after " << total << " bytes";
  }
  EXPECT_GE(total, wanted) << "the program stopped reading after " << total << " bytes";
  const uint64_t signalled = Now();
  EXPECT_EQ(EndWithSigterm(program, 1, 2000), 0);
  EXPECT_LT(Now() - signalled, 2000u);
  close(host);
}

// A SOCKS server that accepts and never answers: the CONNECT dialog (two minutes to wait)
// ends on SIGTERM as its Cancel would, and so does the program.
TEST_F(TelnetFlood, ASilentSocksServerHoldsNothingUp) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  uint16_t proxyPort = 0;
  const int proxy = commtest::ListenLoopback(proxyPort);
  LoadFactoryDefaults();
  S::CommType.set(kCommWinsock);
  S::HostName.set("127.0.0.1:" + std::to_string(commtest::FreePort()));
  S::SocksServer.set("127.0.0.1:" + std::to_string(proxyPort));
  S::Reconnect.set(0);
  S::SaveOnExit.set(2);
  ASSERT_EQ(WriteSettingsImage(dir.File("S.DEF")), 0);
  setenv("ORVEX_SCREEN_DUMP", dir.File("dump.txt").c_str(), 1);
  commtest::Peer program({std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", dir.File("S.DEF")});
  ASSERT_TRUE(progtest::CatchesSignal(program.pid, SIGTERM));
  const int held = commtest::AcceptWithin(proxy, 5000);
  ASSERT_GE(held, 0) << "the program never reached the SOCKS server";
  poll(nullptr, 0, 300);
  ASSERT_EQ(program.Wait(0), -1);
  const uint64_t signalled = Now();
  EXPECT_NE(EndWithSigterm(program, 1, 2000), -1) << "the CONNECT dialog held the program";
  EXPECT_LT(Now() - signalled, 2000u);
  close(held);
  close(proxy);
}

// In-process: the host reads nothing until the flood is over, then everything.
class TelnetReplyQueue : public commtest::LineTest {};

TEST_F(TelnetReplyQueue, RepeatedRequestsAreAnsweredOnceInOrder) {
  uint16_t port = 0;
  const int listener = commtest::ListenLoopback(port);
  S::CommType.set(kCommWinsock);
  S::HostName.set("127.0.0.1:" + std::to_string(port));
  ASSERT_EQ(CommOpen(true), 0);
  const int host = commtest::AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  const int small = 4096;
  setsockopt(host, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(CommState.connection, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  commtest::ReadFor(host, 300);  // the program's own offers

  // DO for every option but the program's own, many times over: each refused with WONT.
  std::string round;
  for (int option = 40; option < 256; ++option) round += std::string{'\xff', '\xfd', static_cast<char>(option)};
  const uint64_t start = Now();
  for (int i = 0; i < 200; ++i) {
    commtest::WriteAll(host, round);
    commtest::ReceiveUntil("never", 0);
  }
  EXPECT_LT(Now() - start, 10000u);
  EXPECT_LE(CommQueuedReplies(), 217u);  // one of each, and one whose writing began
  EXPECT_GT(CommQueuedReplies(), 0u) << "the host read nothing: some replies wait";

  // Once the host reads, every reply goes, each option once more at most, in order.
  std::string got;
  commtest::PumpUntil(
      [&] {
        got += commtest::ReadFor(host, 5);
        return CommQueuedReplies() == 0;
      },
      5000);
  got += commtest::ReadFor(host, 200);
  ASSERT_EQ(got.size() % 3, 0u);
  int last = -1;
  bool ordered = true;
  std::size_t tail = 0;  // the replies after the last wrap
  for (std::size_t i = 0; i < got.size(); i += 3) {
    ASSERT_EQ(got.substr(i, 2), std::string("\xff\xfc")) << i;
    const int option = static_cast<uint8_t>(got[i + 2]);
    if (option <= last) {
      ordered = tail < 216;  // a new round starts only after a whole one
      tail = 0;
    }
    ++tail;
    last = option;
  }
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, 255);
  close(host);
  close(listener);
}

}  // namespace
