// A hostile host against the real program: for every terminal type, seeded random bursts
// biased to escape sequences (huge parameters, long strings, sixel and soft-font strings,
// in-band function lines, bytes of the upper half) go through a pty line into orvex32d,
// headless and in the window under Xvfb. After each burst the program must still answer a
// screen dump (SIGUSR1) within 5 seconds, and at the end it must leave on SIGTERM.
//
// ORVEX_HOSTILE_BURSTS and ORVEX_HOSTILE_SEED make a longer run (scripts/hostile-host-long
// runs one), ORVEX_HOSTILE_TYPES narrows it to some types, and ORVEX_HOSTILE_SHOT names a
// file for a screenshot (xwd) of the window when the program stops reading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/peers/program_support.h"

namespace {

using commtest::Now;
using progtest::CatchesSignal;
using progtest::ReadText;

const char* const kTypes[] = {"N7900",   "N7901", "VIEWPOINT", "VT100", "VT220",  "ORVEX", "ORVEXWIN",
                              "SCOANSI", "AT386", "WYSE50",    "C332",  "WYSE60", "TV965"};

// In-band lines that neither end the program nor touch files; the first shows a message
// box ("INVALID FUNCTION"), which in the window waits for the user.
const char* const kHarmlessLines[] = {"XYZZY", "VERSION/S", "HOSTNAME/S", "TIME", "DELAY/S", "CLOSEI/S", "WAIT 0"};

int EnvNumber(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

class BurstMaker {
 public:
  BurstMaker(uint32_t seed, bool boxes) : rng_(seed), firstLine_(boxes ? 0 : 1) {}

  std::string Burst(std::size_t size) {
    std::string out;
    while (out.size() < size) {
      switch (In(0, 11)) {
        case 0: out += Text(In(1, 40)); break;
        case 1: out += Csi(); break;
        case 2: out += "\x1b" + std::string(1, static_cast<char>(In(0x20, 0x7E))); break;
        case 3: out += Upper(In(1, 8)); break;
        case 4: out += Controls(In(1, 4)); break;
        case 5: out += "\x1bP" + Text(In(0, 3000)) + "\x1b\\"; break;
        case 6: out += "\x1b]" + std::to_string(In(0, 2)) + ";" + Text(In(0, 500)) + "\x07"; break;
        case 7: out += Sixel(); break;
        case 8: out += SoftFont(); break;
        case 9: out += InBand(); break;
        case 10: out += Pick({"\x1b~A\x80", "A\x80", "\x1bnA\x80", "\x0e\x80\x0f"}); break;
        default: out += "\x1b" + std::string(1, static_cast<char>(In(0x20, 0x7E))) + Number() + Number(); break;
      }
    }
    return out;
  }

 private:
  int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Pick(std::initializer_list<const char*> choices) {
    const int i = In(0, static_cast<int>(choices.size()) - 1);
    return *(choices.begin() + i);
  }
  std::string Text(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(In(0x20, 0x7E));
    return s;
  }
  std::string Upper(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(In(0x80, 0xFF));
    return s;
  }
  // Controls, but never the in-band lead-ins FS and DC1: their lines are chosen below.
  std::string Controls(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      int c = In(0, 0x1F);
      if (c == 0x1C || c == 0x11) c = 0x0D;
      s += static_cast<char>(c);
    }
    return s;
  }
  std::string Number() {
    switch (In(0, 3)) {
      case 0: return std::to_string(In(0, 9));
      case 1: return std::to_string(In(0, 300));
      case 2: return "4294967295";
      default: return "99999999999999999999";
    }
  }
  std::string Csi() {
    std::string s = "\x1b[" + Pick({"", "?", ">", "="});
    for (int i = In(0, 18); i > 0; --i) s += Number() + (In(0, 5) ? ";" : ":");
    return s + static_cast<char>(In(0x40, 0x7E));
  }
  std::string Sixel() {
    std::string s = "\x1bP" + Number() + ";" + Number() + ";" + Number() + "q\"1;1;" + Number() + ";" + Number();
    for (int i = In(0, 400); i > 0; --i) {
      switch (In(0, 5)) {
        case 0: s += "#" + Number() + ";2;" + Number() + ";" + Number() + ";" + Number(); break;
        case 1: s += "!" + Number() + static_cast<char>(In(0x3F, 0x7E)); break;
        case 2: s += Pick({"$", "-"}); break;
        default: s += static_cast<char>(In(0x3F, 0x7E)); break;
      }
    }
    return s + "\x1b\\";
  }
  std::string SoftFont() {
    std::string s = "\x1bP" + Number() + ";" + Number() + ";" + Number() + ";" + Number() + ";" + Number() + ";" +
                    Number() + "{ @";
    for (int i = In(0, 600); i > 0; --i) s += static_cast<char>(In(0, 9) ? In(0x3F, 0x7E) : Pick({"/", ";"})[0]);
    return s + "\x1b\\";
  }
  std::string InBand() {
    const std::string line = kHarmlessLines[In(firstLine_, static_cast<int>(std::size(kHarmlessLines)) - 1)];
    return In(0, 1) ? "\x1c" + line + "\x1d" : "\x11" + line + "\x13";
  }

  std::mt19937 rng_;
  int firstLine_;
};

class HostileHost : public progtest::ProgramOnPty {
 protected:
  void RunBursts(const std::string& type, int bursts, uint32_t seed, bool boxes) {
    // ORVEX_HOSTILE_TYPES (names separated by commas) narrows a run to some types.
    if (const char* only = getenv("ORVEX_HOSTILE_TYPES"); only && *only &&
        ("," + std::string(only) + ",").find("," + type + ",") == std::string::npos)
      return;
    SCOPED_TRACE(type + " seed " + std::to_string(seed));
    WriteSettings(type, boxes);
    setenv("ORVEX_SCREEN_DUMP", dir.File("dump.txt").c_str(), 1);
    // Message boxes (an unknown in-band function) take their default answer.
    commtest::Peer program({std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", dir.File("S.DEF")});
    ASSERT_GT(program.pid, 0);
    // SIGUSR1 before the program has set up its handlers would end it: wait until it
    // catches the signal (its SigCgt mask, read from /proc).
    ASSERT_TRUE(CatchesSignal(program.pid, SIGUSR1)) << "the program never got ready";
    ASSERT_TRUE(AnswersScreenDump(program.pid)) << "no screen dump at the start";
    BurstMaker maker(seed, boxes);
    for (int i = 0; i < bursts; ++i) {
      if (!Send(maker.Burst(6000))) {
        const bool alive = AnswersScreenDump(program.pid);
        if (getenv("ORVEX_HOSTILE_GDB")) {
          const std::string command = "gdb -p " + std::to_string(program.pid) + " -batch -ex bt 2>&1 | grep '^#'";
          (void)!system(command.c_str());
        }
        if (const char* shot = getenv("ORVEX_HOSTILE_SHOT")) {
          const std::string command = "xwd -root -silent > " + std::string(shot);
          (void)!system(command.c_str());
        }
        FAIL() << "the program stopped reading in burst " << i << (alive ? "; it still answers" : "; it is stuck")
               << "; its screen:\n" << ReadText(dir.File("dump.txt"));
      }
      ASSERT_EQ(program.Wait(0), -1) << "the program ended in burst " << i;
      ASSERT_TRUE(AnswersScreenDump(program.pid)) << "no screen dump after burst " << i;
    }
    EXPECT_EQ(EndWithSigterm(program), 0) << "no orderly end on SIGTERM";
  }
};

TEST_F(HostileHost, EveryTypeSurvivesHeadless) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  const int bursts = EnvNumber("ORVEX_HOSTILE_BURSTS", 4);
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("ORVEX_HOSTILE_SEED", 1));
  for (const char* type : kTypes) RunBursts(type, bursts, seed, true);
}

// The same in the window (without the box, which would wait for a user): the painter sees every cell the bursts leave.
TEST_F(HostileHost, EveryTypeSurvivesInTheWindow) {
  commtest::Xvfb xvfb;
  if (!xvfb.Started()) GTEST_SKIP() << "no Xvfb";
  unsetenv("ORVEX_DISPLAY");
  setenv("DISPLAY", xvfb.display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  const int bursts = EnvNumber("ORVEX_HOSTILE_BURSTS", 1);
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("ORVEX_HOSTILE_SEED", 1)) + 1000;
  for (const char* type : kTypes) RunBursts(type, bursts, seed, false);
  setenv("ORVEX_DISPLAY", "headless", 1);
}

// An unknown in-band function shows "INVALID FUNCTION" in a box that waits for the user;
// meanwhile the program still writes its screen dump, and SIGTERM still ends it.
TEST_F(HostileHost, AnOpenBoxHoldsUpNeitherTheDumpNorTheEnd) {
  commtest::Xvfb xvfb;
  if (!xvfb.Started()) GTEST_SKIP() << "no Xvfb";
  unsetenv("ORVEX_DISPLAY");
  setenv("DISPLAY", xvfb.display.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  WriteSettings("VT220");
  setenv("ORVEX_SCREEN_DUMP", dir.File("dump.txt").c_str(), 1);
  commtest::Peer program({std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", dir.File("S.DEF")});
  ASSERT_GT(program.pid, 0);
  ASSERT_TRUE(CatchesSignal(program.pid, SIGUSR1));
  // The line empties its input when it opens: the text goes again until the screen shows it.
  bool shown = false;
  for (int i = 0; i < 20 && !shown; ++i) {
    ASSERT_TRUE(Send("before the box\r\n"));
    poll(nullptr, 0, 100);
    shown = AnswersScreenDump(program.pid) && ReadText(dir.File("dump.txt")).find("before the box") != std::string::npos;
  }
  ASSERT_TRUE(shown) << ReadText(dir.File("dump.txt"));
  ASSERT_TRUE(Send("\x1cXYZZY\x1d"));
  poll(nullptr, 0, 1000);  // the box is up
  EXPECT_TRUE(AnswersScreenDump(program.pid));
  EXPECT_NE(ReadText(dir.File("dump.txt")).find("before the box"), std::string::npos) << ReadText(dir.File("dump.txt"));
  EXPECT_EQ(EndWithSigterm(program), 0);
  setenv("ORVEX_DISPLAY", "headless", 1);
}

}  // namespace
