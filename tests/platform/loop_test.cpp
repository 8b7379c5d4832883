// The message queue and the pump: FIFO order, timers on an injected clock, re-entrancy,
// fd watches, hand-overs from threads and the external event source hook.
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/loop.h"

using namespace plat;

namespace {

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLoop();
    SetClockForTest([this] { return now; });
  }
  void TearDown() override {
    ResetLoop();
    SetClockForTest({});
  }
  // A window that records "msg:wParam" of everything dispatched to it.
  WindowId RecordingWindow(std::vector<std::string>& log) {
    return RegisterWindowProc([&log](WindowId, uint32_t msg, uintptr_t w, intptr_t) {
      log.push_back(std::to_string(msg) + ":" + std::to_string(w));
      return 0;
    });
  }
  int DrainAndDispatch() {
    int n = 0;
    Message m;
    while (PeekMessage(m)) {
      DispatchMessage(m);
      ++n;
    }
    return n;
  }
  uint64_t now = 1000;
};

std::string Timer(uintptr_t id) { return std::to_string(WM_TIMER) + ":" + std::to_string(id); }

TEST_F(LoopTest, PostedMessagesComeOutInFifoOrderAndQuitCarriesTheExitCode) {
  std::vector<std::string> log;
  WindowId a = RecordingWindow(log), b = RecordingWindow(log);
  PostMessage(a, WM_USER, 1);
  PostMessage(b, WM_KEYDOWN, 2);
  PostMessage(a, WM_CHAR, 3);
  PostMessage(b, WM_USER + 2, 4);
  PostQuitMessage(7);
  Message m;
  while (GetMessage(m)) DispatchMessage(m);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(static_cast<int>(m.wParam), 7);
  EXPECT_EQ(log, (std::vector<std::string>{"1024:1", "256:2", "258:3", "1026:4"}));
}

TEST_F(LoopTest, PeekWithoutRemoveLeavesTheMessage) {
  PostMessage(0, WM_USER, 5);
  Message m;
  ASSERT_TRUE(PeekMessage(m, false));
  EXPECT_EQ(QueuedMessageCount(), 1u);
  ASSERT_TRUE(PeekMessage(m, true));
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_FALSE(PeekMessage(m));
}

TEST_F(LoopTest, TimerFiresOnTheInjectedClockAndKeepsAtMostOnePending) {
  std::vector<std::string> log;
  WindowId w = RecordingWindow(log);
  SetTimer(w, 1, 100);
  Message m;
  now += 99;
  EXPECT_FALSE(PeekMessage(m, false));
  now += 1;
  ASSERT_TRUE(PeekMessage(m, false));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 1u);
  // Not taken: however long it waits, one WM_TIMER only.
  for (int i = 0; i < 5; ++i) {
    now += 100;
    PumpWait(0);
  }
  EXPECT_EQ(QueuedMessageCount(), 1u);
  EXPECT_EQ(DrainAndDispatch(), 1);
  now += 100;
  EXPECT_EQ(DrainAndDispatch(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{Timer(1), Timer(1)}));
}

TEST_F(LoopTest, SettingATimerAgainRestartsItAndKillDropsItsQueuedTick) {
  std::vector<std::string> log;
  WindowId w = RecordingWindow(log);
  SetTimer(w, 2, 100);
  now += 50;
  SetTimer(w, 2, 100);
  now += 60;
  EXPECT_EQ(DrainAndDispatch(), 0);
  now += 40;
  Message m;
  ASSERT_TRUE(PeekMessage(m, false));
  KillTimer(w, 2);
  EXPECT_EQ(QueuedMessageCount(), 0u);
  now += 1000;
  EXPECT_EQ(DrainAndDispatch(), 0);
}

TEST_F(LoopTest, TimerIntervalBelowTenMillisecondsCountsAsTen) {
  std::vector<std::string> log;
  WindowId w = RecordingWindow(log);
  SetTimer(w, 3, 0);
  now += 9;
  EXPECT_EQ(DrainAndDispatch(), 0);
  now += 1;
  EXPECT_EQ(DrainAndDispatch(), 1);
}

TEST_F(LoopTest, TimerIsNotReenteredWhileItsCallbackPumps) {
  std::vector<std::string> log;
  int depth = 0, maxDepth = 0;
  WindowId w = RegisterWindowProc([&](WindowId, uint32_t msg, uintptr_t id, intptr_t) {
    log.push_back(Timer(id));
    if (id != 1) return 0;
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    for (int i = 0; i < 3; ++i) {  // a nested loop inside the callback, time passing
      now += 100;
      Message m;
      while (PeekMessage(m)) DispatchMessage(m);
    }
    --depth;
    return 0;
  });
  SetTimer(w, 1, 100);
  SetTimer(w, 2, 100);
  now += 100;
  DrainAndDispatch();
  EXPECT_EQ(maxDepth, 1);
  // Timer 2 kept ticking inside timer 1's callback; timer 1 did not run again there.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], Timer(1));
  EXPECT_EQ(std::count(log.begin(), log.end(), Timer(1)), 1);
  EXPECT_GE(std::count(log.begin(), log.end(), Timer(2)), 3);
}

TEST_F(LoopTest, NestedPeekFromInsideAWindowProcedureRunsTheNextMessageFirst) {
  std::vector<std::string> log;
  WindowId w = RegisterWindowProc([&](WindowId, uint32_t msg, uintptr_t p, intptr_t) {
    log.push_back("begin " + std::to_string(p));
    if (p == 1) {
      Message m;
      while (PeekMessage(m)) DispatchMessage(m);
    }
    log.push_back("end " + std::to_string(p));
    return 0;
  });
  PostMessage(w, WM_USER, 1);
  PostMessage(w, WM_USER, 2);
  DrainAndDispatch();
  EXPECT_EQ(log, (std::vector<std::string>{"begin 1", "begin 2", "end 2", "end 1"}));
}

TEST_F(LoopTest, SendMessageCallsTheProcedureAndUnknownWindowsGiveZero) {
  WindowId w = RegisterWindowProc([](WindowId, uint32_t msg, uintptr_t p, intptr_t l) {
    return static_cast<intptr_t>(msg + p + static_cast<uintptr_t>(l));
  });
  EXPECT_EQ(SendMessage(w, 10, 20, 30), 60);
  UnregisterWindowProc(w);
  EXPECT_FALSE(WindowExists(w));
  EXPECT_EQ(SendMessage(w, 10, 20, 30), 0);
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  }
  ~Pipe() {
    CloseWriter();
    if (fds[0] >= 0) close(fds[0]);
  }
  void CloseWriter() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  void Put(const char* s) { EXPECT_GT(write(fds[1], s, strlen(s)), 0); }
};

TEST_F(LoopTest, OneShotPipeWatchRunsOnceUntilRearmedAndHangUpDoesNotSpin) {
  Pipe p;
  std::string got;
  std::vector<short> events;
  int id = AddFdWatch(p.fds[0], POLLIN, [&](int fd, short revents) {
    events.push_back(revents);
    char c;
    if (read(fd, &c, 1) == 1) got += c;  // one byte a call: the rest stays readable
  }, true);
  p.Put("ab");
  EXPECT_TRUE(PumpWait(0));
  EXPECT_EQ(got, "a");
  EXPECT_FALSE(PumpWait(0));  // switched off although "b" waits
  RearmFdWatch(id);
  EXPECT_TRUE(PumpWait(0));
  EXPECT_EQ(got, "ab");
  RearmFdWatch(id);
  p.CloseWriter();
  EXPECT_TRUE(PumpWait(0));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[2] & POLLHUP);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(PumpWait(0));
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(LoopTest, AWaitEndsWhenTheGivenFdTurnsReadableAndAHungUpFdDoesNotCutItShort) {
  SetClockForTest({});  // real waits
  Pipe p;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    p.Put("x");
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(PumpWait(5000, p.fds[0]));
  writer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  char c;
  ASSERT_EQ(read(p.fds[0], &c, 1), 1);  // left for the caller
  p.CloseWriter();
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PumpWait(80, p.fds[0]));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(70));
}

TEST_F(LoopTest, PersistentWatchIsSwitchedOffAfterHangUp) {
  Pipe p;
  int calls = 0;
  AddFdWatch(p.fds[0], POLLIN, [&](int fd, short) {
    ++calls;
    char buf[16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  p.Put("x");
  PumpWait(0);
  PumpWait(0);
  EXPECT_EQ(calls, 1);  // persistent: stays on, but nothing new to read
  p.Put("y");
  PumpWait(0);
  EXPECT_EQ(calls, 2);
  p.CloseWriter();
  for (int i = 0; i < 100; ++i) PumpWait(0);
  EXPECT_EQ(calls, 3);
}

TEST_F(LoopTest, WatchMayRemoveItselfAndOthersFromItsCallback) {
  Pipe p, q;
  int calls = 0, otherId = 0, selfId = 0;
  selfId = AddFdWatch(p.fds[0], POLLIN, [&](int, short) {
    ++calls;
    RemoveFdWatch(otherId);
    RemoveFdWatch(selfId);
  });
  otherId = AddFdWatch(q.fds[0], POLLIN, [&](int, short) { ++calls; });
  p.Put("x");
  q.Put("y");
  PumpWait(0);
  PumpWait(0);
  EXPECT_EQ(calls, 1);
}

TEST_F(LoopTest, WatchIsNotReenteredByANestedPumpAndStaleReadinessIsNotDelivered) {
  Pipe p, q;
  int pCalls = 0, qCalls = 0, nestedDepth = 0, maxDepth = 0;
  auto readOne = [](int fd) {
    char c;
    return read(fd, &c, 1) == 1;
  };
  AddFdWatch(p.fds[0], POLLIN, [&](int fd, short) {
    ++pCalls;
    maxDepth = std::max(maxDepth, ++nestedDepth);
    readOne(fd);
    Message m;
    PeekMessage(m);  // nested pump: must serve q, never p again
    --nestedDepth;
  });
  AddFdWatch(q.fds[0], POLLIN, [&](int fd, short) {
    ++qCalls;
    EXPECT_TRUE(readOne(fd)) << "called with readiness that a nested pump consumed";
  });
  p.Put("12");
  q.Put("z");
  PumpWait(0);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(qCalls, 1);
}

TEST_F(LoopTest, RunOnMainThreadWakesWaitMessage) {
  SetClockForTest({});  // a real wait
  std::vector<std::string> log;
  WindowId w = RecordingWindow(log);
  std::atomic<bool> ran{false};
  std::thread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RunOnMainThread([&] {
      ran = true;
      PostMessage(w, WM_USER, 9);
    });
  });
  WaitMessage();
  helper.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(DrainAndDispatch(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"1024:9"}));
}

TEST_F(LoopTest, InjectedClockDoesNotHoldTheRealWait) {
  SetTimer(0, 1, 3600 * 1000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PumpWait(-1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(LoopTest, ExternalEventSourceIsPolledAndDispatchedWithItsReadiness) {
  Pipe p;
  int prepared = 0;
  std::vector<short> seen;
  std::vector<bool> mayWait;
  SetExternalEventSource({[&](std::vector<pollfd>& fds, bool wait) {
                            ++prepared;
                            mayWait.push_back(wait);
                            fds.push_back(pollfd{p.fds[0], POLLIN, 0});
                            return -1;
                          },
                          [&](const std::vector<pollfd>& fds) {
                            ASSERT_EQ(fds.size(), 1u);
                            seen.push_back(fds[0].revents);
                          }});
  PumpWait(0);
  p.Put("x");
  EXPECT_TRUE(PumpWait(0));
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(seen, (std::vector<short>{0, POLLIN}));
  char taken = 0;
  EXPECT_EQ(read(p.fds[0], &taken, 1), 1);
  EXPECT_FALSE(PumpWait(1));  // a step that may block says so
  EXPECT_EQ(mayWait, (std::vector<bool>{false, false, true}));
  SetExternalEventSource({});
  PumpWait(0);
  EXPECT_EQ(prepared, 3);
}

TEST_F(LoopTest, ResetDropsMessagesTimersAndWindows) {
  std::vector<std::string> log;
  WindowId w = RecordingWindow(log);
  SetTimer(w, 1, 10);
  PostMessage(w, WM_USER);
  ResetLoop();
  now += 1000;
  EXPECT_EQ(DrainAndDispatch(), 0);
  EXPECT_FALSE(WindowExists(w));
  EXPECT_EQ(RegisterWindowProc([](WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }), 1u);
}

}  // namespace
