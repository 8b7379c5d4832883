// The real orvex32d on a pty line: its settings file, what the host side writes and reads,
// the screen dump (SIGUSR1) and the end by SIGTERM.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/terminal/comm_support.h"

namespace progtest {

using commtest::Now;

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to 20 s until the process has a handler for the signal.
inline bool CatchesSignal(pid_t pid, int sig) {
  const uint64_t mask = uint64_t{1} << (sig - 1);
  for (int i = 0; i < 400; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & mask)) return true;
    poll(nullptr, 0, 50);
  }
  return false;
}

// The program's host line is the slave end of a pty; the test is the host.
class ProgramOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVEX_SCREEN_DUMP");
    unsetenv("ORVEX_MSGBOX_ANSWERS");
  }

  // Factory settings on the pty line, of a terminal type, with or without the in-band
  // channel; settings are never saved at the exit. The file is S.DEF.
  void WriteSettings(const std::string& type, bool inBand = true) {
    LoadFactoryDefaults();
    commtest::UseSerialPty(pty);
    S::TermName.set(type);
    S::HostFunctions147.set(inBand);
    S::HostFunctions70.set(inBand);
    S::KeyboardUnlocked.set(1);
    S::SaveOnExit.set(2);
    ASSERT_EQ(WriteSettingsImage(dir.File("S.DEF")), 0);
  }

  // Starts the program on S.DEF with the screen dump in dump.txt; true once it answers.
  bool Start(commtest::Peer& program) {
    setenv("ORVEX_SCREEN_DUMP", dir.File("dump.txt").c_str(), 1);
    program.Start({std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", dir.File("S.DEF")});
    // SIGUSR1 before the program has set up its handlers would end it.
    return program.pid > 0 && CatchesSignal(program.pid, SIGUSR1) && AnswersScreenDump(program.pid);
  }

  // Writes bytes to the program, reading back whatever it sends meanwhile (its replies would
  // otherwise fill the pty and stop it). False when the program stopped reading.
  bool Send(const std::string& bytes) {
    std::size_t done = 0;
    const uint64_t until = Now() + 20000;
    while (done < bytes.size() && Now() < until) {
      pollfd p{pty.master, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) Drain();
      if (p.revents & POLLOUT) {
        const ssize_t n = write(pty.master, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 4096));
        if (n > 0) done += static_cast<std::size_t>(n);
      }
    }
    return done == bytes.size();
  }
  void Drain() {
    char buf[4096];
    while (read(pty.master, buf, sizeof buf) > 0) {
    }
  }

  // SIGUSR1 must bring a fresh screen dump within 5 seconds.
  bool AnswersScreenDump(pid_t pid) {
    const std::string dump = dir.File("dump.txt");
    unlink(dump.c_str());
    kill(pid, SIGUSR1);
    const uint64_t until = Now() + 5000;
    struct stat st{};
    while (Now() < until) {
      Drain();
      if (stat(dump.c_str(), &st) == 0) return true;
      poll(nullptr, 0, 20);
    }
    return false;
  }
  std::string Dump() const { return ReadText(dir.File("dump.txt")); }

  // Waits up to ms until the screen dump shows the text.
  bool ScreenShows(pid_t pid, const std::string& text, int ms) {
    const uint64_t until = Now() + static_cast<uint64_t>(ms);
    do {
      if (AnswersScreenDump(pid) && Dump().find(text) != std::string::npos) return true;
      poll(nullptr, 0, 100);
    } while (Now() < until);
    return false;
  }

  // Ends the program with SIGTERM, signalling again each `ms` (the exit question of a
  // window may wait for a user), up to `signals` times; its exit status, -1 when it did
  // not end.
  int EndWithSigterm(commtest::Peer& program, int signals = 2, int ms = 3000) {
    int status = -1;
    for (int signal = 0; signal < signals && status == -1; ++signal) {
      kill(program.pid, SIGTERM);
      for (int i = 0; i < ms / 50 && status == -1; ++i) {
        Drain();
        status = program.Wait(50);
      }
    }
    return status;
  }

  commtest::TempDir dir;
  commtest::PtyPair pty;
};

}  // namespace progtest
