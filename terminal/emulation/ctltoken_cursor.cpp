// Control tokens: cursor movement, tab stops, save and restore of the cursor.
#include <algorithm>
#include <bitset>

#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "receive.h"
#include "screen.h"
#include "state.h"
#include "pacing.h"
#include "vars.h"

namespace {

constexpr int32_t kMaxCount = 2147483647;

// The settings hold ten tab stops; a VT has one wherever the host sets it. On the VT types
// the stops are kept here by column, the first ten also in the settings, for as long as
// the settings still hold the ten this set was made with (a settings change starts it anew).
struct DecTabStopsRecord {
  std::bitset<256> stops;
  uint8_t ten[10] = {};
};
DecTabStopsRecord gDecTabs;

}  // namespace

void ResetCursorTokens() { gDecTabs = DecTabStopsRecord{}; }

namespace {

const ScreenState& M() { return ScreenModel; }
int Columns() { return std::clamp<int>(S::Columns.get(), 1, 255); }
int Clamp(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, std::max(lo, hi))); }
// Every cell of the screen: the most any single movement can take.
int ScreenCells() { return M().emuRows * std::max(M().Width(), 1); }
bool DecTypes() { return TermState.EmulationCode == kEmulationDec; }

void SkipProtected(bool onlyMode1, bool backward) {
  if (M().fieldMode == 1 || (!onlyMode1 && M().fieldMode != 0)) ScreenSkipProtected(backward);
}

void AbsolutePosition(const TokenCall& call) {
  const ScreenState& m = M();
  ScreenSetCursorColumn(Clamp(call.p[1], 1, Columns()));
  if (m.originMode)
    ScreenSetCursorRow(Clamp(static_cast<int64_t>(std::max(1, call.p[0])) + m.regionTop - 1, 1, m.regionBottom));
  else
    ScreenSetCursorRow(Clamp(call.p[0], 1, m.emuRows));  // the status row is not the host's
  if (SixelOpen()) {
    HandOverTo.sixelHome();
    return;
  }
  SkipProtected(true, false);
  ScreenCursorMoved();
}

void CursorRight(int32_t n) {
  if (n == kMaxCount) n = 0;
  const int count = n <= 0 ? 1 : std::min<int32_t>(n, ScreenCells());
  for (int i = 0; i < count; ++i) ScreenWriteChar(6);
  SkipProtected(false, false);
}

void CursorLeft(int32_t n) {
  const ScreenState& m = M();
  const int count = HostCount(n, ScreenCells());
  if (m.column > m.Width()) ScreenSetCursorColumn(m.Width());
  if (DecTypes()) {
    // The VT types stop at the left margin instead of wrapping to the row above.
    ScreenSetCursorColumn(std::max(1, m.column - count));
    ScreenCursorMoved();
    return;
  }
  for (int i = 0; i < count; ++i) ScreenWriteChar(21);
  SkipProtected(false, true);
}

void CursorUp(int32_t n) {
  const ScreenState& m = M();
  const int limit = m.row >= m.regionTop ? m.regionTop : 1;
  ScreenSetCursorRow(Clamp(static_cast<int64_t>(m.row) - HostCount(n, m.emuRows), limit, m.row));
  ScreenCursorMoved();
  SkipProtected(true, true);
}

// Down without scrolling; the capture line follows every row.
void CursorDown(int32_t n) {
  const ScreenState& m = M();
  const int limit = m.row <= m.regionBottom ? m.regionBottom : m.emuRows;
  for (int i = HostCount(n, m.emuRows); i > 0 && m.row < limit; --i) {
    TermcapHook.flushCaptureLine(true);
    ScreenSetCursorRow(m.row + 1);
    CaptureLineRow = m.row;
  }
  ScreenCursorMoved();
  SkipProtected(true, false);
}

void LineFeeds(int32_t n) {
  for (int i = HostCount(n, M().emuRows); i > 0; --i) CaptureLineFeed();
  SkipProtected(true, false);
}

void CarriageReturn() {
  ScreenWriteChar(13);
  if (S::AutoLinefeed.on()) CaptureLineFeed();
  SkipProtected(false, false);
  if (NcrMode) {
    SetHostReady();
    HostPromptSeen();
  }
}

void ReverseIndex(int32_t n) {
  const ScreenState& m = M();
  for (int i = HostCount(n, m.emuRows); i > 0; --i) {
    if (m.row > 1 && m.row != m.regionTop) {
      ScreenSetCursorRow(m.row - 1);
      ScreenCursorMoved();
      continue;
    }
    // A VT100 or VT220 on the top row above its scroll region stays and scrolls nothing.
    if (m.row != m.regionTop && DecTypes()) continue;
    const int row = m.row, column = m.column;
    ScreenSetCursorRow(m.regionTop);
    ScreenInsertLine();
    ScreenGoto(row, column);
  }
}

// ---- Tab stops (the ten TabStops of the settings, in order, 0 = empty) ----

int TabStop(int i) { return S::TabStops.get(static_cast<std::size_t>(i)); }

std::bitset<256>& DecTabStops() {
  DecTabStopsRecord& d = gDecTabs;
  bool same = true;
  for (int i = 0; i < 10; ++i) same = same && d.ten[i] == TabStop(i);
  if (!same) {
    d.stops.reset();
    for (int i = 0; i < 10; ++i) {
      d.ten[i] = static_cast<uint8_t>(TabStop(i));
      if (d.ten[i] != 0) d.stops.set(d.ten[i]);
    }
  }
  return d.stops;
}

// The first ten stops of the set go to the settings, in order.
void StoreDecTabStops() {
  DecTabStopsRecord& d = gDecTabs;
  std::size_t j = 0;
  for (std::size_t column = 1; column < d.stops.size() && j < 10; ++column)
    if (d.stops.test(column)) d.ten[j++] = static_cast<uint8_t>(column);
  while (j < 10) d.ten[j++] = 0;
  for (std::size_t i = 0; i < 10; ++i) S::TabStops.set(i, d.ten[i]);
}

// The VT types' next stop right of the cursor (the cursor's own column when there is none).
int NextDecTabStop() {
  const std::bitset<256>& stops = DecTabStops();
  const int column = std::clamp(M().column, 0, 255);
  for (int c = column + 1; c < 256; ++c)
    if (stops.test(static_cast<std::size_t>(c))) return c;
  return column;
}

void NextTab(int32_t n) {
  const ScreenState& m = M();
  for (int i = HostCount(n, 10); i > 0; --i) {
    int stop = DecTypes() ? NextDecTabStop() : NextTabStop();
    // The VT types go to the right margin after the last stop.
    if (stop <= m.column && DecTypes()) stop = std::max(m.column, Columns());
    // A tab never moves back: past the margin (a wrap pending) the cursor stays there, so
    // the next character wraps instead of overwriting the last column.
    ScreenSetCursorColumn(std::max(m.column, std::min(stop, m.Width())));
  }
  ScreenCursorMoved();
}

void BackTab() {
  int stop = 1;
  if (DecTypes()) {
    const std::bitset<256>& stops = DecTabStops();
    for (int c = std::min(M().column, 256) - 1; c > 1 && stop == 1; --c)
      if (stops.test(static_cast<std::size_t>(c))) stop = c;
  } else {
    for (int i = 0; i < 10; ++i)
      if (TabStop(i) != 0 && TabStop(i) < M().column) stop = TabStop(i);
  }
  ScreenSetCursorColumn(stop);
  ScreenCursorMoved();
}

void RemoveTabStop() {
  if (DecTypes()) {
    if (M().column >= 1 && M().column <= 255) DecTabStops().reset(static_cast<std::size_t>(M().column));
    StoreDecTabStops();
    return;
  }
  int j = 0;
  for (int i = 0; i < 10; ++i)
    if (TabStop(i) != M().column) S::TabStops.set(static_cast<std::size_t>(j++), static_cast<uint8_t>(TabStop(i)));
  while (j < 10) S::TabStops.set(static_cast<std::size_t>(j++), 0);
}

void InsertTabStop() {
  const int column = std::min(M().column, 255);
  if (DecTypes()) {
    if (column >= 1) DecTabStops().set(static_cast<std::size_t>(column));
    StoreDecTabStops();
    return;
  }
  int at = 0;
  while (at < 10 && TabStop(at) != 0 && TabStop(at) < column) ++at;
  if (at == 10 || TabStop(at) == column) return;
  for (int i = 9; i > at; --i) S::TabStops.set(static_cast<std::size_t>(i), static_cast<uint8_t>(TabStop(i - 1)));
  S::TabStops.set(static_cast<std::size_t>(at), static_cast<uint8_t>(column));
}

void HorizontalTab(const TokenCall& call) {
  if (CaptureMode != 0 && call.seq == "\t")
    CaptureControlByte('\t');
  else
    NextTab(call.p[0]);
}

void SaveCursor() {
  SavedCursorRecord& s = TermState.SavedCursor;
  s = {M().column, M().row, M().AttributeSelector, M().LiteralAttribute};
}

void RestoreCursor() {
  const SavedCursorRecord& s = TermState.SavedCursor;
  ScreenSetAttributeSelector(s.AttributeSelector);
  ScreenSetLiteralAttribute(s.LiteralAttribute);
  ScreenGoto(Clamp(s.row, 1, M().emuRows), Clamp(s.column, 1, M().Width()));
}

}  // namespace

bool RunCursorToken(TokenCall& call) {
  const ScreenState& m = M();
  const int32_t p1 = call.p[0], p2 = call.p[1];
  switch (call.token) {
    case 4: AbsolutePosition(call); break;
    case 5: ScreenGoto(Clamp(p2 > 48 ? p2 - 48 : p2, 1, m.emuRows), Clamp(p1, 1, Columns())); break;
    case 6:
    case 7:
      if (call.token == 6 || p1 > 0) ScreenGoto(Clamp(p1, 1, m.emuRows), m.column);
      break;
    case 8:
    case 9:
      if (call.token == 8 || p1 > 0) ScreenGoto(m.row, Clamp(p1, 1, Columns()));
      break;
    case 15: CursorRight(p1); break;
    case 16:
      ScreenSetCursorColumn(Clamp(static_cast<int64_t>(std::min(m.column, Columns())) + (p1 == kMaxCount ? 1 : HostCount(p1, Columns())),
                                  1, Columns()));
      ScreenCursorMoved();
      break;
    case 17: CursorLeft(p1); break;
    case 25: ScreenSetCursorColumn(1); [[fallthrough]];
    case 18: CursorUp(p1); break;
    case 19:
      ScreenSetCursorRow(m.row > 1 ? m.row - 1 : m.emuRows);
      ScreenCursorMoved();
      SkipProtected(true, true);
      break;
    case 20: CursorDown(p1); break;
    case 21: LineFeeds(p1); break;
    case 22: ScreenGoto(1, 1); break;
    case 23: CarriageReturn(); break;
    case 24:
      for (int i = HostCount(p1, m.emuRows); i > 0; --i) ScreenWriteString("\r\n");
      SkipProtected(true, false);
      break;
    case 107: ReverseIndex(p1); break;
    case 102: HorizontalTab(call); break;
    case 175: ScreenTabToField(true); break;
    case 176:
      if (m.fieldMode == 2) ScreenTabToField(false);
      else NextTab(1);
      break;
    case 103: BackTab(); break;
    case 104:
      for (std::size_t i = 0; i < 10; ++i) S::TabStops.set(i, 0);
      break;
    case 105: RemoveTabStop(); break;
    case 106: InsertTabStop(); break;
    case 54: SaveCursor(); break;
    case 55: RestoreCursor(); break;
    default: return false;
  }
  return true;
}
