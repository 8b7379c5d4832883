// Starting programs from an argv, child exits through the pump and exit codes.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "platform/core/process.h"

using namespace plat;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTest({});
    ResetLoop();
    ResetProcesses();
  }
  void TearDown() override {
    ResetLoop();
    ResetProcesses();
  }
};

TEST_F(ProcessTest, WatchChildReportsTheExitStatus) {
  SpawnResult r = SpawnProcess({"/bin/sh", "-c", "exit 3"});
  ASSERT_GT(r.pid, 0);
  int status = -1;
  WatchChild(r.pid, [&](int s) { status = s; });
  for (int i = 0; i < 500 && status < 0; ++i) PumpWait(1000);
  ASSERT_GE(status, 0);
  EXPECT_EQ(ExitCodeFromStatus(status), 3);
}

struct ExitCase {
  std::vector<std::string> argv;
  int code;
};

TEST_F(ProcessTest, WaitProcessPumpingGivesExitCodes) {
  const ExitCase cases[] = {
      {{"/bin/sh", "-c", "exit 3"}, 3},
      {{"false"}, 1},
      {{"true"}, 0},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"sh", "-c", "echo \"$1\" | grep -qx 'a b'", "sh", "a b"}, 0},  // argv, no re-splitting
  };
  for (const ExitCase& c : cases) {
    SpawnResult r = SpawnProcess(c.argv);
    ASSERT_GT(r.pid, 0) << c.argv[0];
    EXPECT_EQ(WaitProcessPumping(r.pid), c.code) << c.argv.back();
  }
}

TEST_F(ProcessTest, MissingProgramGivesEnoent) {
  SpawnResult r = SpawnProcess({"no-such-program-orvex-test"});
  EXPECT_EQ(r.pid, -1);
  EXPECT_EQ(r.error, ENOENT);
  EXPECT_EQ(SpawnProcess({}).error, ENOENT);
}

TEST_F(ProcessTest, WaitKeepsDispatchingAndKeepsAQuitRequest) {
  int seen = 0;
  WindowId w = RegisterWindowProc([&](WindowId, uint32_t msg, uintptr_t, intptr_t) {
    if (msg == WM_USER) ++seen;
    return 0;
  });
  SpawnResult r = SpawnProcess({"sleep", "0.1"});
  ASSERT_GT(r.pid, 0);
  PostMessage(w, WM_USER);
  PostQuitMessage(4);
  PostMessage(w, WM_USER);
  EXPECT_TRUE(ProcessRunning(r.pid));
  EXPECT_EQ(WaitProcessPumping(r.pid), 0);
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(ProcessRunning(r.pid));
  Message m;
  ASSERT_TRUE(PeekMessage(m));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 4u);
}

TEST_F(ProcessTest, KilledProcessGives128PlusSignal) {
  SpawnResult r = SpawnProcess({"sleep", "30"});
  ASSERT_GT(r.pid, 0);
  EXPECT_TRUE(ProcessRunning(r.pid));
  kill(r.pid, SIGKILL);
  EXPECT_EQ(WaitProcessPumping(r.pid), 128 + SIGKILL);
}

TEST_F(ProcessTest, ProcessNobodyWaitsForIsReapedByThePump) {
  SpawnResult r = SpawnProcess({"true"});
  ASSERT_GT(r.pid, 0);
  // A zombie still answers kill(); once the pump has reaped it, the pid is gone.
  for (int i = 0; i < 500 && kill(r.pid, 0) == 0; ++i) PumpWait(1000);
  EXPECT_FALSE(ProcessRunning(r.pid));
  int status;
  EXPECT_EQ(waitpid(r.pid, &status, WNOHANG), -1);
  EXPECT_EQ(WaitProcessPumping(r.pid), 0);           // its exit code is still known
}

TEST_F(ProcessTest, WaitProcessForEndsAtItsDeadline) {
  SpawnResult quick = SpawnProcess({"sh", "-c", "exit 4"});
  ASSERT_GT(quick.pid, 0);
  EXPECT_EQ(WaitProcessFor(quick.pid, 5000), 4);
  SpawnResult slow = SpawnProcess({"sleep", "30"});
  ASSERT_GT(slow.pid, 0);
  EXPECT_EQ(WaitProcessFor(slow.pid, 100), -1);  // still running
  kill(slow.pid, SIGKILL);
  EXPECT_EQ(WaitProcessPumping(slow.pid), 128 + SIGKILL);
}

TEST_F(ProcessTest, RunForOutputReadsWhatTheProgramWrites) {
  struct Case {
    std::vector<std::string> argv;
    bool ok;
    std::string out;
  } cases[] = {
      {{"echo", "text/plain"}, true, "text/plain\n"},
      {{"sh", "-c", "printf 'x'; exit 2"}, false, "x"},
      {{"true"}, true, ""},
      {{"no-such-program-orvex-test"}, false, ""},
      {{"sh", "-c", "head -c 100000 /dev/zero"}, true, std::string(64 * 1024, '\0')},  // kept to 64 KiB
  };
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_EQ(RunForOutput(c.argv, 5000, out), c.ok) << c.argv.back();
    EXPECT_EQ(out, c.out) << c.argv.back();
  }
  std::string out;
  const uint64_t start = MonotonicMs();
  EXPECT_FALSE(RunForOutput({"sleep", "30"}, 200, out));  // a hung program does not hold the caller
  EXPECT_LT(MonotonicMs() - start, 5000u);
}

TEST_F(ProcessTest, SplitCommandLineTable) {
  struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"C:\\Program Files\\x.exe\" /s", {"C:\\Program Files\\x.exe", "/s"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"open \"unterminated rest", {"open", "unterminated rest"}},
      {"sh -c 'exit 3'", {"sh", "-c", "exit 3"}},
      {"say \"it's\" 'a \"b\"'", {"say", "it's", "a \"b\""}},
      {"x '' y", {"x", "", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

}  // namespace
