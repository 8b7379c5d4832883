// Shared pieces of the line tests: a temp config folder, pty pairs, loopback listeners,
// peer programs started and stopped by pid, and pumping until the line has what we want.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "COMMWS.h"
#include "links.h"
#include "comm_io.h"
#include "term.h"
#include "vars.h"
#include "platform/comm/piclan.h"
#include "platform/comm/sockets.h"
#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"

extern char** environ;

namespace commtest {

// Real time, whatever clock a test has given the program: waits here always end.
inline uint64_t Now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/orvex-line-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::string& text, bool executable = false) const {
    std::ofstream(File(name)) << text;
    if (executable) chmod(File(name).c_str(), 0755);
  }
};

// A pty pair: the test holds the master, the line opens the slave as its port.
struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    if (master >= 0) close(master);
  }
};

inline void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  uint64_t until = Now() + 3000;
  while (done < bytes.size() && Now() < until) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else poll(nullptr, 0, 5);
  }
}

// Reads from fd until want bytes came or ms passed.
inline std::string ReadFor(int fd, int ms, std::size_t want = SIZE_MAX) {
  std::string got;
  uint64_t until = Now() + static_cast<uint64_t>(ms);
  while (got.size() < want && Now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    else if (n == 0) break;
  }
  return got;
}

// Reads from fd until the text appears (or ms passed); everything read.
inline std::string ReadUntil(int fd, const std::string& text, int ms) {
  std::string got;
  uint64_t until = Now() + static_cast<uint64_t>(ms);
  while (got.find(text) == std::string::npos && Now() < until) got += ReadFor(fd, 20, 1);
  return got;
}

inline int ListenLoopback(uint16_t& port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  listen(s, 8);
  socklen_t len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  port = ntohs(sa.sin_port);
  return s;
}

// A loopback port nobody listens on.
inline uint16_t FreePort() {
  uint16_t port = 0;
  int s = ListenLoopback(port);
  close(s);
  return port;
}

inline int AcceptWithin(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

inline bool WaitForListener(uint16_t port, int ms) {
  uint64_t until = Now() + static_cast<uint64_t>(ms);
  while (Now() < until) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(s);
    if (ok) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

inline bool WaitForPath(const std::string& path, int ms) {
  uint64_t until = Now() + static_cast<uint64_t>(ms);
  while (Now() < until) {
    if (access(path.c_str(), F_OK) == 0) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

// A peer program, stopped by its pid when the test ends. stdinFd (if >= 0) becomes its stdin.
struct Peer {
  pid_t pid = -1;
  Peer() = default;
  explicit Peer(const std::vector<std::string>& argv, int stdinFd = -1, bool quiet = true) { Start(argv, stdinFd, quiet); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  void Start(const std::vector<std::string>& argv, int stdinFd = -1, bool quiet = true) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  // Waits for the exit; the exit code (-1 on a signal or a time-out).
  int Wait(int ms) {
    uint64_t until = Now() + static_cast<uint64_t>(ms);
    while (pid > 0 && Now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      poll(nullptr, 0, 10);
    }
    return -1;
  }
  // Ends the program: SIGTERM, and SIGKILL when it is still there 2 s later.
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (Wait(2000) == -1 && pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Peer() { Stop(); }
};

// Runs a program with stdin from fd and returns what it printed.
inline std::string RunWithStdin(const std::vector<std::string>& argv, int stdinFd) {
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) return {};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
  posix_spawn_file_actions_adddup2(&fa, pipes[1], 1);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipes[1]);
  std::string out = ReadFor(pipes[0], 5000);
  close(pipes[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return out;
}

// Runs the pump until done() or ms passed.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
  uint64_t until = Now() + static_cast<uint64_t>(ms);
  for (;;) {
    plat::Message m;
    while (plat::PeekMessage(m)) plat::DispatchMessage(m);
    if (done()) return true;
    if (Now() >= until) return false;
    plat::PumpWait(10);
  }
}

// Takes data bytes from the line until the text has arrived (or ms passed).
inline std::string ReceiveUntil(const std::string& text, int ms) {
  std::string got;
  PumpUntil(
      [&] {
        while (CommCharReady(0)) {
          int c = CommGetChar(false, false);
          if (c == kCommNone) break;
          got.push_back(static_cast<char>(c));
        }
        return got.find(text) != std::string::npos;
      },
      ms);
  return got;
}

// The emulator's host line on the pty's slave end: COM1 at 9600 baud 8N1, a UNIX host.
inline void UseSerialPty(const PtyPair& pty) {
  setenv("ORVEX_COM1", pty.slave.c_str(), 1);
  S::CommType.set(1);
  S::ComPort.set(1);
  S::Baud.set(9600);
  S::Parity.set('N');
  S::DataBits.set(8);
  S::HostType.set(7);
}

// For tests that run the main loop's passes by hand: a quiet pass waits for the next
// message, and this timer, like the window's tick timer, brings one every 10 ms.
// Returns the timer's window (its timer id is 1).
inline plat::WindowId TickTheQuietWait() {
  const plat::WindowId ticker =
      plat::RegisterWindowProc([](plat::WindowId, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  plat::SetTimer(ticker, 1, 10);
  return ticker;
}

// Every test starts with factory settings, a clean line and a config folder of its own.
class LineTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
    setenv("ORVEX_DISPLAY", "headless", 1);
    LoadFactoryDefaults();
    S::StatusLine.set(1);
    S::CharDelay.set(0);
    S::Reconnect.set(0);
    S::FullDuplex.set(1);
    ResetCommState();
    ResetCommws();
    InstallUnitLinks();
    plat::ResetLoop();
    plat::ResetDisplay();
    RunState = 0;
    UserAbort = false;
  }
  void TearDown() override {
    CommShutdown();
    ResetCommState();
    ResetCommws();
    InstallUnitLinks();
    plat::wsa::ResetSockets();
    plat::plan::Unload();
    plat::ResetLoop();
    plat::ResetDisplay();
    plat::SetClockForTest({});
    unsetenv("ORVEX_COM1");
    unsetenv("ORVEX_COM2");
  }
};

// An X server of its own for a test of the real window: a free display number from 200 on,
// Xvfb started and ready (its socket is there), ended with the test.
struct Xvfb {
  std::string display;
  Peer server;
  Xvfb() {
    for (int n = 200; n < 260 && display.empty(); ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0) continue;
      server.Start({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
      if (server.pid <= 0) return;
      for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i) poll(nullptr, 0, 50);
      // Another test may have started a server on the same number at the same moment: the
      // display is ours only when the lock names our server, else the next number is tried.
      if (access(socket.c_str(), F_OK) == 0 && LockNames(lock, server.pid)) display = ":" + std::to_string(n);
      else
        server.Stop();
    }
  }
  // The X server lock file holds its owner's pid.
  static bool LockNames(const std::string& lock, pid_t pid) {
    std::ifstream in(lock);
    long owner = 0;
    return pid > 0 && (in >> owner) && owner == pid;
  }
  bool Started() const { return !display.empty(); }
};

}  // namespace commtest
