// Control strings (DCS, OSC, APC, PM, SOS) through the receive path on the VT types: each
// runs from its introducer, 7-bit or 8-bit, to its end and is never shown; what follows its
// end is read as it comes. The screen after them is compared with what a VT shows.
#include <gtest/gtest.h>

#include <string>

#include "receive_harness.h"
#include "winbgi.h"

namespace {

using recvtest::Terminal;

class ControlStrings : public Terminal {};

struct StringCase {
  const char* name;
  const char* type;
  std::string bytes;
  std::string row1, row2;  // the first two rows after the bytes, trailing blanks cut
};

TEST_F(ControlStrings, EveryKindRunsToItsEndAndShowsNothing) {
  const StringCase kCases[] = {
      // Each kind, 7-bit, ended by ST.
      {"DCS", "VT220", "A\x1bPzz\x1b\\B\r\n", "AB", ""},
      {"DCS request for a capability", "VT220", "A\x1bP+q544e\x1b\\B", "AB", ""},
      {"DCS status request", "VT220", "A\x1bP$qm\x1b\\B", "AB", ""},
      {"OSC ended by ST", "VT220", "A\x1b]0;title\x1b\\B", "AB", ""},
      {"APC", "VT220", "A\x1b_Gf=100;AAAA\x1b\\B", "AB", ""},
      {"PM", "VT220", "A\x1b^private\x1b\\B", "AB", ""},
      {"SOS", "VT220", "A\x1bXstart of string\x1b\\B", "AB", ""},
      // 8-bit introducers and the 8-bit ST.
      {"8-bit DCS", "VT220", "A\x90zz\x9c" "B\r\nC", "AB", "C"},
      {"8-bit OSC", "VT100", "A\x9d" "2;title\x9c" "B", "AB", ""},
      {"8-bit APC", "VT220", "A\x9f" "apc\x9c" "B", "AB", ""},
      {"8-bit PM", "VT220", "A\x9e" "pm\x9c" "B", "AB", ""},
      {"8-bit SOS", "VT220", "A\x98" "sos\x9c" "B", "AB", ""},
      {"8-bit DCS ended by 7-bit ST", "VT220", "A\x90" "1$r0m\x1b\\B", "AB", ""},
      // BEL ends an OSC only; inside any other string it is body (no bell, no prompt).
      {"OSC ended by BEL", "VT220", "A\x1b]0;title\x07" "B", "AB", ""},
      {"BEL inside a DCS", "VT220", "A\x1bPx\x07y\x1b\\B", "AB", ""},
      // Controls, DEL and upper bytes inside a string are body.
      {"controls in the body", "VT220", "A\x1b]0;a\r\n\tb\x7f\xe9\x1b\\B", "AB", ""},
      // CAN and SUB end a string (and are not shown themselves).
      {"CAN", "VT220", "A\x1b]0;ti\x18" "B", "AB", ""},
      {"SUB", "VT220", "A\x1bPzz\x1a" "B", "AB", ""},
      {"CAN in a DCS header", "VT220", "A\x1bP1;2\x18" "B", "AB", ""},
      // Any other ESC ends the string and begins the next sequence.
      {"ESC begins the next sequence", "VT220", "A\x1b]0;t\x1b[2;5HB", "A", "    B"},
      {"ESC in a DCS header", "VT220", "A\x1bP1\x1b[2;5HB", "A", "    B"},
      // Controls in a DCS header are ignored.
      {"CR in a DCS header", "VT220", "A\x1bP\r$qm\x1b\\B", "AB", ""},
      // Sixel data with no picture open draws nothing and shows nothing.
      {"sixel outside the graphics mode", "VT220", "A\x1bPq#1;2;100;0;0#1~~~~-!20~\x1b\\B", "AB", ""},
      // The other types of the VT table take the 7-bit forms.
      {"ORVEX", "ORVEX", "A\x1bPzz\x1b\\B\x1b]0;t\x07" "C", "ABC", ""},
      {"ORVEXWIN", "ORVEXWIN", "A\x1b_apc\x1b\\B", "AB", ""},
      {"SCOANSI", "SCOANSI", "A\x1b]0;t\x1b\\B", "AB", ""},
      {"AT386", "AT386", "A\x1bXsos\x18" "B", "AB", ""},
      // A type with escape tables of its own keeps its rules: ESC P is a sequence of two bytes.
      {"TV965", "TV965", "A\x1bPzz", "Azz", ""},
  };
  for (const StringCase& c : kCases) {
    Select(c.type);
    Feed(c.bytes);
    EXPECT_EQ(Row(1), c.row1) << c.name;
    EXPECT_EQ(Row(2), c.row2) << c.name;
    EXPECT_FALSE(SixelPictureOpen()) << c.name;
  }
}

// A string that has not ended yet hides what comes until its end, in any number of pieces.
TEST_F(ControlStrings, UnterminatedStringWaitsForItsEnd) {
  Feed("A\x1bP$q");
  Feed("more of the string");
  Feed("\r\n and more");
  EXPECT_EQ(Row(1), "A");
  EXPECT_EQ(Row(2), "");
  Feed("\x1b");
  Feed("\\B");
  EXPECT_EQ(Row(1), "AB");
}

// A string is bounded: past its bound it is given up and the bytes after it are read as text.
TEST_F(ControlStrings, OverLongStringIsGivenUpAtItsBound) {
  Feed("A\x1b]0;" + std::string(kControlStringMax - 2, 'x') + "yz\x07" "B");
  EXPECT_EQ(Row(1), "AyzB");  // "0;" and the x's filled the bound; the BEL after it is a bell
  EXPECT_FALSE(ControlStringOpen());
  Feed("\x1b_" + std::string(kControlStringMax, '.') + "\x1b\\C");
  EXPECT_EQ(Row(1), "AyzBC");
}

// vim's start-up asks how the terminal takes a DCS and two cursor reports, then draws its
// first screen: the string leaves nothing behind.
TEST_F(ControlStrings, VimStartUpProbeLeavesTheScreenClean) {
  Feed("\x1b[1;24r\x1b[H\x1b[J\x1b[2;1H\xe2\x96\xbd\x1b[6n\x1b[2;1H  \x1b[3;1H\x1bPzz\x1b\\\x1b[0%m\x1b[6n"
       "\x1b[3;1H           \x1b[1;1H\x1b[2;1H~\x1b[3;1H~\x1b[6;32HVIM - Vi IMproved\x1b[1;1H");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "~");
  EXPECT_EQ(Row(3), "~");
  EXPECT_EQ(Row(6), std::string(31, ' ') + "VIM - Vi IMproved");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

}  // namespace
