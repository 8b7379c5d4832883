// The screen model: a ring of lines shared by screen and scroll-back, the field flags, the
// cursor, attributes, scroll region, fields and the status row; and the key reading of the
// emulator. Every operation updates the model and draws the same change through the
// ScreenSink (screen_sink.h), so the window can always be repainted from the model.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.h"
#include "screen_sink.h"

// CellFlags bits, one byte per cell parallel to the cells.
enum : uint8_t { kCellProtected = 1, kCellFieldStart = 2 };

struct SavedCursor {
  int row = 1, column = 1;
  bool visible = true;
  uint8_t selector = 0;  // also the selector BOX, FILL and WINDOW draw with
};

struct ScreenState {
  // The ring: cells and flags, ringLines lines of ringWidth cells each. ringWidth is the
  // line stride of the ring; in local mode the logical width is the window's (Width()).
  std::vector<ScreenCell> cells;
  std::vector<uint8_t> flags;
  std::size_t budget = 0;  // bytes of the cell block
  int ringWidth = 80;
  int ringLines = 0;
  // The place in the blocks of each ring line (in lines of ringWidth cells): a scroll of a
  // band of rows turns the band's places round instead of copying its cells. Empty while
  // every line sits at its own number; read the blocks through ScreenRingLineStart, or
  // ScreenSettleRing first.
  std::vector<int> places;
  int liveTop = 0;   // ring line of screen row heldRows + 1
  int heldRows = 0;  // window rows at the top showing scroll-back lines from viewTop
  int viewTop = 0;
  int pan = 0, panLimit = 81, heldPan = 0;

  // Geometry.
  int screenRows = 25, emuRows = 24, statusRow = 25, windowColumns = 80;

  // Cursor (column may be one past the margin).
  int row = 1, column = 1;
  bool cursorVisible = true;
  bool cursorMoved = false;
  SavedCursor saved;

  // Attributes (AttributeSelector: 0-15 colour-table entry, 254 from the field, 255 literal).
  uint8_t AttributeSelector = 0;
  uint8_t LiteralAttribute = 0x07;
  // The literal attribute shows reverse video (SGR 7): SGR 27 swaps its colours back, and
  // colours given meanwhile go to the swapped halves.
  bool LiteralReversed = false;
  uint8_t fieldMode = 0;       // 0 none, 1 protect mode, 2 protect mode with field tabs
  uint8_t fieldAttrMode = 0;   // 0-3
  uint8_t fieldAttribute = 1;  // the terminal's field attribute byte

  // Modes.
  bool originMode = false, insertMode = false;
  uint8_t scrollMode = 1;  // 1 scroll at the region bottom, 0 wrap to row 1
  bool scrollbackOff = false;
  bool StatusLineWriting = false;
  bool LocalScreenMode = false;
  int regionTop = 1, regionBottom = 24;

  // Local mode keeps these while the window is owned by a local display.
  int localPan = 0, localRegionTop = 1, localRegionBottom = 24;

  // Deferred drawing. pendingScrolls scrolls of window rows pendingTop..pendingBottom (by
  // one row each, towards the bottom when pendingDown) are not drawn yet; the band and
  // direction mean nothing while the count is 0.
  int batchDepth = 0;
  int pendingScrolls = 0;
  int pendingTop = 1, pendingBottom = 24;
  bool pendingDown = false;
  bool highlightOn = false;
  int highlightRow = 0, highlightColumn = 0;
  uint8_t highlightAttr = 0;

  ShortStr statusMessage;  // at most 132
  bool holdFlag = false;   // Ctrl-S / HOLD
  unsigned indicatorsDrawn = ~0u;

  // The logical line width: the window's in local mode, else the ring's.
  int Width() const { return LocalScreenMode ? windowColumns : ringWidth; }
};

extern ScreenState ScreenModel;

// Live colour table (attribute per attribute class), copied to and from the settings.
extern uint8_t ScreenColors[16];
extern const uint8_t kDefaultScreenColors[16];
// A status-line refresh is requested; drawn at the next idle tick.
extern bool StatusRefreshRequested;
// A transient status message is shown (until StatusMessageDeadline).
extern bool StatusMessageShown;

// What the model asks of the units above it, filled by app/links.cpp.
struct ScreenHooks {
  std::function<void()> pumpMessages;    // the window's message pump (before it has a sink)
  std::function<bool()> sixelOpen;       // a sixel picture is open
  std::function<void()> sixelEnd;        // ends the open picture
  std::function<bool()> keyboardLocked;  // the LOCK indicator
  std::function<bool()> auxOpen;         // the second COM port is open for AUX
};
extern ScreenHooks ScreenHook;
// A sixel picture is open (the graphics unit knows).
bool SixelOpen();

// What the host asks of the display, kept here for the window to read: how attributes are
// coloured (colour mode 0-4 and its flags), mouse reports and the host's window title.
struct DisplayModeRecord {
  bool colorModeFlag = true;
  bool underlineMode = false;
  uint8_t brightValue = 0x80;
  uint8_t colorMode = 0;
};
extern DisplayModeRecord DisplayModes;
// Mouse report mode 0 none, 1, 2; the mode-1 event enables; the last mouse cell (1-based).
struct MouseState {
  uint8_t reportMode = 0;
  bool enable1P = false, enable2P = false, enable1R = false, enable2R = false;
  int column = 0, row = 0;
};
extern MouseState CrtMouse;
extern std::string CrtHostTitle;
// The colour mode (also stored in the settings) and the colour flag alone; the window
// repaints when the look changed.
void CrtSetColorMode(uint8_t mode);
void CrtSetColorFlag(bool flag);
void ResetDisplayModes();

// ---- State the other layers set, through these routines only ----
// A status-line refresh is asked for (drawn at the next idle tick); a prompt that met it
// withdraws it.
void RequestStatusRefresh();
void WithdrawStatusRefresh();
void SetStatusRefreshRequested(bool requested);
void SetStatusMessageShown(bool shown);
// Status-row writing: the cursor may stand on the status row while it is on.
void ScreenSetStatusLineWriting(bool on);
// The attribute selector (0-15 colour-table entry, 254 from the field, 255 literal).
void ScreenSetAttributeSelector(uint8_t selector);
void ScreenSetLiteralAttribute(uint8_t attribute);
void ScreenSetFieldAttrMode(uint8_t mode);
// Ctrl-Q ends HOLD.
void ScreenReleaseHold();
// An entry of the live colour table.
void SetScreenColor(int index, uint8_t attribute);
void SetMouseReports(const MouseState& mouse);
void SetHostTitle(std::string title);
void SetScreenHooks(ScreenHooks hooks);
// The cursor as ScreenSaveCursor would keep it, and the cursor put back from one, both
// without touching the one saved slot (its owner keeps it around a transfer).
SavedCursor ScreenTakeCursor();
void ScreenPutCursor(const SavedCursor& cursor);

// Sets the attribute selector for a scope; the one before comes back at its end.
class ScreenSelectorScope {
 public:
  explicit ScreenSelectorScope(uint8_t selector);
  ~ScreenSelectorScope();
  ScreenSelectorScope(const ScreenSelectorScope&) = delete;
  ScreenSelectorScope& operator=(const ScreenSelectorScope&) = delete;

 private:
  uint8_t kept_;
};
// The cursor shown or hidden (a host line shows it while it runs).
void ScreenSetCursorVisible(bool visible);
// The whole live colour table (the defaults, or those of the factory settings).
void SetScreenColors(std::span<const uint8_t, 16> colors);
// As ScreenSelectorScope, and the literal attribute kept too (a screen that draws in
// literal attributes of its own): both come back at its end.
class ScreenAttributeScope {
 public:
  explicit ScreenAttributeScope(uint8_t selector);
  ~ScreenAttributeScope();
  ScreenAttributeScope(const ScreenAttributeScope&) = delete;
  ScreenAttributeScope& operator=(const ScreenAttributeScope&) = delete;

 private:
  ScreenSelectorScope selector_;
  uint8_t literal_;
};
// Keeps the one saved-cursor slot for a scope: a caller's remembered place (a host line
// keeps the host's there) survives the ScreenSaveCursor of what runs inside it.
class ScreenSavedCursorScope {
 public:
  ScreenSavedCursorScope();
  ~ScreenSavedCursorScope();
  ScreenSavedCursorScope(const ScreenSavedCursorScope&) = delete;
  ScreenSavedCursorScope& operator=(const ScreenSavedCursorScope&) = delete;

 private:
  SavedCursor kept_;
};
// HOLD on or off (Ctrl-S holds, Ctrl-Q releases).
void ScreenSetHold(bool on);
// The attribute selector, and the saved one that FILL, BOX and WINDOW draw with.
void ScreenSetDrawingSelector(uint8_t selector);
// The scroll region the whole emulation area (rows 1 to emuRows).
void ScreenResetScrollRegion();
// A cursor past the margin steps back onto the last column, which the next character
// overwrites (autowrap off).
void ScreenStepBackFromMargin();
// A cursor past the margin wraps: column 1 of the next line.
void ScreenWrapToNextLine();
// The field attribute byte set (replace) or bits added; in field-attribute mode 1 it is
// also the attribute selector.
void SetFieldAttribute(uint8_t bits, bool replace);
// A terminal type's start: no fields (field attribute 1), the number of emulation rows.
void ScreenResetFields();
void ScreenSetEmulationRows(int rows);
// A terminal type's modes: the scroll regions the whole emulation area, origin and insert
// mode off.
void ScreenResetTypeModes();
// The receive pass's deferred drawing lifted (depth 0) while a long operation draws as it
// goes; the depth it had is set back after.
int ScreenLiftBatch();
void ScreenSetBatchDepth(int depth);
// The status row's message, whole or a piece of width columns from start (blanks pad it).
void ScreenSetStatusMessage(ShortStr text);
void ScreenPutStatusText(int start, int width, const ShortStr& text);
// Attribute bits the executor turns on and off: selector bits (1 bold, 2 blink, 4 reverse,
// 8 underline), whether the literal attribute shows reverse video; field and scroll modes.
void ScreenAddSelectorBits(uint8_t bits);
void ScreenClearSelectorBits(uint8_t bits);
void ScreenSetLiteralReversed(bool reversed);
void ScreenSetFieldMode(uint8_t mode);
void ScreenSetScrollMode(uint8_t mode);
// The attribute turns literal: the current one, shown reverse when its entry showed it.
void ScreenEnterLiteralMode();
// The cursor's place set for the executor's own moves; nothing is drawn (ScreenCursorMoved
// draws it).
void ScreenSetCursorRow(int row);
void ScreenSetCursorColumn(int column);
// The scroll region (rows top to bottom, already checked); origin and insert mode.
void ScreenSetScrollRegion(int top, int bottom);
void ScreenSetOriginMode(bool on);
void ScreenSetInsertMode(bool on);
// Block mode ends: the first colour-table entry, no fields, scrolling at the region bottom.
void ScreenResetBlockModes();
// For the screen services (sizes, pages, the scroll-back view): the window's size (the
// status row its last row), the status row alone, the scroll regions fitted to the
// emulation rows, the saved cursor kept within them.
void ScreenSetWindowSize(int columns, int rows, int emuRows);
void ScreenSetStatusRow(int row);
void ScreenFitRegions();
void ScreenFitSavedCursor();
// The ring's blocks exchanged with the caller's (the caller gets the model's), emptied, its
// budget and layout; the live and viewed tops, held rows, pan; scrolls not yet drawn dropped.
void ScreenSwapRing(std::vector<ScreenCell>& cells, std::vector<uint8_t>& flags);
void ScreenClearRing();
void ScreenSetRingBudget(std::size_t budget);
void ScreenSetRingLayout(int width, int lines);
void ScreenSetLiveTop(int line);
void ScreenSetViewTop(int line);
void ScreenSetHeldRows(int rows);
void ScreenSetPan(int pan, int limit);
void ScreenSetHeldPan(int pan);
void ScreenSetLocalPan(int pan);
void ScreenDropPendingScrolls();
// The window was cleared: no highlight is shown any more.
void ScreenForgetHighlight();
// The flags of a ring cell (kCellProtected, kCellFieldStart).
void ScreenSetCellFlags(int row, int column, uint8_t flags);

// The sink drawn through; the model starts with a CellCopySink of its own.
ScreenSink& Sink();
void SetScreenSink(ScreenSink* sink);  // nullptr: back to the model's own cell copy

// Starts the unit clean (tests): model, key queue, hooks; the ring is freed.
void ResetScreenModel();

// ---- Geometry and cursor ----
int ScreenStatusRow();
int ScreenCursorRow();
int ScreenCursorColumn();
// The last text row (rows below belong to the status line).
int ScreenLastTextRow();
// Index of screen row, column in the ring (true modulo).
std::size_t ScreenCellIndex(int row, int column);
// Index in the blocks of the first cell of a ring line.
std::size_t ScreenRingLineStart(int line);
// Moves every ring line to the place of its own number (places empty), for code that lays
// the blocks out anew or keeps them aside (reflow, pages, a new ring).
void ScreenSettleRing();
void ScreenGoto(int row, int column);
inline void ScreenGotoRowCol(int row, int column) { ScreenGoto(row, column); }
void ScreenCursorMoved();
void ScreenPlaceCursor();
void ScreenSaveCursor();
void ScreenRestoreCursor();
void ScreenSetSteadyCursor(bool on);
void ScreenNextCell(int& row, int& column);
bool ScreenHeld();
// Pan column and output batching depth to 0 (before the exit questions).
void ScreenResetPanAndBatch();
void ScreenBeginBatch();
void ScreenEndBatch();

// ---- Writing ----
// Writes text at the cursor; code page 0 is the ANSI one, 999 the soft-font glyphs.
void ScreenWriteText(std::string_view text, uint32_t codePage);
// A local message at the cursor: as ScreenWriteString, and BEL rings the bell.
void ScreenWriteText(std::string_view text);
void ScreenWriteChar(uint8_t b);
void ScreenWriteString(std::string_view s);
void ScreenPutWideChar(uint16_t ch);
// Writes 16-bit characters at the cursor as one run, one span drawn: a cursor past the
// margin wraps first (as ScreenPutWideChar would), the run is cut at the margin. Returns how
// many were written.
int ScreenWriteRun(const uint16_t* chars, int count);

// ---- Lines ----
void ScreenLineFeed();
void ScreenScrollUp();
void ScreenPushPage();
void ScreenInsertLine();
void ScreenDeleteLine();

// ---- Erasing ----
struct ScreenRect {
  int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
};
void ScreenClear();
void ScreenClearToEol();
inline void ScreenClearToEndOfRow() { ScreenClearToEol(); }
void ScreenClearToBol();
void ScreenClearToEos();
void ScreenClearToBos();
void ScreenEraseChars(int n);
void ScreenFillRect(const ScreenRect& rect, ScreenCell cell);
void ScreenSelectiveErase(int kind, bool resetAttribute);

// ---- Fields ----
void ScreenStartField(uint8_t attrClass, int kind);
void ScreenSkipProtected(bool backward);
void ScreenTabToField(bool useTabStops);
bool ScreenFindFieldStart(int& row, int& column);

// ---- Reading ----
// Columns from..to of a row. fieldMode 1 replaces protected runs by FS (runsAsFs) or
// brackets them in ESC ) ... ESC (. underline marks reverse cells with BS _ (local mode).
ShortStr ScreenReadLine(int row, int from, int to, bool runsAsFs, int fieldMode,
                        bool useSavedWidth, bool underline);
void ScreenReadCells(int row, int column, int count, ScreenCell* out);
void ScreenWriteCells(int row, int column, int count, const ScreenCell* cells);
// Moves columns first..last of a ring row by shift columns within the row, flags with them;
// the vacated columns become blank (flags 0), cells moved past the margin are lost. The
// row is drawn once. False when the row is not in the ring (the caller moves window cells).
bool ScreenShiftRingCells(int row, int first, int last, int shift, ScreenCell blank);

// ---- Status row ----
void ScreenDrawStatusLine();
void ScreenDrawIndicators();
// The idle work: pending scrolls drawn, indicators brought up to date, the cursor placed.
void ScreenIdleDraw();
// ScreenIdleDraw has something to do.
bool ScreenIdleWorkPending();
// The idle work, then a short wait for a message unless host bytes are waiting.
void ScreenIdle();
// The ruler of the status row (dots, a bar every fifth column, the tens digit every tenth).
char RulerChar(int column);

// ---- Local display ----
void ScreenEnterLocalMode();
void ScreenLeaveLocalMode();
void ScreenRedraw();
// Draws the scrolls the window has not done yet.
void ScreenDrawPendingScrolls();
// The window row that shows a live screen row until the deferred scrolls are drawn; 0 while
// the row is not in the window yet.
int ScreenPendingWindowRow(int row);

// ---- For the screen services ----
void ScreenRemoveHighlight();
// The row's cells live in the ring (not the status row, not in local mode).
bool ScreenRowInRing(int row);
// Window-only fill (local text screens).
void ScreenWindowFill(int row, int column, int count, ScreenCell cell);
// Repaints the emulation rows from the ring (pending scrolls are then done).
void ScreenRepaintFromRing();
void ScreenRepaintRow(int row);
void ScreenBlankRingLine(int line);
// The 16-bit character of an ANSI byte.
uint16_t ScreenAnsiChar(uint8_t b);

// ---- Attributes ----
uint8_t ScreenCurrentAttribute();
uint8_t ReverseAttribute(uint8_t a);
uint8_t ScreenBlankAttribute();

// ---- Keys ----
// The window's key queue: at most 63 words; a push onto a full queue is dropped.
constexpr std::size_t kKeyQueueSize = 63;
bool KeyQueuePush(uint16_t word);
std::size_t KeyQueueCount();
bool KeyReady();
// The next key; waits for one while the queue is empty. When the session ends during the
// wait (SessionEnding), Esc is returned at once, so every prompt and screen that waits
// gives up the way Esc makes it.
constexpr int kKeySessionEnd = 27;
int KeyRead();
int KeyReadChar();
int KeyTranslate(int code);
// pressed is wanted, or for F1-F10 (F11, F12) its Shift, Ctrl or Alt form.
bool KeyCodeMatches(int pressed, int wanted);
ShortStr KeyName(int code);

// The bell (MessageBeep of the type) through the window.
void RingBell(int type);
// The first of the ten TAB stops right of the cursor (the cursor column when none is).
int NextTabStop();

// Screen buffer (budget in bytes from /M, 0 = default).
void InitScreenBuffer(uint32_t budget);
