// Console programs in a terminal window: finding the program's file, and the runner's
// report reaching the waiting side through terminal programs that behave differently
// (one that runs the command and ends with it, one that hands it to a server and ends at
// once, one that fails). The terminals are small scripts standing in for xterm and the like.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/console.h"
#include "platform/core/loop.h"

using namespace plat;

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTest({});
    ResetLoop();
    ResetProcesses();
    char pattern[] = "/tmp/orvex-console-testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    const std::string runner = std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex-console";
    ASSERT_EQ(access(runner.c_str(), X_OK), 0) << "the runner is built with orvex32d: " << runner;
    setenv("ORVEX_CONSOLE_RUNNER", runner.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVEX_CONSOLE");
    unsetenv("ORVEX_CONSOLE_RUNNER");
    unsetenv("TMPDIR");
    ResetLoop();
    ResetProcesses();
    (void)!system(("rm -rf '" + dir + "'").c_str());
  }
  // A script in the test folder; its path.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string dir;
};

TEST_F(ConsoleTest, FindProgramGivesAnAbsoluteExecutableFile) {
  const std::string script = Script("tool", "exit 0\n");
  Script("plain", "");
  chmod((dir + "/plain").c_str(), 0644);
  EXPECT_EQ(FindProgram(script), script);
  EXPECT_EQ(FindProgram(dir + "/plain"), "");  // not executable
  EXPECT_EQ(FindProgram(dir), "");             // a folder
  EXPECT_EQ(FindProgram("no-such-program-orvex-test"), "");
  EXPECT_EQ(FindProgram(""), "");
  const std::string sh = FindProgram("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(sh[0], '/');
  const std::string oldPath = getenv("PATH");
  setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  EXPECT_EQ(FindProgram("tool"), script);
  setenv("PATH", oldPath.c_str(), 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(FindProgram("./tool"), dir + "/./tool");  // relative names become absolute
  ASSERT_EQ(chdir(cwd), 0);
}

struct TerminalCase {
  const char* name;
  const char* terminal;  // the terminal program's script body; "$@" is -e and the runner's line
  int expected;
};

TEST_F(ConsoleTest, TheRunnersReportComesBackWhateverTheTerminalDoes) {
  const TerminalCase cases[] = {
      {"runs the command", "shift\n\"$@\"\n", 7},
      {"hands it to a server", "shift\n\"$@\" </dev/null >/dev/null 2>&1 &\nexit 0\n", 7},
      {"fails to open", "exit 1\n", -1},
  };
  const std::string program = Script("program", "echo output\nexit 7\n");
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("ORVEX_CONSOLE", Script("terminal", c.terminal).c_str(), 1);
    ConsoleRun run;
    ASSERT_GT(SpawnInConsole({program}, ConsolePrompt::Never, &run).pid, 0);
    EXPECT_EQ(WaitConsolePumping(run), c.expected);
    EXPECT_TRUE(run.folder.empty());  // the report's folder is gone
  }
}

// The end of the session does not wait for a window the user left open.
TEST_F(ConsoleTest, AWaitGivenUpEndsSoon) {
  setenv("ORVEX_CONSOLE", Script("terminal", "shift\n\"$@\"\n").c_str(), 1);
  ConsoleRun run;
  ASSERT_GT(SpawnInConsole({Script("long", "sleep 5\n")}, ConsolePrompt::Never, &run).pid, 0);
  const uint64_t start = MonotonicMs();
  const int code = WaitConsolePumping(run, [start] { return MonotonicMs() - start > 200; });
  EXPECT_LT(MonotonicMs() - start, 4500u);
  EXPECT_NE(code, 0);
}

TEST_F(ConsoleTest, NoTerminalProgramIsAStartFailure) {
  setenv("ORVEX_CONSOLE", "", 1);
  EXPECT_TRUE(ConsoleTerminal().empty());
  ConsoleRun run;
  EXPECT_LE(SpawnInConsole({"/bin/true"}, ConsolePrompt::Never, &run).pid, 0);
  setenv("ORVEX_CONSOLE", "no-such-terminal-orvex-test -geometry 80x24", 1);
  EXPECT_EQ(ConsoleTerminal(), (std::vector<std::string>{"no-such-terminal-orvex-test", "-geometry", "80x24"}));
  EXPECT_LE(SpawnInConsole({"/bin/true"}, ConsolePrompt::Never, &run).pid, 0);
  EXPECT_TRUE(run.folder.empty());
  unsetenv("ORVEX_CONSOLE");
  EXPECT_EQ(ConsoleTerminal(), std::vector<std::string>{"x-terminal-emulator"});
}

}  // namespace
