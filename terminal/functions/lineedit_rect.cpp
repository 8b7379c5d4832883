// The rectangle selector of the line editor's F7: two corners moved with the arrow keys
// over the screen, the rectangle between them shown in colour-table entry 4.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "args.h"
#include "lineedit.h"
#include "screen.h"
#include "screensvc.h"
#include "textscreen.h"
#include "vars.h"

namespace {

enum : int {
  kF7 = 321, kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331, kRight = 333, kEnd = 335, kDown = 336, kPgDn = 337,
};
constexpr int kEnter = 13, kEsc = 27;

struct Corner {
  int column, row;
};

class RectangleChooser {
 public:
  RectangleChooser() {
    const ScreenState& m = ScreenModel;
    corners_[0] = corners_[1] = {m.windowColumns / 2, m.emuRows / 2};
    shown_.assign(static_cast<std::size_t>(m.emuRows) + 1, {1, 0});
    ResetAttributes();
  }

  ShortStr Run() {
    for (;;) {
      if (!KeyReady()) Show();
      ScreenGoto(corners_[active_].row, corners_[active_].column);
      const int key = KeyTranslate(KeyRead());
      if (key == kEnter) return Text();
      if (key == kEsc) return {};
      Move(key);
    }
  }

  void ResetAttributes() {
    for (int r = 1; r <= ScreenModel.emuRows; ++r) MarkCells(r, 1, ScreenModel.windowColumns, 0);
    std::fill(shown_.begin(), shown_.end(), std::pair<int, int>{1, 0});
  }

 private:
  int Left() const { return std::min(corners_[0].column, corners_[1].column); }
  int Right() const { return std::max(corners_[0].column, corners_[1].column); }
  int Top() const { return std::min(corners_[0].row, corners_[1].row); }
  int Bottom() const { return std::max(corners_[0].row, corners_[1].row); }

  ShortStr Text() const {
    return NumberText4(Left()) + " " + NumberText4(Right()) + " " + NumberText4(Top()) + " " + NumberText4(Bottom());
  }

  void Move(int key) {
    const ScreenState& m = ScreenModel;
    Corner& c = corners_[active_];
    switch (key) {
      case kF7: active_ ^= 1; return;
      case kLeft: c.column = std::max(c.column - 1, 1); break;
      case kRight: c.column = std::min(c.column + 1, m.Width()); break;
      case kUp: c.row = std::max(c.row - 1, 1); break;
      case kDown: c.row = std::min(c.row + 1, m.emuRows); break;
      case kHome: c.column = 1; break;
      case kEnd: c.column = m.Width(); break;
      case kPgUp: c.row = 1; break;
      case kPgDn: c.row = m.emuRows; break;
      default: return;
    }
    FollowWithPan(c.column);
  }

  // The view pans when the corner leaves the window's columns; the repaint brings the
  // ring's attributes back, so the marks start afresh.
  void FollowWithPan(int column) {
    const ScreenState& m = ScreenModel;
    if (m.LocalScreenMode) return;
    int pan = m.pan;
    if (column > pan + m.windowColumns) pan = column - m.windowColumns;
    if (column <= pan) pan = column - 1;
    if (pan == m.pan) return;
    SetPanColumn(pan, false);
    ResetAttributes();
  }

  // Draws the rectangle, redrawing only the rows whose shown span changed.
  void Show() {
    const ScreenState& m = ScreenModel;
    const int left = Left() - m.pan, right = Right() - m.pan;
    for (int r = 1; r <= m.emuRows; ++r) {
      std::pair<int, int> want = r >= Top() && r <= Bottom() ? std::pair<int, int>{left, right} : std::pair<int, int>{1, 0};
      auto& now = shown_[static_cast<std::size_t>(r)];
      if (now == want) continue;
      if (now.first <= now.second) MarkCells(r, now.first, now.second, 0);
      if (want.first <= want.second) MarkCells(r, want.first, want.second, kAttrTitle);
      now = want;
    }
  }

  std::array<Corner, 2> corners_{};
  int active_ = 0;
  std::vector<std::pair<int, int>> shown_;
};

}  // namespace

ShortStr SelectRectangle() {
  const ScreenState& m = ScreenModel;
  const bool steady = S::CursorOn.on();
  const int pan = m.pan, heldPan = m.heldPan;
  const int row = m.row, column = m.column;
  if (steady) ScreenSetSteadyCursor(false);
  RectangleChooser chooser;
  ShortStr text = chooser.Run();
  chooser.ResetAttributes();
  if (steady) ScreenSetSteadyCursor(true);
  // Putting the pan columns back repaints the rows from the ring with their own colours.
  if (!m.LocalScreenMode) {
    if (m.heldPan != heldPan) SetPanColumn(heldPan, true);
    if (m.pan != pan) SetPanColumn(pan, false);
    ScreenRepaintFromRing();
  }
  ScreenGoto(row, column);
  return text;
}
