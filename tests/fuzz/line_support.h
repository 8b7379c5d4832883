// What the line fuzz targets share: a headless program state with the line's links, and
// loopback sockets.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "comm_io.h"
#include "links.h"
#include "state.h"
#include "vars.h"
#include "platform/core/loop.h"

namespace linefuzz {

// Every unit clean, headless, factory settings on a Winsock line to 127.0.0.1:port.
inline void StartClean(uint16_t port) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  setenv("ORVEX_CONFIG_DIR", "/tmp", 1);
  ResetAllUnits();
  LoadFactoryDefaults();
  S::CommType.set(kCommWinsock);
  S::Reconnect.set(0);
  S::HostName.set("127.0.0.1:" + std::to_string(port));
  RunState = 0;
}

// A listening loopback socket; port gets its number.
inline int Listen(uint16_t& port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, 16) != 0) std::abort();
  socklen_t len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);
  return s;
}

inline int Accept(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// Reads and drops what the program sent.
inline void Drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace linefuzz
