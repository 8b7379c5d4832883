// The terminal types against terminfo (Debian's ncurses-term): the capability strings a
// host program would send, built by tput, must give the right control tokens with the
// right parameters, and the keys must send what terminfo says they send. Known
// differences are listed with their reason; they record what the emulator does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TERMCAP.h"
#include "comm_io.h"
#include "screen.h"
#include "vars.h"
#include "termcap_feed.h"
#include "test_util.h"

using termcap_test::Describe;
using termcap_test::Feed;

namespace {

// tput's expansion of a capability ("" when the type does not have it).
std::string Tput(const std::string& terminfo, const std::string& cap, const std::string& args = "") {
  return testutil::RunCapture("tput -T " + terminfo + " " + cap + (args.empty() ? "" : " " + args) +
                              " 2>/dev/null");
}

struct HostCap {
  const char* terminfo;
  const char* type;
  const char* cap;
  const char* args;
  const char* expected;     // outcomes, two parameters each
  const char* why = nullptr;  // set for a known difference: the reason
};

// Caps with parameters use row 4, column 9 (0-based), a count of 3 and the region 2..20.
const HostCap kHostCaps[] = {
    // vt100
    {"vt100", "VT100", "cup", "4 9", "[4 5 10]"},
    {"vt100", "VT100", "clear", "", "[4 1 1][10 0 0]"},
    {"vt100", "VT100", "el", "", "[12 1 1]"},
    {"vt100", "VT100", "ed", "", "[10 0 0]"},
    {"vt100", "VT100", "ind", "", "[21 0 0]"},
    {"vt100", "VT100", "ri", "", "[107 0 0]"},
    {"vt100", "VT100", "csr", "2 20", "[56 3 21]"},
    {"vt100", "VT100", "smso", "", "[51 7 127]"},
    {"vt100", "VT100", "rmso", "", "[51 127 127]"},
    {"vt100", "VT100", "rev", "", "[51 7 127]"},
    {"vt100", "VT100", "sgr0", "", "[51 127 127][73 0 0]"},
    {"vt100", "VT100", "smacs", "", "[72 0 0]"},
    {"vt100", "VT100", "rmacs", "", "[73 0 0]"},
    {"vt100", "VT100", "sc", "", "[54 0 0]"},
    {"vt100", "VT100", "rc", "", "[55 0 0]"},
    {"vt100", "VT100", "u7", "", "[141 0 0]"},
    {"vt100", "VT100", "smkx", "", "[119 0 0][225 0 0]"},
    {"vt100", "VT100", "rmkx", "", "[120 0 0][225 0 0]"},
    // vt220
    {"vt220", "VT220", "cup", "4 9", "[4 5 10]"},
    {"vt220", "VT220", "clear", "", "[4 1 1][10 0 0]"},
    {"vt220", "VT220", "el", "", "[12 1 1]"},
    {"vt220", "VT220", "ed", "", "[10 0 0]"},
    {"vt220", "VT220", "il", "3", "[2 3 1]"},
    {"vt220", "VT220", "il1", "", "[2 1 1]"},
    {"vt220", "VT220", "dl", "3", "[3 3 1]"},
    {"vt220", "VT220", "dl1", "", "[3 1 1]"},
    {"vt220", "VT220", "ich", "3", "[126 3 1]"},
    {"vt220", "VT220", "dch", "3", "[127 3 1]"},
    {"vt220", "VT220", "dch1", "", "[127 1 1]"},
    {"vt220", "VT220", "ind", "", "[21 0 0]"},
    {"vt220", "VT220", "ri", "", "[107 0 0]"},
    {"vt220", "VT220", "csr", "2 20", "[56 3 21]"},
    {"vt220", "VT220", "smso", "", "[51 7 127]"},
    {"vt220", "VT220", "rmso", "", "[51 27 127]"},
    {"vt220", "VT220", "rev", "", "[51 7 127]"},
    {"vt220", "VT220", "sgr0", "", "[51 127 127][86 66 0]"},
    {"vt220", "VT220", "smacs", "", "[86 48 0]"},
    {"vt220", "VT220", "rmacs", "", "[86 66 0]"},
    {"vt220", "VT220", "sc", "", "[54 0 0]"},
    {"vt220", "VT220", "rc", "", "[55 0 0]"},
    {"vt220", "VT220", "civis", "", "[222 0 0]"},
    {"vt220", "VT220", "cnorm", "", "[223 0 0]"},
    {"vt220", "VT220", "u7", "", "[141 0 0]"},
    // scoansi
    {"scoansi", "SCOANSI", "cup", "4 9", "[4 5 10]"},
    {"scoansi", "SCOANSI", "clear", "", "[4 1 1][159 0 0]"},
    {"scoansi", "SCOANSI", "el", "", "[51 127 127][12 1 1]"},
    {"scoansi", "SCOANSI", "ed", "", "[51 127 127][10 0 0]"},
    {"scoansi", "SCOANSI", "il", "3", "[2 3 1]"},
    {"scoansi", "SCOANSI", "dl", "3", "[3 3 1]"},
    {"scoansi", "SCOANSI", "ich", "3", "[126 3 1]"},
    {"scoansi", "SCOANSI", "ich1", "", "[126 1 1]"},
    {"scoansi", "SCOANSI", "dch", "3", "[127 3 1]"},
    {"scoansi", "SCOANSI", "ind", "", "[57 1 1]"},
    {"scoansi", "SCOANSI", "ri", "", "[58 1 1]"},
    {"scoansi", "SCOANSI", "smso", "", "[51 7 127]"},
    {"scoansi", "SCOANSI", "rmso", "", "[51 127 127]"},
    {"scoansi", "SCOANSI", "sgr0", "", "[51 0 10]"},
    {"scoansi", "SCOANSI", "smacs", "", "[51 12 127]"},
    {"scoansi", "SCOANSI", "rmacs", "", "[51 10 127]"},
    {"scoansi", "SCOANSI", "sc", "", "[54 0 0]"},
    {"scoansi", "SCOANSI", "rc", "", "[55 0 0]"},
    {"scoansi", "SCOANSI", "civis", "", "[224 14 12]"},  // cursor lines 14-12: hidden
    {"scoansi", "SCOANSI", "cnorm", "", "[224 10 12]"},
    // at386
    {"at386", "AT386", "cup", "4 9", "[4 5 10]"},
    {"at386", "AT386", "clear", "", "[159 0 0][4 1 1]"},
    {"at386", "AT386", "el", "", "[12 1 1]"},
    {"at386", "AT386", "ed", "", "[10 0 0]"},
    {"at386", "AT386", "il", "3", "[2 3 1]"},
    {"at386", "AT386", "il1", "", "[2 1 1]"},
    {"at386", "AT386", "dl1", "", "[3 1 1]"},
    {"at386", "AT386", "ich1", "", "[126 1 1]"},
    {"at386", "AT386", "dch1", "", "[127 1 1]"},
    {"at386", "AT386", "ind", "", "[57 1 1]"},
    {"at386", "AT386", "ri", "", "[58 1 1]"},
    {"at386", "AT386", "rev", "", "[51 7 127]"},
    {"at386", "AT386", "sgr0", "", "[51 0 10]"},
    {"at386", "AT386", "smacs", "", "[51 12 127]"},
    {"at386", "AT386", "sc", "", "[54 0 0]"},
    {"at386", "AT386", "rc", "", "[55 0 0]"},
    {"at386", "AT386", "civis", "", "[224 1 1]",
     "ESC [ = C without parameters reads the default start line 1, which shows the cursor"},
    {"at386", "AT386", "cnorm", "", "[224 1 1]"},
    // wy50
    {"wy50", "WYSE50", "cup", "4 9", "[4 5 10]"},
    {"wy50", "WYSE50", "clear", "", "[110 0 0]"},
    {"wy50", "WYSE50", "el", "", "[13 0 0]"},
    {"wy50", "WYSE50", "ed", "", "[11 0 0]"},
    {"wy50", "WYSE50", "il1", "", "[2 0 0]"},
    {"wy50", "WYSE50", "dl1", "", "[3 0 0]"},
    {"wy50", "WYSE50", "dch1", "", "[127 0 0]"},
    {"wy50", "WYSE50", "ind", "", "[21 0 0]"},
    {"wy50", "WYSE50", "ri", "", "[107 0 0]"},
    {"wy50", "WYSE50", "smso", "", "[61 0 0][108 0 0]"},
    {"wy50", "WYSE50", "rmso", "", "[109 0 0]"},
    {"wy50", "WYSE50", "sgr0", "", "[109 0 0][77 0 0]"},
    {"wy50", "WYSE50", "smacs", "", "[76 0 0]"},
    {"wy50", "WYSE50", "rmacs", "", "[77 0 0]"},
    {"wy50", "WYSE50", "civis", "", "[222 0 0]"},
    {"wy50", "WYSE50", "cnorm", "", "[223 0 0]"},
    // wy60
    {"wy60", "WYSE60", "cup", "4 9", "[4 5 10]"},
    {"wy60", "WYSE60", "clear", "", "[110 0 0]"},
    {"wy60", "WYSE60", "el", "", "[13 0 0]"},
    {"wy60", "WYSE60", "ed", "", "[11 0 0]"},
    {"wy60", "WYSE60", "il1", "", "[2 0 0]"},
    {"wy60", "WYSE60", "dl1", "", "[3 0 0]"},
    {"wy60", "WYSE60", "ri", "", "[107 0 0]"},
    {"wy60", "WYSE60", "smso", "", "[50 5 0]"},
    {"wy60", "WYSE60", "rmso", "", "[50 0 0]"},
    {"wy60", "WYSE60", "rev", "", "[50 4 0]"},
    {"wy60", "WYSE60", "sgr0", "", "[109 0 0][77 0 0][50 0 0][73 0 0]"},
    {"wy60", "WYSE60", "smacs", "", "[72 0 0]"},
    {"wy60", "WYSE60", "rmacs", "", "[73 0 0]"},
    {"wy60", "WYSE60", "civis", "", "[222 0 0]"},
    {"wy60", "WYSE60", "cnorm", "", "[223 0 0]"},
    // viewpoint
    {"viewpoint", "VIEWPOINT", "cup", "4 9", "[4 5 10]"},
    {"viewpoint", "VIEWPOINT", "clear", "", "[0 0 0]"},
    {"viewpoint", "VIEWPOINT", "el", "", "[13 0 0]"},
    {"viewpoint", "VIEWPOINT", "ed", "", "[11 0 0]"},
    {"viewpoint", "VIEWPOINT", "dl1", "", "[3 0 0]"},
    {"viewpoint", "VIEWPOINT", "ind", "", "[21 0 0]"},
    {"viewpoint", "VIEWPOINT", "smso", "", "[108 0 0]"},
    {"viewpoint", "VIEWPOINT", "rmso", "", "[109 0 0]"},
    {"viewpoint", "VIEWPOINT", "sgr0", "", "[109 0 0]"},
    {"viewpoint", "VIEWPOINT", "cnorm", "", "[109 0 0][59 8 0]"},
    // ncr7900i: the cursor address sends the column first, as raw bytes
    {"ncr7900i", "N7900", "cup", "4 9", "[5 10 5]"},
    {"ncr7900i", "N7900", "clear", "", "[0 0 0]"},
    {"ncr7900i", "N7900", "el", "", "[12 0 0]"},
    {"ncr7900i", "N7900", "ed", "", "[10 0 0]"},
    {"ncr7900i", "N7900", "ind", "", "[21 0 0]"},
    {"ncr7900i", "N7900", "smso", "", "[47 5 0]"},
    {"ncr7900i", "N7900", "rmso", "", "[47 0 0]"},
    {"ncr7900i", "N7900", "rev", "", "[47 4 0]"},
    {"ncr7900i", "N7900", "sgr0", "", "[47 0 0]"},
    // ncr7901 (the VIEWPOINT table)
    {"ncr7901", "N7901", "cup", "4 9", "[4 5 10]"},
    {"ncr7901", "N7901", "clear", "", "[0 0 0]"},
    {"ncr7901", "N7901", "el", "", "[13 0 0]"},
    {"ncr7901", "N7901", "ed", "", "[11 0 0]"},
    {"ncr7901", "N7901", "smso", "", "[59 5 0][108 0 0]"},
    {"ncr7901", "N7901", "rmso", "", "[109 0 0]"},
    {"ncr7901", "N7901", "rev", "", "[59 4 0]"},
    {"ncr7901", "N7901", "sgr0", "", "[109 0 0]"},
    {"ncr7901", "N7901", "civis", "", "[225 0 0]",
     "the VIEWPOINT table, shared with N7901, ignores ETB: the cursor stays visible"},
    {"ncr7901", "N7901", "cnorm", "", "[incomplete]",
     "CAN begins the VIEWPOINT table's Zmodem check (token 215 with the next byte), not a cursor control"},
    // tvi9065, the nearest terminfo entry of the TV965
    {"tvi9065", "TV965", "cup", "4 9", "[4 5 10]"},
    {"tvi9065", "TV965", "clear", "", "[1 0 0]"},
    {"tvi9065", "TV965", "el", "", "[13 0 0]"},
    {"tvi9065", "TV965", "ed", "", "[11 0 0]"},
    {"tvi9065", "TV965", "il", "3", "[2 3 1]"},
    {"tvi9065", "TV965", "il1", "", "[2 0 0]"},
    {"tvi9065", "TV965", "dl", "3", "[3 3 1]"},
    {"tvi9065", "TV965", "dl1", "", "[3 0 0]"},
    {"tvi9065", "TV965", "ich", "3", "[126 3 1]"},
    {"tvi9065", "TV965", "dch", "3", "[127 3 1]"},
    {"tvi9065", "TV965", "dch1", "", "[127 0 0]"},
    {"tvi9065", "TV965", "ind", "", "[21 0 0]"},
    {"tvi9065", "TV965", "indn", "3", "[57 3 1]"},
    {"tvi9065", "TV965", "ri", "", "[107 0 0]"},
    {"tvi9065", "TV965", "rin", "3", "[58 3 1]"},
    {"tvi9065", "TV965", "csr", "2 20", "[56 3 21]"},
    {"tvi9065", "TV965", "smso", "", "[50 5 0]"},
    {"tvi9065", "TV965", "rmso", "", "[50 0 0]"},
    {"tvi9065", "TV965", "rev", "", "[50 4 0]"},
    {"tvi9065", "TV965", "sgr0", "", "[50 0 0][74 0 0]"},
    {"tvi9065", "TV965", "smacs", "", "[85 0 0]"},
    {"tvi9065", "TV965", "rmacs", "", "[74 0 0]'%'"},  // the entry's "%%" reaches the host as is
    {"tvi9065", "TV965", "civis", "", "[225 48 0]",
     "the TV965 table recognises and ignores ESC . n (cursor shape and visibility)"},
    {"tvi9065", "TV965", "cnorm", "", "[225 51 0]",
     "the TV965 table recognises and ignores ESC . n (cursor shape and visibility)"},
};

using TerminfoTest = termcap_test::Fixture;

TEST_F(TerminfoTest, TerminfoIsInstalled) {
  for (const char* t : {"vt100", "vt220", "wy50", "wy60", "scoansi", "at386", "viewpoint", "ncr7900i",
                        "ncr7901", "tvi9065"})
    EXPECT_FALSE(Tput(t, "cup", "1 1").empty()) << t << ": install ncurses-term";
}

TEST_F(TerminfoTest, HostSequencesGiveTheirTokens) {
  for (const HostCap& c : kHostCaps) {
    std::string bytes = Tput(c.terminfo, c.cap, c.args);
    SCOPED_TRACE(std::string(c.terminfo) + " " + c.cap + " " + testing::PrintToString(bytes) +
                 (c.why ? std::string(" (known difference: ") + c.why + ")" : ""));
    ASSERT_FALSE(bytes.empty()) << "terminfo has no such capability";
    ResetTermcap();
    Select(c.type);
    EXPECT_EQ(Describe(Feed(bytes)), c.expected);
  }
}

struct KeyCap {
  const char* cap;
  int key;
};
const KeyCap kKeyCaps[] = {{"kcuu1", 328}, {"kcud1", 336}, {"kcub1", 331}, {"kcuf1", 333},
                           {"khome", 327}, {"kf1", 315},   {"kf2", 316},   {"kf3", 317},
                           {"kf4", 318},   {"kf5", 319},   {"kf6", 320},   {"kf7", 321},
                           {"kf8", 322},   {"kf9", 323},   {"kf10", 324}};

struct KeyDifference {
  const char* terminfo;
  const char* caps;  // blank-separated
  const char* why;
};
const KeyDifference kKeyDifferences[] = {
    {"vt100", "kf5 kf6 kf7 kf8 kf9 kf10", "the VT table has F1-F4 only; other keys come from key files"},
    {"vt220", "kf6 kf7 kf8 kf9 kf10", "the VT table has F1-F4 only; other keys come from key files"},
    {"at386", "kf5 kf6 kf7 kf8 kf9 kf10", "the VT table has F1-F4 only; other keys come from key files"},
    {"scoansi", "kf1 kf2 kf3 kf4 kf5 kf6 kf7 kf8 kf9 kf10",
     "SCOANSI shares the VT table, whose F1-F4 send ESC O P..S; SCO keys come from key files"},
    {"wy50", "kf1 kf2 kf3 kf4 kf5 kf6 kf7 kf8 kf9 kf10", "WYSE function keys come from WYSE60.KYS"},
    {"wy60", "kf1 kf2 kf3 kf4 kf5 kf6 kf7 kf8 kf9 kf10", "WYSE function keys come from a key file"},
    {"tvi9065", "kf1 kf2 kf3 kf4 kf5 kf6 kf7 kf8 kf9 kf10", "TV965 function keys come from a key file"},
    {"viewpoint", "kf1 kf2 kf3 kf4 kf5 kf6 kf7 kf8 kf9 kf10", "VIEWPOINT function keys come from VWPT.KYS"},
    {"ncr7901", "khome", "the VIEWPOINT table, shared with N7901, sends SOH for Home"},
};

const KeyDifference* KnownKeyDifference(const std::string& terminfo, const std::string& cap) {
  for (const KeyDifference& d : kKeyDifferences)
    if (terminfo == d.terminfo && (" " + std::string(d.caps) + " ").find(" " + cap + " ") != std::string::npos)
      return &d;
  return nullptr;
}

TEST_F(TerminfoTest, KeysSendWhatTerminfoSays) {
  const struct { const char* terminfo; const char* type; } kTypes[] = {
      {"vt100", "VT100"},   {"vt220", "VT220"},         {"scoansi", "SCOANSI"}, {"at386", "AT386"},
      {"wy50", "WYSE50"},   {"wy60", "WYSE60"},         {"viewpoint", "VIEWPOINT"},
      {"ncr7900i", "N7900"}, {"ncr7901", "N7901"},      {"tvi9065", "TV965"}};
  int compared = 0;
  for (const auto& t : kTypes) {
    ResetTermcap();
    Select(t.type);
    // Keys are described in keypad-transmit mode where the type has one.
    TermState.CursorKeyMode = !Tput(t.terminfo, "smkx").empty();
    for (const KeyCap& k : kKeyCaps) {
      std::string expected = Tput(t.terminfo, k.cap);
      if (expected.empty()) continue;
      std::string sent = KeySequenceFor(k.key);
      const KeyDifference* d = KnownKeyDifference(t.terminfo, k.cap);
      SCOPED_TRACE(std::string(t.terminfo) + " " + k.cap);
      if (d) {
        EXPECT_NE(sent, expected) << "no longer differs, drop it from the list: " << d->why;
      } else {
        EXPECT_EQ(sent, expected);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);  // terminfo answered at all
}

}  // namespace
