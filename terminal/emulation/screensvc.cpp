// The screen services: the ring's allocation and sizes, column modes with the scroll-back
// reflowed, screen pages, the scroll-back view, pan, saved rectangles, frames and fills.
#include "screensvc.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "services.h"
#include "TERMCAP.h"
#include "resstr.h"
#include "vars.h"

// ---- Unit state ----
std::array<ScreenSlot, 8> ScreenSlots;
int CurrentScreenSlot = 0;
ScreenSlotHooks SlotHook;
void SetSlotHooks(ScreenSlotHooks port) { SlotHook = std::move(port); }
std::vector<SavedRect> SavedRectStack;
std::size_t ScreenMemoryLimit = 0;

namespace {
int gReviewTop = 0;  // live top minus held rows when the scroll-back view was entered
int gReviewPan = 0;
}  // namespace

void ResetScreenServices() {
  ScreenSlots = {};
  CurrentScreenSlot = 0;
  SavedRectStack.clear();
  ScreenMemoryLimit = 0;
  gReviewTop = 0;
  gReviewPan = 0;
}

namespace {

const ScreenState& M() { return ScreenModel; }

int Wrap(long long v, int n) {
  if (n <= 0) return 0;
  const long long r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

ScreenCell Blank() { return MakeCell(ScreenColors[0], u' '); }

// A cell block and its flag block for a budget; false when memory runs out.
bool AllocateBlocks(std::size_t budget, std::vector<ScreenCell>& cells, std::vector<uint8_t>& flags) {
  if (ScreenMemoryLimit != 0 && budget > ScreenMemoryLimit) return false;
  try {
    cells.assign(budget / 4, Blank());
    flags.assign(budget / 4, 0);
  } catch (const std::bad_alloc&) {
    cells.clear();
    flags.clear();
    return false;
  }
  return true;
}

int RingLinesFor(std::size_t budget, int width) {
  return width > 0 ? static_cast<int>(budget / static_cast<std::size_t>(width) / 4) : 0;
}

[[noreturn]] void OutOfScreenMemory() {
  ClearTerminalWindow();
  std::fputs((ResString(601) + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

// Writes the status message on the status row in selector 4 (the start-up banner).
void WriteBannerRow() {
  const ScreenState& m = M();
  if (m.statusRow <= m.emuRows) return;
  ScreenSetStatusLineWriting(true);
  ScreenSetCursorRow(m.statusRow);
  ScreenSetCursorColumn(1);
  ScreenClearToEol();
  ScreenSetAttributeSelector(4);
  ScreenWriteText(Cut(m.statusMessage, static_cast<std::size_t>(m.windowColumns)), 0);
  ScreenSetStatusLineWriting(false);
}

}  // namespace

// ---- Start-up ----

void InitScreenBuffer(uint32_t budget) {
  const ScreenState& m = M();
  if (!SettingsLoaded) SetScreenColors(kDefaultScreenColors);
  ClearTerminalWindow();
  ScreenSink& sink = Sink();
  const int screenRows = std::max(sink.Rows(), 1);
  ScreenSetWindowSize(std::clamp(sink.Columns(), 1, 255), screenRows, std::max(screenRows - 1, 1));
  ScreenSettleRing();  // the new blocks hold every line at its own place
  ScreenSetLiveTop(0);

  // The ring's width is settled before its lines are counted: the Columns setting raised to
  // the window's (a bad .DEF may hold 0), and the ring holds more lines than the screen.
  int width = std::max<int>(S::Columns.get(), m.windowColumns);
  std::size_t least = static_cast<std::size_t>(m.screenRows + 1) * static_cast<std::size_t>(width) * 4;
  if (least > kMaxScreenBudget) {
    width = m.windowColumns;
    least = static_cast<std::size_t>(m.screenRows + 1) * static_cast<std::size_t>(width) * 4;
  }
  std::size_t bytes = budget == 0 ? kDefaultScreenBudget : budget;
  bytes = std::clamp<std::size_t>(bytes, kMinScreenBudget, kMaxScreenBudget);
  bytes = std::max(bytes, least);
  // The blocks are laid out anew where they lie.
  std::vector<ScreenCell> cells;
  std::vector<uint8_t> flags;
  ScreenSwapRing(cells, flags);
  while (!AllocateBlocks(bytes, cells, flags)) {
    bytes = bytes / 5 * 4;
    if (bytes < kLastTryScreenBudget || bytes < least) OutOfScreenMemory();
  }
  ScreenSwapRing(cells, flags);
  ScreenSetRingBudget(bytes);
  ScreenSetRingLayout(width, RingLinesFor(bytes, width));
  S::Columns.set(static_cast<unsigned>(width));
  ScreenDropPendingScrolls();

  SequenceBuffer.clear();
  ScreenSetPan(0, m.windowColumns + 1);
  ScreenSetHeldRows(0);
  ScreenSetViewTop(0);
  ScreenSetHeldPan(0);
  ScreenSetAttributeSelector(0);
  SavedRectStack.clear();
  ScreenForgetHighlight();
  ScreenSetBatchDepth(0);
  if (S::CursorOn.on()) sink.PlaceCaret(0, 0);
  ScreenSetCursorRow(1);
  ScreenSetCursorColumn(1);
  ScreenSetCursorVisible(true);
  ScreenSlots = {};
  CurrentScreenSlot = 0;

  if (S::ScreenMode.empty()) S::ScreenMode.set("80");
  else if (!SetScreenSizeText(S::ScreenMode.get())) S::ScreenMode.set("");

  BuildBannerLine();
  WriteBannerRow();
  ScreenSetAttributeSelector(0);
  ScreenSetCursorRow(1);
  ScreenSetCursorColumn(1);
  RequestStatusRefresh();
  ScreenResetScrollRegion();
  ScreenSetScrollMode(1);
  ScreenSetOriginMode(false);
  ScreenCursorMoved();
}

void BuildBannerLine() {
  const std::string version = VersionText.empty() ? std::string("Version ") + kProgramVersion : VersionText;
  ScreenSetStatusMessage(Cut(std::string(kProductTitle) + "   " + version + ResString(904), 132));
}

void ClearTerminalWindow() {
  Sink().ClearAll(ScreenColors[0]);
  ScreenForgetHighlight();
}

// ---- Sizes ----

namespace {
bool ReadCount(std::string_view s, int& v) {
  if (s.empty() || s.size() > 6 || !IsAllDigits(s)) return false;
  v = std::stoi(std::string(s));
  return true;
}
}  // namespace

bool SetScreenSizeText(std::string_view text) {
  const ScreenState& m = M();
  const ShortStr t = UpperShortStr(Cut(text, 80));
  int columns = 0, windowRows = m.screenRows;
  const std::size_t x = t.find('X');
  if (x != ShortStr::npos) {
    int rows = 0;
    if (!ReadCount(std::string_view(t).substr(0, x), columns) ||
        !ReadCount(std::string_view(t).substr(x + 1), rows) || rows < 1)
      return false;
    windowRows = rows + 1;
  } else if (t == "80" || t == "132") {
    columns = std::stoi(t);
  } else {
    return false;
  }
  // At most 255 columns (short texts and row reads hold a row), and a ring that holds more
  // lines than the screen has rows.
  if (columns < 80 || columns > 255) return false;
  if (RingLinesFor(m.budget, columns) <= windowRows) return false;
  ScreenRemoveHighlight();
  Sink().ResizeGrid(columns, windowRows, columns > 80);
  ApplyScreenSize();
  return true;
}

void SetColumnMode(bool wide) {
  const unsigned columns = S::Columns.get();
  S::Columns.set(wide ? 132 : 80);
  // A refused size leaves the setting as the ring is.
  if (!SetScreenSizeText(wide ? "132" : "80")) S::Columns.set(columns);
}

void ApplyScreenSize() {
  const ScreenState& m = M();
  ScreenSink& sink = Sink();
  const int columns = std::clamp(sink.Columns(), 1, 255);
  int rows = std::max(sink.Rows(), 1);
  // A window taller than the ring can hold shows the model in its top rows.
  if (m.budget != 0) rows = std::clamp(rows, 1, std::max(RingLinesFor(m.budget, columns) - 1, 1));
  if (rows == m.screenRows && columns == m.windowColumns) {
    ScreenSetStatusRow(rows);
    ScreenSetScrollRegion(m.regionTop, m.emuRows);
    ScreenRepaintFromRing();
    RequestStatusRefresh();
    return;
  }
  const int row = m.row, column = m.column;
  const uint8_t selector = m.AttributeSelector;
  if (rows > m.screenRows)
    for (int r = m.screenRows; r <= rows; ++r) ScreenWindowFill(r, 1, columns, Blank());
  const int statusRows = m.screenRows - m.emuRows;
  ScreenSetWindowSize(columns, rows, std::max(rows - statusRows, 1));
  ScreenFitRegions();
  if (m.ringWidth != columns) ReflowScrollback(columns);
  S::Columns.set(static_cast<unsigned>(columns));
  if (m.statusRow > m.emuRows) ScreenWindowFill(m.statusRow, 1, columns, Blank());
  ScreenSetPan(0, columns + 1);
  ScreenSetHeldRows(0);
  ScreenSetViewTop(0);
  ScreenSetHeldPan(0);
  ScreenFitSavedCursor();
  ScreenRepaintFromRing();
  RequestStatusRefresh();
  ScreenSetAttributeSelector(selector);
  ScreenSetCursorRow(row);
  ScreenSetCursorColumn(column);
  ScreenCursorMoved();
}

namespace {
// Copies a line of the old layout (stride from) into a line of the new one (stride to);
// the rest of the new line stays blank.
void CopyReflowLine(const ScreenState& m, int fromWidth, int fromLine, std::vector<ScreenCell>& cells,
                    std::vector<uint8_t>& flags, int toWidth, int toLine) {
  const std::size_t n = static_cast<std::size_t>(std::min(fromWidth, toWidth));
  const std::size_t from = static_cast<std::size_t>(fromLine) * static_cast<std::size_t>(fromWidth);
  const std::size_t to = static_cast<std::size_t>(toLine) * static_cast<std::size_t>(toWidth);
  std::copy_n(m.cells.begin() + static_cast<std::ptrdiff_t>(from), n, cells.begin() + static_cast<std::ptrdiff_t>(to));
  std::copy_n(m.flags.begin() + static_cast<std::ptrdiff_t>(from), n, flags.begin() + static_cast<std::ptrdiff_t>(to));
}
}  // namespace

void ReflowScrollback(int w) {
  const ScreenState& m = M();
  if (w < 1 || w > 255 || m.budget == 0 || m.cells.size() < m.budget / 4) return;
  const int a = m.ringWidth, b = m.ringLines;
  if (m.LocalScreenMode) {
    ScreenSetLocalPan(0);
  } else {
    S::Columns.set(static_cast<unsigned>(w));
    ScreenSetPan(0, m.windowColumns + 1);
  }
  const int lines = RingLinesFor(m.budget, w);
  if (w == a || lines < 1) return;

  // The new layout is built in a copy of the blocks; the resulting lines and order are the
  // in-place reflow's.
  ScreenSettleRing();
  std::vector<ScreenCell> cells(m.cells.size(), Blank());
  std::vector<uint8_t> flags(m.flags.size(), 0);
  int liveTop = m.liveTop;
  if (w < a) {
    // Every line stays at its number; screen rows that wrapped around the old end follow on.
    for (int j = 0; j < b; ++j) CopyReflowLine(m, a, j, cells, flags, w, j);
    // Only rows within the old ring's lines wrapped: a screen that has just grown taller
    // than the old ring has rows below those, which are new, blank lines (counting them
    // would name lines past the old blocks and blank live rows).
    const int wrapped = m.liveTop + std::min(m.screenRows, b) - b;
    for (int i = 0; i < wrapped; ++i) {
      std::fill_n(cells.begin() + static_cast<std::ptrdiff_t>(i) * w, w, Blank());
      std::fill_n(flags.begin() + static_cast<std::ptrdiff_t>(i) * w, w, uint8_t{0});
    }
    for (int i = 0; i < wrapped; ++i) CopyReflowLine(m, a, i, cells, flags, w, Wrap(static_cast<long long>(b) + i, lines));
  } else {
    // The newest lines survive as one block ending with the screen's last line.
    const int e = Wrap(static_cast<long long>(m.liveTop) + m.screenRows, b);
    const int last = Wrap(b > 0 ? static_cast<long long>(a) * Wrap(e - 1, b) / w : 0, lines);
    int s = e == 0 ? 1 : static_cast<int>((static_cast<long long>(a) * e + w - 1) / w);
    if (s >= lines) s = 0;
    const int kept = std::min(Wrap(static_cast<long long>(last) - s, lines) + 1, b);
    const int newest = Wrap(e - 1, b);
    for (int j = 0; j < kept; ++j)
      CopyReflowLine(m, a, Wrap(static_cast<long long>(newest) - j, b), cells, flags, w, Wrap(static_cast<long long>(last) - j, lines));
    liveTop = Wrap(static_cast<long long>(last) - Wrap(static_cast<long long>(newest) - m.liveTop, b), lines);
  }
  ScreenSwapRing(cells, flags);
  ScreenSetRingLayout(w, lines);
  ScreenSetLiveTop(liveTop);
  ScreenSetViewTop(Wrap(m.viewTop, lines));
  if (!m.LocalScreenMode) ScreenRepaintFromRing();
}

// ---- Screen pages ----

namespace {
PageState CapturePageState() {
  const ScreenState& m = M();
  const TermStateRecord& ts = TermState;
  PageState p;
  p.column = m.column;
  p.row = m.row;
  p.altKeyList = SlotHook.altKeyListActive && SlotHook.altKeyListActive();
  p.termName = Cut(S::TermName.get(), 9);
  p.wide = m.windowColumns > 80;
  for (std::size_t i = 0; i < p.tabStops.size(); ++i) p.tabStops[i] = S::TabStops.get(i);
  p.selector = m.AttributeSelector;
  p.literal = m.LiteralAttribute;
  p.defaultColor = S::DefaultColor.get();
  std::copy(std::begin(ScreenColors), std::end(ScreenColors), p.colors.begin());
  p.fieldAttrMode = m.fieldAttrMode;
  p.fieldMode = m.fieldMode;
  p.scoReverse = ts.ScoReverse;
  p.scoBlink = ts.ScoBlink;
  p.scoBold = ts.ScoBold;
  p.autowrap = ts.Autowrap;
  p.glMode = ts.GLMode;
  p.singleShift = ts.SingleShift;
  p.glSlot = ts.GLSlot;
  p.grMode = ts.GRMode;
  p.grSlot = ts.GRSlot;
  return p;
}

// The terminal type is selected before the fields below are set, since selecting it gives
// them the type's defaults; the column mode changes only when it differs, as that reflows.
void ApplyPageState(const PageState& p) {
  const ScreenState& m = M();
  ScreenSetCursorColumn(p.column);
  ScreenSetCursorRow(p.row);
  if (SlotHook.useKeyList) SlotHook.useKeyList(p.altKeyList);
  S::TermName.set(p.termName);
  SelectTerminalType(p.termName);
  for (std::size_t i = 0; i < p.tabStops.size(); ++i) S::TabStops.set(i, p.tabStops[i]);
  if (p.wide != (m.windowColumns > 80)) SetColumnMode(p.wide);
  ScreenSetAttributeSelector(p.selector);
  ScreenSetLiteralAttribute(p.literal);
  S::DefaultColor.set(p.defaultColor);
  SetScreenColors(p.colors);
  ScreenSetFieldAttrMode(p.fieldAttrMode);
  ScreenSetFieldMode(p.fieldMode);
  TermStateRecord& ts = TermState;
  ts.ScoReverse = p.scoReverse;
  ts.ScoBlink = p.scoBlink;
  ts.ScoBold = p.scoBold;
  ts.Autowrap = p.autowrap;
  ts.GLMode = p.glMode;
  ts.SingleShift = p.singleShift;
  ts.GLSlot = p.glSlot;
  ts.GRMode = p.grMode;
  ts.GRSlot = p.grSlot;
}

void StorePage(ScreenSlot& p) {
  const ScreenState& m = M();
  p.used = true;
  p.state = CapturePageState();
  ScreenSettleRing();  // the page keeps its lines in order, as a page taken back expects
  ScreenSwapRing(p.cells, p.flags);
  ScreenClearRing();
  p.ringWidth = m.ringWidth;
  p.liveTop = m.liveTop;
}

// The page's blocks come back with the width they are laid out in, so a column-mode change
// that follows finds nothing to reflow.
void TakeBlocks(std::vector<ScreenCell>& cells, std::vector<uint8_t>& flags, int width, int liveTop) {
  const ScreenState& m = M();
  ScreenSwapRing(cells, flags);
  ScreenSetRingLayout(width, RingLinesFor(m.budget, width));
  ScreenSetLiveTop(Wrap(liveTop, m.ringLines));
  ScreenSetViewTop(m.liveTop);
  ScreenSetHeldRows(0);
  ScreenSetPan(0, m.windowColumns + 1);
  ScreenDropPendingScrolls();
  if (!m.LocalScreenMode) S::Columns.set(static_cast<unsigned>(width));
}

void RestorePage(ScreenSlot& p) {
  TakeBlocks(p.cells, p.flags, p.ringWidth, p.liveTop);
  ApplyPageState(p.state);
}

void StartFreshPage(std::vector<ScreenCell>& cells, std::vector<uint8_t>& flags) {
  const ScreenState& m = M();
  TakeBlocks(cells, flags, 80, 0);
  if (m.windowColumns != 80) SetColumnMode(false);
  if (ScreenPageSwitch) {
    S::TermName.set("C332");
    SelectTerminalType("C332");
    if (SlotHook.useKeyList) SlotHook.useKeyList(false);
  }
  if (CurrentTabPreset() == 2)
    for (std::size_t i = 0; i < 10; ++i) S::TabStops.set(i, 0);
  ScreenSetCursorRow(1);
  ScreenSetCursorColumn(1);
}
}  // namespace

void SwitchScreenSlot(int n) {
  if (n < 0 || n > 7) return;
  const ScreenState& m = M();
  ScreenSlot& target = ScreenSlots[static_cast<std::size_t>(n)];
  std::vector<ScreenCell> cells;
  std::vector<uint8_t> flags;
  const bool fresh = !target.used && n != CurrentScreenSlot;
  // A page whose ring (in its own width) would hold no more lines than the screen now has
  // rows is not brought back: its rows would overlap and a reflow would read past its
  // blocks. The current page stays, as when memory runs out.
  if (n != CurrentScreenSlot && RingLinesFor(m.budget, fresh ? 80 : target.ringWidth) <= m.screenRows) return;
  if (fresh && !AllocateBlocks(m.budget, cells, flags)) return;  // the current page stays
  ScreenDrawPendingScrolls();
  if (CurrentScreenSlot >= 0 && CurrentScreenSlot <= 7) StorePage(ScreenSlots[static_cast<std::size_t>(CurrentScreenSlot)]);
  if (fresh) StartFreshPage(cells, flags);
  else RestorePage(target);
  CurrentScreenSlot = n;
  ScreenRepaintFromRing();
  ScreenCursorMoved();
}

// ---- The scroll-back view ----

void ScrollbackEnter() {
  const ScreenState& m = M();
  gReviewTop = Wrap(static_cast<long long>(m.liveTop) - m.heldRows, m.ringLines);
  gReviewPan = m.pan;
  ScreenDrawPendingScrolls();
}

namespace {
// Moves the view one line (up: back into the scroll-back); without held rows the live
// screen moves with it. The window scrolls and draws the line that comes in.
void ScrollbackStep(int delta) {
  const ScreenState& m = M();
  if (m.ringLines <= 0) return;
  ScreenSetViewTop(Wrap(static_cast<long long>(m.viewTop) + delta, m.ringLines));
  if (m.heldRows > 0 || m.LocalScreenMode) {
    ScreenRepaintFromRing();
    return;
  }
  ScreenSetLiveTop(Wrap(static_cast<long long>(m.liveTop) + delta, m.ringLines));
  ScreenDrawPendingScrolls();
  ScreenRemoveHighlight();
  Sink().ScrollRows(1, m.emuRows, -delta, ScreenColors[0]);
  ScreenRepaintRow(delta > 0 ? m.emuRows : 1);
}
}  // namespace

void ScrollbackLineDown() { ScrollbackStep(1); }
void ScrollbackLineUp() { ScrollbackStep(-1); }

void ScrollbackBy(int n) {
  const ScreenState& m = M();
  if (m.ringLines <= 0) return;
  ScreenSetViewTop(Wrap(static_cast<long long>(m.viewTop) + n, m.ringLines));
  if (m.heldRows == 0) ScreenSetLiveTop(m.viewTop);
  ScreenRepaintFromRing();
}

void ScrollbackLeave() {
  const ScreenState& m = M();
  ScreenSetLiveTop(Wrap(static_cast<long long>(m.heldRows) + gReviewTop, m.ringLines));
  ScreenSetPan(gReviewPan, gReviewPan + m.windowColumns + 1);
  ScreenRepaintFromRing();
}

void SetPanColumn(int column, bool heldOnly) {
  const ScreenState& m = M();
  if (column < 0 || column > m.ringWidth - m.windowColumns) return;
  if (heldOnly) {
    ScreenSetHeldPan(column);
  } else {
    ScreenSetPan(column, column + m.windowColumns + 1);
  }
  ScreenRepaintFromRing();
}

void ScrollbackViewAtLive() {
  const ScreenState& m = M();
  if (m.heldRows == 0) ScreenSetViewTop(m.liveTop);
}

bool ScrollbackReleaseHeld() {
  const ScreenState& m = M();
  if (m.heldRows == 0) return false;
  ScreenSetLiveTop(Wrap(static_cast<long long>(m.liveTop) - m.heldRows, m.ringLines));
  ScreenSetHeldRows(0);
  ScreenSetViewTop(m.liveTop);
  ScrollbackBy(0);
  return true;
}

bool ScrollbackHoldRows(int delta) {
  const ScreenState& m = M();
  const int held = m.heldRows + delta;
  if (held < 1 || held > m.emuRows) return false;
  ScreenSetHeldRows(held);
  ScreenSetLiveTop(Wrap(static_cast<long long>(m.liveTop) + delta, m.ringLines));
  ScreenRepaintFromRing();
  return true;
}

// ---- Saved rectangles ----

namespace {
// The part of a rectangle on the screen (possibly empty).
ScreenRect ClipToScreen(const ScreenRect& r) {
  const ScreenState& m = M();
  return {std::max<int32_t>(r.Left, 1), std::min<int32_t>(r.Right, m.windowColumns), std::max<int32_t>(r.Top, 1),
          std::min<int32_t>(r.Bottom, m.screenRows)};
}

// Ring columns of a window column (ring rows are panned).
int RingColumn(int row, int column) { return ScreenRowInRing(row) ? column + M().pan : column; }

bool ValidRect(const ScreenRect& r, bool allowSingle) {
  if (r.Left == 0 || r.Right == 0 || r.Top == 0 || r.Bottom == 0) return false;
  return allowSingle ? r.Left <= r.Right && r.Top <= r.Bottom : r.Left < r.Right && r.Top < r.Bottom;
}
}  // namespace

bool PushScreenRect(const ScreenRect& rect) {
  if (rect.Right < rect.Left || rect.Bottom < rect.Top) return false;
  SavedRect node;
  node.rect = ClipToScreen(rect);
  const ScreenRect& r = node.rect;
  const std::size_t width = r.Right >= r.Left ? static_cast<std::size_t>(r.Right - r.Left + 1) : 0;
  const std::size_t height = r.Bottom >= r.Top ? static_cast<std::size_t>(r.Bottom - r.Top + 1) : 0;
  const std::size_t bytes = 20 + width * height * 4;
  if (ScreenMemoryLimit != 0 && bytes > ScreenMemoryLimit) return false;
  try {
    node.cells.resize(width * height);
    SavedRectStack.reserve(SavedRectStack.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t i = 0; i < height; ++i) {
    const int row = r.Top + static_cast<int>(i);
    ScreenReadCells(row, RingColumn(row, r.Left), static_cast<int>(width), node.cells.data() + i * width);
  }
  SavedRectStack.push_back(std::move(node));
  return true;
}

void PopScreenRect() {
  if (SavedRectStack.empty()) return;
  const SavedRect& node = SavedRectStack.back();
  const ScreenRect& r = node.rect;
  const std::size_t width = r.Right >= r.Left ? static_cast<std::size_t>(r.Right - r.Left + 1) : 0;
  for (int row = r.Top; width > 0 && row <= r.Bottom; ++row)
    ScreenWriteCells(row, RingColumn(row, r.Left), static_cast<int>(width),
                     node.cells.data() + static_cast<std::size_t>(row - r.Top) * width);
  SavedRectStack.pop_back();
  if (!M().LocalScreenMode) ScreenRepaintFromRing();
}

// ---- Frames and fills ----

namespace {
// Corner top-left, horizontal, corner top-right, vertical, corner bottom-left, bottom-right
// in code page 437.
constexpr uint8_t kSingleFrame[6] = {218, 196, 191, 179, 192, 217};
constexpr uint8_t kDoubleFrame[6] = {201, 205, 187, 186, 200, 188};

// Writes count frame characters from a window column of an emulation row, clipped to it.
void FramePiece(int row, long long column, uint8_t ch, long long count) {
  const ScreenState& m = M();
  if (row < 1 || row > m.emuRows || count <= 0) return;
  const long long first = std::max<long long>(column, 1);
  const long long last = std::min<long long>(column + count - 1, m.windowColumns);
  if (first > last) return;
  ScreenGoto(row, RingColumn(row, static_cast<int>(first)));
  ScreenWriteText(std::string(static_cast<std::size_t>(last - first + 1), static_cast<char>(ch)), 437);
}

void FrameRow(int row, const ScreenRect& r, uint8_t left, uint8_t run, uint8_t right) {
  FramePiece(row, r.Left, left, 1);
  FramePiece(row, static_cast<long long>(r.Left) + 1, run, static_cast<long long>(r.Right) - r.Left - 1);
  if (r.Right <= M().windowColumns) FramePiece(row, r.Right, right, 1);
}
}  // namespace

bool DrawBoxFrame(const ScreenRect& r, std::string_view style) {
  const ScreenState& m = M();
  ScreenSetStatusLineWriting(false);
  ScreenBeginBatch();
  struct BatchEnd {
    ~BatchEnd() { ScreenEndBatch(); }
  } batchEnd;
  if (!ValidRect(r, false)) return false;
  const uint8_t* f = style == "DOUBLE" ? kDoubleFrame : kSingleFrame;
  ScreenSelectorScope drawing(m.saved.selector == 254 ? 0 : m.saved.selector);
  FrameRow(r.Top, r, f[0], f[1], f[2]);
  const int lastSide = std::min<long long>(m.emuRows, static_cast<long long>(r.Bottom) - 1);
  for (int row = std::max(r.Top + 1, 1); row <= lastSide; ++row) {
    FramePiece(row, r.Left, f[3], 1);
    if (r.Right <= m.windowColumns) FramePiece(row, r.Right, f[3], 1);
  }
  if (r.Bottom <= m.emuRows) FrameRow(r.Bottom, r, f[4], f[1], f[5]);
  return true;
}

bool FillScreenRect(const ScreenRect& r, std::string_view text) {
  if (!ValidRect(r, true)) return false;
  uint8_t attr;
  {
    ScreenSelectorScope drawing(M().saved.selector);
    attr = ScreenCurrentAttribute();
  }
  const uint16_t ch = text.empty() ? u' ' : ScreenAnsiChar(static_cast<uint8_t>(text[0]));
  ScreenFillRect(r, MakeCell(attr, ch));
  return true;
}

int WindowFunction(const ScreenRect& r, std::string_view word1, std::string_view word2) {
  if (!ValidRect(r, true)) return 0;
  if (!PushScreenRect(r)) {
    ShowError(ResString(601));
    return 0;
  }
  for (std::string_view word : {word1, word2}) {
    const ShortStr w = UpperShortStr(word);
    if (w == "FILL") FillScreenRect(r, " ");
    else if (w == "BOX" || w == "SINGLE") DrawBoxFrame(r, "SINGLE");
    else if (w == "DOUBLE") DrawBoxFrame(r, "DOUBLE");
  }
  return 1;
}

// ---- Window-only erasing and shifting ----

void EraseRowSpan(int row, int from, int to, uint8_t index) {
  const ScreenState& m = M();
  const uint8_t attr = index == 255 ? m.LiteralAttribute : ScreenColors[index & 15];
  const int first = std::max(from, 1), last = std::min(to, m.windowColumns);
  if (row >= 1 && row <= m.screenRows && first <= last) ScreenWindowFill(row, first, last - first + 1, MakeCell(attr, u' '));
  ScreenSetCursorRow(row);
  ScreenSetCursorColumn(to + 1);
  ScreenCursorMoved();
}

void EraseAllRows() {
  const ScreenState& m = M();
  for (int r = 1; r <= m.emuRows; ++r) ScreenWindowFill(r, 1, m.windowColumns, Blank());
  ScreenSetCursorRow(m.emuRows);
  ScreenSetCursorColumn(1);
  ScreenCursorMoved();
}

void ShiftRowSpan(int row, int first, int last, int shift) {
  const ScreenState& m = M();
  const int width = m.Width();
  if (last < first || last > width || first <= 0 || shift == 0) return;
  // Ring rows move in place; the status row and local screens through the window's cells.
  if (ScreenShiftRingCells(row, first, last, shift, Blank())) return;
  const int count = last - first + 1;
  std::vector<ScreenCell> cells(static_cast<std::size_t>(count));
  ScreenReadCells(row, first, count, cells.data());
  const bool ring = ScreenRowInRing(row);
  std::vector<uint8_t> flags(static_cast<std::size_t>(count), 0);
  if (ring)
    for (int i = 0; i < count; ++i) flags[i] = m.flags[ScreenCellIndex(row, first + i)];
  // The span is vacated first; the moved cells land within the row only.
  std::vector<ScreenCell> blanks(static_cast<std::size_t>(count), Blank());
  ScreenWriteCells(row, first, count, blanks.data());
  if (ring)
    for (int i = 0; i < count; ++i) ScreenSetCellFlags(row, first + i, 0);
  const long long to = static_cast<long long>(first) + shift;
  const int skip = to < 1 ? static_cast<int>(1 - to) : 0;
  const long long land = to + skip;
  const int n = static_cast<int>(std::min<long long>(count - skip, width - land + 1));
  if (n <= 0) return;
  ScreenWriteCells(row, static_cast<int>(land), n, cells.data() + skip);
  if (ring)
    for (int i = 0; i < n; ++i) ScreenSetCellFlags(row, static_cast<int>(land) + i, flags[skip + i]);
}
