// Zmodem against Debian's lrzsz: the emulator's line on a pty whose far end runs sz or rz
// (through socat), or a relay thread between two ptys that can garble what passes, and
// the files on both sides in folders of their own.
#pragma once

#include <atomic>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <utime.h>

#include "tests/terminal/comm_support.h"
#include "tests/terminal/test_util.h"
#include "myZmodem.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "transmit.h"

namespace zmtest {

using commtest::Peer;
using testutil::ReadFile;
using testutil::WriteFile;

inline bool LrzszInstalled() { return access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/rz", X_OK) == 0; }

// Bytes of every value, in a pattern that is the same for the same seed.
inline std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline void SetMtime(const std::string& path, time_t when) {
  struct utimbuf t {when, when};
  utime(path.c_str(), &t);
}

inline time_t Mtime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Equal byte strings; a difference is told by size and first differing offset only.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at " << i;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Copies between two fds until stopped; every nth byte (counted per direction) can be
// flipped or dropped. A side that closes stops its direction.
struct Relay {
  int a = -1, b = -1;
  std::size_t flipEvery = 0, dropEvery = 0;
  int spoiledWay = -1;  // 0: only what the emulator sends, 1: only what it gets, -1: both
  std::atomic<bool> stop{false};
  std::thread worker;

  // Counting starts again with every run, so where the nth byte falls depends only on
  // what this transfer sends.
  void Start() {
    counted[0] = counted[1] = 0;
    worker = std::thread([this] { Run(); });
  }
  void Stop() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
  ~Relay() { Stop(); }

 private:
  std::size_t counted[2] = {0, 0};
  // false when the source has closed.
  bool Pass(int from, int to, int dir) {
    char buf[4096];
    const ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    std::string out;
    for (ssize_t i = 0; i < n; ++i) {
      const std::size_t k = ++counted[dir];
      const bool spoil = spoiledWay < 0 || spoiledWay == dir;
      if (spoil && dropEvery && k % dropEvery == 0) continue;
      char c = buf[i];
      if (spoil && flipEvery && k % flipEvery == 0) c = static_cast<char>(c ^ 0x5A);
      out.push_back(c);
    }
    commtest::WriteAll(to, out);
    return true;
  }
  void Run() {
    bool open[2] = {true, true};
    while (!stop && (open[0] || open[1])) {
      pollfd p[2] = {{open[0] ? a : -1, POLLIN, 0}, {open[1] ? b : -1, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) open[0] = Pass(a, b, 0);
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) open[1] = Pass(b, a, 1);
    }
  }
};

// The emulator's side: a serial line on COM1 (a pty), its own folder as the download
// folder (bare names go there), the screen model for the status box. The far end runs sz
// or rz on a socket pair that a relay joins to the pty's master: lrzsz flushes its tty
// as it ends, which could drop its last bytes on a pty.
class ZmodemPeerTest : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  Relay relay;
  pid_t farEnd = -1;
  std::string local, remote;

  void SetUp() override {
    commtest::LineTest::SetUp();
    if (!LrzszInstalled()) GTEST_SKIP() << "lrzsz missing";
    signal(SIGPIPE, SIG_IGN);  // the relay may write to a far end that has just ended
    local = dir.File("local");
    remote = dir.File("remote");
    mkdir(local.c_str(), 0755);
    mkdir(remote.c_str(), 0755);
    commtest::UseSerialPty(pty);
    S::Baud.set(1152);
    S::DownloadMode.set(1);
    S::DownloadDir.set(local + "/");
    ResetScreenModel();
    InitScreenBuffer(0);
    ASSERT_EQ(CommOpen(true), 0);
  }
  void TearDown() override {
    relay.Stop();
    if (farEnd > 0) {
      kill(farEnd, SIGTERM);
      waitpid(farEnd, nullptr, 0);
    }
    commtest::LineTest::TearDown();
  }

  std::string Local(const std::string& name) const { return local + "/" + name; }
  std::string Remote(const std::string& name) const { return remote + "/" + name; }

  // The far end runs command (through sh) in the remote folder.
  void StartFarEnd(const std::string& command, std::size_t flipEvery = 0, std::size_t dropEvery = 0) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    const std::string script = "cd '" + remote + "' && exec " + command + " 2>'" + dir.File("far.err") + "'";
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 1);
    ASSERT_EQ(posix_spawnp(&farEnd, "sh", &fa, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(sv[1]);
    relay.a = pty.master;
    relay.b = sv[0];
    relay.flipEvery = flipEvery;
    relay.dropEvery = dropEvery;
    relay.Start();
  }
  // The far end's exit code (-1 when it has not ended within ms).
  int FarEndExit(int ms = 10000) {
    const uint64_t until = commtest::Now() + static_cast<uint64_t>(ms);
    while (farEnd > 0 && commtest::Now() < until) {
      int status = 0;
      if (waitpid(farEnd, &status, WNOHANG) == farEnd) {
        farEnd = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      poll(nullptr, 0, 10);
    }
    return -1;
  }
  std::string FarEndErrors() { return ReadFile(dir.File("far.err")); }
};

}  // namespace zmtest
