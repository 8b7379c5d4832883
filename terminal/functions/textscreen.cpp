// Drawing helpers and prompts of the text screens.
#include "textscreen.h"

#include <algorithm>

#include "KEYS.h"
#include "lineedit.h"
#include "resstr.h"
#include "screen.h"
#include "screenfuncs.h"

unsigned LocalDisplayCount = 0;

namespace {
constexpr int kPromptColumn = 40;
constexpr int kPromptAnswerWidth = 10;
}  // namespace

void WriteIn(std::string_view text, uint8_t selector) {
  ScreenSelectorScope in(selector);
  ScreenWriteString(text);
}

void PutText(int row, int column, std::string_view text, uint8_t selector) {
  ScreenGoto(row, column);
  WriteIn(text, selector);
}

void MarkCells(int row, int first, int last, uint8_t entry) {
  first = std::max(first, 1);
  last = std::min(last, ScreenModel.windowColumns);
  if (first <= last) Sink().SetAttrRange(row, first, last, ScreenColors[entry & 15]);
}

void Beep() { ScreenWriteText("\a"); }

LocalDisplay::LocalDisplay()
    : row(ScreenModel.row),
      column(ScreenModel.column),
      attributes_(kAttrNormal),
      outer_(ScreenModel.LocalScreenMode) {
  ++LocalDisplayCount;
  ScreenEnterLocalMode();
  ScreenClear();
}

// The attributes come back after the cursor: neither leaving local mode nor the move
// draws in them.
LocalDisplay::~LocalDisplay() {
  if (!outer_) ScreenLeaveLocalMode();
  ScreenGoto(row, column);
}

int LastListingRow() { return ScreenModel.screenRows - 3; }

bool PageFull() {
  const int row = ScreenCursorRow(), last = LastListingRow();
  return row > last || (row == last && ScreenCursorColumn() > ScreenModel.Width());
}

bool ListText(std::string_view text, uint8_t selector) {
  const uint8_t kept = ScreenModel.AttributeSelector;
  ScreenSelectorScope listing(selector);
  for (char c : text) {
    if (PageFull()) {
      // The prompt and the cleared page are in the caller's selector.
      ScreenSetAttributeSelector(kept);
      if (PagePrompt() == "X") return false;
      ScreenClear();
      ScreenSetAttributeSelector(selector);
    }
    ScreenWriteText(std::string_view(&c, 1), 0);
  }
  return true;
}

void ListLineEnd() { WriteIn("\r\n", kAttrNormal); }

namespace {
// A prompt at column 40 of the status row, the rest of the row cleared; what the row shows
// on its left (a FUNCTION prompt's line) stays.
void StatusRowPrompt(std::string_view prompt) {
  ScreenGoto(ScreenStatusRow(), kPromptColumn);
  ScreenClearToEol();
  WriteIn(prompt, kAttrTitle);
}

}  // namespace

ShortStr StatusRowAnswer(std::string_view prompt) {
  const int row = ScreenStatusRow();
  StatusRowPrompt(prompt);
  const int margin = std::min(ScreenModel.windowColumns, ScreenCursorColumn() + kPromptAnswerWidth + 4);
  ShortStr answer;
  EditLine(true, true, margin, answer);
  ScreenGoto(row, kPromptColumn);
  ScreenClearToEol();
  return UpperShortStr(answer);
}

ShortStr PagePrompt() {
  for (;;) {
    ShortStr answer = StatusRowAnswer(ResString(618));
    if (answer != ResString(925)) return answer;
    PrintScreenRows();
  }
}

void ShowHitEnter() { StatusRowPrompt(ResString(602)); }

void HitEnterToContinue() {
  ShowHitEnter();
  for (;;) {
    const int key = ReadKeyWithMacros(true) & ~kMacroKeyBit;
    if (key == 13 || key == 27) break;
  }
  ScreenGoto(ScreenStatusRow(), kPromptColumn);
  ScreenClearToEol();
}
