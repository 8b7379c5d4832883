// Cells moved within a row (character insert and delete) and rows scrolled in the window's
// cell copy, against a plain picture of what should be there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

class RowMoveTest : public ScreenFixture {};

// The row as characters and a flag mark per column ('p' protected, '.' not).
std::string RowFlags(int row) {
  std::string s;
  for (int c = 1; c <= ScreenModel.ringWidth; ++c)
    s.push_back(ScreenModel.flags[ScreenCellIndex(row, c)] & kCellProtected ? 'p' : '.');
  return s;
}

// What a move of columns first..last by shift leaves: vacated columns blank, moved cells
// past the row's ends lost.
std::string Moved(const std::string& row, int first, int last, int shift, char blank) {
  std::string out = row;
  for (int c = first; c <= last; ++c) out[static_cast<std::size_t>(c - 1)] = blank;
  for (int c = first; c <= last; ++c) {
    const int to = c + shift;
    if (to >= 1 && to <= static_cast<int>(row.size()))
      out[static_cast<std::size_t>(to - 1)] = row[static_cast<std::size_t>(c - 1)];
  }
  return out;
}

struct ShiftCase {
  int first, last, shift;
};

TEST_F(RowMoveTest, CellsAndFlagsMoveWithinTheRowAndTheWindowFollows) {
  const ShiftCase cases[] = {
      {1, 80, 5},   {10, 80, 3},   {10, 80, -3},  {4, 80, -10},  {1, 80, 80},  {20, 40, 7},
      {20, 40, -7}, {75, 80, 10},  {1, 80, -79},  {30, 30, 1},   {2, 79, -200}, {5, 60, 200},
  };
  std::string text;
  for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>('!' + c % 90));
  for (const ShiftCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.first << ".." << k.last << " by " << k.shift);
    At(3, 1);
    Write(text);
    // Protected cells at every third column show that flags move with their cells.
    std::string flags(80, '.');
    for (int c = 1; c <= 80; c += 3) {
      ScreenModel.flags[ScreenCellIndex(3, c)] = kCellProtected;
      flags[static_cast<std::size_t>(c - 1)] = 'p';
    }
    ShiftRowSpan(3, k.first, k.last, k.shift);
    EXPECT_EQ(ModelRow(3), Moved(text, k.first, k.last, k.shift, ' '));
    EXPECT_EQ(RowFlags(3), Moved(flags, k.first, k.last, k.shift, '.'));
    EXPECT_TRUE(SinkMatchesModel());
  }
}

TEST_F(RowMoveTest, StatusRowMovesTheWindowsCells) {
  At(25, 1);
  Write("status text");
  ShiftRowSpan(25, 1, 80, 2);
  EXPECT_EQ(SinkRow(25, 14), "  status text ");
  ShiftRowSpan(25, 3, 80, -2);
  EXPECT_EQ(SinkRow(25, 12), "status text ");
}

// The cell copy's scrolls against a list of rows scrolled by hand, over regions and shifts
// of every kind, so its turned row places always read back as the rows they stand for.
TEST(CellCopyScrollTest, ScrollsOfRegionsReadBackAsMovedRows) {
  MemorySink sink(6, 8);
  std::vector<std::string> want(8);
  for (int r = 1; r <= 8; ++r) {
    want[static_cast<std::size_t>(r - 1)] = std::string(6, static_cast<char>('a' + r - 1));
    const std::string& s = want[static_cast<std::size_t>(r - 1)];
    for (int c = 1; c <= 6; ++c) sink.FillCells(r, c, 1, MakeCell(0x07, static_cast<uint16_t>(s[0])));
  }
  const int scrolls[][3] = {{1, 8, -1}, {2, 5, 2}, {3, 8, -3}, {1, 4, 1}, {4, 4, -1},
                            {1, 8, 9},  {2, 7, -6}, {6, 8, -2}, {1, 3, 2}, {5, 8, 1}};
  char next = 'A';
  for (const auto& s : scrolls) {
    const int top = s[0], bottom = s[1], shift = s[2];
    sink.ScrollRows(top, bottom, shift, 0x07);
    std::vector<std::string> band(want.begin() + top - 1, want.begin() + bottom);
    const int height = bottom - top + 1;
    for (int i = 0; i < height; ++i) {
      const int from = i - shift;
      want[static_cast<std::size_t>(top - 1 + i)] =
          from >= 0 && from < height ? band[static_cast<std::size_t>(from)] : std::string(6, ' ');
    }
    // A write after each scroll lands in the row as it now stands.
    const int row = top + (bottom - top) / 2;
    sink.FillCells(row, 2, 1, MakeCell(0x07, static_cast<uint16_t>(next)));
    want[static_cast<std::size_t>(row - 1)][1] = next++;
    for (int r = 1; r <= 8; ++r) {
      std::string got;
      for (int c = 1; c <= 6; ++c) got.push_back(static_cast<char>(CellChar(sink.At(r, c))));
      EXPECT_EQ(got, want[static_cast<std::size_t>(r - 1)]) << "row " << r << " after " << top << ".." << bottom
                                                            << " by " << shift;
    }
  }
}

}  // namespace
