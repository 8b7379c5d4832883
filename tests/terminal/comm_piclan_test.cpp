// The PicLan transport over the stand-in library: binding, the open sequence with its
// retries bounded by a deadline and the abort key, handles given back, and lost sessions.
#include <atomic>

#include "comm_support.h"

using namespace commtest;

namespace {

class PicLanTest : public LineTest {
 protected:
  int listener = -1;
  uint16_t port = 0;
  std::atomic<uint64_t> clockOffset{0};
  void SetUp() override {
    LineTest::SetUp();
    listener = ListenLoopback(port);
    S::CommType.set(kCommPicLan);
  }
  void TearDown() override {
    close(listener);
    LineTest::TearDown();
  }
  void Config(const std::string& extra = "") {
    dir.Write("piclan", "server SALES localhost\nservice -1 " + std::to_string(port) + "\n" + extra);
  }
};

TEST_F(PicLanTest, MissingLibraryGivesCode6) {
  EXPECT_EQ(CommOpen(true), 6);  // no piclan file: the library counts as missing
  EXPECT_EQ(CommState.transport[kCommPicLan], kTransportMissing);
}

TEST_F(PicLanTest, OpensWithoutServiceNumberAndReportsALostSession) {
  Config();
  S::HostName.set("sales");
  ASSERT_EQ(CommOpen(true), 0);
  int host = AcceptWithin(listener, 2000);
  ASSERT_GE(host, 0);
  WriteAll(host, "welcome");
  EXPECT_EQ(ReceiveUntil("welcome", 2000), "welcome");
  CommSendBreak();  // one urgent byte
  close(host);
  PumpUntil([] { CommCharReady(0); return CommPollError() != 0; }, 2000);
  EXPECT_EQ(CommState.CommError, plat::plan::PLAN_ERR_LOST);
}

TEST_F(PicLanTest, EmptyHostNameAndFailuresGiveTheirHandlesBack) {
  Config();
  S::HostName.set("");
  EXPECT_EQ(CommOpen(true), 8);
  EXPECT_EQ(CommState.picMemory, -1);
  EXPECT_EQ(CommState.connection, -1);
  // Four memory slots exist: without the hand-back the fifth open would find none.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(CommOpen(true), 8) << i;
  S::HostName.set("SALES");
  EXPECT_EQ(CommOpen(true), 0);
  EXPECT_TRUE(plat::plan::PLAN_INIT_MEM(1, 16, 0, 16, 0) == plat::plan::PLAN_ERR_SLOT_IN_USE);
}

TEST_F(PicLanTest, ExhaustedMemoryShowsTheLibrarysTextAndStopsTrying) {
  Config();
  S::HostName.set("SALES");
  plat::plan::Load(dir.File("piclan"));
  CommState.transport[kCommPicLan] = kTransportClosed;  // bound here, so its slots can be taken
  for (int slot = 0; slot < 4; ++slot) ASSERT_GT(plat::plan::PLAN_INIT_MEM(1, 16, slot, 16, 0), 0);
  EXPECT_EQ(CommOpen(true), 5);
  const auto& boxes = plat::MessageBoxLog();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().caption, "PicLan error on plan_init_mem");
  EXPECT_NE(boxes.back().text.find("-3"), std::string::npos);
}

TEST_F(PicLanTest, ServerThatNeverAnswersMeetsTheDeadline) {
  Config("findcalls 1000000\n");
  S::HostName.set("SALES");
  plat::SetClockForTest([this] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    clockOffset += 1000;  // every look at the clock is a second later
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + clockOffset.load();
  });
  EXPECT_EQ(CommOpen(true), 11);
  EXPECT_EQ(CommState.transport[kCommPicLan], kTransportClosed);
}

TEST_F(PicLanTest, AbortKeyEndsTheSearch) {
  Config("findcalls 1000000\n");
  S::HostName.set("SALES");
  UserAbort = true;
  EXPECT_EQ(CommOpen(true), 13);
  UserAbort = false;
  Config();
  plat::plan::Unload();
  CommState.transport[kCommPicLan] = kTransportUnbound;  // bind again with the new file
  EXPECT_EQ(CommOpen(true), 0);
}

TEST_F(PicLanTest, ServiceListIsTriedInOrder) {
  uint16_t dead = FreePort();
  dir.Write("piclan", "server SALES 127.0.0.1\nservice 5 " + std::to_string(dead) + "\nservice 7 " +
                          std::to_string(port) + "\n");
  S::HostName.set("sales:5:7");
  ASSERT_EQ(CommOpen(true), 0);
  EXPECT_GE(AcceptWithin(listener, 2000), 0);
  CommClose();
  S::HostName.set("sales:9:7");  // a service the server does not offer also answers -14
  EXPECT_EQ(CommOpen(true), 0);
  CommClose();
  S::HostName.set("sales:5");
  EXPECT_EQ(CommOpen(true), 8);
}

TEST_F(PicLanTest, ShutdownGivesEverythingBack) {
  Config();
  S::HostName.set("SALES");
  ASSERT_EQ(CommOpen(true), 0);
  CommShutdown();
  EXPECT_FALSE(CommIsOpen());
  EXPECT_EQ(CommState.transport[kCommPicLan], kTransportUnbound);
  EXPECT_FALSE(plat::plan::Loaded());
}

}  // namespace
