// libFuzzer: the SOCKS4 server's reply (any length, then the server closes) to the CONNECT
// dialog's request: the open ends with a code and leaves the line closed, or connected.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "line_support.h"
#include "platform/core/clock.h"

namespace {

// A broken promise: says which, and ends the run as a finding.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// The proxy: reads the 9-byte request and answers the fuzz bytes, then closes.
void Proxy(int listener, std::vector<uint8_t> reply) {
  const int s = linefuzz::Accept(listener, 5000);
  if (s < 0) return;
  uint8_t request[9];
  std::size_t got = 0;
  for (int i = 0; i < 500 && got < sizeof request; ++i) {
    const ssize_t n = read(s, request + got, sizeof request - got);
    if (n > 0) got += static_cast<std::size_t>(n);
    else poll(nullptr, 0, 2);
  }
  if (got == sizeof request && request[0] != 4) Broken("a SOCKS4 request");
  std::size_t done = 0;
  for (int i = 0; i < 500 && done < reply.size(); ++i) {
    const ssize_t n = send(s, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
    if (n > 0) done += static_cast<std::size_t>(n);
    else poll(nullptr, 0, 2);
  }
  shutdown(s, SHUT_WR);
  poll(nullptr, 0, 5);
  close(s);
}

uint64_t Fast() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The dialog's 100 ms polls and two-minute deadline, fifty times as fast.
  return (static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000) * 50;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static uint16_t proxyPort = 0;
  static const int listener = linefuzz::Listen(proxyPort);
  if (size > 4096) return 0;
  linefuzz::StartClean(9);
  S::SocksServer.set("127.0.0.1:" + std::to_string(proxyPort));
  plat::SetClockForTest(Fast);
  std::thread proxy(Proxy, listener, std::vector<uint8_t>(data, data + size));
  const int code = CommOpen(true);
  proxy.join();
  const bool granted = size >= 8 && data[1] == 90;
  if (code == 0) {
    if (!granted || !CommIsOpen()) Broken("connected only when the proxy said so");
    CommClose();
  } else if (CommIsOpen() || CommState.connection >= 0) {
    Broken("a failed open leaves nothing behind");
  }
  plat::SetClockForTest({});
  return 0;
}
