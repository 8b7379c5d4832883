// The one-line editor of the FUNCTION prompt and the other prompts. Besides ordinary
// editing it stores any key, extended keys included, as a key code in the line (how DEFINE
// lines and key-macro texts are typed), runs a nested function line for a key macro's F6,
// shows the help index on Alt-H and inserts the coordinates chosen with F7.
#include "lineedit.h"

#include <algorithm>

#include "KEYS.h"
#include "Xlate.h"
#include "args.h"
#include "comm_io.h"
#include "platform/core/loop.h"
#include "receive.h"
#include "resstr.h"
#include "screen.h"
#include "services.h"
#include "state.h"
#include "textscreen.h"
#include "textutils.h"
#include "transmit.h"
#include "vars.h"

namespace {

enum : int {
  kBackspaceKey = 264, kF1 = 315, kF6 = 320, kF7 = 321, kHome = 327, kLeft = 331, kRight = 333,
  kEnd = 335, kIns = 338, kDel = 339, kAltH = 291,
};
constexpr int kCtrlP = 16, kEnter = 13, kEsc = 27;
// The position of the key that follows "DEFINE ".
constexpr std::size_t kDefineKeyPosition = 8;
constexpr std::size_t kSelectionTextMax = 20;

bool IsEditingKey(int key) {
  switch (key) {
    case kBackspaceKey: case kF1: case kF7: case kHome: case kLeft: case kRight: case kEnd: case kIns: case kDel:
      return true;
    default:
      return false;
  }
}

bool IsDefinePrefix(const ShortStr& line) { return line.size() == 7 && SameTextNoCase(line, "DEFINE "); }

// "DEFINE " followed by one key and nothing else.
bool IsDefineAndKey(const ShortStr& line) {
  if (line.size() < 8 || !SameTextNoCase(line.substr(0, 7), "DEFINE ")) return false;
  return line.size() == 7 + KeyBytesAt(line, kDefineKeyPosition);
}

std::string KeyBytes(int key) {
  if (key < 256) return std::string(1, static_cast<char>(key));
  return std::string{'\0', static_cast<char>(key & 0xFF)};
}

// DefineKeyCode follows the key at position 8 whenever a change reaches it.
void KeepDefineKey(const ShortStr& line, std::size_t changedAt, int putKey) {
  if (changedAt > kDefineKeyPosition) return;
  DefineKeyCode = changedAt == kDefineKeyPosition && putKey != 0 ? putKey : KeyAt(line, kDefineKeyPosition);
}

// A text cut to fit the line leaves no NUL without its second byte at the end.
void DropSplitPair(ShortStr& line) {
  std::size_t p = 1;
  while (p <= line.size()) {
    if (line[p - 1] == 0 && p == line.size()) {
      line.pop_back();
      return;
    }
    p += KeyBytesAt(line, p);
  }
}

// The editing state of one EditLine call.
class Editor {
 public:
  Editor(bool macroKeys, int margin)
      : macroKeys_(macroKeys), row_(ScreenCursorRow()), start_(ScreenCursorColumn()), margin_(margin),
        textSelector_(ScreenModel.AttributeSelector) {}

  bool macroKeys() const { return macroKeys_; }
  const ShortStr& line() const { return line_; }

  void ShowInsertFlag() const {
    if (margin_ != ScreenModel.windowColumns) return;
    const int row = ScreenModel.row, column = ScreenModel.column;
    if (S::InsertMode.on())
      PutText(row_, margin_ - 2, ResString(940), kAttrName);
    else
      PutText(row_, margin_ - 2, "   ", textSelector_);
    ScreenGoto(row, column);
  }

  // Step 9: a character key.
  void TypeChar(int ch, bool literal) {
    if (!literal && ch == '?' && IsDefineAndKey(line_) && pos_ == line_.size() + 1) {
      line_ = Cut(line_ + " " + GetKeyDefinition(DefineKeyCode));
      DropSplitPair(line_);
      Redraw(pos_);
      pos_ = line_.size() + 1;
      Place(false);
      return;
    }
    if (S::InsertMode.on() && line_.size() >= kEditLineMax) {
      Beep();
      return;
    }
    if (S::InsertMode.on() && pos_ <= line_.size())
      InsertKeyAt(line_, pos_, ch);
    else if (!PutKeyAt(line_, pos_, ch)) {
      Beep();
      return;
    }
    Redraw(pos_);
    ++pos_;
    Place(false);
  }

  // Step 13: any key stored as a key code.
  void StoreKey(int key) {
    const bool stored = S::InsertMode.on() ? InsertKeyAt(line_, pos_, key) : PutKeyAt(line_, pos_, key);
    if (!stored) {
      Beep();
      return;
    }
    Redraw(pos_);
    pos_ += KeyBytesAt(line_, pos_);
    Place(false);
  }

  void Edit(int key) {
    switch (key) {
      case kBackspaceKey:
        if (pos_ <= 1) return;
        pos_ = KeyStartBefore(pos_);
        DeleteKeyAt(line_, pos_);
        Redraw(pos_ < first_ ? first_ : pos_);
        Place(false);
        return;
      case kF1:
        line_.resize(pos_ - 1);
        KeepDefineKey(line_, pos_, 0);
        Redraw(pos_);
        Place(false);
        return;
      case kHome: pos_ = 1; Place(true); return;
      case kLeft:
        if (pos_ > 1) pos_ = KeyStartBefore(pos_);
        Place(false);
        return;
      case kRight:
        if (pos_ <= line_.size()) pos_ += KeyBytesAt(line_, pos_);
        Place(false);
        return;
      case kEnd: pos_ = line_.size() + 1; Place(true); return;
      case kIns:
        S::InsertMode.set(!S::InsertMode.on());
        ShowInsertFlag();
        return;
      case kDel:
        DeleteKeyAt(line_, pos_);
        Redraw(pos_);
        Place(false);
        return;
      case kF7: InsertSelection(); return;
      default: return;
    }
  }

  // Step 10: a key macro's F6 opens a nested FUNCTION prompt whose answer joins the line.
  void NestedPrompt() {
    ShortStr inner;
    if (EditLine(macroKeys_, true, margin_, inner)) {
      FunctionHooks.runNestedLine(inner, DefineKeyCode);
      if (FunctionStatus.recognised) {
        line_ = Cut(line_ + HostReply);
        DropSplitPair(line_);
      } else {
        ShowError(ResString(607));
      }
    }
    DefineKeyCode = KeyAt(line_, kDefineKeyPosition);
    SetHostReply("");
    pos_ = line_.size() + 1;
    Place(true);
  }

  // Step 11: Alt-H shows the help file's index; the edit row is drawn anew after it.
  void ShowHelpIndex() {
    ViewTextFile(HelpFileName, "INDEX");
    ScreenGoto(row_, start_);
    ScreenEraseChars(margin_ - start_ + 1);
    Place(true);
  }

 private:
  int LastColumn() const { return margin_ - 4; }

  std::size_t KeyStartBefore(std::size_t p) const {
    std::size_t q = 1, before = 1;
    while (q < p && q <= line_.size()) {
      before = q;
      q += KeyBytesAt(line_, q);
    }
    return before;
  }

  // Columns the keys from position a up to (not including) b take.
  int WidthBetween(std::size_t a, std::size_t b) const {
    int w = 0;
    for (std::size_t p = a; p < b && p <= line_.size(); p += KeyBytesAt(line_, p)) w += KeyDisplayWidth(KeyAt(line_, p));
    return w;
  }

  // The screen column of a position with the present first shown key.
  int ColumnOf(std::size_t p) const {
    return p >= first_ ? start_ + WidthBetween(first_, p) : start_ - WidthBetween(p, first_);
  }

  void DrawKey(int key) const {
    if (key >= 32 && key <= 126) {
      WriteIn(std::string(1, static_cast<char>(key)), textSelector_);
    } else if (key >= 127 && key <= 255) {
      ScreenSelectorScope in(textSelector_);
      ScreenWriteText(std::string(1, static_cast<char>(key)), kOemCodePage);
    } else {
      WriteIn(KeyName(key), kAttrName);
    }
  }

  // Draws the keys from a position up to the margin less 4 and clears the rest of the row
  // up to the margin.
  void Redraw(std::size_t from) {
    if (from < first_) from = first_;
    int column = ColumnOf(from);
    ScreenGoto(row_, column);
    for (std::size_t p = from; p <= line_.size(); p += KeyBytesAt(line_, p)) {
      const int key = KeyAt(line_, p);
      const int width = KeyDisplayWidth(key);
      if (column + width - 1 > LastColumn()) break;
      DrawKey(key);
      column += width;
    }
    if (column <= margin_) {
      ScreenGoto(row_, column);
      ScreenEraseChars(margin_ - column + 1);
    }
    ShowInsertFlag();
  }

  // Puts the cursor on its column; when it left the shown part (or always with force) the
  // line scrolls sideways in steps of 5 columns and is drawn again.
  void Place(bool force) {
    int column = ColumnOf(pos_);
    const bool outside = column > LastColumn() || (column < start_ + 5 && line_.size() > 5 && first_ > 1);
    if (force || outside) {
      while (column > LastColumn()) column -= 5;
      if (column < start_ + 5) column = margin_ - 7;
      std::size_t first = pos_;
      int room = column - start_;
      while (first > 1) {
        const std::size_t before = KeyStartBefore(first);
        const int width = KeyDisplayWidth(KeyAt(line_, before));
        if (width > room) break;
        room -= width;
        first = before;
      }
      first_ = first;
      Redraw(first_);
    }
    ScreenGoto(row_, ColumnOf(pos_));
  }

  // F7: the rectangle chosen on the screen goes into the line at the cursor.
  void InsertSelection() {
    PutText(row_, 11, ResString(901), kAttrName);
    ShortStr text = SelectRectangle();
    if (!text.empty()) {
      if (pos_ > 1 && line_[pos_ - 2] != ' ') text.insert(0, " ");
      text = Cut(text, kSelectionTextMax);
      // Only what fits goes in: the rest of the line is never pushed out.
      text = Cut(text, kEditLineMax - line_.size());
      line_.insert(pos_ - 1, text);
      KeepDefineKey(line_, pos_, 0);
      pos_ += text.size();
    }
    ScreenGoto(row_, start_);
    ScreenEraseChars(margin_ - start_ + 1);
    Place(true);
  }

  bool macroKeys_;
  ShortStr line_;
  std::size_t pos_ = 1, first_ = 1;
  int row_, start_, margin_;
  uint8_t textSelector_;
};

}  // namespace

int KeyAt(const ShortStr& line, std::size_t position) {
  if (position < 1 || position > line.size()) return 0;
  const auto b = static_cast<uint8_t>(line[position - 1]);
  if (b != 0) return b;
  return 256 + (position < line.size() ? static_cast<uint8_t>(line[position]) : 0);
}

std::size_t KeyBytesAt(const ShortStr& line, std::size_t position) {
  return position >= 1 && position < line.size() && line[position - 1] == 0 ? 2 : 1;
}

int KeyDisplayWidth(int key) { return key >= 32 && key <= 255 ? 1 : static_cast<int>(KeyName(key).size()); }

bool InsertKeyAt(ShortStr& line, std::size_t position, int key) {
  const std::string bytes = KeyBytes(key);
  if (position < 1 || position > line.size() + 1 || line.size() + bytes.size() > kEditLineMax) return false;
  line.insert(position - 1, bytes);
  KeepDefineKey(line, position, key);
  return true;
}

bool PutKeyAt(ShortStr& line, std::size_t position, int key) {
  const std::string bytes = KeyBytes(key);
  if (position < 1 || position > line.size() + 1) return false;
  const std::size_t old = position <= line.size() ? KeyBytesAt(line, position) : 0;
  if (line.size() - old + bytes.size() > kEditLineMax) return false;
  line.replace(position - 1, old, bytes);
  KeepDefineKey(line, position, key);
  return true;
}

void DeleteKeyAt(ShortStr& line, std::size_t position) {
  if (position < 1 || position > line.size()) return;
  line.erase(position - 1, KeyBytesAt(line, position));
  KeepDefineKey(line, position, 0);
}

bool EditLine(bool macroKeys, bool escAllowed, int rightMargin, ShortStr& out) {
  Editor e(macroKeys, rightMargin);
  e.ShowInsertFlag();
  for (;;) {
    const int read = ReadKeyWithMacros(macroKeys);
    const bool fromMacro = (read & kMacroKeyBit) != 0;
    int key = read & ~kMacroKeyBit;
    if (KeyCodeMatches(key, kF6) && e.line().empty()) continue;
    bool literal = false;
    if (key == kCtrlP && !fromMacro) {
      key = ReadKeyWithMacros(macroKeys) & ~kMacroKeyBit;
      literal = true;
    }
    if (key < 256) key = AnsiToOemByte(static_cast<uint8_t>(key));
    if (key == kEsc && !literal && escAllowed) {
      out.assign(1, static_cast<char>(kEsc));
      return false;
    }
    // Right after "DEFINE " the key stays as it came, so keypad keys can be defined apart.
    if (!literal && !IsDefinePrefix(e.line())) key = KeyTranslate(key);
    if (key >= 32 && key <= 255) {
      e.TypeChar(key, literal);
    } else if (fromMacro && KeyCodeMatches(key, kF6)) {
      e.NestedPrompt();
    } else if (key == kAltH && !fromMacro) {
      e.ShowHelpIndex();
    } else if (key == kEnter && !literal) {
      out = e.line();
      return true;
    } else if (!IsEditingKey(key) || IsDefinePrefix(e.line()) || literal || fromMacro) {
      e.StoreKey(key);
    } else {
      e.Edit(key);
    }
  }
}

bool LineEditorRead(std::string& line, int maxLen) {
  const bool ended = EditLine(true, true, ScreenModel.windowColumns, line);
  if (ended) line = Cut(line, static_cast<std::size_t>(std::max(maxLen, 0)));
  return ended;
}

bool WaitForHostReady() {
  constexpr int kIdleWaitMs = 20;
  while (HostPromptState.WaitingForPrompt || !HostPromptState.HostReady) {
    ReceiveIncoming();
    Services.pollKeyboard(false);
    if (UserAbort) return false;
    if (!CommCharReady(0)) plat::PumpWait(kIdleWaitMs);
  }
  return true;
}
