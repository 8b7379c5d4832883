// libFuzzer: host bytes on a telnet connection (option requests, subnegotiations, IAC
// doubling, broken-off commands) through the line's receive path, which answers the
// options. The replies must stay in proportion to what the host sent.
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "COMMWS.h"
#include "line_support.h"

namespace {

// A broken promise: says which, and ends the run as a finding.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

struct Connection {
  int listener = -1, host = -1;
};

// One connection for the whole run: the CONNECT dialog runs once.
Connection& Open() {
  static Connection c = [] {
    Connection made;
    uint16_t port = 0;
    made.listener = linefuzz::Listen(port);
    linefuzz::StartClean(port);
    if (CommOpen(true) != 0) Broken("no connection");
    made.host = linefuzz::Accept(made.listener, 2000);
    if (made.host < 0) Broken("no connection");
    return made;
  }();
  return c;
}

int Unread(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Bytes the host wrote that have not reached the program's socket yet.
int InFlight(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Connection& c = Open();
  if (size > 8192) return 0;
  // Nothing of the last input is left: not in the socket, the ring or the negotiation.
  for (int i = 0; i < 1000 && (InFlight(c.host) > 0 || Unread(CommState.connection) > 0 || RingUnread() > 0); ++i) {
    CommFillRing(CommState.readMode);
    CommFlushInput();
  }
  ResetTelnetNegotiation();
  linefuzz::Drain(c.host);
  std::size_t written = 0, received = 0, repliesBytes = 0;
  char buf[4096];
  // Written in pieces while the program reads, so neither side's buffer fills.
  for (int rounds = 0; rounds < 10000; ++rounds) {
    if (written < size) {
      const ssize_t n = write(c.host, data + written, std::min<std::size_t>(size - written, 512));
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    CommFillRing(CommState.readMode);
    bool took = false;
    while (CommCharReady(0) && CommGetChar(false, false) != kCommNone) {
      ++received;
      took = true;
    }
    for (ssize_t n; (n = read(c.host, buf, sizeof buf)) > 0;) repliesBytes += static_cast<std::size_t>(n);
    if (!CommIsOpen()) Broken("the host never closed");
    if (written == size && !took && InFlight(c.host) == 0 && Unread(CommState.connection) == 0) break;
  }
  if (received > size) Broken("no data byte comes from nowhere");
  // A reply answers a three-byte request, or a six-byte SEND with a name of a setting's size.
  if (repliesBytes > 48 * size + 4096) Broken("more replies than requests");
  return 0;
}
