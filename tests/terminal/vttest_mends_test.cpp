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

}  // namespace
