// Shared pieces of the coded transmit and capture tests: a pty line with the pump, the
// transfer units reset, files in a temp folder, and running function lines.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm_support.h"
#include "functions.h"
#include "hostfunc.h"
#include "platform/gui/display.h"
#include "screen.h"
#include "term.h"
#include "capture.h"
#include "transmit.h"
#include "test_util.h"

namespace xmittest {

using commtest::ReadFor;  // waits on real time: the test clock may stand still

using testutil::ReadFile;
using testutil::WriteFile;

// Runs one function line as typed; the status tells whether it was recognised.
inline bool RunLine(const std::string& line) {
  ExecFunctionLine(line, 0);
  return FunctionStatus.recognised;
}

// A serial line on a pty (the test is the host at the master end), factory settings, a
// UNIX host with LOCK off, the screen model, and the transfer units at their start.
class TransferLine : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  std::string files;

  void SetUp() override {
    commtest::LineTest::SetUp();
    commtest::UseSerialPty(pty);
    S::KeyboardUnlocked.set(1);
    ResetMainLoopState();
    ResetFunctions();
    ResetHostFunctions();
    ResetScreenModel();
    InitScreenBuffer(0);
    ResetTransmit();
    ResetCapture();
    ASSERT_EQ(CommOpen(true), 0);
    commtest::TickTheQuietWait();
    files = dir.path + "/";
  }
  void TearDown() override {
    ResetTransmit();
    ResetCapture();
    commtest::LineTest::TearDown();
  }

  std::string File(const std::string& name) const { return files + name; }

  // Runs n pump passes and returns what reached the host.
  std::string Pump(int passes) {
    for (int i = 0; i < passes; ++i) PumpOutgoing();
    return xmittest::ReadFor(pty.master, 60);
  }
  // Pumps until the line has been quiet for a while; everything the host got.
  std::string PumpAll(int maxPasses = 400) {
    std::string got;
    int quiet = 0;
    for (int i = 0; i < maxPasses && quiet < 3; ++i) {
      PumpOutgoing();
      std::string now = xmittest::ReadFor(pty.master, 5);
      quiet = now.empty() && !TransmitActive && HostReply.empty() ? quiet + 1 : 0;
      got += now;
    }
    return got + xmittest::ReadFor(pty.master, 30);
  }
  // The host sends bytes; they are in the receive ring when this returns.
  void HostSends(const std::string& bytes) {
    commtest::WriteAll(pty.master, bytes);
    commtest::PumpUntil([&] { return bytes.empty() || CommCharReady(static_cast<unsigned>(bytes.size() - 1)); }, 2000);
  }
  // IN.TXT holds text and TRANSMIT (with the words given) sends it.
  void StartTransmit(const std::string& text, const std::string& words = "") {
    WriteFile(File("IN.TXT"), text);
    ASSERT_TRUE(RunLine("OPENI " + File("IN.TXT")));
    ASSERT_TRUE(RunLine("TRANSMIT " + words));
  }
  static std::size_t Boxes() { return plat::MessageBoxLog().size(); }
  static std::string LastBox() {
    return plat::MessageBoxLog().empty() ? std::string() : plat::MessageBoxLog().back().text;
  }
};

}  // namespace xmittest
