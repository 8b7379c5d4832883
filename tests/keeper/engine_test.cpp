// The keeper engine with a manual clock and the simulated line: dialing, hang-up, error
// texts, redial series, activity signal cadence, own versus foreign connections.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine.h"
#include "keeper_test_support.h"

using namespace keeper_test;
using keeper::CRasKeeper;
using keeper::CSession;

class EngineTest : public KeeperTest {
 protected:
  void SetUp() override {
    KeeperTest::SetUp();
    LoadSettings();
    settings->currentSession->user = "joe";
    settings->currentSession->password = "pw";
  }
  keeper::CKeeperEngine& Start(bool testMode = false) {
    settings->appFlags = testMode ? keeper::CAppSettings::kTestMode : 0;
    keeper::CKeeperEngine& e = MakeEngine();
    e.ToggleStartStop(0);
    return e;
  }
  // Runs the one-second timer for `seconds` seconds; returns the dial count at each second.
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock.Advance(1000);
      engine->OnKeeperTick();
    }
  }
  int Count(const std::string& text) const {
    auto texts = LogTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
  }
};

TEST_F(EngineTest, TestModeDialConnectsAfterHalfASecond) {
  keeper::CKeeperEngine& e = Start(true);
  uint32_t before = clock.tick;
  EXPECT_FALSE(e.DialSession());
  EXPECT_GE(clock.tick - before, 500u);
  EXPECT_EQ(e.GetStateFlags(), keeper::kStateConnected | keeper::kStateOwn);
  std::string client, server;
  e.GetIpAddresses("MyISP", client, server);
  EXPECT_EQ(client, "0.0.0.0");
  EXPECT_EQ(server, "0.0.0.0");
  EXPECT_TRUE(e.DialSession());
  EXPECT_TRUE(Logged("You are already connected to MyISP"));
  EXPECT_EQ(line->DialCount(), 0);  // test mode never calls the service
  EXPECT_TRUE(e.HangUp("MyISP"));
  EXPECT_TRUE(Logged("Disconnected"));
  EXPECT_FALSE(e.HangUp("MyISP"));
  EXPECT_TRUE(Logged("Not connected"));
  EXPECT_EQ(view.waitCursor, 0);
}

TEST_F(EngineTest, TestModeFailDialupsCountsFailures) {
  settings->currentKeeper->redialAttempts = 3;
  keeper::CKeeperEngine& e = Start(true);
  e.failDialups = true;
  e.DialSession();
  EXPECT_TRUE(Logged("Error 635: Unknown error."));
  EXPECT_EQ(e.redialCount, 1);
  e.DialSession();
  e.DialSession();
  EXPECT_EQ(e.redialCount, 0);  // the series is used up: the next one starts at once
  EXPECT_EQ(e.GetStateFlags() & keeper::kStateConnected, 0u);
}

TEST_F(EngineTest, DialFollowsProgressAndConnects) {
  keeper::CKeeperEngine& e = Start();
  e.DialSession();
  EXPECT_EQ(e.GetStateFlags(), keeper::kStateConnecting | keeper::kStateOwn);
  EXPECT_EQ(line->LastDial().user, "joe");
  EXPECT_EQ(line->LastDial().password, "pw");
  EXPECT_FALSE(e.DialSession());
  EXPECT_TRUE(Logged("Busy connecting"));
  plat::DeliverRasNotifications();
  EXPECT_EQ(e.GetStateFlags(), keeper::kStateConnected | keeper::kStateOwn);
  // Progress lines replace each other: only the last one stays before "Connected".
  std::vector<std::string> texts = LogTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], ">Authenticated");
  EXPECT_EQ(texts.back(), "Connected");
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t[0] == '>'; }), 1);
  EXPECT_TRUE(settings->currentTimeLog->IsRunning());
  std::string client, server;
  e.GetIpAddresses("MyISP", client, server);
  EXPECT_EQ(client, "10.64.0.2");
  EXPECT_EQ(server, "10.64.0.1");
  EXPECT_TRUE(e.HangUp("MyISP"));
  EXPECT_FALSE(line->IsConnected("MyISP"));
  EXPECT_FALSE(settings->currentTimeLog->IsRunning());
}

TEST_F(EngineTest, DialErrorTexts) {
  struct Case {
    uint32_t error;
    const char* line;
  };
  const Case cases[] = {
      {678, "Error 678: There is no answer."},
      {676, "Error 676: The line is busy."},
      {691, "Error 691: Access denied because the user name and/or password is invalid."},
      {999, "Error 999"},
  };
  keeper::CKeeperEngine& e = Start();
  for (const Case& c : cases) {
    plat::SimulatedRas::Outcome outcome;
    outcome.error = c.error;
    line->SetOutcome("MyISP", outcome);
    e.DialSession();
    plat::DeliverRasNotifications();
    EXPECT_TRUE(Logged(c.line)) << c.error;
    EXPECT_EQ(e.GetStateFlags() & 0xFF, 0u);
  }
  EXPECT_FALSE(Logged("Error 999: Access is denied"));
  EXPECT_EQ(keeper::RasErrorText(6), "Error Invalid handle");
  EXPECT_EQ(keeper::RasErrorText(12345), "Error Unknown");
}

TEST_F(EngineTest, RedialSeriesWaitsTheIntervalBetweenAttempts) {
  for (int attempts : {3, 1}) {
    SCOPED_TRACE(attempts);
    settings->currentKeeper->redialAttempts = attempts;
    plat::SimulatedRas::Outcome fail;
    fail.error = 678;
    line->SetOutcome("MyISP", fail);
    Start();
    int before = line->DialCount();
    std::vector<uint32_t> dialTimes;
    uint32_t t0 = clock.tick;
    for (int s = 0; s < 800; ++s) {
      int n = line->DialCount();
      Tick(1);
      if (line->DialCount() != n) dialTimes.push_back((clock.tick - t0) / 1000);
    }
    ASSERT_GE(dialTimes.size(), 4u);
    EXPECT_LE(dialTimes[0], 1u);  // the first dial comes at once
    for (size_t i = 1; i < dialTimes.size(); ++i) {
      uint32_t gap = dialTimes[i] - dialTimes[i - 1];
      if (i % attempts == 0) {
        // A new series dials at the next verify instant: with one attempt per series, that
        // is every verify instant.
        EXPECT_LT(gap, 180u) << i;
        continue;
      }
      EXPECT_GE(gap, 180u) << i;
      EXPECT_LE(gap, 196u) << i;
    }
    EXPECT_EQ(line->DialCount() - before, static_cast<int>(dialTimes.size()));
    engine->ToggleStartStop(0);  // stop
  }
}

TEST_F(EngineTest, LostConnectionRedialsAtTheNextVerify) {
  keeper::CKeeperEngine& e = Start();
  e.DialSession();
  Tick(1);
  ASSERT_TRUE(line->IsConnected("MyISP"));
  line->Drop("MyISP");
  Tick(16);
  EXPECT_TRUE(Logged("Lost a connection..."));
  EXPECT_EQ(line->DialCount(), 2);
}

TEST_F(EngineTest, SignalCadenceWhileConnected) {
  keeper::ResetEngineGlobals(7);
  keeper::CKeeperEngine& e = Start(true);
  e.DialSession();
  int steps = 0;
  std::vector<int> signalSteps;
  for (int s = 0; s < 3000; ++s) {
    uint32_t last = settings->currentKeeper->lastSignalTick;
    int signals = Count(">Sent signal...");
    Tick(1);
    if (settings->currentKeeper->lastSignalTick != last) {
      ++steps;
      EXPECT_GE(settings->currentKeeper->lastSignalTick - last, last == 0 ? 0u : 75000u);
      if (Count(">Sent signal...") != signals) signalSteps.push_back(steps);
    }
  }
  EXPECT_GE(steps, 38);  // one step every 75 s (a quarter of 300 s) at the verify instants
  ASSERT_FALSE(signalSteps.empty());
  EXPECT_LE(signalSteps[0], 4);
  for (size_t i = 1; i < signalSteps.size(); ++i) EXPECT_LE(signalSteps[i] - signalSteps[i - 1], 4);
  EXPECT_LT(static_cast<int>(signalSteps.size()), steps);  // some steps send nothing
}

TEST_F(EngineTest, ForeignConnectionsAreDetectedOnlyWhileStarted) {
  keeper::CKeeperEngine& e = Start();
  settings->currentKeeper->flags &= ~CRasKeeper::kRedial;
  plat::RasConnHandle h = line->AddForeign("MyISP", plat::RASCS_Connected);
  Tick(1);
  EXPECT_TRUE(Logged("Detected a connection..."));
  EXPECT_EQ(e.GetStateFlags(), keeper::kStateConnected);
  line->HangUp(h);
  Tick(15);
  EXPECT_TRUE(Logged("Lost a connection..."));
  // Stopped: the tick neither asks nor redials.
  e.ToggleStartStop(0);
  EXPECT_TRUE(Logged("Stopped..."));
  line->AddForeign("MyISP", plat::RASCS_Connected);
  view.log.clear();
  Tick(60);
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(view.trayFlags.back(), 0x1000u);
}

TEST_F(EngineTest, AnotherProgramsDialIsLeftAlone) {
  keeper::CKeeperEngine& e = Start();
  plat::RasConnHandle h = line->AddForeign("MyISP", plat::RASCS_ConnectDevice);
  Tick(1);
  EXPECT_TRUE(Logged("Busy connecting"));
  EXPECT_EQ(line->DialCount(), 0);
  EXPECT_EQ(line->HangUpCount(), 0);
  line->SetState(h, plat::RASCS_Connected);
  Tick(15);
  EXPECT_TRUE(Logged("Detected a connection..."));
  EXPECT_EQ(e.GetStateFlags(), keeper::kStateConnected);
}

TEST_F(EngineTest, VerifyWatchesTheCurrentEntry) {
  keeper::CKeeperEngine& e = Start();
  line->AddForeign("Backup Line", plat::RASCS_Connected);
  e.VerifyConnection(settings->currentEntry);
  EXPECT_TRUE(Logged("Connection state: Disconnected"));
  line->AddForeign("MyISP", plat::RASCS_Connected);
  e.VerifyConnection(settings->currentEntry);
  EXPECT_TRUE(Logged("Connection state: Connected"));
}

TEST_F(EngineTest, DoNotDialFirstWaitsForAConnection) {
  settings->currentKeeper->flags |= CRasKeeper::kNoFirstDial;
  keeper::CKeeperEngine& e = Start();
  EXPECT_TRUE(Logged("Waiting for a connection..."));
  Tick(120);
  EXPECT_EQ(line->DialCount(), 0);
  plat::RasConnHandle h = line->AddForeign("MyISP", plat::RASCS_Connected);
  Tick(15);
  EXPECT_EQ(settings->currentKeeper->waitingForFirst, 0u);
  line->HangUp(h);
  Tick(30);
  EXPECT_EQ(line->DialCount(), 1);
  (void)e;
}

TEST_F(EngineTest, OwnConnectionArmsScheduleAndRunsBatchInTestMode) {
  keeper::CRasSchedule& schedule = *settings->currentSchedule;
  keeper::CScheduleItem& item = *schedule.items.Append(std::make_unique<keeper::CScheduleItem>());
  item.flags = 0x140100 | keeper::CScheduleItem::kEnabled | keeper::CScheduleItem::kActionStop;
  item.span = 60;
  settings->currentBatch->flags |= keeper::CBatch::kRunOnOpen | keeper::CBatch::kRunOnClose;
  settings->currentBatch->openFile = "/opt/connect.sh";
  settings->currentBatch->closeFile = "/opt/disconnect.sh";
  keeper::CKeeperEngine& e = Start(true);
  e.DialSession();
  EXPECT_TRUE(item.flags & keeper::CScheduleItem::kArmed);
  EXPECT_TRUE(Logged("Opening batch /opt/connect.sh..."));
  EXPECT_EQ(settings->currentBatch->openFileRan, 1u);
  // Test mode with TestTLog 0 leaves the time log alone.
  EXPECT_FALSE(settings->currentTimeLog->IsRunning());
  Tick(60);
  EXPECT_EQ(view.commands, std::vector<uint32_t>{2003});
  EXPECT_FALSE(item.flags & keeper::CScheduleItem::kArmed);
  e.HangUp("MyISP");
  EXPECT_TRUE(Logged("Opening batch /opt/disconnect.sh..."));
  EXPECT_EQ(settings->currentBatch->openFileRan, 0u);
}

TEST_F(EngineTest, ForeignConnectionDoesNotArmTheSchedule) {
  keeper::CScheduleItem& item = *settings->currentSchedule->items.Append(std::make_unique<keeper::CScheduleItem>());
  item.flags = 0x140100 | keeper::CScheduleItem::kEnabled | keeper::CScheduleItem::kActionStop;
  item.span = 60;
  Start();
  line->AddForeign("MyISP", plat::RASCS_Connected);
  Tick(1);
  EXPECT_FALSE(item.flags & keeper::CScheduleItem::kArmed);
}

TEST_F(EngineTest, LogLinesGoToTheFileLogWithTheirTimePrefix) {
  settings->currentFileLog->flags |= keeper::CFileLogEx::kEnabled;
  Start();
  std::string text = ReadText(settings->currentFileLog->path);
  EXPECT_NE(text.find("23/11/14 - Tue:22:13:20: Started...\r\n"), std::string::npos) << text;
}
