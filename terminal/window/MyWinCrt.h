// The terminal window: its cell copy and painting, fonts, size and view, title and
// shut-down, and the keyboard, mouse and selection input with the window's message pumps.
// One window ("OWinCrt"), created on first use; the screen model draws into it through
// its ScreenSink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dib.h"
#include "helpers.h"
#include "platform/core/messages.h"
#include "platform/gui/display.h"
#include "screen_sink.h"

typedef struct _cairo cairo_t;

// ---- Window state ----

constexpr int kCwUseDefault = -32768;  // a creation coordinate left to the desktop
constexpr int kBlinkTimerId = 3;
enum : uintptr_t { kCursorTimerId = 2, kRightClickTimerId = 5, kFrameTimerId = 6 };
// Messages of the window beyond the standard ones.
enum : uint32_t {
  kMsgScrollRanges = plat::WM_USER,       // recompute the scroll ranges
  kMsgCursorMoved = plat::WM_USER + 1,    // redraw the drawn cursor at its new place
  kMsgLineNotify = plat::WM_USER + 2,     // the line has data (socket notification)
  kMsgCommRequest = plat::WM_USER + 100,  // an in-process line request
};

// A soft-font or built-in glyph: a 1-bit mask, rows of whole bytes, bit 7 leftmost;
// a set bit draws in the text colour.
struct CrtGlyph {
  int width = 0, height = 0;
  std::vector<uint8_t> bits;
  bool Defined() const { return width > 0 && height > 0; }
  bool Pixel(int x, int y) const;
};

// A screen font as measured: the Windows metrics the window works with.
struct CrtScreenFont {
  std::string face;           // the face asked for
  std::string realFace;       // the fontconfig family drawn with
  int height = 0, width = 0;  // as asked (0: the face's own)
  bool bold = false, underline = false;
  double pixelSize = 0;       // Pango's absolute size
  double xScale = 1;          // horizontal stretch for an asked width
  int ascent = 0;
  int tmHeight = 0, tmAveCharWidth = 0, tmExternalLeading = 0;
  bool valid = false;
};

struct CrtWindowState {
  plat::WindowId window = 0;
  bool created = false;
  bool everCreated = false;  // a window closed once is not created again
  int createX = kCwUseDefault, createY = kCwUseDefault, createWidth = kCwUseDefault, createHeight = kCwUseDefault;
  int columns = 80, rows = 25;
  int cursorX = 0, cursorY = 0;  // window cursor, 0-based
  int leftMargin = 15, topMargin = 20;
  int originX = 0, originY = 0;  // first visible column and row
  int visibleColumns = 80, visibleRows = 25, maxOriginX = 0, maxOriginY = 0;
  bool autoTracking = true;
  uint8_t consoleAttr = 0x70;
  bool blinkPhase = false;
  std::string faceName = "terminal";
  std::array<CrtGlyph, 96> userGlyphs;      // U+E720..U+E77F
  std::array<CrtGlyph, 128> builtinGlyphs;  // U+E600..U+E67F
  bool selectionShown = false;
  bool focus = false;
  bool reading = false;
  int cellWidth = 8, cellHeight = 12;
  int lineHeight = 12, fontHeight = 12;
  int maxCellHeight = 12;
  bool bold = false;
  int fontCharset = 0;
  int inputCodePage = 1252;
  bool inProcessClient = false;
  bool blockCursorShown = false;
  plat::PixelRect lastCursorRect;
  uint8_t caretState = 2;
  bool arabicShaping = true, hebrewShaping = true;
  CrtScreenFont normalFont, underlinedFont;
  bool scrollBarShown[2] = {false, false};  // vertical, horizontal
  uint32_t palette[16] = {};                // 0xRRGGBB
  int rowRingStart = 0;
  // Beyond the table: painting in progress, the display form, the restoring flag, a
  // WM_USER+1 queued, the title buffer and the maximised state.
  bool painting = false;
  int displayForm = 1;
  bool restoring = false;
  bool cursorRedrawQueued = false;
  bool maximized = false, minimized = false;
  std::string title;  // at most 79 characters
  int screenWidth = 1280, screenHeight = 1024;
};
extern CrtWindowState CrtState;


// The left-button selection (1-based cells).
struct MouseSelection {
  int anchorColumn = 0, anchorRow = 0, moveColumn = 0, moveRow = 0;
  bool capturing = false;
};
extern MouseSelection CrtSelection;

// What the window asks of the units above it (menus, clipboard, the function language),
// filled by app/links.cpp.
struct CrtHookRecord {
  std::function<void(int id)> menuCommand;     // a menu command
  // An accelerator's command: run when the window's menu has the item and it is not greyed
  // (the menu's state is brought up to date first, as when the menu opens).
  std::function<void(int id)> acceleratorCommand;
  std::function<void()> updateMenuState;       // WM_INITMENU
  std::function<void(int32_t mask)> buildMainMenu;
  std::function<bool(int id)> menuHasItem;
  std::function<void(bool stream)> copyToClipboard;
  // Runs a function line at once (the double-click on a file name: WINSTART).
  std::function<void(const std::string& line)> execFunctionLine;
  // Paints a picture that covers the window instead of the cells (the sixel surface while
  // it is open): true when it painted.
  std::function<bool(cairo_t* cr)> paintPicture;
};
extern CrtHookRecord CrtHooks;
// Filled once by the application's links.
void SetCrtHooks(CrtHookRecord port);

// Ctrl-C ends the program while set (cleared at start-up so Ctrl-C reaches the host).
extern bool CrtCheckBreak;
void SetCrtCheckBreak(bool check);
// Hides the selection for a scope (a picture of the window without it); it shows again as
// it was at the end.
class CrtSelectionHidden {
 public:
  CrtSelectionHidden();
  ~CrtSelectionHidden();
  CrtSelectionHidden(const CrtSelectionHidden&) = delete;
  CrtSelectionHidden& operator=(const CrtSelectionHidden&) = delete;

 private:
  bool shown_;
};

// Starts the unit clean (tests): the window is destroyed, every state back to its start.
void ResetCrtWindow();
void ResetCrtInput();  // the input part alone (called by ResetCrtWindow)

// ---- Creation, cells and painting ----
void CrtUnitInit();
void CrtCreateWindow();
bool CrtWindowExists();
plat::WindowId CrtWindowHandle();
intptr_t CrtWindowProc(plat::WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The window's cell copy (0-based cells; every access is clipped to the grid).
uint16_t CrtCellChar(int column, int row);
uint8_t CrtCellAttr(int column, int row);
void CrtWriteCells(const ScreenCell* cells, int column, int row, int count);
void CrtWriteText(const uint8_t* bytes, uint8_t attr, int count, uint32_t codePage, int row, int column);
void CrtPutCell(uint16_t ch, uint8_t attr, int column, int row);
void CrtFillCells(uint16_t ch, uint8_t attr, int count, int column, int row);
void CrtClearRange(int firstColumn, int lastColumn, uint8_t attr, bool immediate);
void CrtClearToEol(uint8_t attr, bool immediate);
void CrtSetAttrRange(int row, int firstColumn, int lastColumn, bool immediate, uint8_t attr);
void CrtClearScreen();
void CrtScrollRegion(int firstColumn, int lastColumn, int firstRow, int lineShift, int columnShift, int lastRow);
void CrtScrollUpLine();
void CrtNewLine();
void CrtWriteBuf(const uint8_t* bytes, int count);
void CrtWriteChar(uint8_t b);
ShortStr CrtReadRowText(int row, int firstColumn, int lastColumn, bool underline);
std::u16string CrtReadRowTextW(int row, int firstColumn, int lastColumn, bool underline);
void CrtReadCells(int row, int column, int byteCount, ScreenCell* out);
void CrtDefineGlyph(int index, int width, int height, const uint8_t* bits);
// Draws characters each at its own cell (MyWinCrt_text): x from left, one advance per
// character from widths (0 draws nothing for that character). Glyphs are shaped once per
// font and character and drawn a run at a time.
void CrtDrawCellText(cairo_t* cr, const CrtScreenFont& font, const std::vector<uint16_t>& chars,
                     const std::vector<int>& widths, double left, double top);
// Drops the shaped glyphs kept for every font.
void CrtForgetShapedGlyphs();
void CrtFreeGlyphs();
void CrtCreateBuiltinGlyphs();
// A scroll of rows top..bottom (0-based) by shift rows, up when negative: the painted rows
// move in the back buffer when they can, and only the uncovered rows wait for a paint.
void CrtScrollRows(int top, int bottom, int shift);
void CrtInvalidateCells(int firstColumn, int lastColumn, int firstRow, int lastRow);
void CrtInvalidateAll();
void CrtInvalidatePixels(const plat::PixelRect& area);  // client-area pixels
void CrtUpdateWindow();  // paints what is invalid now
void CrtInvertSelection();

// Cell geometry of a row: pixel widths of its cells, and the span of cell i from the first
// visible column.
std::vector<int> CrtRowCellWidths(int row);
void CrtCellSpan(const std::vector<int>& widths, int i, int& left, int& right);

// Paints the area of the window's back buffer (or of any cairo context of the same layout).
void CrtPaint(cairo_t* cr, const plat::PixelRect& area);
void CrtPaintRun(int row, int firstColumn, int endColumn);

// Colours.
int CrtBackgroundIndex(uint8_t attr);
struct CrtCellColors {
  uint32_t text = 0, background = 0;
  bool underlined = false, transparent = false;
};
CrtCellColors CrtCellColorsOf(uint8_t attr);
void CrtBlinkRedraw();
void CrtToggleBlockCursor();
void CrtHideCursorAndUpdate();
// A paint held for the frame's end happens now (the loop is about to wait: the line is quiet).
void CrtPaintDeferred();
void CrtHideSystemCaret();
void CrtDestroySystemCaret();
int CharsetToCodePage(int charset);

// ---- Fonts, size, view, title, shut-down ----
struct FontSizeEntry {
  uint8_t height = 0, width = 0;
};
struct FontSizeListRecord {
  std::vector<FontSizeEntry> entries;  // at most 20
  bool scalable = false;
};
extern FontSizeListRecord FontSizeList;

CrtScreenFont CrtCreateScreenFont(int height, int width, bool underline);
void CrtReadFontMetrics();
void CrtBuildFontSizeList();
// The FONT command: its three words; false (nothing changed) for a size word that does not parse.
bool CrtFontCommand(const std::string& word1, const std::string& word2, const std::string& word3);
void CrtOnSize(int width, int height, bool maximised);
void CrtFitWindow();
void CrtSetScreenSize(int columns, int rows);
void CrtSetCursor(int column, int row);
void CrtGotoXY(int column, int row);
void CrtTrackCursor();
void CrtScrollTo(int column, int row);
void CrtScrollCommand(int bar, unsigned code, int thumb);
void CrtSetScrollBars(int maxColumn, int maxRow);
void CrtUpdateScrollRanges();
void CrtRememberWindowRect();
intptr_t CrtSysCommand(uintptr_t command);
void CrtSetTitle();
void CrtSetWaitingTitle(bool waiting);
// Reading state and a wait: true when a key is queued; with wait, blocks until a message.
// forLine: the caller reads the line next, so bytes already there skip the wait and bytes
// arriving end it. timeoutMs bounds the wait (-1: until an event); a nested loop keeps the
// default, the tick setting's period, so it looks at its own clock again soon.
constexpr int kCrtTickWait = -2;
bool CrtWaitForEvent(bool wait = true, bool forLine = false, int timeoutMs = kCrtTickWait);
intptr_t CrtCommRequest(uintptr_t code, intptr_t value);
[[noreturn]] void CrtTerminate();
[[noreturn]] void CrtDestroyAndHalt(int code = 0);
void CrtExitProc();
// The window has the keyboard focus.
bool CrtHasFocus();
// An in-process client has claimed the line.
bool CrtLineClaimed();
// Back to the blinking drawn cursor (timer 2 running).
void CrtSetBlinkingCursor();
// Takes the shown selection and the drawn cursor off the screen (before the program leaves
// the main loop).
void CrtClearCells();

// The visible size of a client area and the scroll ranges (pure arithmetic).
struct CrtFit {
  int visibleColumns = 0, visibleRows = 0, maxOriginX = 0, maxOriginY = 0;
  bool horizontalBar = false, verticalBar = false;
};
CrtFit CrtScrollRangesFor(int clientWidth, int clientHeight, int barWidth, int barHeight);

// ---- Background picture and palettes ----
// The picture named by BackgroundBitmap is kept as loaded (DIB), with its own palette, the
// adjusted copy of that palette and the device bitmap made with it. A true-colour display
// has no palette to realise: the adjustment recolours the colour table (or, for a picture
// without one, the pixels) and the bitmap is made again.
struct CrtPictureState {
  DibHandle dib;
  DeviceBitmap bitmap;
  PaletteHandle palette, adjustedPalette;
};
extern CrtPictureState CrtPicture;

// (Re)loads the background picture named by the BackgroundBitmap setting and repaints.
void CrtLoadBackground();
// The loaded picture's palette copied afresh and adjusted by contrast and brightness (per
// mille, 1000 leaves a colour as it is); the bitmap is made again and the window repainted.
void CrtAdjustPalette(int contrast, int brightness);
// One colour component adjusted, and every entry of a palette.
uint8_t CrtAdjustComponent(int value, int contrast, int brightness);
void CrtAdjustEntries(LogPalette& palette, int contrast, int brightness);
bool CrtPictureLoaded();

// A rectangle of the picture settings: left, top, right, bottom, edges included.
struct CrtPictureRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CrtPictureRect&) const = default;
};
// What places the picture: the two settings (text-area pixels and picture pixels), the
// picture's size, the scroll offsets, the grid and client sizes and the margins.
struct CrtPictureLayout {
  CrtPictureRect window, source;  // BitmapWindowRect, BitmapSourceRect
  int pictureWidth = 0, pictureHeight = 0;
  int scrollX = 0, scrollY = 0;    // first visible column (row) times the cell width (height)
  int gridWidth = 0, gridHeight = 0;  // columns (rows) times the cell width (height)
  int clientRight = 0, clientBottom = 0;
  int leftMargin = 0, topMargin = 0;
};
// Where the picture goes in the client area (target) and which part of it (source); equal
// sizes are copied, others stretched.
struct CrtPicturePlace {
  bool drawn = false;
  CrtPictureRect target, source;
  bool operator==(const CrtPicturePlace&) const = default;
};
CrtPicturePlace CrtPlacePicture(const CrtPictureLayout& layout);
// The layout of the loaded picture in the window as it is now.
CrtPictureLayout CrtCurrentPictureLayout();
// Draws the picture in the paint's context (its clip limits the copy): the client pixels
// covered, empty when nothing was drawn.
plat::PixelRect CrtDrawPicture(cairo_t* cr);
// WM_QUERYNEWPALETTE and WM_PALETTECHANGED.
intptr_t CrtPaletteMessage(uint32_t msg, uintptr_t wParam);
// Frees the picture, its bitmap and both palettes.
void CrtFreePicture();

// ---- Keyboard, mouse, selection ----
// The virtual-key table: the scan code queued for plain, Shift, Ctrl, and Alt or Ctrl+Shift
// (0: the key is not taken).
struct CrtVirtualKey {
  uint16_t vk;
  uint8_t codes[4];
};
std::span<const CrtVirtualKey> CrtVirtualKeyTable();
void CrtQueueScanKey(uint8_t code, bool extended, bool numLockOff, bool numLockOn);
bool CrtOnKeyDown(unsigned vk, intptr_t keyData);
void CrtOnChar(unsigned ch, intptr_t keyData);
intptr_t CrtOnSysKeyDown(unsigned vk, intptr_t keyData);
void CrtOnSysChar(unsigned ch, intptr_t keyData);
void CrtOnCommand(int id, bool fromAccelerator);
// F1 was pressed on a highlighted menu item: the command that follows shows its help.
void CrtMenuHelpKey();
// The window's help file (help on menu items and the Help menu).
std::string CrtHelpFile();
// The accelerator command of a key, 0 for none.
int CrtAcceleratorOf(unsigned vk, unsigned modifiers);
bool CrtKeyPressed();
void CrtPumpMessages();
int CrtReadKey();
int CrtReadLine(char* buffer, int size);
// The pending dead key (0 none, 1 grave .. 8 slash).
extern uint8_t CrtDeadKey;
// The modifiers (plat::kMod*) of the input message being handled.
extern unsigned CrtKeyModifiers;
// The Alt code of a character key (scan code, +118 for the top row digits, "-" and "=").
int CrtAltCode(unsigned vk);

void CrtLeftDown(int x, int y, unsigned keys);
void CrtLeftUp(int x, int y, unsigned keys);
void CrtRightDown(int x, int y, unsigned keys);
void CrtRightUp(int x, int y, unsigned keys);
void CrtMouseMove(int x, int y, unsigned keys);
void CrtRightButtonDown(int x, int y, unsigned keys);  // WM_RBUTTONDOWN (delayed outside report modes)
void CrtRightDoubleClick(int x, int y, unsigned keys);
void CrtDoubleClickAction(int action, int option, int x, int y);
void CrtRightDrag(int x, int y);
void CrtRightClickTimer();  // timer 5: the delayed right press
// The selection: whether a cell (1-based) lies in it, and moving its moving end.
bool CrtCellSelected(const MouseSelection& selection, int column, int row);
void CrtExtendSelection(int column, int row);
int CrtRowAtY(int y);
int CrtColumnAtX(int x, int row);  // 0-based, for painting
void CrtColumnAtPoint(int x, int y, int& column, int& row);
ShortStr CrtWordAt(int column, int row);
ShortStr CrtTokenAt(int column, int row);
ShortStr CrtBracketTextAt(int column, int row);
// The cells of the selection as text (rows end with CR LF).
std::string CrtSelectionText(bool stream);
// The mouse report bytes of an event (empty: not reported).
enum class MouseEvent { LeftPress, RightPress, LeftRelease, RightRelease };
std::string CrtMouseReport(MouseEvent event, int column, int row, unsigned keys);
