// The real program, headless, on a pty line whose host starts a Kermit transfer (its
// Send-Init, taken by the auto-receive) and then says nothing more: the receive gives up
// after its retries at the host's time-out, and the end of the session (SIGTERM) ends the
// program within 2 seconds, whether it waits for a byte or for the key of its message.
#include <gtest/gtest.h>

#include "deffile.h"
#include "tests/terminal/comm_support.h"
#include "tests/terminal/kermit_fake.h"

namespace {

using commtest::Now;
using namespace kermitfake;

class KermitSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
    setenv("ORVEX_DISPLAY", "headless", 1);
    LoadFactoryDefaults();
    commtest::UseSerialPty(pty);
    S::TermName.set("VT220");
    S::KermitAutoReceive.set(1);
    S::DownloadMode.set(1);
    S::DownloadDir.set(dir.path + "/");
    ASSERT_EQ(WriteSettingsImage(dir.File("S.DEF")), 0);
  }

  // Starts the program and its receive: the Send-Init goes again until it is answered.
  void StartReceive(commtest::Peer& program, int time) {
    program.Start({std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", dir.File("S.DEF")});
    ASSERT_GT(program.pid, 0);
    for (int i = 0; i < 20; ++i) {
      fake.Send('S', 0, SendInit(time));
      const Read answer = fake.Next(1, 1000);
      if (answer.ok && answer.type == 'Y') return;
    }
    FAIL() << "the program never answered the Send-Init";
  }

  // SIGTERM, then the program must end within ms; its exit status (-1: still running).
  static int EndsOnSigterm(commtest::Peer& program, int ms) {
    kill(program.pid, SIGTERM);
    return program.Wait(ms);
  }

  commtest::TempDir dir;
  commtest::PtyPair pty;
  Fake fake{pty.master};
};

TEST_F(KermitSession, SigtermEndsTheWaitForTheNextPacket) {
  commtest::Peer program;
  StartReceive(program, 60);
  if (HasFatalFailure()) return;
  poll(nullptr, 0, 500);
  const uint64_t start = Now();
  EXPECT_EQ(EndsOnSigterm(program, 2000), 0);
  EXPECT_LT(Now() - start, 2000u);
}

TEST_F(KermitSession, ASilentHostIsGivenUpAndSigtermEndsTheMessage) {
  commtest::Peer program;
  StartReceive(program, 1);
  if (HasFatalFailure()) return;
  // One NAK a time-out (TIME 1) up to the retry budget, then nothing more.
  int naks = 0;
  const uint64_t start = Now();
  for (Read r = fake.Next(1, 3000); r.ok && r.type == 'N'; r = fake.Next(1, 3000)) ++naks;
  EXPECT_EQ(naks, 10);
  EXPECT_LT(Now() - start, 16000u);
  // "Too many retries - ABORTED" now waits for a key.
  EXPECT_EQ(program.Wait(0), -1);
  const uint64_t stop = Now();
  EXPECT_EQ(EndsOnSigterm(program, 2000), 0);
  EXPECT_LT(Now() - stop, 2000u);
}

}  // namespace
