// SIGTERM (the end of the desktop session) ends the real program while it waits for a key,
// a line or time: each wait is started by the host's in-band line, seen on the screen dump,
// and the program must end within 2 seconds of the signal.
#include <ostream>

#include "tests/peers/program_support.h"

namespace {

struct KeyWait {
  const char* name;
  const char* line;   // the host's function line (FS line GS); $DIR is the test's folder
  const char* shown;  // a text on the screen while the wait is open ("" nothing to see)
  bool inWindow;      // also run in the window under Xvfb
  bool console = false;  // in the window, RUN's program gets a terminal window of its own
};

void PrintTo(const KeyWait& wait, std::ostream* os) { *os << wait.name; }

class SessionEnd : public progtest::ProgramOnPty, public ::testing::WithParamInterface<KeyWait> {
 protected:
  void RunWaitAndEnd() {
    std::string text;
    for (int i = 1; i <= 200; ++i) text += "line " + std::to_string(i) + " of a long file\r\n";
    dir.Write("LONG.TXT", text);
    WriteSettings("VT220");
    commtest::Peer program;
    ASSERT_TRUE(Start(program)) << "the program never got ready";
    std::string line = GetParam().line;
    for (std::size_t at = line.find("$DIR"); at != std::string::npos; at = line.find("$DIR"))
      line.replace(at, 4, dir.path);
    ASSERT_TRUE(Send("\x1c" + line + "\x1d"));
    ASSERT_TRUE(ScreenShows(program.pid, GetParam().shown, 5000)) << Dump();
    poll(nullptr, 0, 500);
    ASSERT_EQ(program.Wait(0), -1) << "the wait ended by itself";
    const uint64_t signalled = progtest::Now();
    EXPECT_EQ(EndWithSigterm(program, 1, 2000), 0) << "still waiting 2 s after SIGTERM; its screen:\n" << Dump();
    EXPECT_LT(progtest::Now() - signalled, 2000u);
  }
};

TEST_P(SessionEnd, EndsTheWaitWithinTwoSeconds) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  RunWaitAndEnd();
}

// The same in the window under Xvfb (GTK's loop), where a message box waits for a user.
TEST_P(SessionEnd, EndsTheWaitInTheWindow) {
  if (!GetParam().inWindow) GTEST_SKIP() << "headless only";
  commtest::Xvfb xvfb;
  if (!xvfb.Started()) GTEST_SKIP() << "no Xvfb";
  unsetenv("ORVEX_DISPLAY");
  setenv("DISPLAY", xvfb.display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // Without a terminal program for RUN, its program shares the emulator's window.
  if (GetParam().console)
    setenv("ORVEX_CONSOLE", "xterm", 1);
  else
    setenv("ORVEX_CONSOLE", "", 1);
  RunWaitAndEnd();
  unsetenv("ORVEX_CONSOLE");
  setenv("ORVEX_DISPLAY", "headless", 1);
}

const KeyWait kWaits[] = {
    {"RunHitEnter", "RUN /bin/true", "HIT ENTER TO CONTINUE", true},
    {"Help", "HELP", "HELP", false},
    {"Calc", "CALC", "CALC", false},
    {"Review", "REVIEW", "REVIEW", false},
    {"Keys", "KEYS", "KEYS", false},
    {"TypePagePrompt", "TYPE $DIR/LONG.TXT", "TO CONTINUE", true},
    {"Dir", "DIR $DIR", "LONG.TXT", false},
    {"Color", "COLOR", "COLOR", false},
    {"Wait", "WAIT 30000", "", false},  // 15 hours
    {"MessageBox", "XYZZY", "", true},  // "INVALID FUNCTION"; headless boxes answer at once
    {"RunInATerminalWindow", "RUN /bin/sleep 30", "", true, true},  // xterm runs it; RUN waits
};

INSTANTIATE_TEST_SUITE_P(Waits, SessionEnd, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<KeyWait>& info) { return std::string(info.param.name); });

}  // namespace
