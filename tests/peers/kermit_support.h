// Shared pieces of the Kermit tests against Debian's C-Kermit: a socat pty pair (the
// emulator opens com1 as its COM1, C-Kermit takes the other end as its line), C-Kermit
// started in a folder of its own with the options of a case, and files to compare.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <random>
#include <vector>
#include <string>

#include "Kermit.h"
#include "functions.h"
#include "screen.h"
#include "tests/terminal/comm_support.h"
#include "tests/terminal/kermit_fake.h"
#include "tests/terminal/test_util.h"
#include "transmit.h"

namespace kermittest {

using commtest::Peer;

inline bool Installed(const char* path) { return access(path, X_OK) == 0; }

// Runs one function line as typed; whether it was recognised.
inline bool RunLine(const std::string& line) {
  ExecFunctionLine(line, 0);
  return FunctionStatus.recognised;
}

using testutil::ReadFile;
using testutil::WriteFile;

inline bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// Bytes that exercise every prefix: NUL, DEL, the C1 range, 0xFF, the prefix characters
// themselves, long and short runs, and random bytes.
inline std::string HardBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  const std::string specials("\x00\x7f\x80\x8d\x9f\xff#&~\r\n\x01\xa3\xa6\xfe", 15);
  while (s.size() < size) {
    switch (rng() % 5) {
      case 0: s.append(1 + rng() % 300, static_cast<char>(rng() % 256)); break;
      case 1: s += specials; break;
      case 2: s.append(2, static_cast<char>(rng() % 256)); break;
      default:
        for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(rng() % 256));
    }
  }
  s.resize(size);
  return s;
}

// The emulator's line as these runs use it: COM1 (ORVEX_COM1 = com1) at 115200 8N1 to a
// UNIX host, and bare received names going into the download folder.
inline void UseKermitLine(const std::string& com1, const std::string& downloads) {
  setenv("ORVEX_COM1", com1.c_str(), 1);
  S::CommType.set(kCommSerial);
  S::ComPort.set(1);
  S::Baud.set(1152);
  S::Parity.set('N');
  S::DataBits.set(8);
  S::StopBits.set(1);
  S::HostType.set(7);
  S::FullDuplex.set(1);
  S::CharDelay.set(0);
  S::DownloadMode.set(1);
  S::DownloadDir.set(downloads);
  ResetScreenModel();
  InitScreenBuffer(0);
}

// A socat pty pair: the emulator opens com1, C-Kermit takes peer. A new pair for each
// transfer: socat may end when C-Kermit closes its side.
struct PtyRelay {
  std::string com1, peer;
  std::unique_ptr<Peer> socat;
  bool Start() {
    socat = std::make_unique<Peer>();
    unlink(com1.c_str());
    unlink(peer.c_str());
    socat->Start({"socat", "PTY,link=" + com1 + ",raw,echo=0", "PTY,link=" + peer + ",raw,echo=0"});
    return commtest::WaitForPath(com1, 3000) && commtest::WaitForPath(peer, 3000);
  }
};

// Starts C-Kermit in folder on line with settings, then commands (comma-separated), then
// exit; it makes the file ready once its line is open, and writes its output to output.
inline void StartKermitOn(Peer& kermit, const std::string& folder, const std::string& line, const std::string& settings,
                          const std::string& commands, const std::string& ready, const std::string& output) {
  unlink(ready.c_str());
  const std::string script = "cd " + folder + ", set line " + line +
                             ", set speed 115200, set carrier-watch off, set flow none, set file type binary, " +
                             (settings.empty() ? "" : settings + ", ") + "open write " + ready + ", close write, " +
                             commands + ", exit";
  kermit.Start({"sh", "-c", "exec kermit -Y -q -C \"$0\" >\"$1\" 2>&1", script, output});
}

// The emulator's line on com1 of a socat pair; C-Kermit's on peer. Files the emulator
// writes go into local/, C-Kermit works in remote/.
class KermitLine : public commtest::LineTest {
 protected:
  PtyRelay relay;
  Peer kermit;
  std::string local, remote;
  std::unique_ptr<kermitfake::KeyWatchdog> watchdog = std::make_unique<kermitfake::KeyWatchdog>(90000);

  void SetUp() override {
    commtest::LineTest::SetUp();
    if (!Installed("/usr/bin/kermit") || !Installed("/usr/bin/socat")) GTEST_SKIP() << "ckermit or socat missing";
    relay.com1 = dir.File("com1");
    relay.peer = dir.File("peer");
    local = dir.File("local") + "/";
    remote = dir.File("remote") + "/";
    mkdir(local.c_str(), 0755);
    mkdir(remote.c_str(), 0755);
    UseKermitLine(relay.com1, local);
    NewLine();
  }

  void TearDown() override {
    watchdog.reset();
    commtest::LineTest::TearDown();
  }

  // A fresh pty pair, the emulator's line opened on it with the settings as they are.
  void NewLine() {
    CommClose();
    ASSERT_TRUE(relay.Start());
    ASSERT_EQ(CommOpen(true), 0);
  }

  // C-Kermit on the other end, in remote/; returns once it has its line open, so nothing
  // we send can be lost before that. Its output goes to kermit.out.
  void StartKermit(const std::string& commands, const std::string& lineSettings = "") {
    StartKermitOn(kermit, remote, relay.peer, lineSettings, commands, dir.File("ready"), dir.File("kermit.out"));
    ASSERT_GT(kermit.pid, 0);
    ASSERT_TRUE(commtest::WaitForPath(dir.File("ready"), 5000));
  }

  // Waits for C-Kermit to finish; its exit code.
  int KermitDone(int ms = 20000) { return kermit.Wait(ms); }

  // The emulator's screen rows as text.
  static std::string ScreenText() {
    std::string all;
    for (int row = 1; row <= 24; ++row) {
      std::string line = ScreenReadLine(row, 1, 80, false, 0, false, false);
      line.erase(line.find_last_not_of(' ') + 1);
      all += line + "\n";
    }
    return all;
  }
};

}  // namespace kermittest
