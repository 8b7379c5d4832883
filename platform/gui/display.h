// The display: top-level windows holding a title, a client size and a cell buffer, and
// message boxes, behind one interface with two backends. GTK 3 shows them on an X display;
// headless keeps them in memory, prints message boxes to stderr and answers them from a
// script (unit tests, benchmarks, runs without a display).
//
// Backend choice (first use of CurrentDisplay): headless when ORVEX_DISPLAY or
// TOVRIK_DISPLAY is "headless", or when there is no display to reach (DISPLAY and
// WAYLAND_DISPLAY unset or empty); otherwise GTK.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu.h"
#include "platform/core/messages.h"

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

// Message box styles and answers: the Windows values, which callers combine and compare.
// (Inside plat: the terminal keeps its own unscoped copies of a few.)
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,
  MB_ICONHAND = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONASTERISK = 0x40,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DEFMASK = 0xF00,
  MB_APPLMODAL = 0x0000,
  MB_SYSTEMMODAL = 0x1000,
  MB_TASKMODAL = 0x2000,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The buttons of a message box style, left to right, and the one taken by default
// (MB_DEFBUTTONn, the first when the style has fewer buttons).
std::vector<int> MessageBoxButtons(unsigned flags);
int DefaultMessageBoxButton(unsigned flags);

// One character cell of a window: the character and its colour attribute.
struct Cell {
  uint16_t ch = ' ';
  uint16_t attr = 0;
  bool operator==(const Cell&) const = default;
};

// Input messages posted by a backend (WM_KEYDOWN .. WM_SYSCHAR, mouse messages).
// Key messages: lParam bits 0-31 are the Windows key data (repeat count 1, scan code in
// bits 16-23, extended key bit 24, Alt down bit 29), bits 32-39 the modifiers below at the
// time of the key, bits 40-55 the character the key types in code page 1252 plus one
// (0: it types none). Mouse messages: wParam the MK_ bits, lParam x | y << 16 (client
// pixels, signed 16-bit each).
enum : unsigned { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModNumLock = 8, kModCapsLock = 16, kModScrollLock = 32 };
enum : unsigned { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10, MK_ALT = 0x1000 };
// WM_SIZE wParam.
enum : unsigned { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// Scroll bars: WM_HSCROLL / WM_VSCROLL carry the code in the low word of wParam and the
// thumb position in the high word.
enum : int { SB_HORZ = 0, SB_VERT = 1 };
enum : unsigned {
  SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8,
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
};

struct ScrollBarState {
  bool shown = false;
  int maximum = 0, position = 0;
};

// A cairo image surface owned by its window (the back buffer).
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const;
};

struct DisplayWindow {
  WindowId id = 0;
  std::string title;
  int width = 0, height = 0;  // client area in pixels
  int x = -1, y = -1;         // top-left corner on the screen (-1: placed by the desktop)
  bool visible = false;
  bool maximized = false, minimized = false, focused = false;
  ScrollBarState bars[2];     // SB_HORZ, SB_VERT
  int rows = 0, columns = 0;
  std::vector<Cell> cells;    // rows x columns, row by row
  unsigned invalidations = 0; // times the window was marked for repainting
  unsigned presented = 0;     // areas of the back buffer handed to the screen
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> backBuffer;  // client size, kept across paints
  std::shared_ptr<Menu> menu;  // the menu bar (none: no menu)
};

// What the clipboard holds: text (UTF-8; offered as UTF8_STRING, text/plain;charset=utf-8
// and, in Latin-1, STRING) and a picture (PNG; offered as image/png).
struct ClipboardData {
  std::string text;
  std::vector<uint8_t> png;
};

// The window state lives here, shared by both backends; a backend realises it through the
// protected hooks, which run after the state has changed.
class Display {
 public:
  virtual ~Display() = default;
  virtual bool IsHeadless() const = 0;

  // Windows are known by the id their procedure got from RegisterWindowProc.
  bool CreateWindow(WindowId id, const std::string& title, int width, int height);
  void DestroyWindow(WindowId id);
  const DisplayWindow* Window(WindowId id) const;  // nullptr when unknown
  void SetTitle(WindowId id, const std::string& title);
  void SetClientSize(WindowId id, int width, int height);
  void Show(WindowId id, bool visible);
  void Invalidate(WindowId id);

  // The back buffer: a cairo image surface of the client size that keeps its picture
  // between paints (a new size keeps the old picture at the top left). The program draws
  // into it at any time and hands changed areas to the screen with Present.
  cairo_surface_t* BackBuffer(WindowId id);
  void Present(WindowId id, const PixelRect& area);
  // Whether painting is wanted at all: a desktop shows the back buffers; the headless
  // display nobody sees, so it paints only when asked to (tests that look at pixels).
  bool Paints() const;
  // Places the window (x, y of its frame; -1 leaves the place to the desktop) and sizes its
  // client area; WM_SIZE is posted when the client size changed.
  void MoveWindow(WindowId id, int x, int y, int clientWidth, int clientHeight);
  void SetMaximized(WindowId id, bool maximized);
  void SetScrollBar(WindowId id, int bar, const ScrollBarState& state);
  void Raise(WindowId id);
  // Pixels the frame adds around the client area (menu bar, scroll bars).
  virtual int NonClientHeight(WindowId) const { return 0; }
  // The usable part of the screen (headless: ORVEX_SCREEN_SIZE "WxH", else 1280x1024).
  virtual PixelRect WorkArea() const;
  virtual void Beep() {}

  // The menu bar: set (nullptr removes it), read, and shown anew after the program changed
  // its items (DrawMenuBar). OpenMenuByMnemonic opens the pop-up of the bar whose text has
  // that mnemonic, after WM_INITMENU; false when none has it (the key is the program's).
  void SetMenu(WindowId id, std::shared_ptr<Menu> menu);
  Menu* GetMenu(WindowId id);
  void DrawMenuBar(WindowId id);
  virtual bool OpenMenuByMnemonic(WindowId id, char mnemonic);

  // The clipboard. SetClipboard takes ownership of it (false when it cannot be taken);
  // ReadClipboardText gives the text of whoever holds it ("" when it holds none; false when
  // it could not be read in time); ClipboardHasText answers without waiting.
  virtual bool SetClipboard(const ClipboardData& data);
  virtual bool ReadClipboardText(std::string& utf8);
  virtual bool ClipboardHasText();
  // What this program put on the clipboard last.
  const ClipboardData& OwnClipboard() const { return clipboard_; }
  // Headless: the clipboard refuses to be opened (tests of "in use").
  void SetClipboardBusy(bool busy) { clipboardBusy_ = busy; }
  // The mouse pointer over the program's windows: the arrow, or the hourglass while a long
  // piece of work runs. Returns the shape it had before, for putting it back.
  enum class Pointer { Arrow, Wait };
  Pointer SetPointer(Pointer shape);
  Pointer CurrentPointer() const { return pointer_; }

  // Backends report what the user did to a window (posting WM_SIZE when the size changed).
  void ClientResized(WindowId id, int width, int height);
  void StateChanged(WindowId id, bool maximized, bool minimized);
  void FocusChanged(WindowId id, bool focused);
  // The desktop placed the window (x, y of its frame, as MoveWindow takes them): posts
  // WM_MOVE when the place changed.
  void WindowPlaced(WindowId id, int x, int y);

  // The cell buffer: a new grid starts blank (at most 1024 rows and columns); writes are
  // clipped to it and never wrap to the next row.
  void SetCellGrid(WindowId id, int rows, int columns);
  void PutCells(WindowId id, int row, int column, const Cell* cells, int count);
  Cell CellAt(WindowId id, int row, int column) const;  // a blank outside the grid

  // Modal message box owned by a window (0: none); the answer is one of the ID* values.
  // While it waits, the program's own pump runs (its watches, timers and signals go on).
  virtual int MessageBox(WindowId owner, const std::string& text, const std::string& caption, unsigned flags) = 0;
  // Ends every modal box that is open, and every one opened after it until ResumeModal, as
  // if closed by its frame (Cancel when it has one, else its default button): the program
  // must reach its end on a signal even while one box follows another.
  void CancelModal() { cancelModal_ = true; }
  void ResumeModal() { cancelModal_ = false; }
  int ModalDepth() const { return modalDepth_; }
  // Every modal wait (message boxes, dialogs) counts itself in and out, and ends when
  // ModalCancelled() is set.
  void EnterModal() { ++modalDepth_; }
  void LeaveModal() {
    if (--modalDepth_ < 0) modalDepth_ = 0;
  }
  bool ModalCancelled() const { return cancelModal_; }

 protected:
  virtual void WindowCreated(DisplayWindow&) {}
  virtual void WindowDestroyed(WindowId) {}
  virtual void WindowChanged(DisplayWindow&) {}  // title, size or visibility
  virtual void CellsChanged(DisplayWindow&, int /*row*/, int /*column*/, int /*count*/) {}
  virtual void WindowInvalidated(DisplayWindow&) {}
  virtual void AreaPresented(DisplayWindow&, const PixelRect&) {}
  virtual void WindowMoved(DisplayWindow&) {}       // place or client size asked for
  virtual void WindowMaximized(DisplayWindow&) {}   // maximized flag asked for
  virtual void ScrollBarChanged(DisplayWindow&, int /*bar*/) {}
  virtual void WindowRaised(DisplayWindow&) {}
  virtual void MenuChanged(DisplayWindow&) {}       // set, removed or its items changed
  virtual void PointerChanged() {}  // CurrentPointer() is the new shape
  DisplayWindow* Find(WindowId id);
  // Backends count their open modal boxes and end their waits when cancelModal_ is set.
  int modalDepth_ = 0;
  bool cancelModal_ = false;
  ClipboardData clipboard_;
  bool clipboardBusy_ = false;

 private:
  void PostSize(const DisplayWindow& w);
  std::map<WindowId, DisplayWindow> windows_;
  Pointer pointer_ = Pointer::Arrow;
};

// Backends. CreateGtkDisplay gives nullptr while this build has no GTK backend; the
// choice then falls back to headless.
std::unique_ptr<Display> CreateHeadlessDisplay();
std::unique_ptr<Display> CreateGtkDisplay();
bool HeadlessDisplayWanted();

// The program's display, chosen and created on first use.
Display& CurrentDisplay();
// Shorthand for CurrentDisplay().MessageBox.
int MessageBox(WindowId owner, const std::string& text, const std::string& caption, unsigned flags);

// Scripted answers for message boxes without a user: ORVEX_MSGBOX_ANSWERS (or, when it is
// unset, TOVRIK_MSGBOX_ANSWERS) holds a comma-separated list such as "yes,no,cancel,ok"
// ("default" or an empty item takes the default button), read at the first box; answers
// queued here come after those. An answer that is not a button of the box is replaced by
// the box's default button.
void QueueMessageBoxAnswer(int answer);
// The next answer for a box of these flags (scripted, else the default button).
int NextMessageBoxAnswer(unsigned flags);
// Every box shown since the last reset, with its answer (tests).
struct MessageBoxRecord {
  WindowId owner = 0;
  std::string text, caption;
  unsigned flags = 0;
  int answer = 0;
};
const std::vector<MessageBoxRecord>& MessageBoxLog();
void RecordMessageBox(const MessageBoxRecord& record);

// Headless painting on or off (off at start).
void SetHeadlessPainting(bool on);

// Drops the display (windows included), the scripted answers, the logs of message boxes,
// dialogs and help, and headless painting; the next use chooses the backend again (tests).
void ResetDisplay();

}  // namespace plat
