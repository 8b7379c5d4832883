// The local line editor (the F2 key and the F2 function): the field around the cursor is
// edited on the screen, then only the changes go to the host, as backspaces and new text.
#include <algorithm>
#include <vector>

#include "KEYS.h"
#include "TERMCAP.h"
#include "args.h"
#include "comm_io.h"
#include "lineedit.h"
#include "platform/core/loop.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "textscreen.h"
#include "vars.h"

namespace {

enum : int {
  kTab = 9, kEnter = 13, kEsc = 27, kBackspaceKey = 264, kShiftTab = 271, kF1 = 315, kHome = 327, kUp = 328,
  kLeft = 331, kRight = 333, kEnd = 335, kDown = 336, kIns = 338, kDel = 339,
};
// A field over the whole row is edited as a 72-column line: columns beyond lie outside.
constexpr int kRuleColumn = 72;
constexpr int kInsertFlagColumn = 14;
constexpr uint8_t kHostRmcos = 6;
constexpr int kIdleWaitMs = 20;

class RowEditor {
 public:
  RowEditor() : row_(ScreenCursorRow()), width_(ScreenModel.windowColumns) {
    const ScreenState& m = ScreenModel;
    base_ = row_ <= m.emuRows && !m.LocalScreenMode ? (row_ <= m.heldRows ? m.heldPan : m.pan) : 0;
    cursor_ = std::clamp(ScreenCursorColumn() - base_, 1, width_);
    start_ = lowest_ = cursor_;
    cells_.resize(static_cast<std::size_t>(width_));
    ScreenReadCells(row_, base_ + 1, width_, cells_.data());
    original_ = RowText(row_);
    attr_ = CellAttr(Cell(cursor_));
    left_ = right_ = cursor_;
    while (left_ > 1 && CellAttr(Cell(left_ - 1)) == attr_) --left_;
    while (right_ < width_ && CellAttr(Cell(right_ + 1)) == attr_) ++right_;
    wholeRow_ = left_ == 1 && right_ == width_;
    pointer_ = row_;
  }

  // Edits until Enter, Esc, or (with arrowKeysEnd) Up or Down; the key that ended it.
  int Run(bool arrowKeysEnd) {
    for (;;) {
      ScreenGoto(row_, base_ + cursor_);
      if (!KeyReady() && TypeaheadEmpty() && CurrentMacroState() != MacroState::Playing) {
        ScreenIdle();
        if (CommCharReady(0)) plat::PumpWait(kIdleWaitMs);
        continue;
      }
      const int key = KeyTranslate(ReadKeyWithMacros(true) & ~kMacroKeyBit);
      if (key == kEnter || key == kEsc) return key;
      if ((key == kUp || key == kDown) && arrowKeysEnd) return key;
      Act(key);
    }
  }

  // Backspaces back to the lowest changed column, then the field's text from there on.
  std::string Reply(int endKey) const {
    std::string reply(static_cast<std::size_t>(std::max(start_ - lowest_, 0)), static_cast<char>(S::BackspaceCode.get()));
    std::string text;
    for (int c = lowest_; c <= right_; ++c) text.push_back(static_cast<char>(CellChar(Cell(c)) & 0xFF));
    if (S::HostType.get() != kHostRmcos) text.erase(text.find_last_not_of(' ') + 1);
    reply += text;
    if (endKey == kUp || endKey == kDown) reply += IsKeyDefined(endKey) ? GetKeyDefinition(endKey) : KeySequenceFor(endKey);
    return reply;
  }

 private:
  ScreenCell Cell(int c) const { return cells_[static_cast<std::size_t>(c - 1)]; }
  ScreenCell& Cell(int c) { return cells_[static_cast<std::size_t>(c - 1)]; }
  bool Blank(int c) const { return CellChar(Cell(c)) == u' '; }
  ScreenCell Typed(uint16_t ch) const { return MakeCell(attr_, ch); }

  std::string RowText(int row) const { return ScreenReadLine(row, base_ + 1, base_ + width_, false, 0, false, false); }

  // Where inserting, deleting and clearing stop: column 72 under the rule, else the field end.
  int EditEnd() const { return wholeRow_ && cursor_ <= kRuleColumn ? std::min(kRuleColumn, right_) : right_; }

  void Draw(int first, int last) {
    last = std::min(last, width_);
    if (first <= last) ScreenWriteCells(row_, base_ + first, last - first + 1, &Cell(first));
  }

  void Changed(int from, int to) {
    lowest_ = std::min(lowest_, from);
    Draw(from, to);
  }

  void Delete() {
    const int end = EditEnd();
    if (cursor_ > end) return;
    for (int c = cursor_; c < end; ++c) Cell(c) = Cell(c + 1);
    Cell(end) = Typed(u' ');
    Changed(cursor_, end);
  }

  void Type(int ch) {
    const int end = EditEnd();
    if (S::InsertMode.on() && cursor_ <= end) {
      for (int c = end; c > cursor_; --c) Cell(c) = Cell(c - 1);
      Cell(cursor_) = Typed(static_cast<uint16_t>(ch));
      Changed(cursor_, end);
    } else {
      Cell(cursor_) = Typed(static_cast<uint16_t>(ch));
      Changed(cursor_, cursor_);
    }
    cursor_ = std::min(cursor_ + 1, right_);
  }

  void TabForward() {
    for (std::size_t i = 0; i < 10; ++i) {
      const int stop = S::TabStops.get(i);
      if (stop <= cursor_) continue;
      if (stop <= right_) cursor_ = stop;
      return;
    }
  }

  void TabBack() {
    int target = 1;
    for (std::size_t i = 10; i-- > 0;) {
      const int stop = S::TabStops.get(i);
      if (stop != 0 && stop < cursor_) {
        target = stop;
        break;
      }
    }
    cursor_ = std::max(target, left_);
  }

  void ToEnd() {
    cursor_ = wholeRow_ && cursor_ <= kRuleColumn ? std::min(kRuleColumn, right_) : right_;
    while (cursor_ > left_ && Blank(cursor_) && Blank(cursor_ - 1)) --cursor_;
  }

  // Up and Down without the ending flag: the text of the row above or below (the edited
  // row's own as it was) replaces the line from the cursor on.
  void Recall(int key) {
    pointer_ = key == kUp ? std::max(pointer_ - 1, 1) : std::min(pointer_ + 1, ScreenModel.emuRows);
    const std::string text = pointer_ == row_ ? original_ : RowText(pointer_);
    for (int c = cursor_; c <= right_; ++c) {
      const std::size_t i = static_cast<std::size_t>(c - 1);
      Cell(c) = Typed(i < text.size() ? ScreenAnsiChar(static_cast<uint8_t>(text[i])) : u' ');
    }
    Draw(left_, right_);
  }

  void ShowInsertFlag() const {
    PutText(ScreenStatusRow(), kInsertFlagColumn, S::InsertMode.on() ? ResString(940) : "   ", kAttrName);
  }

  void Act(int key) {
    switch (key) {
      case kBackspaceKey:
        if (cursor_ <= left_) return;
        --cursor_;
        Delete();
        return;
      case kDel: Delete(); return;
      case kTab: TabForward(); return;
      case kShiftTab: TabBack(); return;
      case kF1: {
        const int end = EditEnd();
        for (int c = cursor_; c <= end; ++c) Cell(c) = Typed(u' ');
        if (cursor_ <= end) Changed(cursor_, end);
        return;
      }
      case kHome: cursor_ = left_; return;
      case kLeft: cursor_ = std::max(cursor_ - 1, left_); return;
      case kRight: cursor_ = std::min(cursor_ + 1, right_); return;
      case kEnd: ToEnd(); return;
      case kIns:
        S::InsertMode.set(!S::InsertMode.on());
        ShowInsertFlag();
        return;
      case kUp: case kDown: Recall(key); return;
      default:
        if (key >= 32 && key <= 126) Type(key);
        return;
    }
  }

  int row_, width_, base_ = 0;
  int cursor_ = 1, start_ = 1, lowest_ = 1;
  int left_ = 1, right_ = 1, pointer_ = 1;
  bool wholeRow_ = false;
  uint8_t attr_ = 0;
  std::vector<ScreenCell> cells_;
  std::string original_;
};

}  // namespace

void LocalLineEditor(bool arrowKeysEnd) {
  if (!WaitForHostReady()) return;
  const ScreenState& m = ScreenModel;
  // Run from the FUNCTION prompt, the row to edit is the one the prompt left.
  if (m.row > m.emuRows) ScreenGoto(m.saved.row, m.saved.column);
  const int row = m.row, column = m.column;
  const uint8_t selector = m.AttributeSelector;
  PutText(ScreenStatusRow(), 1, ResString(939), kAttrTitle);
  if (S::InsertMode.on()) PutText(ScreenStatusRow(), kInsertFlagColumn, ResString(940), kAttrName);
  ScreenGoto(row, column);
  RowEditor editor;
  const int endKey = editor.Run(arrowKeysEnd);
  RequestStatusRefresh();
  ScreenSetAttributeSelector(selector);
  ScreenGoto(row, column);
  if (endKey != kEsc) SetHostReply(Cut(editor.Reply(endKey)));
}

namespace {

const FuncHandlerEntry kEditorHandlers[] = {
    {FuncCode::kF2, [](FuncCall&) { LocalLineEditor(true); }},
};

}  // namespace

std::span<const FuncHandlerEntry> EditorHandlers() { return kEditorHandlers; }
