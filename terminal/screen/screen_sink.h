// The narrow road from the screen model to the terminal window: every model change is drawn
// through a ScreenSink at the same cells. CellCopySink is the window's own cell copy (a
// 16-bit character and an 8-bit attribute per cell) from which painting works; the window
// plugs its painting in by deriving from it. MemorySink is the same copy without a window,
// for tests and benchmarks.
//
// Rows and columns are 1-based window cells. Every routine clips to the grid, so a caller's
// mistake can never write outside it.
#pragma once

#include <cstdint>
#include <vector>

// A cell of the model: 16-bit character (low half), 16-bit attribute (high half; its low
// byte is a PC text attribute).
using ScreenCell = uint32_t;
constexpr ScreenCell MakeCell(uint16_t attribute, uint16_t ch) {
  return (static_cast<uint32_t>(attribute) << 16) | ch;
}
constexpr uint16_t CellChar(ScreenCell c) { return static_cast<uint16_t>(c & 0xFFFF); }
constexpr uint8_t CellAttr(ScreenCell c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// Box-drawing characters U+2500 + n that the window draws with its own glyph U+E600 + n.
bool HasBuiltinGlyph(uint16_t ch);

// Bits of ScreenSink::KeyboardLocks.
enum : unsigned { kNumLockOn = 1, kCapsLockOn = 2, kScrollLockOn = 4 };

class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  // False until the window exists (nothing is drawn before).
  virtual bool Exists() const = 0;
  virtual int Columns() const = 0;
  virtual int Rows() const = 0;
  // The grid becomes columns x rows, blank; wide: the window fits its 132-column font.
  virtual void ResizeGrid(int columns, int rows, bool wide) = 0;
  virtual void WriteCells(int row, int column, const ScreenCell* cells, int count) = 0;
  virtual void FillCells(int row, int column, int count, ScreenCell cell) = 0;
  virtual void SetAttrRange(int row, int first, int last, uint8_t attr) = 0;
  // Rows top..bottom move by shift rows (negative = up); the vacated rows are blanked.
  virtual void ScrollRows(int top, int bottom, int shift, uint8_t blankAttr) = 0;
  virtual void ClearAll(uint8_t attr) = 0;
  // Cells outside the grid read as 0.
  virtual void ReadCells(int row, int column, int count, ScreenCell* out) const = 0;
  // The caret goes to a cell; row 0 parks it below the screen.
  virtual void PlaceCaret(int row, int column) = 0;
  // Paints what is invalidated now (smooth scrolling).
  virtual void Update() {}
  virtual void Beep(int type) {}
  virtual unsigned KeyboardLocks() const { return 0; }
  // Takes pending keyboard messages into the key queue.
  virtual void PumpKeyboard() {}
  // Blocks until a window message arrives.
  virtual void WaitMessage() {}
  // Display requests of the host: every cell drawn anew (the colour mode changed), the
  // window title shown anew (the host's title changed), the whole window cleared.
  virtual void Repaint() {}
  virtual void TitleChanged() {}
  virtual void ClearWindow() {}
  // The picture named by the BackgroundBitmap setting is loaded anew.
  virtual void LoadBackground() {}
};

class CellCopySink : public ScreenSink {
 public:
  CellCopySink(int columns = 80, int rows = 25);
  bool Exists() const override { return true; }
  int Columns() const override { return columns_; }
  int Rows() const override { return rows_; }
  void ResizeGrid(int columns, int rows, bool wide) override;
  void WriteCells(int row, int column, const ScreenCell* cells, int count) override;
  void FillCells(int row, int column, int count, ScreenCell cell) override;
  void SetAttrRange(int row, int first, int last, uint8_t attr) override;
  void ScrollRows(int top, int bottom, int shift, uint8_t blankAttr) override;
  void ClearAll(uint8_t attr) override;
  void ReadCells(int row, int column, int count, ScreenCell* out) const override;
  void PlaceCaret(int row, int column) override;
  void WaitMessage() override;

  // The cell copy as painting sees it.
  ScreenCell At(int row, int column) const;
  int CaretRow() const { return caretRow_; }
  int CaretColumn() const { return caretColumn_; }
  bool WideFont() const { return wide_; }

 protected:
  // Painting hooks: the cells whose look changed, and a scroll of whole rows.
  virtual void Invalidate(int row, int first, int last) {}
  virtual void Scrolled(int top, int bottom, int shift) {}

 private:
  bool Clip(int row, int& column, int& count) const;
  std::size_t Index(int row, int column) const;

  int columns_, rows_;
  bool wide_ = false;
  // Where each row's cells lie (row r at rowAt_[r - 1]): a scroll turns these round instead
  // of copying cells.
  std::vector<int> rowAt_;
  std::vector<uint16_t> chars_;
  std::vector<uint8_t> attrs_;
  int caretRow_ = 1, caretColumn_ = 1;
};

// The cell copy without a window: no message pump, no waiting.
class MemorySink : public CellCopySink {
 public:
  using CellCopySink::CellCopySink;
  void PumpKeyboard() override {}
  void SetKeyboardLocks(unsigned locks) { locks_ = locks; }
  unsigned KeyboardLocks() const override { return locks_; }
  void Beep(int type) override { ++beeps; }
  int beeps = 0;

 private:
  unsigned locks_ = 0;
};
