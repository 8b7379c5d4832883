// The window's cell copy: the cells the screen model draws, kept for painting.
#include "screen_sink.h"

#include <algorithm>
#include <numeric>


bool HasBuiltinGlyph(uint16_t ch) {
  if (ch < 0x2500 || ch > 0x257F) return false;
  switch (ch & 0xFF) {
    case 0x00: case 0x02: case 0x0C: case 0x10: case 0x14: case 0x18:
    case 0x1C: case 0x24: case 0x2C: case 0x34: case 0x3C:
      return true;
    default:
      return false;
  }
}

namespace {
constexpr uint8_t kInitialAttr = 0x07;
int ClampGrid(int v) { return std::clamp(v, 1, 1024); }
}  // namespace

CellCopySink::CellCopySink(int columns, int rows) { ResizeGrid(columns, rows, false); }

void CellCopySink::ResizeGrid(int columns, int rows, bool wide) {
  columns_ = ClampGrid(columns);
  rows_ = ClampGrid(rows);
  wide_ = wide;
  const std::size_t n = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  chars_.assign(n, u' ');
  attrs_.assign(n, kInitialAttr);
  rowAt_.resize(static_cast<std::size_t>(rows_));
  std::iota(rowAt_.begin(), rowAt_.end(), 0);
  Invalidate(0, 1, columns_);
}

std::size_t CellCopySink::Index(int row, int column) const {
  return static_cast<std::size_t>(rowAt_[static_cast<std::size_t>(row - 1)]) * static_cast<std::size_t>(columns_) +
         static_cast<std::size_t>(column - 1);
}

// Clips a run to the grid; false when nothing of it is left.
bool CellCopySink::Clip(int row, int& column, int& count) const {
  if (row < 1 || row > rows_ || count <= 0) return false;
  if (column < 1) {
    count -= 1 - column;
    column = 1;
  }
  if (column > columns_) return false;
  count = std::min(count, columns_ - column + 1);
  return count > 0;
}

void CellCopySink::WriteCells(int row, int column, const ScreenCell* cells, int count) {
  const int first = column;
  if (!Clip(row, column, count)) return;
  cells += column - first;
  const std::size_t at = Index(row, column);
  // Split into the two planes through pointers that do not overlap, so the loop vectorises.
  uint16_t* __restrict chars = &chars_[at];
  uint8_t* __restrict attrs = &attrs_[at];
  const ScreenCell* __restrict from = cells;
  for (int i = 0; i < count; ++i) {
    chars[i] = CellChar(from[i]);
    attrs[i] = CellAttr(from[i]);
  }
  Invalidate(row, column, column + count - 1);
}

void CellCopySink::FillCells(int row, int column, int count, ScreenCell cell) {
  if (!Clip(row, column, count)) return;
  const std::size_t at = Index(row, column);
  std::fill_n(chars_.begin() + static_cast<std::ptrdiff_t>(at), count, CellChar(cell));
  std::fill_n(attrs_.begin() + static_cast<std::ptrdiff_t>(at), count, CellAttr(cell));
  Invalidate(row, column, column + count - 1);
}

void CellCopySink::SetAttrRange(int row, int first, int last, uint8_t attr) {
  int count = last - first + 1;
  if (!Clip(row, first, count)) return;
  std::fill_n(attrs_.begin() + static_cast<std::ptrdiff_t>(Index(row, first)), count, attr);
  Invalidate(row, first, first + count - 1);
}

void CellCopySink::ScrollRows(int top, int bottom, int shift, uint8_t blankAttr) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (top > bottom || shift == 0) return;
  const int height = bottom - top + 1;
  const auto rowBegin = [&](int r) { return static_cast<std::ptrdiff_t>(Index(r, 1)); };
  if (std::abs(shift) < height) {
    // The rows' places turn round: the rows that leave come back as the blank ones.
    const auto first = rowAt_.begin() + (top - 1), end = rowAt_.begin() + bottom;
    std::rotate(first, shift < 0 ? first - shift : end - shift, end);
  }
  const int blanks = std::min(std::abs(shift), height);
  const int firstBlank = shift < 0 ? bottom - blanks + 1 : top;
  for (int r = firstBlank; r < firstBlank + blanks; ++r) {
    std::fill_n(chars_.begin() + rowBegin(r), columns_, u' ');
    std::fill_n(attrs_.begin() + rowBegin(r), columns_, blankAttr);
  }
  Scrolled(top, bottom, shift);
}

void CellCopySink::ClearAll(uint8_t attr) {
  std::fill(chars_.begin(), chars_.end(), u' ');
  std::fill(attrs_.begin(), attrs_.end(), attr);
  Invalidate(0, 1, columns_);
}

void CellCopySink::ReadCells(int row, int column, int count, ScreenCell* out) const {
  for (int i = 0; i < count; ++i) out[i] = At(row, column + i);
}

ScreenCell CellCopySink::At(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return 0;
  const std::size_t at = Index(row, column);
  return MakeCell(attrs_[at], chars_[at]);
}

void CellCopySink::PlaceCaret(int row, int column) {
  caretRow_ = row;
  caretColumn_ = column;
}

// Without a window there is no tick timer to end a wait, so nothing waits here; the window
// waits in its own sink (its timer 1 bounds the wait).
void CellCopySink::WaitMessage() {}
