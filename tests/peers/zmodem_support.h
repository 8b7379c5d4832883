// Zmodem against Debian's lrzsz: the emulator's line on a pty whose far end runs sz or rz
// (through socat), or a relay thread between two ptys that can garble what passes, and
// the files on both sides in folders of their own.
#pragma once

#include <atomic>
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

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Copies between two fds until both sides close or stop is set; every nth byte (counted
// per direction) is flipped or dropped when asked.
struct Relay {
  int a = -1, b = -1;
  std::size_t flipEvery = 0, dropEvery = 0;
  std::atomic<bool> stop{false};
  std::thread worker;

  void Start() {
    worker = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop = true;
    if (worker.joinable()) worker.join();
  }

 private:
  std::size_t counted[2] = {0, 0};
  void Pass(int from, int to, int dir) {
    char buf[4096];
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return;
    std::string out;
    for (ssize_t i = 0; i < n; ++i) {
      const std::size_t k = ++counted[dir];
      if (dropEvery && k % dropEvery == 0) continue;
      char c = buf[i];
      if (flipEvery && k % flipEvery == 0) c = static_cast<char>(c ^ 0x5A);
      out.push_back(c);
    }
    commtest::WriteAll(to, out);
  }
  void Run() {
    while (!stop) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents & POLLIN) Pass(a, b, 0);
      if (p[1].revents & POLLIN) Pass(b, a, 1);
      if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR) && !(p[0].revents & POLLIN) && !(p[1].revents & POLLIN))
        poll(nullptr, 0, 5);
    }
  }
};

// The emulator's side: a serial line on COM1 (a pty), its own folder as the download
// folder (bare names go there), the screen model for the status box.
class ZmodemPeerTest : public commtest::LineTest {
 protected:
  Peer peer;
  std::string com1, local, remote;

  void SetUp() override {
    commtest::LineTest::SetUp();
    if (!LrzszInstalled() || access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "lrzsz or socat missing";
    com1 = dir.File("com1");
    local = dir.File("local");
    remote = dir.File("remote");
    mkdir(local.c_str(), 0755);
    mkdir(remote.c_str(), 0755);
    setenv("ORVEX_COM1", com1.c_str(), 1);
    S::CommType.set(kCommSerial);
    S::ComPort.set(1);
    S::Baud.set(1152);
    S::Parity.set('N');
    S::DataBits.set(8);
    S::DownloadMode.set(1);
    S::DownloadDir.set(local + "/");
    ResetScreenModel();
    InitScreenBuffer(0);
  }

  std::string Local(const std::string& name) const { return local + "/" + name; }
  std::string Remote(const std::string& name) const { return remote + "/" + name; }

  // The far end runs command in the remote folder with the line as its terminal.
  void StartFarEnd(const std::string& command) {
    dir.Write("far.sh", "#!/bin/sh\ncd '" + remote + "' && exec " + command + " 2>'" + dir.File("far.err") + "'\n", true);
    peer.Start({"socat", "PTY,link=" + com1 + ",raw,echo=0", "EXEC:" + dir.File("far.sh") + ",pty,raw,echo=0"});
    ASSERT_TRUE(commtest::WaitForPath(com1, 3000));
    ASSERT_EQ(CommOpen(true), 0);
  }
  // The far end's exit code (-1 when it is still running after ms).
  int FarEndExit(int ms = 10000) { return peer.Wait(ms); }
  std::string FarEndErrors() { return ReadFile(dir.File("far.err")); }
};

}  // namespace zmtest
