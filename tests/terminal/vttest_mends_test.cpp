// What vttest showed wrong on the VT types, mended for them only: the alignment display
// and a cursor control right after ESC [.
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

}  // namespace
