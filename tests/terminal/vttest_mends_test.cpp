// What vttest showed wrong on the VT types, mended for them only: the alignment display
// and a cursor control inside ESC [ (right after it or among the parameters).
#include "receive_harness.h"

namespace {

using recvtest::Terminal;

TEST_F(Terminal, AlignmentDisplayOnVtTypesOnly) {
  for (const char* type : {"VT100", "VT220"}) {
    Select(type);
    Feed("\x1b[5;10r\x1b[12;7Hxy\x1b#8");
    EXPECT_EQ(Row(1), std::string(80, 'E')) << type;
    EXPECT_EQ(Row(24), std::string(80, 'E')) << type;
    EXPECT_EQ(Cursor(), std::make_pair(1, 1)) << type;
    EXPECT_EQ(ScreenModel.regionTop, 1);
    EXPECT_EQ(ScreenModel.regionBottom, 24);
  }
  Select("WYSE60");
  Feed("ab\x1b#8");
  EXPECT_EQ(Row(1).find('E'), std::string::npos);
}

TEST_F(Terminal, CursorControlInsideCsiOnVtTypes) {
  Select("VT100");
  Feed("A \x1b[\r2CB");  // CR performed, then the cursor goes two right
  EXPECT_EQ(Row(1), "A B");
  Feed("\r\n\x1b[");
  Feed("\x0b");  // a line feed in the middle of the sequence
  Feed("5CX");
  EXPECT_EQ(Row(3), "     X");
}

// vttest's "controls inside ESC sequences" lines, each arriving in one piece so the
// parameters are waiting in the ring with the control among them.
TEST_F(Terminal, CursorControlAmongParametersOnVtTypes) {
  struct Case {
    const char* bytes;
    int row;
    const char* text;
  };
  const Case cases[] = {
      {"A\x1b[2\bCB\x1b[2\bCC", 1, "A B C"},         // BS, then two right
      {"\x1b[3HA\x1b[1\x0b" "AB", 3, "AB"},           // VT down, then one up
      {"\x1b[5H\x1b[2;\r" "5HX", 2, "    X"},         // CR between the parameters
      {"\x1b[7H\x1b[2\x0b\x0b" "BZ", 11, "Z"},       // two VTs, then two down
      {"\x1b[12H\x1b[2\tCY", 12, "          Y"},      // HT to column 9, then two right
  };
  for (const char* type : {"VT100", "VT220"})
    for (const Case& c : cases) {
      Select(type);
      Feed(c.bytes);
      EXPECT_EQ(Row(c.row), c.text) << type << " " << ::testing::PrintToString(std::string(c.bytes));
    }
  // Another family keeps ending the sequence there: the final character is printed.
  Select("SCOANSI");
  Feed("A\x1b[2\bCB");
  EXPECT_EQ(Row(1), "ACB");
}

// ESC [ Pn g on the VT types: 0 (or none) clears the stop at the cursor, 3 clears all, any
// other Pn does nothing (vttest's tab screen sends ESC [ 1 g and ESC [ 2 g as no-ops).
TEST_F(Terminal, TabClearParametersOnVtTypes) {
  struct Case {
    const char* bytes;
    std::string row;
  };
  const Case cases[] = {
      {"\x1b[1;9H\x1b[1g\x1b[2g\x1b[4g\x1b[1;1H\tX", "        X"},  // ignored: the stop at 9 stays
      {"\x1b[1;9H\x1b[g\x1b[1;1H\tX", "                X"},          // this stop
      {"\x1b[1;9H\x1b[00g\x1b[1;1H\tX", "                X"},        // this stop, leading zero
      {"\x1b[03g\x1b[1;1H\tX", std::string(79, ' ') + "X"},  // all: to the margin
  };
  for (const char* type : {"VT100", "VT220"})
    for (const Case& c : cases) {
      Select(type);
      Feed(c.bytes);
      EXPECT_EQ(Row(1), c.row) << type << " " << ::testing::PrintToString(std::string(c.bytes));
    }
  Select("SCOANSI");  // there ESC [ Pn g shows character Pn
  Feed("\x1b[65g");
  EXPECT_EQ(Row(1), "A");
}

// A VT holds a stop at every column the host sets: vttest's tab screen sets 26 with ESC H
// and clears every other one with ESC [ 0 g. The first ten stops stay in the settings.
TEST_F(Terminal, TabStopsBeyondTheTenthOnVtTypes) {
  std::string setUp = "\x1b[3g\x1b[1;1H";
  for (int i = 0; i < 26; ++i) setUp += "\x1b[3C\x1bH";  // 4, 7, ... 79
  setUp += "\x1b[1;4H";
  for (int i = 0; i < 13; ++i) setUp += "\x1b[0g\x1b[6C";  // 4, 10, ... 76 cleared
  std::string stars = "      *";
  for (int i = 1; i < 13; ++i) stars += "     *";
  struct Case {
    std::string bytes;
    std::string row;
  };
  const Case cases[] = {
      {setUp + "\x1b[1;1H\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*\t*", stars},
      {setUp + "\x1b[1;79H\x1b[ZX", std::string(72, ' ') + "X"},  // CBT to the stop at 73
      {setUp + "\x1b[1;12H\x1b[ZX", "      X"},                     // and to the one at 7
      {setUp + "\x1b[1;79H\x1b[0g\x1b[1;74H\tX", std::string(79, ' ') + "X"},  // last one cleared
  };
  for (const char* type : {"VT100", "VT220"})
    for (const Case& c : cases) {
      Select(type);
      Feed(c.bytes);
      EXPECT_EQ(Row(1), c.row) << type;
      EXPECT_EQ(S::TabStops.get(9), 61) << type;  // the tenth of 7, 13, ... 79
    }
  Select("VT100");
  Feed(setUp + "\x1b[1;1H" + std::string(13, '\t'));
  EXPECT_EQ(Cursor(), std::make_pair(1, 79));
  // A settings change of the stops starts the set anew from the ten.
  for (std::size_t i = 0; i < 10; ++i) S::TabStops.set(i, i == 0 ? 20 : 0);
  Feed("\r\tY\tZ");
  EXPECT_EQ(Row(1), std::string(19, ' ') + "Y" + std::string(59, ' ') + "Z");
  // Other families keep the ten (4 ... 31): the eleventh ESC H is not held.
  Select("SCOANSI");
  Feed(setUp + "\x1b[1;1H" + std::string(13, '\t'));
  EXPECT_EQ(Cursor(), std::make_pair(1, 31));
}

}  // namespace
