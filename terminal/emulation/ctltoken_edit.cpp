// Control tokens: erasing, inserting and deleting lines and characters, scrolling, the
// scroll region, origin, insert and autowrap modes, and the repeat of the last character.
#include <algorithm>
#include <string>

#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "pacing.h"
#include "vars.h"

namespace {

constexpr int32_t kMaxCount = 2147483647;

const ScreenState& M() { return ScreenModel; }
bool DecTypes() { return TermState.EmulationCode == kEmulationDec; }
bool KeepAttributes() { return S::Propogate.on(); }
bool ScrollbackOn() { return S::ScrollOnClear.on() && !M().scrollbackOff; }

// Tokens 0, 159 and 180.
void ClearScreenToken(int token) {
  if (SixelOpen()) {
    HandOverTo.sixelReset();
    return;
  }
  const int row = M().row, column = M().column;
  if (ScrollbackOn()) ScreenPushPage();
  ScreenClear();
  if (token == 159) ScreenGoto(row, column);
  if (token == 180) {
    BuildBannerLine();
    RequestStatusRefresh();
    SetHostReady();
  }
}

void ClearAndHome() {
  if (M().fieldMode == 0) {
    ScreenClear();
    return;
  }
  ScreenSelectiveErase(5, !KeepAttributes());
  ScreenGoto(1, 1);
  ScreenSkipProtected(false);
}

void EraseToEndOfScreen() {
  if (M().row == 1 && M().column == 1 && ScrollbackOn()) {
    ScreenPushPage();
    ScreenClear();
    return;
  }
  ScreenClearToEos();
}

void EraseToEndOfRow(const TokenCall& call) {
  // VT types: ESC [ 2 K erases the whole row, not only up to its end.
  if (DecTypes() && call.p[0] == 2) {
    const int column = M().column;
    ScreenSetCursorColumn(std::min(column, M().Width()));
    ScreenClearToBol();
    ScreenSetCursorColumn(column);
  }
  ScreenClearToEol();
}

// Lines at the cursor within the region; the VT types also return to the left margin.
void InsertDeleteLines(bool insert, int32_t n) {
  const ScreenState& m = M();
  const int count = HostCount(n, m.regionBottom - m.regionTop + 1);
  for (int i = 0; i < count; ++i) insert ? ScreenInsertLine() : ScreenDeleteLine();
  if (DecTypes() && m.row >= m.regionTop && m.row <= m.regionBottom) ScreenSetCursorColumn(1);
  ScreenCursorMoved();
}

// Scroll up (delete at the region top) or down (insert at the region top); cursor kept.
void ScrollRegion(bool up, int32_t n) {
  const ScreenState& m = M();
  const int row = m.row, column = m.column;
  const int count = HostCount(n, m.regionBottom - m.regionTop + 1);
  ScreenSetCursorRow(m.regionTop);
  for (int i = 0; i < count; ++i) up ? ScreenDeleteLine() : ScreenInsertLine();
  ScreenGoto(row, column);
}

// Tokens 126 and 173: the rest of the row moves right, n copies of c fill the gap.
void InsertCharacters(int32_t n, uint8_t c) {
  const ScreenState& m = M();
  if (m.column > m.Width()) return;
  const int count = HostCount(n, m.Width() - m.column + 1);
  const int row = m.row, column = m.column;
  const bool insert = m.insertMode;
  ShiftRowSpan(row, column, m.Width(), count);
  ScreenSetInsertMode(false);
  ScreenGoto(row, column);
  ScreenWriteText(std::string(static_cast<std::size_t>(count), static_cast<char>(c)), 0);
  ScreenSetInsertMode(insert);
  ScreenGoto(row, column);
}

void DeleteCharacters(int32_t n) {
  const ScreenState& m = M();
  if (m.column > m.Width()) return;
  const int room = m.Width() - m.column + 1;
  const int count = n == kMaxCount ? 1 : HostCount(n, room);
  const int row = m.row, column = m.column;
  if (count < room) ShiftRowSpan(row, column + count, m.Width(), -count);
  // The moved span leaves the last n columns of the row: they are cleared.
  ScreenGoto(row, m.Width() - count + 1);
  ScreenClearToEol();
  ScreenGoto(row, column);
}

// The last printed character n more times, as far as the screen holds.
void RepeatLastChar(int32_t n) {
  const ScreenState& m = M();
  int left = HostCount(n, m.emuRows * std::max(m.Width(), 1));
  while (left > 0) {
    const int room = m.column > m.Width() ? 1 : m.Width() - m.column + 1;
    const int run = std::min(left, room);
    PutCharRun(LastChar.byte, run, LastChar.translated, true);
    left -= run;
  }
}

void SetRegion(int32_t top, int32_t bottom) {
  const ScreenState& m = M();
  if (bottom < 1 || bottom > m.emuRows) bottom = m.emuRows;
  if (top < 1 || top > bottom) top = 1;
  ScreenSetScrollRegion(top, bottom);
  ScreenGoto(m.originMode ? m.regionTop : 1, 1);
}

void SetOriginMode(bool on) {
  ScreenSetOriginMode(on);
  ScreenGoto(on ? M().regionTop : 1, 1);
}

void ResetBlockMode() {
  ScreenResetBlockModes();
  ClearScreenToken(0);
}

void SelectiveEraseByParameter(int32_t p, int firstKind) {
  if (p >= 0 && p <= 2) ScreenSelectiveErase(firstKind + p, false);
}

}  // namespace

bool RunEditToken(TokenCall& call) {
  const ScreenState& m = M();
  const int32_t p1 = call.p[0];
  const bool field = m.fieldMode != 0;
  switch (call.token) {
    case 0:
    case 159:
    case 180: ClearScreenToken(call.token); break;
    case 1: ClearAndHome(); break;
    case 10: EraseToEndOfScreen(); break;
    case 11: field ? ScreenSelectiveErase(3, !KeepAttributes()) : ScreenClearToEos(); break;
    case 12: EraseToEndOfRow(call); break;
    case 13: field ? ScreenSelectiveErase(0, !KeepAttributes()) : ScreenClearToEol(); break;
    case 14: ScreenClearToBol(); break;
    case 160: ScreenClearToBos(); break;
    case 139: ScreenEraseChars(HostCount(p1, m.Width())); break;
    case 177: ScreenSelectiveErase(3, false); break;
    case 178: SelectiveEraseByParameter(p1, 3); break;
    case 179: SelectiveEraseByParameter(p1, 0); break;
    case 110: ResetBlockMode(); break;
    case 2:
    case 3: InsertDeleteLines(call.token == 2, p1); break;
    case 57:
    case 58: ScrollRegion(call.token == 57, p1); break;
    case 126: InsertCharacters(p1, ' '); break;
    case 173: InsertCharacters(1, static_cast<uint8_t>(p1)); break;
    case 140: RepeatLastChar(p1); break;
    case 127: DeleteCharacters(p1); break;
    case 123: ScreenSetInsertMode(true); break;
    case 124: ScreenSetInsertMode(false); break;
    case 125: ScreenSetInsertMode(!m.insertMode); break;
    case 56: SetRegion(p1, call.p[1]); break;
    case 169:
    case 170: SetOriginMode(call.token == 169); break;
    case 99: TermState.Autowrap = 1; break;
    case 100: TermState.Autowrap = 0; break;
    case 101: TermState.Autowrap = TermState.EmulationCode <= kEmulationOwn ? 2 : 0; break;
    default: return false;
  }
  return true;
}
