// The screen model (unit vezuvu): the line ring, cursor, attributes, fields, the status row
// and the key reading. Window drawing goes through the ScreenSink only.
#include "screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <utility>

#include "comm_io.h"
#include "Xlate.h"
#include "resstr.h"
#include "services.h"
#include "vars.h"

// ---- Unit state ----
ScreenState ScreenModel;
uint8_t ScreenColors[16];
const uint8_t kDefaultScreenColors[16] = {0x70, 0x7C, 0x71, 0x74, 0x0F, 0x07, 0x1F, 0x4F,
                                          0xF0, 0xFC, 0xF1, 0xF4, 0x8F, 0x87, 0x9F, 0xCF};
bool StatusRefreshRequested = false;
bool StatusMessageShown = false;
ScreenHooks ScreenHook;

namespace {
// The model's own cell copy, drawn through until the window plugs in its sink; it takes
// keys through the window's message pump all the same.
class OwnSink : public CellCopySink {
 public:
  void PumpKeyboard() override { ScreenHook.pumpMessages(); }
};
OwnSink gOwnSink;
ScreenSink* gSink = &gOwnSink;
std::array<uint16_t, kKeyQueueSize> gKeyQueue{};
std::size_t gKeyCount = 0;
// The characters of the last single-byte code page text was written in, one per byte, as
// they go into cells (fallbacks and the window's own box glyphs applied).
struct PieceTable {
  bool ready = false;
  uint32_t codePage = 0;
  std::array<uint16_t, 256> chars{};
};
// A few pages' tables: text may switch pages from piece to piece, and one table would be
// built again at every switch.
std::array<PieceTable, 4> gPieceTables;
std::size_t gNextPieceTable = 0;  // the table filled next
}  // namespace

void ResetScreenModel() {
  ScreenModel = ScreenState{};
  std::copy(std::begin(kDefaultScreenColors), std::end(kDefaultScreenColors), ScreenColors);
  StatusRefreshRequested = false;
  StatusMessageShown = false;
  gOwnSink.ResizeGrid(80, 25, false);
  gSink = &gOwnSink;
  gKeyCount = 0;
  gPieceTables = {};
  gNextPieceTable = 0;
}

bool SixelOpen() { return ScreenHook.sixelOpen && ScreenHook.sixelOpen(); }

ScreenSink& Sink() { return *gSink; }
void SetScreenSink(ScreenSink* sink) { gSink = sink ? sink : &gOwnSink; }

namespace {

ScreenState& M() { return ScreenModel; }

// A true modulo: ring indexes never go negative. Most values are at most one turn out, and
// those need no division.
int Wrap(long long v, int n) {
  if (n <= 0) return 0;
  if (v >= 0 && v < n) return static_cast<int>(v);
  if (v >= n && v - n < n) return static_cast<int>(v - n);
  long long r = v % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

void EndSixel() {
  if (SixelOpen() && ScreenHook.sixelEnd) ScreenHook.sixelEnd();
}

bool HaveRing() { return M().ringLines > 0 && !M().cells.empty(); }

// Rows the host writes into the ring (not the status row, not while a local display owns
// the window).
bool RingRow(int row) { return HaveRing() && !M().LocalScreenMode && row >= 1 && row <= M().emuRows; }
bool OnStatusRow(int row) { return row > M().emuRows; }

// The margin of a row: the window's on the status row and in local mode, else the ring's.
int MarginOf(int row) { return OnStatusRow(row) ? M().windowColumns : M().Width(); }

uint8_t Entry(int i) { return ScreenColors[i & 15]; }

// Where a ring line's cells start in the blocks: at its place (ScreenState::places).
std::size_t LineStart(int line) {
  const ScreenState& m = M();
  const int place = m.places.empty() ? line : m.places[static_cast<std::size_t>(line)];
  return static_cast<std::size_t>(place) * static_cast<std::size_t>(m.ringWidth);
}
int LiveLine(int row) { return Wrap(static_cast<long long>(M().liveTop) + row - M().heldRows - 1, M().ringLines); }
// The ring line a window row shows: held rows show the view, the others the live screen.
int ShownLine(int row) {
  return row <= M().heldRows ? Wrap(static_cast<long long>(M().viewTop) + row - 1, M().ringLines) : LiveLine(row);
}

// ---- Drawing through the sink ----

void RemoveHighlight() {
  ScreenState& m = M();
  if (!m.highlightOn) return;
  m.highlightOn = false;
  gSink->SetAttrRange(m.highlightRow, m.highlightColumn, m.highlightColumn, m.highlightAttr);
}

// Window row of a live screen row while scrolls are deferred: the window's band has not
// moved yet, so the row is drawn where the pending scroll will bring it from; 0 = not shown
// yet (the scroll brings it in blank and it is drawn then).
int PendingWindowRow(int row) {
  const ScreenState& m = M();
  if (m.pendingScrolls == 0 || row < m.pendingTop || row > m.pendingBottom) return row;
  const int w = m.pendingDown ? row - m.pendingScrolls : row + m.pendingScrolls;
  return w < m.pendingTop || w > m.pendingBottom ? 0 : w;
}

// Counts one scroll of window rows top..bottom for the window to do later. A deferred scroll
// of another band or direction is drawn first: the window moves bands in the model's order.
void CollectScroll(int top, int bottom, bool down) {
  ScreenState& m = M();
  if (m.pendingScrolls != 0 && (m.pendingTop != top || m.pendingBottom != bottom || m.pendingDown != down))
    ScreenDrawPendingScrolls();
  m.pendingTop = top;
  m.pendingBottom = bottom;
  m.pendingDown = down;
  ++m.pendingScrolls;
}

// Draws ring columns first..first+count-1 of a row as far as the window shows them.
void DrawRingSpan(int row, int first, int count) {
  ScreenState& m = M();
  if (!HaveRing() || row < 1 || row > m.emuRows || m.LocalScreenMode) return;
  const bool held = row <= m.heldRows;
  const int pan = held ? m.heldPan : m.pan;
  int last = std::min({first + count - 1, pan + m.windowColumns, m.ringWidth});
  first = std::max(first, pan + 1);
  if (first > last) return;
  const int winRow = held ? row : PendingWindowRow(row);
  if (winRow == 0) return;
  RemoveHighlight();
  const int line = held ? ShownLine(row) : LiveLine(row);
  gSink->WriteCells(winRow, first - pan, &m.cells[LineStart(line) + static_cast<std::size_t>(first - 1)],
                    last - first + 1);
}

void WindowWrite(int row, int column, const ScreenCell* cells, int count) {
  RemoveHighlight();
  gSink->WriteCells(row, column, cells, count);
}
void WindowFill(int row, int column, int count, ScreenCell cell) {
  RemoveHighlight();
  gSink->FillCells(row, column, count, cell);
}

// Repaints one window row from the ring (blank past the ring's width).
void RepaintRow(int row) {
  ScreenState& m = M();
  const int pan = row <= m.heldRows ? m.heldPan : m.pan;
  const int shown = std::clamp(m.ringWidth - pan, 0, m.windowColumns);
  RemoveHighlight();
  if (shown > 0)
    gSink->WriteCells(row, 1, &m.cells[LineStart(ShownLine(row)) + static_cast<std::size_t>(pan)], shown);
  if (shown < m.windowColumns)
    gSink->FillCells(row, shown + 1, m.windowColumns - shown, MakeCell(Entry(0), u' '));
}

void RepaintFromRing() {
  ScreenState& m = M();
  m.pendingScrolls = 0;
  if (!HaveRing() || m.LocalScreenMode) return;
  for (int r = 1; r <= m.emuRows; ++r) RepaintRow(r);
}

// ---- Ring cells ----

void BlankRingLine(int line) {
  ScreenState& m = M();
  const std::size_t at = LineStart(line);
  std::fill_n(m.cells.begin() + static_cast<std::ptrdiff_t>(at), m.ringWidth, MakeCell(Entry(0), u' '));
  std::fill_n(m.flags.begin() + static_cast<std::ptrdiff_t>(at), m.ringWidth, uint8_t{0});
}

// Turns the places of rows top..bottom round by one (down: the bottom row's place comes to
// the top), so the band's lines move without their cells; the row that got the turned
// place still holds the line that left the band.
void TurnBandPlaces(int top, int bottom, bool down) {
  ScreenState& m = M();
  if (m.places.empty()) {
    m.places.resize(static_cast<std::size_t>(m.ringLines));
    std::iota(m.places.begin(), m.places.end(), 0);
  }
  const int first = LiveLine(top), count = bottom - top + 1;
  if (first + count <= m.ringLines) {  // the band does not cross the ring's end: one rotate
    const auto begin = m.places.begin() + first, end = begin + count;
    std::rotate(begin, down ? end - 1 : begin + 1, end);
    return;
  }
  auto place = [&m](int row) -> int& { return m.places[static_cast<std::size_t>(LiveLine(row))]; };
  if (down) {
    const int turned = place(bottom);
    for (int r = bottom; r > top; --r) place(r) = place(r - 1);
    place(top) = turned;
  } else {
    const int turned = place(top);
    for (int r = top; r < bottom; ++r) place(r) = place(r + 1);
    place(bottom) = turned;
  }
}

// Puts cells at a row: into the ring on ring rows (with flags when given), and the window.
void PutCells(int row, int column, const ScreenCell* cells, const uint8_t* flags, int count) {
  ScreenState& m = M();
  if (count <= 0 || column < 1) return;
  if (RingRow(row)) {
    count = std::min(count, m.ringWidth - column + 1);
    if (count <= 0) return;
    const std::size_t at = ScreenCellIndex(row, column);
    std::copy_n(cells, count, m.cells.begin() + static_cast<std::ptrdiff_t>(at));
    if (flags) std::copy_n(flags, count, m.flags.begin() + static_cast<std::ptrdiff_t>(at));
    DrawRingSpan(row, column, count);
  } else if (row >= 1 && row <= m.screenRows) {
    WindowWrite(row, column, cells, count);
  }
}

// Fills columns first..last of a row with a cell (flags 0 on the ring).
void FillSpan(int row, int first, int last, ScreenCell cell) {
  ScreenState& m = M();
  first = std::max(first, 1);
  if (RingRow(row)) {
    last = std::min(last, m.ringWidth);
    if (first > last) return;
    const auto at = static_cast<std::ptrdiff_t>(ScreenCellIndex(row, first));
    std::fill_n(m.cells.begin() + at, last - first + 1, cell);
    std::fill_n(m.flags.begin() + at, last - first + 1, uint8_t{0});
    DrawRingSpan(row, first, last - first + 1);
  } else if (row >= 1 && row <= m.screenRows) {
    last = std::min(last, m.windowColumns);
    if (first <= last) WindowFill(row, first, last - first + 1, cell);
  }
}

ScreenCell BlankCell() { return MakeCell(ScreenBlankAttribute(), u' '); }

// ---- Code pages ----

bool IsMultiByte(uint32_t cp) {
  return cp == 65001 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361;
}

// Room for a run without the heap: a run is at most a row, longer ones take the heap.
template <typename T>
class RunBuffer {
 public:
  explicit RunBuffer(std::size_t n) {
    if (n > kLocal) heap_.resize(n);
    data_ = n > kLocal ? heap_.data() : local_;
  }
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  static constexpr std::size_t kLocal = 256;
  T local_[kLocal];
  std::vector<T> heap_;
  T* data_ = nullptr;
};

// The cell character of a byte in a single-byte code page: a page that does not convert it
// falls back to the ANSI one, then to the byte itself. A map that gives NUL gives a blank:
// a cell never holds NUL.
uint16_t SingleByteChar(uint32_t cp, uint8_t b) {
  uint16_t ch = CodePageChar(cp, b);
  if (ch == 0xFFFD) ch = CodePageChar(kAnsiCodePage, b);
  if (ch == 0xFFFD) ch = b;
  return ch == 0 ? u' ' : ch;
}

// Box-drawing characters the window has glyphs for become U+E600 + the low byte.
uint16_t WindowGlyph(uint16_t ch) { return HasBuiltinGlyph(ch) ? static_cast<uint16_t>(0xE600 + (ch & 0xFF)) : ch; }

// The table is kept for the code page as asked (0 and pages that do not convert stand for
// the ANSI one).
const PieceTable& FillPieceTable(uint32_t asked, uint32_t cp) {
  PieceTable& t = gPieceTables[gNextPieceTable];
  gNextPieceTable = (gNextPieceTable + 1) % gPieceTables.size();
  for (int b = 0; b < 256; ++b) t.chars[b] = WindowGlyph(SingleByteChar(cp, static_cast<uint8_t>(b)));
  t.codePage = asked;
  t.ready = true;
  return t;
}

const PieceTable* FindPieceTable(uint32_t asked) {
  for (const PieceTable& t : gPieceTables)
    if (t.ready && t.codePage == asked) return &t;
  return nullptr;
}

// The piece as one 16-bit character per byte (out holds bytes.size()): code page 999 is the
// soft font; a page that does not convert falls back to the ANSI one; a multi-byte page
// fills the cells its characters leave with zero-width spaces.
void ConvertPiece(std::string_view bytes, uint32_t cp, uint16_t* out) {
  const std::size_t n = bytes.size();
  if (cp == 999) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(0xE700 + static_cast<uint8_t>(bytes[i]));
    return;
  }
  const PieceTable* table = FindPieceTable(cp);
  if (!table) {
    const uint32_t page = cp == 0 || !IsValidCodePage(cp) ? kAnsiCodePage : cp;
    if (IsMultiByte(page)) {
      const std::u16string wide = CodePageToUnicode(bytes, page);
      for (std::size_t i = 0; i < n; ++i) out[i] = WindowGlyph(i < wide.size() ? wide[i] : 0x200B);
      return;
    }
    table = &FillPieceTable(cp, page);
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = table->chars[static_cast<uint8_t>(bytes[i])];
}

// ---- Writing ----

// The attribute of written cells (step 3 of writing); protect is set when the field the
// cursor is in gives its protect bit.
uint8_t WriteAttribute(bool ringRow, int& inheritedProtect) {
  const ScreenState& m = M();
  inheritedProtect = -1;
  const uint8_t sel = m.AttributeSelector;
  if (sel == 255) return m.LiteralAttribute;
  if (sel == 254) {
    if (!ringRow) return ScreenBlankAttribute();
    int r = m.row, c = std::min(m.column, m.ringWidth);
    if (M().flags[ScreenCellIndex(r, c)] & kCellFieldStart) {
      if (c > 1) --c;
      else if (r > 1) { --r; c = m.ringWidth; }
    }
    const std::size_t at = ScreenCellIndex(r, c);
    const uint8_t a = CellAttr(m.cells[at]);
    int i = 0;
    while (i < 16 && ScreenColors[i] != a) ++i;
    if (i == 16) i = 0;
    inheritedProtect = m.flags[at] & kCellProtected;
    return m.fieldAttrMode == 1 ? Entry(i | m.fieldAttribute) : Entry(i & ~m.fieldAttribute);
  }
  return ringRow && m.fieldAttrMode == 1 ? Entry(sel | m.fieldAttribute) : Entry(sel);
}

// Gives the cells from a position up to the next field start (wrapping rows, not past the
// last emulation row) an attribute; protect >= 0 also sets their protect bit.
void SpreadAttribute(int row, int column, int protect, const std::function<uint8_t(uint8_t flags)>& attrOf) {
  ScreenState& m = M();
  if (!HaveRing()) return;
  int spanStart = column;
  auto flush = [&](int r, int lastCol) {
    if (lastCol >= spanStart) DrawRingSpan(r, spanStart, lastCol - spanStart + 1);
  };
  for (;;) {
    if (column > m.ringWidth) {
      flush(row, m.ringWidth);
      column = 1;
      ++row;
      spanStart = 1;
    }
    if (row > m.emuRows) return;
    const std::size_t at = ScreenCellIndex(row, column);
    if (m.flags[at] & kCellFieldStart) {
      flush(row, column - 1);
      return;
    }
    if (protect >= 0) m.flags[at] = static_cast<uint8_t>((m.flags[at] & ~kCellProtected) | protect);
    m.cells[at] = MakeCell(attrOf(m.flags[at]), CellChar(m.cells[at]));
    ++column;
  }
}

void WrapToNextLine() {
  M().column = 1;
  ScreenLineFeed();
}

// The flags of a written cell: a field start goes when the field's attribute is written
// (removedStart tells), the protect bit follows the field attribute mode.
uint8_t WrittenFlags(uint8_t f, uint8_t selector, uint8_t fieldAttrMode, int inherited, bool& removedStart) {
  if (selector == 254) {
    if (f & kCellFieldStart) {
      removedStart = true;
      f &= static_cast<uint8_t>(~kCellFieldStart);
    }
    if (inherited >= 0) f = static_cast<uint8_t>((f & ~kCellProtected) | inherited);
  }
  if (fieldAttrMode == 0) f &= static_cast<uint8_t>(~kCellProtected);
  else if (fieldAttrMode != 3) f |= kCellProtected;
  return f;
}

// Writes 16-bit characters at the cursor (steps 2-6 of writing), cut at the margin.
void WriteWide(const uint16_t* chars, int count) {
  ScreenState& m = M();
  const bool ringRow = RingRow(m.row);
  int inherited = -1;
  const uint8_t attr = WriteAttribute(ringRow, inherited);
  count = std::min(count, MarginOf(m.row) - m.column + 1);
  if (count <= 0) return;
  bool removedStart = false;
  const uint8_t selector = m.AttributeSelector, mode = m.fieldAttrMode;  // not re-read per cell
  if (ringRow && m.column >= 1 && m.column + count - 1 <= m.ringWidth) {
    // The run lies inside its ring line: cells and flags are written in place.
    const std::size_t at = ScreenCellIndex(m.row, m.column);
    ScreenCell* cells = &m.cells[at];
    uint8_t* flags = &m.flags[at];
    if (selector != 254) {
      // Outside the screen's fields only the protect bit changes: one mask for the run.
      const uint8_t keep = mode == 0 ? static_cast<uint8_t>(~kCellProtected) : uint8_t{0xFF};
      const uint8_t set = mode != 0 && mode != 3 ? uint8_t{kCellProtected} : uint8_t{0};
      for (int i = 0; i < count; ++i) {
        cells[i] = MakeCell(attr, chars[i]);
        flags[i] = static_cast<uint8_t>((flags[i] & keep) | set);
      }
    } else {
      for (int i = 0; i < count; ++i) {
        cells[i] = MakeCell(attr, chars[i]);
        flags[i] = WrittenFlags(flags[i], selector, mode, inherited, removedStart);
      }
    }
    DrawRingSpan(m.row, m.column, count);
  } else {
    RunBuffer<ScreenCell> cells(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) cells[i] = MakeCell(attr, chars[i]);
    if (!ringRow) {
      PutCells(m.row, m.column, cells.data(), nullptr, count);
      m.column += count;
      return;
    }
    const std::size_t at = ScreenCellIndex(m.row, m.column);
    RunBuffer<uint8_t> flags(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      flags[i] = WrittenFlags(m.flags[at + static_cast<std::size_t>(i)], selector, mode, inherited, removedStart);
    PutCells(m.row, m.column, cells.data(), flags.data(), count);
  }
  m.column += count;
  if (removedStart) SpreadAttribute(m.row, m.column, -1, [attr](uint8_t) { return attr; });
}

// Step 1 of writing: the picture ends, the highlight goes, a cursor past the margin wraps.
bool BeginWrite() {
  if (!gSink->Exists()) return false;
  EndSixel();
  RemoveHighlight();
  if (M().column > MarginOf(M().row)) WrapToNextLine();
  return true;
}

}  // namespace

void ScreenRemoveHighlight() { RemoveHighlight(); }
int ScreenPendingWindowRow(int row) { return PendingWindowRow(row); }
bool ScreenRowInRing(int row) { return RingRow(row); }
// The window's rows must stand where the model's are before a fill that bypasses the ring.
void ScreenWindowFill(int row, int column, int count, ScreenCell cell) {
  ScreenDrawPendingScrolls();
  WindowFill(row, column, count, cell);
}
void ScreenRepaintFromRing() { RepaintFromRing(); }
void ScreenRepaintRow(int row) {
  if (RingRow(row)) RepaintRow(row);
}
void ScreenBlankRingLine(int line) { BlankRingLine(line); }
uint16_t ScreenAnsiChar(uint8_t b) {
  const uint16_t ch = CodePageChar(kAnsiCodePage, b);
  return ch == 0xFFFD ? b : ch;
}

std::size_t ScreenCellIndex(int row, int column) {
  return LineStart(LiveLine(row)) + static_cast<std::size_t>(std::clamp(column, 1, M().ringWidth) - 1);
}

std::size_t ScreenRingLineStart(int line) { return LineStart(Wrap(line, M().ringLines)); }

namespace {
// The cells and flags of one line.
struct LineSpan {
  ScreenCell* cells;
  uint8_t* flags;
};
LineSpan PlaceSpan(int place) {
  ScreenState& m = M();
  const std::size_t at = static_cast<std::size_t>(place) * static_cast<std::size_t>(m.ringWidth);
  return {&m.cells[at], &m.flags[at]};
}
void CopyLine(LineSpan from, LineSpan to) {
  std::copy_n(from.cells, M().ringWidth, to.cells);
  std::copy_n(from.flags, M().ringWidth, to.flags);
}
}  // namespace

void ScreenSettleRing() {
  ScreenState& m = M();
  if (m.places.empty()) return;
  // Every line moves to the place of its number, one cycle of the turned places at a time:
  // the cycle's first place is kept aside while the others follow one another round.
  std::vector<ScreenCell> keptCells(static_cast<std::size_t>(m.ringWidth));
  std::vector<uint8_t> keptFlags(static_cast<std::size_t>(m.ringWidth));
  const LineSpan kept{keptCells.data(), keptFlags.data()};
  auto placeOf = [&m](int line) -> int& { return m.places[static_cast<std::size_t>(line)]; };
  for (int start = 0; start < m.ringLines; ++start) {
    if (placeOf(start) == start) continue;
    CopyLine(PlaceSpan(start), kept);
    int line = start;
    for (int from = placeOf(line); from != start; line = from, from = placeOf(line)) {
      CopyLine(PlaceSpan(from), PlaceSpan(line));
      placeOf(line) = line;
    }
    CopyLine(kept, PlaceSpan(line));
    placeOf(line) = line;
  }
  m.places.clear();
}

uint8_t ScreenCurrentAttribute() {
  const uint8_t sel = M().AttributeSelector;
  if (sel == 255) return M().LiteralAttribute;
  if (sel == 254) return Entry(0);
  return Entry(sel);
}

uint8_t ReverseAttribute(uint8_t a) {
  return static_cast<uint8_t>(((a & 7) << 4) | ((a & 0x70) >> 4) | (a & 0x80));
}

uint8_t ScreenBlankAttribute() { return M().StatusLineWriting ? Entry(4) : Entry(0); }

void ScreenWriteText(std::string_view text, uint32_t codePage) {
  if (!BeginWrite() || text.empty()) {
    if (gSink->Exists()) ScreenCursorMoved();
    return;
  }
  // Text beyond the margin is cut: a run never reaches into the next ring line.
  const std::size_t room = static_cast<std::size_t>(std::max(0, MarginOf(M().row) - M().column + 1));
  const std::string_view piece = text.substr(0, room);
  RunBuffer<uint16_t> wide(piece.size());
  ConvertPiece(piece, codePage, wide.data());
  WriteWide(wide.data(), static_cast<int>(piece.size()));
  ScreenCursorMoved();
}

void ScreenPutWideChar(uint16_t ch) { ScreenWriteRun(&ch, 1); }

void ScreenWriteChar(uint8_t b) {
  ScreenState& m = M();
  // DEL is a backspace only when the Backspace key sends it (8 and 21 always are).
  if (b == 127 && S::BackspaceCode.get() == 127) b = 8;
  const bool status = OnStatusRow(m.row);
  const int margin = MarginOf(m.row);
  switch (b) {
    case 1:  // SOH: home
      m.row = status ? m.row : 1;
      m.column = 1;
      break;
    case 6:  // ACK: right one
      if (m.column > margin && !status) WrapToNextLine();
      ++m.column;
      break;
    case 8:
    case 21:  // BS, NAK: left one, to the end of the previous row from column 1
      if (m.column > 1) {
        m.column = std::min(m.column - 1, margin);
      } else {
        m.column = margin;
        if (m.row > 1 && !status) --m.row;
      }
      break;
    case 10: ScreenLineFeed(); break;
    case 12: ScreenClear(); break;
    case 13: m.column = 1; break;
    case 26:  // SUB: up one
      if (status) break;
      m.row = m.row > 1 ? m.row - 1 : m.emuRows;
      break;
    case 0x80: ScreenWriteText("~", 0); break;
    default:
      if (b >= 0x20) {
        const char c = static_cast<char>(b);
        ScreenWriteText(std::string_view(&c, 1), 0);
      }
      break;
  }
  if (m.column > MarginOf(m.row) && !OnStatusRow(m.row)) WrapToNextLine();
  ScreenCursorMoved();
}

void ScreenWriteString(std::string_view s) {
  ScreenState& m = M();
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x20 || b > 0x7E) {
      ScreenWriteChar(b);
      ++i;
      continue;
    }
    if (m.column > MarginOf(m.row) && !OnStatusRow(m.row)) WrapToNextLine();
    const std::size_t room = static_cast<std::size_t>(std::max(1, MarginOf(m.row) - m.column + 1));
    std::size_t n = 0;
    while (i + n < s.size() && n < room && s[i + n] >= 0x20 && s[i + n] <= 0x7E) ++n;
    ScreenWriteText(s.substr(i, n), 0);
    i += n;
    if (m.column > MarginOf(m.row) && !OnStatusRow(m.row)) WrapToNextLine();
  }
}

void ScreenWriteText(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != 7) continue;
    ScreenWriteString(text.substr(start, i - start));
    if (i < text.size()) RingBell(0);
    start = i + 1;
  }
}

void RingBell(int type) { gSink->Beep(type); }

int ScreenWriteRun(const uint16_t* chars, int count) {
  if (count <= 0 || !BeginWrite()) return 0;
  const int n = std::clamp(MarginOf(M().row) - M().column + 1, 0, count);
  RunBuffer<uint16_t> glyphs(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) glyphs[static_cast<std::size_t>(i)] = WindowGlyph(chars[i]);
  WriteWide(glyphs.data(), n);
  ScreenCursorMoved();
  return n;
}

// ---- Cursor ----

int ScreenStatusRow() { return M().statusRow; }
int ScreenCursorRow() { return M().row; }
int ScreenCursorColumn() { return M().column; }
int ScreenLastTextRow() { return M().emuRows; }

void ScreenGoto(int row, int column) {
  M().row = row;
  M().column = column;
  ScreenCursorMoved();
}

void ScreenCursorMoved() {
  ScreenState& m = M();
  if (m.row > m.screenRows) m.row = m.emuRows;
  if (m.row < 1) m.row = 1;
  m.column = std::clamp(m.column, 1, MarginOf(m.row) + 1);
  m.cursorMoved = true;
  if (m.batchDepth == 0 && (m.StatusLineWriting || m.LocalScreenMode || !CommCharReady(40)))
    ScreenPlaceCursor();
}

void ScreenPlaceCursor() {
  ScreenState& m = M();
  m.cursorMoved = false;
  ScreenDrawPendingScrolls();
  int column = m.column;
  if (!OnStatusRow(m.row) && !m.LocalScreenMode) {
    const int pan = m.row <= m.heldRows ? m.heldPan : m.pan;
    if (column <= pan || column > pan + m.windowColumns) return;
    column -= pan;
  } else if (column > m.windowColumns) {
    return;
  }
  if (S::CursorOn.on()) {
    RemoveHighlight();
    if (!m.cursorVisible) return;
    ScreenCell cell = 0;
    gSink->ReadCells(m.row, column, 1, &cell);
    m.highlightOn = true;
    m.highlightRow = m.row;
    m.highlightColumn = column;
    m.highlightAttr = CellAttr(cell);
    gSink->SetAttrRange(m.row, column, column, ReverseAttribute(m.highlightAttr));
  } else {
    gSink->PlaceCaret(m.row, column);
  }
}

void ScreenSetSteadyCursor(bool on) {
  S::CursorOn.set(on ? 1 : 0);
  if (on) {
    gSink->PlaceCaret(0, 0);
  } else {
    RemoveHighlight();
  }
  ScreenPlaceCursor();
}

void ScreenSaveCursor() {
  ScreenState& m = M();
  m.saved.row = m.row;
  m.saved.column = m.column;
  m.saved.visible = m.cursorVisible;
  m.saved.selector = m.AttributeSelector;
}

void ScreenRestoreCursor() {
  ScreenState& m = M();
  m.row = m.saved.row;
  m.column = m.saved.column;
  m.cursorVisible = m.saved.visible;
  m.AttributeSelector = m.saved.selector;
  m.StatusLineWriting = false;
  ScreenCursorMoved();
}

void ScreenNextCell(int& row, int& column) {
  if (++column > M().Width()) {
    column = 1;
    if (++row > M().emuRows) row = 1;
  }
}

bool ScreenHeld() {
  return M().holdFlag || (S::ScrollLockIsHold.on() && (gSink->KeyboardLocks() & kScrollLockOn));
}

void ScreenResetPanAndBatch() {
  ScreenState& m = M();
  m.batchDepth = 0;
  if (m.pan != 0) {
    m.pan = 0;
    m.panLimit = m.windowColumns + 1;
    RepaintFromRing();
  }
}

void ScreenBeginBatch() { ++M().batchDepth; }
void ScreenEndBatch() {
  if (M().batchDepth > 0) --M().batchDepth;
}

// ---- Lines ----

void ScreenLineFeed() {
  ScreenState& m = M();
  EndSixel();
  if (m.StatusLineWriting) return;
  if (m.row == m.regionBottom) {
    if (m.scrollMode == 1) {
      if (m.regionTop == 1 && m.regionBottom == m.emuRows && !m.scrollbackOff) {
        ScreenScrollUp();
      } else {
        const int column = m.column;
        m.row = m.regionTop;
        ScreenDeleteLine();
        m.row = m.regionBottom;
        m.column = column;
      }
    } else {
      m.row = 1;
    }
  } else if (m.row < m.emuRows) {
    ++m.row;
  }
  ScreenCursorMoved();
}

void ScreenScrollUp() {
  ScreenState& m = M();
  if (m.LocalScreenMode || !HaveRing()) return;
  const int column = m.column;
  const uint8_t selector = m.AttributeSelector;
  CollectScroll(m.heldRows + 1, m.emuRows, false);
  m.row = m.emuRows;
  m.column = 1;
  m.liveTop = Wrap(static_cast<long long>(m.liveTop) + 1, m.ringLines);
  BlankRingLine(LiveLine(m.emuRows));
  const unsigned speed = S::ScrollSpeed.get();
  if (speed == 100) {
    if (m.pendingScrolls > m.emuRows) RepaintFromRing();
  } else if (speed >= 1 && speed <= 99) {
    if (2 * m.pendingScrolls > m.emuRows) RepaintFromRing();
    else if (m.pendingScrolls == 1 && !CommCharReady(100)) ScreenDrawPendingScrolls();
  } else {
    ScreenDrawPendingScrolls();
    gSink->Update();
  }
  m.column = column;
  m.AttributeSelector = selector;
}

void ScreenDrawPendingScrolls() {
  ScreenState& m = M();
  if (m.pendingScrolls == 0) return;
  const int n = m.pendingScrolls, top = m.pendingTop, bottom = std::min(m.pendingBottom, m.emuRows);
  m.pendingScrolls = 0;
  if (m.LocalScreenMode || !HaveRing()) return;
  // Nothing of the band is left to move, or the screen lost rows since: drawn anew.
  if (n >= bottom - top + 1 || bottom != m.pendingBottom) {
    for (int r = top; r <= bottom; ++r) RepaintRow(r);
    return;
  }
  RemoveHighlight();
  gSink->ScrollRows(top, bottom, m.pendingDown ? n : -n, Entry(0));
  const int firstNew = m.pendingDown ? top : bottom - n + 1;
  for (int r = firstNew; r < firstNew + n; ++r) RepaintRow(r);
}

void ScreenPushPage() {
  ScreenState& m = M();
  m.liveTop = Wrap(static_cast<long long>(m.liveTop) + m.emuRows, m.ringLines);
}

namespace {
// Moves the ring lines of rows top..bottom by one (down: insert at top) and blanks the
// vacated row; the window scrolls the band the same way. Under jump scrolling a band of
// live rows is scrolled in the window later, a burst of its scrolls at once.
void ShiftBand(int top, int bottom, bool down) {
  ScreenState& m = M();
  if (top < 1 || bottom > m.screenRows || top > bottom) return;
  const bool ring = RingRow(top) && bottom <= m.emuRows;
  if (ring && top > m.heldRows && top < bottom && S::ScrollSpeed.get() == 100) {
    CollectScroll(top, bottom, down);
    // Past the band's height every row comes in anew: the count need not grow.
    m.pendingScrolls = std::min(m.pendingScrolls, bottom - top + 1);
    TurnBandPlaces(top, bottom, down);
    BlankRingLine(LiveLine(down ? top : bottom));
    return;
  }
  // Deferred scrolls are drawn from the ring as it is now, before the band moves in it.
  ScreenDrawPendingScrolls();
  if (ring) {
    TurnBandPlaces(top, bottom, down);
    BlankRingLine(LiveLine(down ? top : bottom));
  }
  RemoveHighlight();
  if (ring && top <= m.heldRows) {
    for (int r = top; r <= bottom; ++r) RepaintRow(r);
  } else if (top == bottom) {
    WindowFill(top, 1, m.windowColumns, MakeCell(Entry(0), u' '));
  } else {
    gSink->ScrollRows(top, bottom, down ? 1 : -1, Entry(0));
  }
}
}  // namespace

void ScreenInsertLine() {
  ScreenState& m = M();
  if (m.row < m.regionTop || m.row > m.regionBottom) return;
  ShiftBand(m.row, m.regionBottom, true);
}

void ScreenDeleteLine() {
  ScreenState& m = M();
  if (m.row < m.regionTop || m.row > m.regionBottom) return;
  ShiftBand(m.row, m.regionBottom, false);
}

// ---- Erasing ----

void ScreenClearToEol() {
  ScreenState& m = M();
  const int margin = MarginOf(m.row);
  if (m.column > margin) return;
  FillSpan(m.row, m.column, margin, BlankCell());
}

void ScreenClearToBol() {
  ScreenState& m = M();
  if (m.column > MarginOf(m.row)) return;
  FillSpan(m.row, 1, m.column, BlankCell());
}

void ScreenEraseChars(int n) {
  ScreenState& m = M();
  const int margin = MarginOf(m.row);
  if (m.column > margin || n <= 0) return;
  FillSpan(m.row, m.column, std::min(margin, m.column + std::min(n, margin) - 1), BlankCell());
}

void ScreenClearToEos() {
  ScreenState& m = M();
  const int row = m.row, column = m.column;
  const uint8_t selector = m.AttributeSelector;
  if (column <= MarginOf(row)) FillSpan(row, column, MarginOf(row), BlankCell());
  for (int r = row + 1; r <= m.emuRows; ++r) FillSpan(r, 1, MarginOf(r), BlankCell());
  m.row = row;
  m.column = column;
  m.AttributeSelector = selector;
}

void ScreenClearToBos() {
  ScreenState& m = M();
  const int row = m.row, column = m.column;
  const uint8_t selector = m.AttributeSelector;
  for (int r = 1; r < row && r <= m.emuRows; ++r) FillSpan(r, 1, MarginOf(r), BlankCell());
  FillSpan(row, 1, std::min(column, MarginOf(row)), BlankCell());
  m.row = row;
  m.column = column;
  m.AttributeSelector = selector;
}

void ScreenClear() {
  ScreenState& m = M();
  m.pendingScrolls = 0;
  m.row = 1;
  m.column = 1;
  ScreenClearToEos();
  if (RingRow(1))
    for (int r = 1; r <= m.emuRows; ++r) BlankRingLine(LiveLine(r));
  m.row = 1;
  m.column = 1;
  m.pendingScrolls = 0;
  ScreenCursorMoved();
}

void ScreenFillRect(const ScreenRect& rect, ScreenCell cell) {
  ScreenState& m = M();
  const int left = std::max<int32_t>(rect.Left, 1);
  const int right = std::min<int32_t>(rect.Right, m.windowColumns);
  const int top = std::max<int32_t>(rect.Top, 1);
  const int bottom = std::min<int32_t>(rect.Bottom, m.screenRows);
  if (left > right || top > bottom) return;
  for (int r = top; r <= bottom; ++r) {
    const int shift = RingRow(r) ? m.pan : 0;
    FillSpan(r, left + shift, right + shift, cell);
  }
}

void ScreenSelectiveErase(int kind, bool resetAttribute) {
  ScreenState& m = M();
  if (!HaveRing() || m.LocalScreenMode || kind < 0 || kind > 5 || !RingRow(m.row)) return;
  const int w = m.ringWidth;
  const int col = std::min(m.column, w);
  int firstRow = m.row, lastRow = m.row;
  if (kind >= 3) {
    firstRow = kind == 3 ? m.row : 1;
    lastRow = kind == 4 ? m.row : m.emuRows;
  }
  for (int r = firstRow; r <= lastRow; ++r) {
    int from = 1, to = w;
    if ((kind == 0 || kind == 3) && r == m.row) from = col;
    if ((kind == 1 || kind == 4) && r == m.row) to = col;
    int changedFrom = 0, changedTo = 0;
    for (int c = from; c <= to; ++c) {
      const std::size_t at = ScreenCellIndex(r, c);
      if (m.flags[at] & (kCellProtected | kCellFieldStart)) continue;
      const uint8_t a = resetAttribute ? Entry(0) : CellAttr(m.cells[at]);
      m.cells[at] = MakeCell(a, u' ');
      m.flags[at] = 0;
      if (!changedFrom) changedFrom = c;
      changedTo = c;
    }
    if (changedFrom) DrawRingSpan(r, changedFrom, changedTo - changedFrom + 1);
  }
}

// ---- Fields ----

void ScreenStartField(uint8_t attrClass, int kind) {
  ScreenState& m = M();
  if (!RingRow(m.row) || m.column > m.ringWidth) return;
  const std::size_t at = ScreenCellIndex(m.row, m.column);
  uint8_t f = m.flags[at] | kCellFieldStart;
  if (kind == 1) f |= kCellProtected;
  else if (kind == 0) f &= static_cast<uint8_t>(~kCellProtected);
  m.AttributeSelector = 0;
  const ScreenCell space = MakeCell(Entry(0), u' ');
  PutCells(m.row, m.column, &space, &f, 1);
  const int protect = kind == 2 ? -1 : (f & kCellProtected);
  const uint8_t plain = attrClass == 255 ? m.LiteralAttribute : Entry(attrClass);
  const uint8_t guarded = Entry(attrClass | m.fieldAttribute);
  ++m.column;
  SpreadAttribute(m.row, m.column, protect, [&](uint8_t flags) {
    return kind == 2 && (flags & kCellProtected) ? guarded : plain;
  });
  ScreenCursorMoved();
}

void ScreenSkipProtected(bool backward) {
  ScreenState& m = M();
  if (!RingRow(m.row)) return;
  const long long limit = static_cast<long long>(m.emuRows) * m.ringWidth;
  for (long long steps = 0; steps < limit; ++steps) {
    if (m.column > m.ringWidth || !(m.flags[ScreenCellIndex(m.row, m.column)] & kCellProtected)) break;
    if (backward) {
      if (m.row == 1 && m.column == 1) break;
      if (--m.column < 1) {
        m.column = m.ringWidth;
        --m.row;
      }
    } else {
      ScreenNextCell(m.row, m.column);
      if (m.row == 1 && m.column == 1) break;
    }
  }
  ScreenCursorMoved();
}

bool ScreenFindFieldStart(int& row, int& column) {
  ScreenState& m = M();
  if (!HaveRing() || row < 1) return false;
  for (int r = row, c = std::max(column, 1); r <= m.emuRows; ++r, c = 1) {
    for (; c <= m.ringWidth; ++c) {
      if (m.flags[ScreenCellIndex(r, c)] & kCellFieldStart) {
        row = r;
        column = c;
        return true;
      }
    }
  }
  return false;
}

void ScreenTabToField(bool useTabStops) {
  ScreenState& m = M();
  if (!RingRow(m.row)) return;
  const long long w = m.ringWidth;
  auto linear = [w](int r, int c) { return (r - 1) * w + c; };
  long long best = -1;
  int bestRow = 0, bestCol = 0;
  // The next unprotected field start after the cursor; the cursor goes just after it.
  int r = m.row, c = m.column + 1;
  while (ScreenFindFieldStart(r, c)) {
    if (!(m.flags[ScreenCellIndex(r, c)] & kCellProtected)) {
      int nr = r, nc = c;
      ScreenNextCell(nr, nc);
      best = linear(r, c);
      bestRow = nr;
      bestCol = nc;
      break;
    }
    ++c;
  }
  if (useTabStops) {
    int stopRow = 0, stopCol = 0;
    for (int i = 0; i < 10; ++i) {
      const int s = S::TabStops.get(static_cast<std::size_t>(i));
      if (s > m.column && s <= m.ringWidth && (stopCol == 0 || s < stopCol)) stopCol = s;
    }
    if (stopCol) {
      stopRow = m.row;
    } else {
      for (int i = 0; i < 10; ++i) {
        const int s = S::TabStops.get(static_cast<std::size_t>(i));
        if (s > 0 && s <= m.ringWidth && (stopCol == 0 || s < stopCol)) stopCol = s;
      }
      stopRow = m.row >= m.emuRows ? 1 : m.row + 1;
    }
    const long long at = stopRow > m.row || (stopRow == m.row && stopCol > m.column)
                             ? linear(stopRow, stopCol)
                             : linear(stopRow, stopCol) + m.emuRows * w;  // after wrapping
    if (stopCol && (best < 0 || at < best)) {
      bestRow = stopRow;
      bestCol = stopCol;
      best = at;
    }
  }
  if (best < 0) return;
  m.row = bestRow;
  m.column = bestCol;
  ScreenCursorMoved();
}

// ---- Reading ----

void ScreenReadCells(int row, int column, int count, ScreenCell* out) {
  ScreenState& m = M();
  if (count <= 0) return;
  std::fill_n(out, count, MakeCell(Entry(0), u' '));
  if (!RingRow(row)) {
    gSink->ReadCells(row, column, count, out);
    return;
  }
  ScreenDrawPendingScrolls();
  for (int i = 0; i < count; ++i)
    if (column + i >= 1 && column + i <= m.ringWidth) out[i] = m.cells[ScreenCellIndex(row, column + i)];
}

void ScreenWriteCells(int row, int column, int count, const ScreenCell* cells) {
  ScreenState& m = M();
  if (count <= 0) return;
  if (column < 1) {
    cells += 1 - column;
    count -= 1 - column;
    column = 1;
  }
  if (count <= 0) return;
  if (!RingRow(row)) {
    if (row >= 1 && row <= m.screenRows) WindowWrite(row, column, cells, count);
    return;
  }
  PutCells(row, column, cells, nullptr, count);
}

bool ScreenShiftRingCells(int row, int first, int last, int shift, ScreenCell blank) {
  ScreenState& m = M();
  if (!RingRow(row)) return false;
  first = std::max(first, 1);
  last = std::min(last, m.ringWidth);
  if (first > last || shift == 0) return true;
  ScreenDrawPendingScrolls();
  const auto line = static_cast<std::ptrdiff_t>(LineStart(LiveLine(row)));
  ScreenCell* cells = &m.cells[static_cast<std::size_t>(line)];  // column c at cells[c - 1]
  uint8_t* flags = &m.flags[static_cast<std::size_t>(line)];
  // The part of the span that lands inside the row: source columns from..from+n-1.
  const int land = std::max(first + shift, 1);
  const int from = land - shift;
  const int n = std::min(last - from + 1, m.ringWidth - land + 1);
  if (n > 0) {
    std::memmove(cells + land - 1, cells + from - 1, static_cast<std::size_t>(n) * sizeof(ScreenCell));
    std::memmove(flags + land - 1, flags + from - 1, static_cast<std::size_t>(n));
  }
  // The span's columns no moved cell landed on are blanked: left and right of the landing.
  const int landLast = n > 0 ? land + n - 1 : first - 1;
  auto blankColumns = [&](int a, int b) {
    if (a > b) return;
    std::fill(cells + a - 1, cells + b, blank);
    std::fill(flags + a - 1, flags + b, uint8_t{0});
  };
  blankColumns(first, n > 0 ? std::min(last, land - 1) : last);
  blankColumns(std::max(first, landLast + 1), last);
  const int drawFirst = n > 0 ? std::min(first, land) : first, drawLast = std::max(last, landLast);
  DrawRingSpan(row, drawFirst, drawLast - drawFirst + 1);
  return true;
}

ShortStr ScreenReadLine(int row, int from, int to, bool runsAsFs, int fieldMode, bool useSavedWidth,
                        bool underline) {
  ScreenState& m = M();
  ScreenDrawPendingScrolls();
  ShortStr out;
  const bool fromWindow = m.LocalScreenMode && !useSavedWidth;
  const int width = fromWindow ? m.windowColumns : m.ringWidth;
  from = std::max(from, 1);
  to = std::min(to, width);
  if (from > to || row < 1 || row > m.screenRows) return out;
  if (fromWindow || !HaveRing() || row > m.emuRows) {
    std::vector<ScreenCell> cells(static_cast<std::size_t>(to - from + 1));
    gSink->ReadCells(row, from, to - from + 1, cells.data());
    for (ScreenCell c : cells) {
      if (out.size() >= kShortMax) break;
      out.push_back(static_cast<char>(CellChar(c) & 0xFF));
      if (underline && CellAttr(c) == Entry(4) && out.size() + 2 <= kShortMax) out += "\b_";
    }
    return Cut(out);
  }
  const std::size_t line = LineStart(ShownLine(row));
  bool inRun = false;
  for (int c = from; c <= to && out.size() < kShortMax; ++c) {
    const std::size_t at = line + static_cast<std::size_t>(c - 1);
    const bool prot = (m.flags[at] & kCellProtected) != 0;
    if (fieldMode == 1 && prot != inRun) {
      if (runsAsFs) {
        if (prot) out.push_back('\x1C');
      } else {
        out += prot ? "\x1B)" : "\x1B(";
      }
      inRun = prot;
    }
    if (fieldMode == 1 && prot && runsAsFs) continue;
    out.push_back(static_cast<char>(CellChar(m.cells[at]) & 0xFF));
  }
  if (fieldMode == 1 && inRun && !runsAsFs) out += "\x1B(";
  return Cut(out);
}

// ---- Status row ----

char RulerChar(int column) {
  if (column % 10 == 0) return static_cast<char>('0' + (column / 10) % 10);
  return column % 5 == 0 ? '|' : '.';
}

namespace {
enum : unsigned { kIndNum = 1, kIndCaps = 2, kIndLock = 4, kIndHold = 8, kIndAux = 16 };

unsigned IndicatorState() {
  const unsigned locks = gSink->KeyboardLocks();
  unsigned s = 0;
  if (locks & kNumLockOn) s |= kIndNum;
  if (locks & kCapsLockOn) s |= kIndCaps;
  if (ScreenHook.keyboardLocked && ScreenHook.keyboardLocked()) s |= kIndLock;
  if (ScreenHeld()) s |= kIndHold;
  if (ScreenHook.auxOpen && ScreenHook.auxOpen()) s |= kIndAux;
  return s;
}

struct Indicator {
  unsigned bit;
  unsigned text;  // string number
  int column;
  std::size_t maxMessage;  // drawn without the ruler only while the message is this short
};
constexpr Indicator kIndicators[] = {
    {kIndNum, 910, 61, 60},   {kIndCaps, 911, 51, 50}, {kIndLock, 912, 71, 70},
    {kIndHold, 913, 76, 75}, {kIndAux, 956, 66, 65},
};

// Writes text on the status row at a column in a selector, window only.
void StatusText(int column, std::string_view text, uint8_t selector) {
  ScreenState& m = M();
  m.row = m.statusRow;
  m.column = column;
  m.AttributeSelector = selector;
  if (column > m.windowColumns) return;
  ScreenWriteText(text.substr(0, static_cast<std::size_t>(m.windowColumns - column + 1)), 0);
}

struct StatusScope {
  SavedCursor cursor;
  bool writing;
  StatusScope() {
    const ScreenState& m = M();
    cursor = {m.row, m.column, m.cursorVisible, m.AttributeSelector};
    writing = m.StatusLineWriting;
    M().StatusLineWriting = true;
  }
  ~StatusScope() {
    ScreenState& m = M();
    m.row = cursor.row;
    m.column = cursor.column;
    m.AttributeSelector = cursor.selector;
    m.StatusLineWriting = writing;
    ScreenCursorMoved();
  }
};

void DrawIndicatorsNow() {
  ScreenState& m = M();
  const unsigned state = IndicatorState();
  m.indicatorsDrawn = state;
  const bool gauge = S::Gauge.on();
  for (const Indicator& ind : kIndicators) {
    if (!gauge && m.statusMessage.size() > ind.maxMessage) continue;
    const ShortStr text = ResString(ind.text);
    const std::size_t len = text.size();
    if (state & ind.bit) {
      StatusText(ind.column, text, 0);
    } else if (gauge) {
      std::string ruler;
      for (std::size_t i = 0; i < len; ++i) ruler.push_back(RulerChar(m.pan + ind.column + static_cast<int>(i)));
      StatusText(ind.column, ruler, 4);
    } else {
      StatusText(ind.column, std::string(len, ' '), 4);
    }
  }
}
}  // namespace

void ScreenDrawIndicators() {
  if (M().statusRow <= M().emuRows) return;
  StatusScope scope;
  DrawIndicatorsNow();
}

void ScreenDrawStatusLine() {
  ScreenState& m = M();
  if (SixelOpen()) return;
  if (m.statusRow <= m.emuRows) {
    if (HaveRing()) RepaintRow(m.statusRow);
    return;
  }
  StatusScope scope;
  if (S::Gauge.on()) {
    std::string ruler;
    for (int c = 1; c <= m.windowColumns && m.pan + c <= 260; ++c) ruler.push_back(RulerChar(m.pan + c));
    StatusText(1, ruler, 4);
    if (ruler.size() < static_cast<std::size_t>(m.windowColumns)) {
      m.column = static_cast<int>(ruler.size()) + 1;
      ScreenClearToEol();
    }
    if (S::StatusLine.on()) DrawIndicatorsNow();
  } else if (S::StatusLine.on()) {
    StatusText(1, Cut(m.statusMessage, static_cast<std::size_t>(m.windowColumns)), 4);
    ScreenClearToEol();
    DrawIndicatorsNow();
  } else {
    m.row = m.statusRow;
    FillSpan(m.statusRow, 1, m.windowColumns, MakeCell(Entry(4), u' '));
  }
}

namespace {
bool IndicatorsStale() {
  const ScreenState& m = M();
  return S::StatusLine.on() && m.statusRow > m.emuRows && IndicatorState() != m.indicatorsDrawn;
}
}  // namespace

void ScreenIdleDraw() {
  ScreenState& m = M();
  if (SixelOpen()) return;
  if (S::ScrollSpeed.get() < 100 || !CommCharReady(0)) ScreenDrawPendingScrolls();
  if (IndicatorsStale()) ScreenDrawIndicators();
  if (m.cursorMoved) ScreenPlaceCursor();
}

bool ScreenIdleWorkPending() {
  const ScreenState& m = M();
  return !SixelOpen() && (m.pendingScrolls != 0 || m.cursorMoved || IndicatorsStale());
}

void ScreenIdle() {
  if (SixelOpen()) return;
  ScreenIdleDraw();
  if (!CommCharReady(0)) gSink->WaitMessage();
}

// ---- Local display ----

void ScreenEnterLocalMode() {
  ScreenState& m = M();
  if (m.LocalScreenMode) return;
  ScreenDrawPendingScrolls();
  m.localPan = m.pan;
  m.localRegionTop = m.regionTop;
  m.localRegionBottom = m.regionBottom;
  m.pan = 0;
  m.panLimit = m.windowColumns + 1;
  m.regionTop = 1;
  m.regionBottom = m.emuRows;
  m.StatusLineWriting = false;
  m.LocalScreenMode = true;
  S::Columns.set(static_cast<unsigned>(m.windowColumns));
}

void ScreenLeaveLocalMode() {
  ScreenState& m = M();
  if (!m.LocalScreenMode) return;
  m.pan = m.localPan;
  m.panLimit = m.pan + m.windowColumns + 1;
  m.regionTop = std::min(m.localRegionTop, m.emuRows);
  m.regionBottom = std::min(m.localRegionBottom, m.emuRows);
  m.LocalScreenMode = false;
  S::Columns.set(static_cast<unsigned>(m.ringWidth));
  RepaintFromRing();
}

void ScreenRedraw() {
  RepaintFromRing();
  ScreenCursorMoved();
}

// ---- Keys ----

bool KeyQueuePush(uint16_t word) {
  if (gKeyCount >= kKeyQueueSize) return false;
  gKeyQueue[gKeyCount++] = word;
  return true;
}

std::size_t KeyQueueCount() { return gKeyCount; }

bool KeyReady() {
  gSink->PumpKeyboard();
  return gKeyCount > 0;
}

namespace {
int KeyCodeOfWord(uint16_t word) {
  const int a = word >> 8, k = word & 0xFF;
  if (a == 0) return k;
  switch (k) {
    case 0x00: return a >= 71 && a <= 83 ? a + 416 : 256 + a;
    case 0xE0:
      if (a >= 61 && a <= 68) return 464 + a - 61;
      if (a >= 86 && a <= 93) return 480 + a - 86;
      if (a >= 96 && a <= 103) return 472 + a - 96;
      return 256 + a;
    case 0xF0: return a + 416;
    case 0xD0: return a == 13 ? 500 : a + 459;
    default: return k;
  }
}
}  // namespace

int KeyRead() {
  if (!SixelOpen()) {
    ScreenDrawPendingScrolls();
    if (M().cursorMoved) ScreenPlaceCursor();
  }
  while (!KeyReady()) {
    if (SessionEnding()) return kKeySessionEnd;
    gSink->WaitMessage();
  }
  const uint16_t word = gKeyQueue[0];
  std::copy(gKeyQueue.begin() + 1, gKeyQueue.begin() + static_cast<std::ptrdiff_t>(gKeyCount), gKeyQueue.begin());
  --gKeyCount;
  return KeyCodeOfWord(word);
}

int KeyReadChar() {
  for (;;) {
    const int k = KeyRead();
    if (k < 256) return k;
  }
}

int KeyTranslate(int code) {
  if (code == 429 || code == 500) return 13;
  if (code >= 458 && code <= 463) return code - 416;
  if (code >= 501 && code <= 506) return code - 459;
  if (code >= 487 && code <= 499) return code - 160;
  return code;
}

bool KeyCodeMatches(int pressed, int wanted) {
  if (wanted == pressed) return true;
  // The Shift, Ctrl and Alt forms of F1-F10, and of F11 and F12.
  if (wanted >= 315 && wanted <= 324)
    return pressed == wanted + 25 || pressed == wanted + 35 || pressed == wanted + 45;
  if (wanted == 389) return pressed == 391 || pressed == 393;
  if (wanted == 390) return pressed == 392 || pressed == 394;
  return false;
}

namespace {
struct NamedKey {
  int code;
  const char* name;
};
constexpr NamedKey kNamedKeys[] = {
    {264, "Bs"},   {437, "sBs"},  {438, "^Bs"},  {270, "aBs"},  {9, "Tab"},    {271, "Btab"},
    {404, "^Tab"}, {421, "aTab"}, {403, "^Del"}, {389, "f11"},  {390, "f12"},  {391, "sf11"},
    {392, "sf12"}, {393, "^f11"}, {394, "^f12"}, {395, "af11"}, {396, "af12"}, {327, "Home"},
    {328, "Up"},   {329, "PgUp"}, {331, "Left"}, {333, "Rt"},   {335, "End"},  {336, "Down"},
    {337, "PgDn"}, {338, "Ins"},  {339, "Del"},  {371, "^Lt"},  {372, "^Rt"},  {373, "^End"},
    {374, "^Pdn"}, {375, "^Hom"}, {388, "^Pup"}, {397, "^Up"},  {401, "^Dn"},  {402, "^Ins"},
    {492, "nBlk"}, {256, "00"},   {398, "^nm-"}, {399, "^nm."}, {400, "^nm+"}, {405, "^nm/"},
    {406, "^nm*"}, {420, "an/"},  {422, "anEn"}, {429, "nEnt"}, {500, "pEnt"},
};
struct NumberedKeys {
  int first, last;
  const char* prefix;
  int firstNumber;
};
constexpr NumberedKeys kNumberedKeys[] = {
    {315, 324, "f", 1},   {340, 349, "sf", 1},  {350, 359, "^f", 1},  {360, 369, "af", 1},
    {464, 471, "f", 13},  {480, 486, "sf", 13}, {472, 479, "^f", 13},
};
// Keypad names by position 7 8 9 - 4 5 6 + 1 2 3 0 .
constexpr const char* kKeypadNames[13] = {"Hom", "Up", "PUp", "a-", "Lft", "", "Rit",
                                          "a+",  "End", "Dwn", "PDn", "Ins", "Del"};
struct KeypadKeys {
  int first;
  const char* prefix;
};
constexpr KeypadKeys kKeypadKeys[] = {{407, "a"}, {439, "s"}, {487, "n"}};
// The PC keyboard's set-1 scan codes 2..53 as the keys' characters.
constexpr char kScanChars[] = "1234567890-=\0\0QWERTYUIOP[]\0\0ASDFGHJKL;'`\0\\ZXCVBNM,./";

char ScanChar(int scan) {
  return scan >= 2 && scan <= 53 ? kScanChars[scan - 2] : '\0';
}
}  // namespace

ShortStr KeyName(int code) {
  for (const NumberedKeys& n : kNumberedKeys)
    if (code >= n.first && code <= n.last)
      return Cut(std::string(n.prefix) + Cut(std::to_string(code - n.first + n.firstNumber), 2), 4);
  for (const NamedKey& k : kNamedKeys)
    if (k.code == code) return k.name;
  if ((code >= 272 && code <= 283) || (code >= 286 && code <= 297) || (code >= 299 && code <= 309)) {
    if (const char c = ScanChar(code - 256)) return std::string("alt") + c;
  }
  if (code >= 376 && code <= 387) {
    if (const char c = ScanChar(code - 374)) return std::string("alt") + c;
  }
  for (const KeypadKeys& k : kKeypadKeys)
    if (code >= k.first && code < k.first + 13) return std::string(k.prefix) + kKeypadNames[code - k.first];
  if (code >= 458 && code <= 463) return std::string("num") + static_cast<char>(code - 416);
  if (code >= 501 && code <= 506) return std::string("pad") + static_cast<char>(code - 459);
  if (code >= 0 && code < 256) return ByteToHexText(static_cast<uint8_t>(code));
  return Cut(ByteToHexText(static_cast<uint8_t>((code >> 8) & 0xFF)) + ByteToHexText(static_cast<uint8_t>(code & 0xFF)), 4);
}

int NextTabStop() {
  int column = ScreenCursorColumn();
  for (std::size_t i = 0; i < 10; ++i) {
    int stop = S::TabStops.get(i);
    if (stop > column) return stop;
  }
  return column;
}

// ---- The display state the window reads ----
DisplayModeRecord DisplayModes;
MouseState CrtMouse;
std::string CrtHostTitle;

void CrtSetColorMode(uint8_t mode) {
  const bool changed = S::ColorMode.get() != mode;
  DisplayModes.colorModeFlag = mode == 2 || mode == 3;
  DisplayModes.underlineMode = mode == 0 || mode == 1;
  DisplayModes.brightValue = (mode == 0 || mode == 2) ? 0x80 : 0;
  DisplayModes.colorMode = mode;
  S::ColorMode.set(mode);
  if (changed) gSink->Repaint();
}

void CrtSetColorFlag(bool flag) {
  const bool changed = DisplayModes.colorModeFlag != flag;
  DisplayModes.colorModeFlag = flag;
  DisplayModes.underlineMode = false;
  DisplayModes.brightValue = flag ? 0x80 : 0;
  if (changed) gSink->Repaint();
}

void ResetDisplayModes() {
  DisplayModes = DisplayModeRecord{};
  CrtMouse = MouseState{};
  CrtHostTitle.clear();
}

// ---- State the other layers set ----
void RequestStatusRefresh() { StatusRefreshRequested = true; }
void WithdrawStatusRefresh() { StatusRefreshRequested = false; }
void SetStatusRefreshRequested(bool requested) { StatusRefreshRequested = requested; }
void SetStatusMessageShown(bool shown) { StatusMessageShown = shown; }
void ScreenSetStatusLineWriting(bool on) { ScreenModel.StatusLineWriting = on; }
void ScreenSetAttributeSelector(uint8_t selector) { ScreenModel.AttributeSelector = selector; }
void ScreenSetLiteralAttribute(uint8_t attribute) { ScreenModel.LiteralAttribute = attribute; }
void ScreenSetFieldAttrMode(uint8_t mode) { ScreenModel.fieldAttrMode = mode; }
void ScreenReleaseHold() { ScreenModel.holdFlag = false; }
void SetScreenColor(int index, uint8_t attribute) { ScreenColors[index & 15] = attribute; }
void SetMouseReports(const MouseState& mouse) { CrtMouse = mouse; }
void SetHostTitle(std::string title) { CrtHostTitle = std::move(title); }
void SetScreenHooks(ScreenHooks hooks) { ScreenHook = std::move(hooks); }

SavedCursor ScreenTakeCursor() {
  const SavedCursor keep = ScreenModel.saved;
  ScreenSaveCursor();
  const SavedCursor now = ScreenModel.saved;
  ScreenModel.saved = keep;
  return now;
}

void ScreenPutCursor(const SavedCursor& cursor) {
  const SavedCursor keep = ScreenModel.saved;
  ScreenModel.saved = cursor;
  ScreenRestoreCursor();
  ScreenModel.saved = keep;
}

ScreenSelectorScope::ScreenSelectorScope(uint8_t selector) : kept_(ScreenModel.AttributeSelector) {
  ScreenModel.AttributeSelector = selector;
}
ScreenSelectorScope::~ScreenSelectorScope() { ScreenModel.AttributeSelector = kept_; }

void ScreenSetCursorVisible(bool visible) { ScreenModel.cursorVisible = visible; }
void SetScreenColors(std::span<const uint8_t, 16> colors) { std::copy(colors.begin(), colors.end(), ScreenColors); }

ScreenAttributeScope::ScreenAttributeScope(uint8_t selector)
    : selector_(selector), literal_(ScreenModel.LiteralAttribute) {}
ScreenAttributeScope::~ScreenAttributeScope() { ScreenModel.LiteralAttribute = literal_; }

ScreenSavedCursorScope::ScreenSavedCursorScope() : kept_(ScreenModel.saved) {}
ScreenSavedCursorScope::~ScreenSavedCursorScope() { ScreenModel.saved = kept_; }

void ScreenSetHold(bool on) { ScreenModel.holdFlag = on; }

void ScreenSetDrawingSelector(uint8_t selector) {
  ScreenModel.AttributeSelector = selector;
  ScreenModel.saved.selector = selector;
}

void ScreenResetScrollRegion() {
  ScreenModel.regionTop = 1;
  ScreenModel.regionBottom = ScreenModel.emuRows;
}

void ScreenStepBackFromMargin() {
  ScreenModel.column -= 1;
  ScreenCursorMoved();
}

void ScreenWrapToNextLine() {
  ScreenModel.column = 1;
  ScreenLineFeed();
}

void SetFieldAttribute(uint8_t bits, bool replace) {
  ScreenState& m = ScreenModel;
  m.fieldAttribute = replace ? bits : static_cast<uint8_t>(m.fieldAttribute | bits);
  if (m.fieldAttrMode == 1) m.AttributeSelector = m.fieldAttribute;
}

void ScreenResetFields() {
  ScreenModel.fieldAttribute = 1;
  ScreenModel.fieldMode = 0;
  ScreenModel.fieldAttrMode = 0;
}

void ScreenSetEmulationRows(int rows) { ScreenModel.emuRows = rows; }

int ScreenLiftBatch() {
  const int depth = ScreenModel.batchDepth;
  ScreenModel.batchDepth = 0;
  return depth;
}

void ScreenSetBatchDepth(int depth) { ScreenModel.batchDepth = depth; }

void ScreenSetStatusMessage(ShortStr text) { ScreenModel.statusMessage = std::move(text); }

void ScreenPutStatusText(int start, int width, const ShortStr& text) {
  ShortStr& status = ScreenModel.statusMessage;
  if (status.size() < static_cast<std::size_t>(start + width - 1)) status.resize(static_cast<std::size_t>(start + width - 1), ' ');
  status.replace(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(width), text, 0, static_cast<std::size_t>(width));
}

void ScreenAddSelectorBits(uint8_t bits) { ScreenModel.AttributeSelector |= bits; }
void ScreenClearSelectorBits(uint8_t bits) { ScreenModel.AttributeSelector &= static_cast<uint8_t>(~bits); }
void ScreenSetLiteralReversed(bool reversed) { ScreenModel.LiteralReversed = reversed; }
void ScreenSetFieldMode(uint8_t mode) { ScreenModel.fieldMode = mode; }
void ScreenSetScrollMode(uint8_t mode) { ScreenModel.scrollMode = mode; }

void ScreenEnterLiteralMode() {
  ScreenState& m = ScreenModel;
  m.LiteralAttribute = ScreenCurrentAttribute();
  m.LiteralReversed = (m.AttributeSelector & 4) != 0;  // entry 4 and up show reverse
  m.AttributeSelector = 255;
}

void ScreenSetCursorRow(int row) { ScreenModel.row = row; }
void ScreenSetCursorColumn(int column) { ScreenModel.column = column; }

void ScreenSetScrollRegion(int top, int bottom) {
  ScreenModel.regionTop = top;
  ScreenModel.regionBottom = bottom;
}

void ScreenSetOriginMode(bool on) { ScreenModel.originMode = on; }
void ScreenSetInsertMode(bool on) { ScreenModel.insertMode = on; }

void ScreenResetBlockModes() {
  ScreenState& m = ScreenModel;
  m.AttributeSelector = 0;
  m.fieldAttrMode = 0;
  m.fieldMode = 0;
  m.scrollMode = 1;
}

void ScreenSetWindowSize(int columns, int rows, int emuRows) {
  ScreenState& m = ScreenModel;
  m.screenRows = rows;
  m.windowColumns = columns;
  m.emuRows = emuRows;
  m.statusRow = rows;
}

void ScreenSetStatusRow(int row) { ScreenModel.statusRow = row; }

void ScreenFitRegions() {
  ScreenState& m = ScreenModel;
  m.regionBottom = m.emuRows;
  m.regionTop = std::min(m.regionTop, m.regionBottom);
  m.localRegionBottom = m.emuRows;
  m.localRegionTop = std::min(m.localRegionTop, m.localRegionBottom);
}

void ScreenFitSavedCursor() {
  if (ScreenModel.saved.row > ScreenModel.emuRows) ScreenModel.saved.row = ScreenModel.emuRows;
}

void ScreenSwapRing(std::vector<ScreenCell>& cells, std::vector<uint8_t>& flags) {
  ScreenModel.cells.swap(cells);
  ScreenModel.flags.swap(flags);
}

void ScreenClearRing() {
  ScreenModel.cells.clear();
  ScreenModel.flags.clear();
}

void ScreenSetRingBudget(std::size_t budget) { ScreenModel.budget = budget; }

void ScreenSetRingLayout(int width, int lines) {
  ScreenModel.ringWidth = width;
  ScreenModel.ringLines = lines;
}

void ScreenSetLiveTop(int line) { ScreenModel.liveTop = line; }
void ScreenSetViewTop(int line) { ScreenModel.viewTop = line; }
void ScreenSetHeldRows(int rows) { ScreenModel.heldRows = rows; }

void ScreenSetPan(int pan, int limit) {
  ScreenModel.pan = pan;
  ScreenModel.panLimit = limit;
}

void ScreenSetHeldPan(int pan) { ScreenModel.heldPan = pan; }
void ScreenSetLocalPan(int pan) { ScreenModel.localPan = pan; }
void ScreenDropPendingScrolls() { ScreenModel.pendingScrolls = 0; }
void ScreenForgetHighlight() { ScreenModel.highlightOn = false; }

void ScreenSetCellFlags(int row, int column, uint8_t flags) { ScreenModel.flags[ScreenCellIndex(row, column)] = flags; }

void ScreenResetTypeModes() {
  ScreenState& m = ScreenModel;
  m.regionTop = 1;
  m.regionBottom = m.emuRows;
  m.localRegionBottom = m.emuRows;
  m.originMode = false;
  m.insertMode = false;
}
