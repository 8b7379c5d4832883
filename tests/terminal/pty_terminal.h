// A terminal of a chosen type whose serial line is one end of a pty pair: the test writes as
// the host at the other end and reads the replies there.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comm_support.h"
#include "receive_harness.h"

namespace recvtest {

class TerminalOnPty : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  MemorySink sink{80, 25};

  // statusLine: the status row is switched on after the terminal starts.
  void OpenTerminal(const std::string& type, bool statusLine) {
    StartTerminal(type, sink);
    if (statusLine) S::StatusLine.set(1);
    S::CharDelay.set(0);
    S::FullDuplex.set(1);
    commtest::UseSerialPty(pty);
    ASSERT_EQ(CommOpen(true), 0);
  }
  void TearDown() override {
    SetScreenSink(nullptr);
    commtest::LineTest::TearDown();
  }
};

}  // namespace recvtest
