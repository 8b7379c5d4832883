// The terminal window: unit start-up, creation, the cell copy and its writers, painting
// of text runs, box-drawing and soft-font glyphs and right-to-left rows, colours, blinking,
// the drawn block cursor, and the window procedure.
#include "MyWinCrt.h"

#include <algorithm>
#include <utility>
#include <cairo.h>
#include <cstdlib>
#include <cstring>
#include <fribidi.h>
#include <pango/pangocairo.h>
#include <poll.h>

#include "COMMWS.h"
#include "services.h"
#include "TERMCAP.h"
#include "Xlate.h"
#include "comm_io.h"
#include "platform/core/clock.h"
#include "platform/core/instance.h"
#include "platform/core/loop.h"
#include "platform/gui/keymap.h"
#include "resstr.h"
#include "screen.h"
#include "screendump.h"
#include "state.h"
#include "vars.h"

namespace {

// The window's cell copy behind the screen model: every change invalidates its cells, and
// every writer first takes a shown selection off and creates the window.
class CrtSink : public CellCopySink {
 public:
  bool Exists() const override { return CrtState.created; }
  void ResizeGrid(int columns, int rows, bool wide) override;
  void WriteCells(int row, int column, const ScreenCell* cells, int count) override {
    Prepare();
    CellCopySink::WriteCells(row, column, cells, count);
  }
  void FillCells(int row, int column, int count, ScreenCell cell) override {
    Prepare();
    CellCopySink::FillCells(row, column, count, cell);
  }
  void SetAttrRange(int row, int first, int last, uint8_t attr) override {
    Prepare();
    CellCopySink::SetAttrRange(row, first, last, attr);
  }
  void ScrollRows(int top, int bottom, int shift, uint8_t blankAttr) override {
    Prepare();
    CellCopySink::ScrollRows(top, bottom, shift, blankAttr);
  }
  void ClearAll(uint8_t attr) override {
    Prepare();
    CellCopySink::ClearAll(attr);
  }
  void PlaceCaret(int row, int column) override {
    CellCopySink::PlaceCaret(row, column);
    if (row <= 0) {  // parked below the screen
      CrtState.cursorY = CrtState.rows;
      plat::PostMessage(CrtState.window, kMsgCursorMoved);
    } else {
      CrtSetCursor(column - 1, row - 1);
    }
  }
  void Update() override { CrtUpdateWindow(); }
  void Beep(int) override { plat::CurrentDisplay().Beep(); }
  unsigned KeyboardLocks() const override;
  void PumpKeyboard() override { CrtKeyPressed(); }
  void WaitMessage() override { CrtWaitForEvent(true); }
  void Repaint() override { CrtInvalidateAll(); }
  void TitleChanged() override { CrtSetTitle(); }
  void ClearWindow() override { CrtClearScreen(); }
  void LoadBackground() override { CrtLoadBackground(); }

 protected:
  void Invalidate(int row, int first, int last) override {
    if (row <= 0)
      CrtInvalidateAll();
    else
      CrtInvalidateCells(first - 1, last - 1, row - 1, row - 1);
  }
  void Scrolled(int top, int bottom, int shift) override { CrtScrollRows(top - 1, bottom - 1, shift); }

 private:
  static void Prepare() {
    if (CrtState.selectionShown) CrtInvertSelection();
    CrtCreateWindow();
  }
};

// ---- the unit's state (reset by ResetCrtWindow) ----
CrtSink gSink;
plat::PixelRect gDirty;  // the part of the back buffer waiting for WM_PAINT
plat::PixelRect gMoved;  // rows moved within the back buffer, shown with the next paint
bool gPictureShown = false;  // the last paint drew a picture over the cells
// What the margins and the blank cells were last painted with: when it changes, the whole
// window is painted again.
struct Ground {
  uint32_t background = 0, margin = 0;
  bool everyCell = false;
  bool operator==(const Ground&) const = default;
};
Ground gGround;
bool gGroundPainted = false;
bool gPaintQueued = false;
// The frame clock: when the last paint was, and a paint waiting for the frame's end.
constexpr uint64_t kFrameMs = 16;  // at most 60 frames a second while the host sends
uint64_t gLastPaintMs = 0;
bool gFrameDeferred = false;
bool gCursorMoved = false;  // the frame also draws the cursor at its new place
bool gUnitStarted = false;
bool gExitProcInstalled = false;

constexpr uint32_t kPalette[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
                                   0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

plat::Display& Disp() { return plat::CurrentDisplay(); }

plat::PixelRect Union(const plat::PixelRect& a, const plat::PixelRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

uint8_t NormalAttr() { return ScreenColors[0]; }
bool IsSpaceNormal(uint16_t ch, uint8_t attr) { return ch == u' ' && attr == NormalAttr(); }
// A normal attribute of 0 (black on black) paints as 0x70, and so do the cells written in it;
// the colour table itself keeps what the host or the settings put there.
uint8_t PaintedAttr(uint8_t attr) { return attr == 0 && NormalAttr() == 0 ? 0x70 : attr; }
bool IsGlyphClass(uint16_t ch) { return (ch >> 8) == 0xE6 || (ch >> 8) == 0xE7; }
bool IsHebrew(uint16_t ch) { return ch >= 0x0590 && ch <= 0x05FF; }
bool IsArabic(uint16_t ch) { return ch >= 0x0600 && ch <= 0x06FF; }

// The row holds text of a script whose shaping is active.
bool RowHasActiveRtl(int row) {
  for (int c = 0; c < CrtState.columns; ++c) {
    const uint16_t ch = CrtCellChar(c, row);
    if ((IsHebrew(ch) && CrtState.hebrewShaping) || (IsArabic(ch) && CrtState.arabicShaping)) return true;
  }
  return false;
}

void SetColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, uint32_t rgb, double x, double y, double w, double h) {
  if (w <= 0 || h <= 0) return;
  SetColor(cr, rgb);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

int RowTop(int row) { return (row - CrtState.originY) * CrtState.cellHeight + CrtState.topMargin; }

// A glyph mask stretched onto a cell: set bits in the text colour, clear bits in the
// background. A cell pixel is set when any glyph pixel it covers is, so a shrunk glyph keeps
// its one-pixel strokes.
void DrawGlyph(cairo_t* cr, const CrtGlyph& glyph, int x, int y, int width, int height, const CrtCellColors& col) {
  FillRect(cr, col.background, x, y, width, height);
  SetColor(cr, col.text);
  for (int py = 0; py < height; ++py) {
    const int gy0 = py * glyph.height / height, gy1 = std::max(gy0 + 1, (py + 1) * glyph.height / height);
    for (int px = 0; px < width; ++px) {
      const int gx0 = px * glyph.width / width, gx1 = std::max(gx0 + 1, (px + 1) * glyph.width / width);
      bool set = false;
      for (int gy = gy0; gy < gy1 && !set; ++gy)
        for (int gx = gx0; gx < gx1 && !set; ++gx) set = glyph.Pixel(gx, gy);
      if (set) cairo_rectangle(cr, x + px, y + py, 1, 1);
    }
  }
  cairo_fill(cr);
}

const CrtGlyph* GlyphOf(uint16_t ch) {
  const int n = ch & 0xFF;
  if ((ch >> 8) == 0xE7 && n >= 0x20 && n < 0x80 && CrtState.userGlyphs[static_cast<std::size_t>(n - 0x20)].Defined())
    return &CrtState.userGlyphs[static_cast<std::size_t>(n - 0x20)];
  if ((ch >> 8) == 0xE6 && n < 0x80 && CrtState.builtinGlyphs[static_cast<std::size_t>(n)].Defined())
    return &CrtState.builtinGlyphs[static_cast<std::size_t>(n)];
  return nullptr;
}

// One run of cells of one attribute and glyph class; the same routine paints at once and on
// WM_PAINT, so both give the same picture.
void DrawRun(cairo_t* cr, int row, int first, int end, const std::vector<int>& widths) {
  const uint8_t attr = CrtCellAttr(first, row);
  const CrtCellColors col = CrtCellColorsOf(PaintedAttr(attr));
  const CrtScreenFont& font = col.underlined ? CrtState.underlinedFont : CrtState.normalFont;
  const int top = RowTop(row);
  int left = 0, right = 0;
  CrtCellSpan(widths, first - CrtState.originX, left, right);
  left += CrtState.leftMargin;
  if (IsGlyphClass(CrtCellChar(first, row))) {
    for (int c = first; c < end; ++c) {
      const int x = (c - CrtState.originX) * CrtState.cellWidth + CrtState.leftMargin;
      if (const CrtGlyph* g = GlyphOf(CrtCellChar(c, row))) {
        DrawGlyph(cr, *g, x, top, CrtState.cellWidth, CrtState.cellHeight, col);
      } else {
        FillRect(cr, col.background, x, top, CrtState.cellWidth, CrtState.cellHeight);
        SetColor(cr, col.text);
        CrtDrawCellText(cr, font, {0xBF}, {CrtState.cellWidth}, x, top);
      }
    }
    return;
  }
  std::vector<uint16_t> chars;
  std::vector<int> runWidths;
  for (int c = first; c < end; ++c) {
    chars.push_back(CrtCellChar(c, row));
    runWidths.push_back(widths[static_cast<std::size_t>(c - CrtState.originX)]);
  }
  int total = 0;
  for (int w : runWidths) total += w;
  if (!col.transparent) FillRect(cr, col.background, left, top, total, CrtState.cellHeight);
  SetColor(cr, col.text);
  CrtDrawCellText(cr, font, chars, runWidths, left, top);
}

// A right-to-left row in reading order: the whole row reordered by FriBidi, each cell drawn
// at its visual place. The arrays are sized to the row.
void DrawRtlRow(cairo_t* cr, int row, bool rtlReading) {
  const int n = CrtState.columns - CrtState.originX;
  if (n <= 0) return;
  std::vector<FriBidiChar> logical(static_cast<std::size_t>(n)), visual(static_cast<std::size_t>(n));
  std::vector<FriBidiStrIndex> toLogical(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) logical[static_cast<std::size_t>(i)] = CrtCellChar(i + CrtState.originX, row);
  FriBidiParType base = rtlReading ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_log2vis(logical.data(), n, &base, visual.data(), nullptr, toLogical.data(), nullptr))
    for (int i = 0; i < n; ++i) toLogical[static_cast<std::size_t>(i)] = i;
  const int top = RowTop(row);
  for (int i = 0; i < n; ++i) {
    const int from = toLogical[static_cast<std::size_t>(i)] + CrtState.originX;
    const CrtCellColors col = CrtCellColorsOf(PaintedAttr(CrtCellAttr(from, row)));
    const int x = i * CrtState.cellWidth + CrtState.leftMargin;
    if (!col.transparent) FillRect(cr, col.background, x, top, CrtState.cellWidth, CrtState.cellHeight);
    SetColor(cr, col.text);
    CrtDrawCellText(cr, col.underlined ? CrtState.underlinedFont : CrtState.normalFont,
                 {static_cast<uint16_t>(visual[static_cast<std::size_t>(i)])}, {CrtState.cellWidth}, x, top);
  }
}

// The blink timer runs only while blinking cells are on show, so an idle window sleeps.
bool gBlinkTimerArmed = false;

void NoteBlinkingCell() {
  if (gBlinkTimerArmed || !DisplayModes.colorModeFlag) return;
  gBlinkTimerArmed = true;
  plat::SetTimer(CrtState.window, kBlinkTimerId, 530);
}

void StopBlinkTimer() {
  gBlinkTimerArmed = false;
  plat::KillTimer(CrtState.window, kBlinkTimerId);
}

// The cursor blinks only in the focused window: without the focus its timer sleeps.
void ArmCursorTimer() {
  if (CrtState.created && CrtState.focus) plat::SetTimer(CrtState.window, kCursorTimerId, 530);
}

void PaintRow(cairo_t* cr, int row, const plat::PixelRect& area, bool everyCell) {
  const std::vector<int> widths = CrtRowCellWidths(row);
  int first = CrtColumnAtX(area.x, row);
  // An area reaching past the grid ends at the grid: the cell under its edge is the last one.
  int end = std::min(CrtColumnAtX(area.x + area.width - 1, row) + 1, CrtState.columns);
  if ((CrtState.arabicShaping || CrtState.hebrewShaping) && RowHasActiveRtl(row) && (S::TextOutFlags.get() & 2)) {
    DrawRtlRow(cr, row, S::RightToLeft.on());
    return;
  }
  if (!everyCell)
    while (end > first && IsSpaceNormal(CrtCellChar(end - 1, row), CrtCellAttr(end - 1, row))) --end;
  while (first < end) {
    if (!everyCell && IsSpaceNormal(CrtCellChar(first, row), CrtCellAttr(first, row))) {
      ++first;
      continue;
    }
    const uint8_t attr = CrtCellAttr(first, row);
    if (attr & 0x80) NoteBlinkingCell();
    const bool glyphClass = IsGlyphClass(CrtCellChar(first, row));
    if (CrtCellChar(first, row) == 0x200B) {  // a zero-width cell draws nothing
      ++first;
      continue;
    }
    int next = first + 1;
    while (next < end && CrtCellAttr(next, row) == attr && IsGlyphClass(CrtCellChar(next, row)) == glyphClass &&
           CrtCellChar(next, row) != 0x200B)
      ++next;
    DrawRun(cr, row, first, next, widths);
    first = next;
  }
}

void InvertCell(cairo_t* cr, int column, int row) {
  if (row < CrtState.originY || column < CrtState.originX) return;
  const std::vector<int> widths = CrtRowCellWidths(row);
  int left = 0, right = 0;
  CrtCellSpan(widths, column - CrtState.originX, left, right);
  cairo_rectangle(cr, left + CrtState.leftMargin, RowTop(row), right - left + 1, CrtState.cellHeight);
}

void InvertSelectionOn(cairo_t* cr) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (int r = 1; r <= CrtState.rows; ++r)
    for (int c = 1; c <= CrtState.columns; ++c)
      if (CrtCellSelected(CrtSelection, c, r)) InvertCell(cr, c - 1, r - 1);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

bool CrtCellSelected(const MouseSelection& s, int column, int row) {
  if (S::StreamSelection.on()) {
    int r0 = s.anchorRow, c0 = s.anchorColumn, r1 = s.moveRow, c1 = s.moveColumn;
    if (r1 < r0 || (r1 == r0 && c1 < c0)) {
      std::swap(r0, r1);
      std::swap(c0, c1);
    }
    if (row < r0 || row > r1) return false;
    if (row == r0 && column < c0) return false;
    if (row == r1 && column > c1) return false;
    return true;
  }
  return column >= std::min(s.anchorColumn, s.moveColumn) && column <= std::max(s.anchorColumn, s.moveColumn) &&
         row >= std::min(s.anchorRow, s.moveRow) && row <= std::max(s.anchorRow, s.moveRow);
}

namespace {

Ground CurrentGround() {
  Ground g;
  g.everyCell = TermState.FamilyCode == kFamilySco;
  g.background = CrtState.palette[CrtBackgroundIndex(PaintedAttr(NormalAttr()))];
  g.margin = g.everyCell ? CrtState.palette[S::DefaultColor.get() & 0x0F] : g.background;
  return g;
}

void RequestPaint(const plat::PixelRect& r) {
  if (!CrtState.created || r.Empty() || !Disp().Paints()) return;
  gDirty = Union(gDirty, r);
  if (!gPaintQueued) {
    gPaintQueued = true;
    plat::PostMessage(CrtState.window, plat::WM_PAINT);
  }
}

// Host bytes are on their way: in the ring or readable on the line.
bool HostBytesWaiting() {
  if (CommCharReady()) return true;
  const int fd = CommLineFd();
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// One frame: the changed cells, then the cursor where it now stands when it moved.
void PaintFrame() {
  plat::KillTimer(CrtState.window, kFrameTimerId);
  gFrameDeferred = false;
  if (gCursorMoved) {
    gCursorMoved = false;
    CrtHideCursorAndUpdate();
    if (CrtState.focus) CrtToggleBlockCursor();
  } else {
    CrtUpdateWindow();
  }
}

// While host bytes keep coming the window is painted once a frame: a paint asked for sooner
// waits for the frame's end, or for the line to go quiet (CrtPaintDeferred).
void PaintOrDefer() {
  const uint64_t since = plat::MonotonicMs() - gLastPaintMs;
  if (since >= kFrameMs || !HostBytesWaiting()) {
    PaintFrame();
  } else if (!gFrameDeferred) {
    gFrameDeferred = true;
    plat::SetTimer(CrtState.window, kFrameTimerId, static_cast<uint32_t>(kFrameMs - since));
  }
}

void OnPaintMessage() {
  gPaintQueued = false;
  PaintOrDefer();
}

// ---- other copies of the program ----

constexpr const char* kInstanceFolder = "orvexwin";
constexpr const char* kWindowClass = "OWinCrt";

// When another copy's window exists: SingleInstance 1 brings it forward and this copy ends
// (it still makes its window first); 2 closes it.
void FollowSingleInstanceRule() {
  const uint8_t rule = S::SingleInstance.get();
  if (rule == 1) {
    if (plat::SendToWindowClass(kInstanceFolder, kWindowClass, "RAISE")) SetRunState(1);
  } else if (rule == 2) {
    plat::SendToWindowClass(kInstanceFolder, kWindowClass, "CLOSE");
  }
}

void AnswerAnotherCopy(const std::string& command) {
  if (!CrtState.created) return;
  if (command == "RAISE") Disp().Raise(CrtState.window);
  else if (command == "CLOSE") plat::PostMessage(CrtState.window, plat::WM_CLOSE);
}

void OnDestroy() {
  plat::StopListeningAsWindowClass();
  CrtFreeGlyphs();
  CrtFreePicture();
  CrtState.cursorX = CrtState.cursorY = 0;
  CrtState.originX = CrtState.originY = 0;
  plat::KillTimer(CrtState.window, kCursorTimerId);
  StopBlinkTimer();
  Disp().DestroyWindow(CrtState.window);
  plat::PostQuitMessage(0);
  CrtState.created = false;
  SetScreenSink(nullptr);
}

void OnClose() {
  const bool hasQuit = CrtHooks.menuHasItem(115);
  if (!hasQuit) {
    ShowError(ResString(503));
    return;
  }
  if (Services.confirmExitSaves(true)) CrtWindowProc(CrtState.window, plat::WM_DESTROY, 0, 0);
}

intptr_t OnTimer(uintptr_t id) {
  if (id == kCursorTimerId && CrtState.focus) CrtToggleBlockCursor();
  if (id == kBlinkTimerId) CrtBlinkRedraw();
  if (id == kRightClickTimerId) CrtRightClickTimer();
  if (id == kFrameTimerId) PaintFrame();
  return 0;
}

// Copies the screen model's cells into the window's copy when the window takes over.
void AdoptModelCells() {
  ScreenSink& old = Sink();
  if (&old == &gSink) return;
  gSink.CellCopySink::ResizeGrid(old.Columns(), old.Rows(), old.Columns() > 80);
  CrtState.columns = gSink.Columns();
  CrtState.rows = gSink.Rows();
  std::vector<ScreenCell> row(static_cast<std::size_t>(CrtState.columns));
  for (int r = 1; r <= CrtState.rows; ++r) {
    old.ReadCells(r, 1, CrtState.columns, row.data());
    gSink.CellCopySink::WriteCells(r, 1, row.data(), CrtState.columns);
  }
  SetScreenSink(&gSink);
}

}  // namespace

// ---- globals ----
CrtWindowState CrtState;
MouseSelection CrtSelection;
CrtHookRecord CrtHooks;
void SetCrtHooks(CrtHookRecord port) { CrtHooks = std::move(port); }
bool CrtCheckBreak = true;

void SetCrtCheckBreak(bool check) { CrtCheckBreak = check; }

CrtSelectionHidden::CrtSelectionHidden() : shown_(CrtState.selectionShown) { CrtState.selectionShown = false; }
CrtSelectionHidden::~CrtSelectionHidden() { CrtState.selectionShown = shown_; }

bool CrtGlyph::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
  const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8);
  return at < bits.size() && (bits[at] & (0x80 >> (x % 8)));
}

void ResetCrtWindow() {
  plat::StopListeningAsWindowClass();
  if (CrtState.created) {
    plat::KillTimer(CrtState.window, kCursorTimerId);
    StopBlinkTimer();
    Disp().DestroyWindow(CrtState.window);
    plat::UnregisterWindowProc(CrtState.window);
  }
  if (&Sink() == &gSink) SetScreenSink(nullptr);
  gBlinkTimerArmed = false;
  CrtState = CrtWindowState{};
  CrtFreePicture();
  ResetDisplayModes();
  CrtSelection = MouseSelection{};
  CrtCheckBreak = true;
  gSink.CellCopySink::ResizeGrid(80, 25, false);
  gDirty = gMoved = {};
  gPictureShown = false;
  CrtForgetShapedGlyphs();
  gPaintQueued = false;
  gLastPaintMs = 0;
  gFrameDeferred = false;
  gCursorMoved = false;
  gGroundPainted = false;
  gUnitStarted = false;
  FontSizeList = FontSizeListRecord{};
  ResetCrtInput();
}

// ---- start-up and creation ----

void CrtUnitInit() {
  if (gUnitStarted) return;
  gUnitStarted = true;
  CrtState.caretState = 2;
  std::copy(std::begin(kPalette), std::end(kPalette), CrtState.palette);
  CrtState.scrollBarShown[0] = CrtState.scrollBarShown[1] = false;
  CrtState.faceName = "terminal";
  CrtBuildFontSizeList();
  CrtState.normalFont = CrtCreateScreenFont(12, 0, false);
  CrtState.underlinedFont = CrtCreateScreenFont(12, 0, true);
  CrtReadFontMetrics();
  CrtSetTitle();
  const plat::PixelRect screen = Disp().WorkArea();
  CrtState.screenWidth = screen.width;
  CrtState.screenHeight = screen.height;
  CrtState.inputCodePage = static_cast<int>(kAnsiCodePage);
  CrtState.arabicShaping = IsValidCodePage(1256);
  CrtState.hebrewShaping = IsValidCodePage(1255);
  if (!gExitProcInstalled) {
    gExitProcInstalled = true;
    std::atexit(CrtExitProc);
  }
}

bool CrtWindowExists() { return CrtState.created; }
plat::WindowId CrtWindowHandle() { return CrtState.window; }

void CrtCreateWindow() {
  if (CrtState.created || CrtState.everCreated) return;
  CrtUnitInit();
  FollowSingleInstanceRule();
  if (S::TrackWindow.on()) {
    CrtState.createX = S::WindowRect80.get(0);
    CrtState.createY = S::WindowRect80.get(1);
    CrtState.createWidth = S::WindowRect80.get(2);
    CrtState.createHeight = S::WindowRect80.get(3);
  }
  CrtState.window = plat::RegisterWindowProc(CrtWindowProc);
  CrtState.created = CrtState.everCreated = true;
  const int width = CrtState.createWidth == kCwUseDefault ? 640 : std::max(CrtState.createWidth, 64);
  const int height = CrtState.createHeight == kCwUseDefault ? 400 : std::max(CrtState.createHeight, 48);
  Disp().CreateWindow(CrtState.window, CrtState.title, width, height);
  plat::ListenAsWindowClass(kInstanceFolder, kWindowClass, AnswerAnotherCopy);
  AdoptModelCells();  // the cell copy: the model's cells so far
  CrtHooks.buildMainMenu(MenuMask);  // the class's menu, or the /K menu thinned by its mask
  CrtState.faceName = S::ScreenFontFace.get().empty() ? "terminal" : S::ScreenFontFace.get();
  CrtState.normalFont = CrtCreateScreenFont(S::FontHeight80.get(), S::FontWidth80.get(), false);
  CrtState.underlinedFont = CrtCreateScreenFont(S::FontHeight80.get(), S::FontWidth80.get(), true);
  CrtState.bold = S::BoldFont80.on();
  CrtReadFontMetrics();
  CrtFitWindow();
  Disp().Show(CrtState.window, true);
  if (S::Zoomed80.on()) Disp().SetMaximized(CrtState.window, true);
  CrtSetColorMode(S::ColorMode.get());
  ArmCursorTimer();  // at the desktop's caret blink time; the blink timer starts with blinking cells
  CrtCreateBuiltinGlyphs();
  if (!S::BackgroundBitmap.empty()) CrtLoadBackground();
  CrtInvalidateAll();
  CrtUpdateWindow();
}

// ---- the cell copy ----

uint16_t CrtCellChar(int column, int row) { return CellChar(gSink.At(row + 1, column + 1)); }
uint8_t CrtCellAttr(int column, int row) { return CellAttr(gSink.At(row + 1, column + 1)); }

void CrtWriteCells(const ScreenCell* cells, int column, int row, int count) {
  if (row < 0 || row >= CrtState.rows || count <= 0 || column < 0 || column + count > CrtState.columns) return;
  gSink.WriteCells(row + 1, column + 1, cells, count);
}

void CrtWriteText(const uint8_t* bytes, uint8_t attr, int count, uint32_t codePage, int row, int column) {
  if (!bytes || count <= 0) return;
  count = std::min(count, CrtState.columns - std::max(column, 0));
  if (count <= 0) return;
  std::u16string text;
  if (codePage == 999) {
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(0xE700 + bytes[i]));
  } else {
    if (!IsValidCodePage(codePage)) codePage = kAnsiCodePage;
    text = CodePageToUnicode(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count)),
                             codePage);
  }
  std::vector<ScreenCell> cells;
  for (int i = 0; i < count; ++i) {
    uint16_t ch = i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : u' ';
    if (HasBuiltinGlyph(ch)) ch = static_cast<uint16_t>(0xE600 + (ch & 0xFF));
    cells.push_back(MakeCell(attr, ch));
  }
  gSink.WriteCells(row + 1, column + 1, cells.data(), count);
}

void CrtPutCell(uint16_t ch, uint8_t attr, int column, int row) { CrtFillCells(ch, attr, 1, column, row); }

void CrtFillCells(uint16_t ch, uint8_t attr, int count, int column, int row) {
  gSink.FillCells(row + 1, column + 1, count, MakeCell(attr, ch));
}

void CrtClearRange(int firstColumn, int lastColumn, uint8_t attr, bool immediate) {
  const int row = CrtState.cursorY;
  firstColumn = std::max(firstColumn, 0);
  lastColumn = std::min(lastColumn, CrtState.columns - 1);
  while (firstColumn <= lastColumn && CrtCellChar(firstColumn, row) == u' ' && CrtCellAttr(firstColumn, row) == attr)
    ++firstColumn;
  while (lastColumn >= firstColumn && CrtCellChar(lastColumn, row) == u' ' && CrtCellAttr(lastColumn, row) == attr)
    --lastColumn;
  if (firstColumn > lastColumn) return;
  CrtFillCells(u' ', attr, lastColumn - firstColumn + 1, firstColumn, row);
  if (immediate) CrtUpdateWindow();
}

void CrtClearToEol(uint8_t attr, bool immediate) {
  CrtClearRange(CrtState.cursorX, CrtState.columns - 1, attr, immediate);
}

void CrtSetAttrRange(int row, int firstColumn, int lastColumn, bool immediate, uint8_t attr) {
  lastColumn = std::min(lastColumn, CrtState.columns - 1);
  gSink.SetAttrRange(row + 1, firstColumn + 1, lastColumn + 1, attr);
  if (immediate) CrtUpdateWindow();
}

void CrtClearScreen() {
  gSink.ClearAll(NormalAttr());
  CrtState.cursorX = CrtState.cursorY = 0;
  CrtState.originX = CrtState.originY = 0;
  CrtState.rowRingStart = 0;
  CrtUpdateScrollRanges();
  CrtInvalidateAll();
}

void CrtScrollRegion(int firstColumn, int lastColumn, int firstRow, int lineShift, int columnShift, int lastRow) {
  // 1-based, clipped to the grid.
  firstColumn = std::max(firstColumn, 1) - 1;
  lastColumn = std::min(lastColumn, CrtState.columns) - 1;
  firstRow = std::max(firstRow, 1) - 1;
  lastRow = std::min(lastRow, CrtState.rows) - 1;
  if (firstColumn > lastColumn || firstRow > lastRow || (lineShift == 0 && columnShift == 0)) return;
  const int width = lastColumn - firstColumn + 1, height = lastRow - firstRow + 1;
  std::vector<ScreenCell> old(static_cast<std::size_t>(width * height));
  for (int r = 0; r < height; ++r)
    gSink.ReadCells(firstRow + r + 1, firstColumn + 1, width, &old[static_cast<std::size_t>(r * width)]);
  const ScreenCell blank = MakeCell(NormalAttr(), u' ');
  std::vector<ScreenCell> moved(old.size(), blank);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      const int fromR = r - lineShift, fromC = c - columnShift;
      if (fromR >= 0 && fromR < height && fromC >= 0 && fromC < width)
        moved[static_cast<std::size_t>(r * width + c)] = old[static_cast<std::size_t>(fromR * width + fromC)];
    }
  for (int r = 0; r < height; ++r)
    gSink.WriteCells(firstRow + r + 1, firstColumn + 1, &moved[static_cast<std::size_t>(r * width)], width);
}

void CrtScrollUpLine() {
  const int protectedRows = std::clamp(CrtState.rows - ScreenModel.emuRows, 0, CrtState.rows);
  const int last = CrtState.rows - protectedRows;  // rows 1..last-1 move up; the last keeps its cells
  CrtHideCursorAndUpdate();
  if (last < 2) return;
  std::vector<ScreenCell> row(static_cast<std::size_t>(CrtState.columns));
  for (int r = 2; r <= last; ++r) {
    gSink.ReadCells(r, 1, CrtState.columns, row.data());
    gSink.WriteCells(r - 1, 1, row.data(), CrtState.columns);
  }
}

void CrtNewLine() {
  CrtState.cursorX = 0;
  if (++CrtState.cursorY >= CrtState.rows) {
    CrtState.cursorY = CrtState.rows - 1;
    CrtState.rowRingStart = (CrtState.rowRingStart + 1) % std::max(CrtState.rows, 1);
    gSink.ScrollRows(1, CrtState.rows, -1, NormalAttr());
  }
}

void CrtWriteBuf(const uint8_t* bytes, int count) {
  CrtCreateWindow();
  for (int i = 0; i < count && bytes; ++i) {
    const uint8_t b = bytes[i];
    if (b == 0 || b >= 32) {
      if (CrtState.cursorX < CrtState.columns) {  // beyond the last column: dropped
        CrtFillCells(ScreenAnsiChar(b), CrtState.consoleAttr, 1, CrtState.cursorX, CrtState.cursorY);
        ++CrtState.cursorX;
      }
    } else if (b == '\r') {
      CrtNewLine();
    } else if (b == 8) {
      if (CrtState.cursorX > 0) {
        --CrtState.cursorX;
        CrtFillCells(u' ', CrtState.consoleAttr, 1, CrtState.cursorX, CrtState.cursorY);
      }
    } else if (b == 7) {
      Disp().Beep();
    }
  }
  CrtSetCursor(CrtState.cursorX, CrtState.cursorY);
  if (CrtState.autoTracking) CrtTrackCursor();
}

void CrtWriteChar(uint8_t b) { CrtWriteBuf(&b, 1); }

std::u16string CrtReadRowTextW(int row, int firstColumn, int lastColumn, bool underline) {
  std::u16string out;
  for (int c = std::max(firstColumn, 1); c <= std::min(lastColumn, CrtState.columns) && out.size() < 255; ++c) {
    out.push_back(CrtCellChar(c - 1, row - 1));
    if (underline && CrtCellAttr(c - 1, row - 1) == ScreenColors[4] && out.size() + 2 <= 255) out += u"\b_";
  }
  return out;
}

ShortStr CrtReadRowText(int row, int firstColumn, int lastColumn, bool underline) {
  ShortStr out;
  for (char16_t ch : CrtReadRowTextW(row, firstColumn, lastColumn, underline)) out.push_back(static_cast<char>(ch & 0xFF));
  return out;
}

void CrtReadCells(int row, int column, int byteCount, ScreenCell* out) {
  const int count = byteCount / 4;
  for (int i = 0; i < count; ++i) {
    const ScreenCell c = gSink.At(row, column + i);
    out[i] = MakeCell(CellAttr(c), CellChar(c));
  }
}

// ---- glyphs ----

void CrtDefineGlyph(int index, int width, int height, const uint8_t* bits) {
  if (index < 0x20 || index > 0x7F || width <= 0 || height <= 0 || width > 64 || height > 64 || !bits) return;
  CrtGlyph g;
  g.width = width;
  g.height = height;
  g.bits.assign(bits, bits + static_cast<std::size_t>((width + 7) / 8 * height));
  CrtState.userGlyphs[static_cast<std::size_t>(index - 0x20)] = g;
  CrtInvalidateAll();
}

void CrtFreeGlyphs() {
  for (auto& g : CrtState.userGlyphs) g = CrtGlyph{};
  for (auto& g : CrtState.builtinGlyphs) g = CrtGlyph{};
}

// The light box-drawing shapes: 8 x 18, vertical stroke in pixel column 3, horizontal in row 8.
void CrtCreateBuiltinGlyphs() {
  struct Shape {
    int n;
    bool left, right, up, down;
  };
  static constexpr Shape kShapes[] = {
      {0x00, true, true, false, false}, {0x02, false, false, true, true},  {0x0C, false, true, false, true},
      {0x10, true, false, false, true}, {0x14, false, true, true, false},  {0x18, true, false, true, false},
      {0x1C, false, true, true, true},  {0x24, true, false, true, true},   {0x2C, true, true, false, true},
      {0x34, true, true, true, false},  {0x3C, true, true, true, true},
  };
  constexpr int kW = 8, kH = 18, kCol = 3, kRow = 8;
  for (const Shape& s : kShapes) {
    CrtGlyph g;
    g.width = kW;
    g.height = kH;
    g.bits.assign(kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool horizontal = y == kRow && ((s.left && x <= kCol) || (s.right && x >= kCol));
        const bool vertical = x == kCol && ((s.up && y <= kRow) || (s.down && y >= kRow));
        if (horizontal || vertical) g.bits[static_cast<std::size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
      }
    CrtState.builtinGlyphs[static_cast<std::size_t>(s.n)] = g;
  }
}

// ---- geometry and invalidation ----

std::vector<int> CrtRowCellWidths(int row) {
  std::vector<int> widths;
  for (int c = CrtState.originX; c < CrtState.columns; ++c) {
    const uint16_t ch = CrtCellChar(c, row);
    widths.push_back(ch == 0x200B ? 0 : (ch >= 0x3000 && ch <= 0xDFFF) ? 2 * CrtState.cellWidth : CrtState.cellWidth);
  }
  return widths;
}

void CrtCellSpan(const std::vector<int>& widths, int i, int& left, int& right) {
  left = 0;
  for (int k = 0; k < i && k < static_cast<int>(widths.size()); ++k) left += widths[static_cast<std::size_t>(k)];
  const int w = i >= 0 && i < static_cast<int>(widths.size()) ? widths[static_cast<std::size_t>(i)] : CrtState.cellWidth;
  right = left + w - 1;
}

namespace {
bool Overlap(const plat::PixelRect& a, const plat::PixelRect& b) {
  return !a.Empty() && !b.Empty() && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
         b.y < a.y + a.height;
}

// The back buffer's rows may be moved for a scroll: they show the cells alone (no picture,
// no selection), from the grid's top row, and nothing in the region waits for a paint, so
// what moves is what the cells are.
bool ScrollByCopyAllowed(const plat::PixelRect& region) {
  // Rows over a sixel or background picture cannot move: the picture stays where it is.
  return Disp().Paints() && CrtState.originY == 0 && !gPictureShown && !CrtPictureLoaded() &&
         !CrtState.selectionShown && !Overlap(gDirty, region);
}

// Moves the pixel rows of the region by shift cell rows in the back buffer (up when shift is
// negative); false when the buffer is not there.
bool MoveBufferRows(const plat::PixelRect& region, int shift) {
  cairo_surface_t* surface = Disp().BackBuffer(CrtState.window);
  if (!surface) return false;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int bottom = std::min(region.y + region.height, cairo_image_surface_get_height(surface));
  const int top = std::max(region.y, 0);
  const int by = std::abs(shift) * CrtState.cellHeight;
  const int lines = bottom - top - by;
  if (!data || lines <= 0) return false;
  const int from = shift < 0 ? top + by : top, to = shift < 0 ? top : top + by;
  std::memmove(data + static_cast<std::ptrdiff_t>(to) * stride, data + static_cast<std::ptrdiff_t>(from) * stride,
               static_cast<std::size_t>(lines) * static_cast<std::size_t>(stride));
  cairo_surface_mark_dirty(surface);
  return true;
}
}  // namespace

void CrtScrollRows(int top, int bottom, int shift) {
  top = std::max(top, 0);
  bottom = std::min(bottom, CrtState.rows - 1);
  const plat::DisplayWindow* w = CrtState.created ? Disp().Window(CrtState.window) : nullptr;
  const int height = bottom - top + 1;
  if (!w || height <= 0) return;
  const plat::PixelRect region{0, RowTop(top), w->width, height * CrtState.cellHeight};
  if (shift == 0 || std::abs(shift) >= height || !ScrollByCopyAllowed(region) || !MoveBufferRows(region, shift)) {
    CrtInvalidateCells(0, CrtState.columns, top, bottom);
    return;
  }
  gMoved = Union(gMoved, region);
  if (CrtState.blockCursorShown) {  // the cursor moved with the rows: both places are painted
    RequestPaint(CrtState.lastCursorRect);
    plat::PixelRect ghost = CrtState.lastCursorRect;
    ghost.y += shift * CrtState.cellHeight;
    RequestPaint(ghost);
  }
  if (shift < 0)
    CrtInvalidateCells(0, CrtState.columns, bottom + shift + 1, bottom);
  else
    CrtInvalidateCells(0, CrtState.columns, top, top + shift - 1);
}

// Marks the rows of the cells for the next paint, whole: a paint is the union of a frame's
// marks anyway, and a whole row needs no look at the cells to find where a cell lies (wide,
// zero-width and reordered cells move the ones after them).
void CrtInvalidateCells(int, int, int firstRow, int lastRow) {
  if (!CrtState.created || !Disp().Paints()) return;
  const plat::DisplayWindow* w = Disp().Window(CrtState.window);
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, CrtState.rows - 1);
  if (!w || firstRow > lastRow) return;
  RequestPaint({0, RowTop(firstRow), w->width, (lastRow - firstRow + 1) * CrtState.cellHeight});
}

void CrtInvalidatePixels(const plat::PixelRect& area) { RequestPaint(area); }

void CrtInvalidateAll() {
  if (const plat::DisplayWindow* w = CrtState.created ? Disp().Window(CrtState.window) : nullptr)
    RequestPaint({0, 0, w->width, w->height});
}

void CrtUpdateWindow() {
  if (!CrtState.created) return;
  const Ground ground = CurrentGround();
  if (gGroundPainted && !(ground == gGround)) CrtInvalidateAll();
  if (gDirty.Empty() && gMoved.Empty()) return;
  cairo_surface_t* surface = Disp().BackBuffer(CrtState.window);
  if (!surface) return;
  // The shown cursor is drawn again after the paint, maybe elsewhere: its old place is
  // painted too (the thin caret's lowest row lies in the row below its cell).
  if (CrtState.blockCursorShown && !gDirty.Empty()) gDirty = Union(gDirty, CrtState.lastCursorRect);
  const plat::PixelRect area = gDirty;
  const plat::PixelRect shown = Union(area, gMoved);
  gDirty = gMoved = {};
  gLastPaintMs = plat::MonotonicMs();
  if (!area.Empty()) {
    cairo_t* cr = cairo_create(surface);
    CrtPaint(cr, area);
    cairo_destroy(cr);
  }
  gGround = ground;
  gGroundPainted = true;
  if (CrtState.blockCursorShown) {  // the cursor was painted over: draw it again
    CrtState.blockCursorShown = false;
    CrtToggleBlockCursor();
  }
  Disp().Present(CrtState.window, shown);
}

// Inverts only the cells whose membership changes when the moving end moves.
void CrtExtendSelection(int column, int row) {
  const MouseSelection old = CrtSelection;
  CrtSelection.moveColumn = column;
  CrtSelection.moveRow = row;
  if (!CrtState.created || !CrtState.selectionShown) return;
  cairo_surface_t* surface = Disp().BackBuffer(CrtState.window);
  if (!surface) return;
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (int r = 1; r <= CrtState.rows; ++r)
    for (int c = 1; c <= CrtState.columns; ++c)
      if (CrtCellSelected(old, c, r) != CrtCellSelected(CrtSelection, c, r)) InvertCell(cr, c - 1, r - 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  if (const plat::DisplayWindow* w = Disp().Window(CrtState.window))
    Disp().Present(CrtState.window, {0, 0, w->width, w->height});
}

void CrtInvertSelection() {
  CrtState.selectionShown = !CrtState.selectionShown;
  if (!CrtState.created) return;
  if (cairo_surface_t* surface = Disp().BackBuffer(CrtState.window)) {
    cairo_t* cr = cairo_create(surface);
    InvertSelectionOn(cr);
    cairo_destroy(cr);
    const plat::DisplayWindow* w = Disp().Window(CrtState.window);
    if (w) Disp().Present(CrtState.window, {0, 0, w->width, w->height});
  }
}

// ---- painting ----

void CrtPaint(cairo_t* cr, const plat::PixelRect& area) {
  CrtState.painting = true;
  const Ground ground = CurrentGround();
  const bool everyCell = ground.everyCell;
  cairo_save(cr);
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  cairo_clip(cr);
  gPictureShown = CrtHooks.paintPicture && CrtHooks.paintPicture(cr);
  if (gPictureShown) {
    cairo_restore(cr);
    CrtState.painting = false;
    return;
  }
  FillRect(cr, ground.background, area.x, area.y, area.width, area.height);
  CrtDrawPicture(cr);
  if (everyCell) {  // margins and the space beyond the grid in the default colour
    const uint32_t margin = ground.margin;
    const int gridRight = CrtState.leftMargin + (CrtState.columns - CrtState.originX) * CrtState.cellWidth;
    const int gridBottom = CrtState.topMargin + (CrtState.rows - CrtState.originY) * CrtState.cellHeight;
    const int right = area.x + area.width, bottom = area.y + area.height;
    FillRect(cr, margin, area.x, area.y, CrtState.leftMargin - area.x, area.height);
    FillRect(cr, margin, area.x, area.y, area.width, CrtState.topMargin - area.y);
    FillRect(cr, margin, gridRight, area.y, right - gridRight, area.height);
    FillRect(cr, margin, area.x, gridBottom, area.width, bottom - gridBottom);
  }
  const int ch = std::max(CrtState.cellHeight, 1);
  const int firstRow = std::max((area.y - CrtState.topMargin) / ch + CrtState.originY, CrtState.originY);
  const int lastRow =
      std::min((area.y + area.height + ch - CrtState.topMargin - 1) / ch + CrtState.originY, CrtState.rows) - 1;
  for (int row = firstRow; row <= lastRow; ++row)
    if (row >= 0) PaintRow(cr, row, area, everyCell);
  if (CrtState.selectionShown) InvertSelectionOn(cr);
  cairo_restore(cr);
  CrtState.painting = false;
}

void CrtPaintRun(int row, int firstColumn, int endColumn) {
  CrtInvalidateCells(firstColumn, endColumn - 1, row, row);
  CrtUpdateWindow();
}

// ---- colours ----

int CrtBackgroundIndex(uint8_t a) {
  const bool flags = DisplayModes.colorModeFlag || DisplayModes.underlineMode;
  if ((a & 0xF0) == 0) return 0;
  if ((a & 0xF0) == 0x80) return flags ? 0 : 8;
  return flags ? (((a & 0x70) | DisplayModes.brightValue) >> 4) : (a >> 4);
}

CrtCellColors CrtCellColorsOf(uint8_t a) {
  CrtCellColors c;
  const uint8_t bright = DisplayModes.brightValue;
  if (DisplayModes.colorModeFlag) {
    const bool hidden = CrtState.blinkPhase && (a & 0x80);
    if ((a & 0x70) == 0)
      a = hidden ? 0 : (a & 0x7F);
    else if (hidden)
      a = static_cast<uint8_t>((a & 0x70) | bright | (((a & 0x70) | bright) >> 4));
    else
      a = static_cast<uint8_t>(a | bright);
  }
  c.text = CrtState.palette[a & 0x0F];
  if (DisplayModes.underlineMode) {
    c.background = CrtState.palette[CrtBackgroundIndex(a)];
    c.underlined = a & 0x80;
  } else if (DisplayModes.colorModeFlag && bright == 0) {
    c.background = CrtState.palette[(a >> 4) & 7];
  } else {
    c.background = CrtState.palette[a >> 4];
  }
  // Over the background picture, cells in the normal background let it show through.
  const uint8_t normal = PaintedAttr(NormalAttr());
  c.transparent = CrtPictureLoaded() && ((a | bright) & 0xF0) == ((normal | bright) & 0xF0);
  return c;
}

void CrtBlinkRedraw() {
  CrtState.blinkPhase = !CrtState.blinkPhase;
  bool blinking = false;
  for (int r = 0; DisplayModes.colorModeFlag && r < CrtState.rows; ++r) {
    int c = 0;
    while (c < CrtState.columns) {
      if (!(CrtCellAttr(c, r) & 0x80)) {
        ++c;
        continue;
      }
      int end = c;
      while (end < CrtState.columns && (CrtCellAttr(end, r) & 0x80)) ++end;
      CrtInvalidateCells(c, end - 1, r, r);
      blinking = true;
      c = end;
    }
  }
  // Nothing blinks any more: the timer sleeps until a blinking cell is painted again.
  if (!blinking) {
    CrtState.blinkPhase = false;
    StopBlinkTimer();
  }
}

// ---- the drawn cursor ----

namespace {
plat::PixelRect CursorRect() {
  const int row = CrtState.cursorY;
  const std::vector<int> widths = CrtRowCellWidths(std::clamp(row, 0, CrtState.rows - 1));
  int left = 0, right = 0;
  CrtCellSpan(widths, CrtState.cursorX - CrtState.originX, left, right);
  const int height = S::BlockCursor.on() ? CrtState.cellHeight + 1 : 3;
  const int bottom = (row - CrtState.originY + 1) * CrtState.cellHeight + CrtState.topMargin + 1;
  return {left + CrtState.leftMargin, bottom - height, std::max(right - left + 1, 1), height};
}
}  // namespace

void CrtToggleBlockCursor() {
  if (!CrtState.created) return;
  if (CrtState.blockCursorShown) {
    CrtState.blockCursorShown = false;
    RequestPaint(CrtState.lastCursorRect);
    if (CrtState.arabicShaping || CrtState.hebrewShaping)
      CrtInvalidateCells(CrtState.cursorX, CrtState.cursorX, CrtState.cursorY, CrtState.cursorY);
    return;
  }
  if (S::CursorOn.on() || !ScreenModel.cursorVisible || CrtState.cursorY >= CrtState.rows || !Disp().Paints()) return;
  if (SixelOpen()) return;  // a picture covers the cells
  cairo_surface_t* surface = Disp().BackBuffer(CrtState.window);
  if (!surface) return;
  const plat::PixelRect r = CursorRect();
  cairo_t* cr = cairo_create(surface);
  cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_destroy(cr);
  CrtState.lastCursorRect = r;
  CrtState.blockCursorShown = true;
  Disp().Present(CrtState.window, r);
}

void CrtPaintDeferred() {
  if (gFrameDeferred) PaintFrame();
}

void CrtHideCursorAndUpdate() {
  if (CrtState.blockCursorShown) CrtToggleBlockCursor();
  CrtUpdateWindow();
}

void CrtHideSystemCaret() { CrtState.caretState = 1; }
void CrtDestroySystemCaret() { CrtState.caretState = 2; }

int CharsetToCodePage(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

// ---- the window procedure ----

intptr_t CrtWindowProc(plat::WindowId, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  using namespace plat;
  const int x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (msg) {
    case WM_SIZE:
      CrtOnSize(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF), wParam == SIZE_MAXIMIZED);
      CrtState.maximized = wParam == SIZE_MAXIMIZED;
      CrtState.minimized = wParam == SIZE_MINIMIZED;
      CrtRememberWindowRect();
      return 0;
    case WM_MOVE: CrtRememberWindowRect(); return 0;
    case WM_INPUTLANGCHANGE: CrtState.inputCodePage = CharsetToCodePage(static_cast<int>(wParam)); return 0;
    case WM_SETFOCUS:
      CrtState.focus = true;
      if (CrtState.reading) CrtHideSystemCaret();
      ArmCursorTimer();
      return 0;
    case WM_KILLFOCUS:
      if (CrtState.reading) CrtDestroySystemCaret();
      CrtState.focus = false;
      plat::KillTimer(CrtState.window, kCursorTimerId);
      return 0;
    case WM_PAINT: OnPaintMessage(); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_QUERYENDSESSION: return Services.confirmExitSaves(true) ? 1 : 0;
    case WM_CHAR: CrtOnChar(static_cast<unsigned>(wParam), lParam); return 0;
    case WM_SYSKEYDOWN: return CrtOnSysKeyDown(static_cast<unsigned>(wParam), lParam);
    case WM_SYSCHAR: CrtOnSysChar(static_cast<unsigned>(wParam), lParam); return 0;
    case WM_COMMAND: CrtOnCommand(static_cast<int>(wParam & 0xFFFF), (wParam >> 16) == 1); return 0;
    case WM_SYSCOMMAND: return CrtSysCommand(wParam);
    case WM_TIMER: return OnTimer(wParam);
    case WM_HSCROLL:
    case WM_VSCROLL:
      CrtScrollCommand(msg == WM_HSCROLL ? SB_HORZ : SB_VERT, static_cast<unsigned>(wParam & 0xFFFF),
                       static_cast<int>((wParam >> 16) & 0xFFFF));
      return 0;
    case WM_INITMENU:
      CrtHooks.updateMenuState();
      return 0;
    case plat::WM_ENTERIDLE:
      if (wParam == plat::MSGF_MENU && lParam == plat::VK_F1) CrtMenuHelpKey();
      return 0;
    case WM_LBUTTONDOWN: CrtLeftDown(x, y, static_cast<unsigned>(wParam)); return 0;
    case WM_LBUTTONUP: CrtLeftUp(x, y, static_cast<unsigned>(wParam)); return 0;
    case WM_LBUTTONDBLCLK: CrtDoubleClickAction(S::DoubleClickLeft.get(), S::DoubleClickOption.get(), x, y); return 0;
    case WM_RBUTTONDOWN: CrtRightButtonDown(x, y, static_cast<unsigned>(wParam)); return 0;
    case WM_RBUTTONUP: CrtRightUp(x, y, static_cast<unsigned>(wParam)); return 0;
    case WM_RBUTTONDBLCLK: CrtRightDoubleClick(x, y, static_cast<unsigned>(wParam)); return 0;
    case WM_MOUSEMOVE: CrtMouseMove(x, y, static_cast<unsigned>(wParam)); return 0;
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED: return CrtPaletteMessage(msg, wParam);
    case kMsgScrollRanges: CrtUpdateScrollRanges(); return 0;
    case kMsgCursorMoved:
      CrtState.cursorRedrawQueued = false;
      gCursorMoved = true;
      PaintOrDefer();
      return 0;
    case kMsgLineNotify: CommPoll(); return 0;
    case kMsgCommRequest: return CrtCommRequest(wParam, lParam);
    default: return 0;
  }
}

// ---- the window as the screen model's sink ----

void CrtSink::ResizeGrid(int columns, int rows, bool wide) {
  const bool changed = columns != Columns() || rows != Rows();
  CellCopySink::ResizeGrid(columns, rows, wide);
  CrtState.columns = Columns();
  CrtState.rows = Rows();
  if (!changed || !CrtState.created) return;
  TelnetSendWindowSize(CrtState.columns, CrtState.rows - 1);
  CrtFitWindow();
}

unsigned CrtSink::KeyboardLocks() const {
  unsigned locks = 0;
  if (CrtKeyModifiers & plat::kModNumLock) locks |= kNumLockOn;
  if (CrtKeyModifiers & plat::kModCapsLock) locks |= kCapsLockOn;
  if (CrtKeyModifiers & plat::kModScrollLock) locks |= kScrollLockOn;
  return locks;
}

void CrtSetScreenSize(int columns, int rows) {
  if (CrtState.created) gSink.ResizeGrid(columns, rows, columns > 80);
}

void CrtClearCells() {
  if (CrtState.selectionShown) CrtInvertSelection();
  CrtHideCursorAndUpdate();
}

void CrtSetBlinkingCursor() { ArmCursorTimer(); }
