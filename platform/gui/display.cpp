// The display interface: window state shared by the backends, backend choice, and the
// message box answers.
#include "display.h"

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <strings.h>

#include "dialog.h"
#include "help.h"
#include "platform/core/loop.h"
#include "platform/core/text.h"

namespace plat {

namespace {

// Capping both sides at 1024 keeps a grid at 1048576 cells or fewer, so the int products of rows
// and columns further down cannot overflow.
constexpr int kMaxGridSide = 1024;  // rows or columns of a cell buffer

// ---- the unit's state (reset by ResetDisplay) ----
std::unique_ptr<Display> current;
// The front is the next answer to give. An entry of 0 is no button's ID, so NextMessageBoxAnswer
// turns it into the box's default button.
std::deque<int> scriptedAnswers;
bool answersFromEnvironment = false;  // the environment's list has been read
std::vector<MessageBoxRecord> shownBoxes;

// Compares without regard to case; an unset variable matches no value.
bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && strcasecmp(v, value) == 0;
}

bool EnvEmpty(const char* name) {
  const char* v = std::getenv(name);
  return !v || !*v;
}

// 0 takes the default button.
int AnswerFromName(const std::string& word) {
  static const struct {
    const char* name;
    int id;
  } names[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
               {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO}};
  for (const auto& n : names)
    if (strcasecmp(word.c_str(), n.name) == 0) return n.id;
  // "default", an empty item and a misspelt word all end here.
  return 0;
}

void LoadAnswersFromEnvironment() {
  if (answersFromEnvironment) return;
  // Set before the lookup, so finding no list also counts as read and the environment is left
  // alone until ResetDisplay.
  answersFromEnvironment = true;
  const char* list = std::getenv("ORVEX_MSGBOX_ANSWERS");
  // The second name is consulted only when the first is unset, so the two lists are not merged.
  if (!list) list = std::getenv("TOVRIK_MSGBOX_ANSWERS");
  if (!list) return;
  std::deque<int> fromList;
  std::string text = list;
  std::size_t start = 0;
  // The test is <= so that an empty last item still counts: "yes," has size 4, and the pass with
  // start at 4 adds a 0 after the IDYES.
  while (start <= text.size()) {
    // Without a further comma, find returns npos, and min turns that into the end of the text.
    std::size_t comma = std::min(text.find(',', start), text.size());
    fromList.push_back(AnswerFromName(TrimBlanks(text.substr(start, comma - start))));
    start = comma + 1;
  }
  // Goes in at the front because answers may have been queued before the first box triggered this
  // read; the list's own order is kept.
  scriptedAnswers.insert(scriptedAnswers.begin(), fromList.begin(), fromList.end());
}

}  // namespace

// ---- message box buttons ----

std::vector<int> MessageBoxButtons(unsigned flags) {
  // Style values without a case, such as 0x6, get a lone OK button like MB_OK, so the result has
  // at least one button.
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

int DefaultMessageBoxButton(unsigned flags) {
  std::vector<int> buttons = MessageBoxButtons(flags);
  // The default-button bits become a zero-based index: MB_YESNO | MB_DEFBUTTON2 is 0x104, index 1,
  // IDNO. With MB_DEFBUTTON3 the index is 2, past the two buttons, so the first one, IDYES, is
  // taken.
  std::size_t index = (flags & MB_DEFMASK) >> 8;
  return buttons[index < buttons.size() ? index : 0];
}

void QueueMessageBoxAnswer(int answer) { scriptedAnswers.push_back(answer); }

int NextMessageBoxAnswer(unsigned flags) {
  LoadAnswersFromEnvironment();
  int fallback = DefaultMessageBoxButton(flags);
  if (scriptedAnswers.empty()) return fallback;
  int answer = scriptedAnswers.front();
  // An answer is used up even when it does not fit the box, which keeps a script at one entry per
  // box.
  scriptedAnswers.pop_front();
  std::vector<int> buttons = MessageBoxButtons(flags);
  return std::find(buttons.begin(), buttons.end(), answer) != buttons.end() ? answer : fallback;
}

const std::vector<MessageBoxRecord>& MessageBoxLog() { return shownBoxes; }
void RecordMessageBox(const MessageBoxRecord& record) { shownBoxes.push_back(record); }

// ---- windows ----

DisplayWindow* Display::Find(WindowId id) {
  // The map keeps its elements in place when others are added or removed, so the returned pointer
  // stays good until this window is destroyed.
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

bool Display::CreateWindow(WindowId id, const std::string& title, int width, int height) {
  // Id 0 stands for no window, and a known id is refused so that its existing state is not
  // overwritten.
  if (id == 0 || windows_.count(id)) return false;
  DisplayWindow& w = windows_[id];
  w.id = id;
  w.title = title;
  w.width = std::max(width, 0);
  w.height = std::max(height, 0);
  WindowCreated(w);
  return true;
}

void Display::DestroyWindow(WindowId id) {
  // The state, back buffer included, is gone before the hook runs, which is why the hook receives
  // only the id. An unknown id reaches no hook.
  if (windows_.erase(id)) WindowDestroyed(id);
}

const DisplayWindow* Display::Window(WindowId id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : &it->second;
}

void Display::SetTitle(WindowId id, const std::string& title) {
  if (DisplayWindow* w = Find(id)) {
    w->title = title;
    WindowChanged(*w);
  }
}

void Display::SetClientSize(WindowId id, int width, int height) {
  if (DisplayWindow* w = Find(id)) {
    // Unlike MoveWindow, this changes the size without posting WM_SIZE.
    w->width = std::max(width, 0);
    w->height = std::max(height, 0);
    WindowChanged(*w);
  }
}

void Display::Show(WindowId id, bool visible) {
  if (DisplayWindow* w = Find(id)) {
    w->visible = visible;
    WindowChanged(*w);
  }
}

void Display::Invalidate(WindowId id) {
  if (DisplayWindow* w = Find(id)) {
    ++w->invalidations;
    WindowInvalidated(*w);
  }
}

void Display::SetCellGrid(WindowId id, int rows, int columns) {
  DisplayWindow* w = Find(id);
  if (!w) return;
  w->rows = std::clamp(rows, 0, kMaxGridSide);
  w->columns = std::clamp(columns, 0, kMaxGridSide);
  // Every cell is replaced by a blank, even when the grid size stays the same; no old text is
  // carried over.
  w->cells.assign(static_cast<std::size_t>(w->rows) * static_cast<std::size_t>(w->columns), Cell{});
  CellsChanged(*w, 0, 0, w->rows * w->columns);
}

void Display::PutCells(WindowId id, int row, int column, const Cell* cells, int count) {
  DisplayWindow* w = Find(id);
  if (!w || !cells || row < 0 || row >= w->rows || column >= w->columns || count <= 0) return;
  if (column < 0) {  // clip on the left
    // column is negative here, so subtracting it moves the source forward: with column -2 and
    // count 5, two cells are skipped and three are written from column 0.
    cells -= column;
    count += column;
    column = 0;
  }
  count = std::min(count, w->columns - column);  // and on the right: no wrap to the next row
  // Clipping on the left can use up the whole run, for example column -5 with count 3, leaving a
  // negative count that must not reach the copy.
  if (count <= 0) return;
  std::copy(cells, cells + count, w->cells.begin() + row * w->columns + column);
  CellsChanged(*w, row, column, count);
}

Cell Display::CellAt(WindowId id, int row, int column) const {
  const DisplayWindow* w = Window(id);
  if (!w || row < 0 || row >= w->rows || column < 0 || column >= w->columns) return Cell{};
  return w->cells[static_cast<std::size_t>(row * w->columns + column)];
}

// ---- back buffer, placement, scroll bars ----

void SurfaceDeleter::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

cairo_surface_t* Display::BackBuffer(WindowId id) {
  DisplayWindow* w = Find(id);
  if (!w) return nullptr;
  // A client area of zero still gets a 1x1 surface, and the size check below uses the same raised
  // values, so that surface is found again on the next call.
  const int width = std::max(w->width, 1), height = std::max(w->height, 1);
  cairo_surface_t* old = w->backBuffer.get();
  if (old && cairo_image_surface_get_width(old) == width && cairo_image_surface_get_height(old) == height)
    return old;
  // Cairo clears a new image surface, so the part the old picture does not cover starts black.
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (old) {  // keep the old picture at the top left
    cairo_t* cr = cairo_create(fresh);
    cairo_set_source_surface(cr, old, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Gives up the old surface, so this must come after the copy. A pointer from an earlier
  // BackBuffer call must not be used once the size has changed; fetch it again.
  w->backBuffer.reset(fresh);
  return fresh;
}

namespace {
// Consulted only for a headless display; a desktop backend paints regardless.
bool gHeadlessPainting = false;
}  // namespace

void SetHeadlessPainting(bool on) { gHeadlessPainting = on; }

bool Display::Paints() const { return !IsHeadless() || gHeadlessPainting; }

void Display::Present(WindowId id, const PixelRect& area) {
  DisplayWindow* w = Find(id);
  if (!w || area.Empty()) return;
  ++w->presented;
  AreaPresented(*w, area);
}

void Display::PostSize(const DisplayWindow& w) {
  // Minimized wins when both flags are set.
  const unsigned kind = w.minimized ? SIZE_MINIMIZED : w.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  // Width goes in the low 16 bits and height in the next 16: 800x600 becomes 800 + 600 * 65536 =
  // 39322400.
  PostMessage(w.id, WM_SIZE, kind, static_cast<intptr_t>((w.width & 0xFFFF) | ((w.height & 0xFFFF) << 16)));
}

void Display::MoveWindow(WindowId id, int x, int y, int clientWidth, int clientHeight) {
  DisplayWindow* w = Find(id);
  if (!w) return;
  // Must be worked out before the fields are overwritten. It compares the clamped values, so a
  // negative request on a window already at 0 is no change.
  const bool resized = w->width != std::max(clientWidth, 0) || w->height != std::max(clientHeight, 0);
  w->x = x;
  w->y = y;
  w->width = std::max(clientWidth, 0);
  w->height = std::max(clientHeight, 0);
  WindowMoved(*w);
  if (resized) PostSize(*w);
}

void Display::SetMaximized(WindowId id, bool maximized) {
  DisplayWindow* w = Find(id);
  if (!w || w->maximized == maximized) return;
  w->maximized = maximized;
  // Maximizing ends the minimized state; clearing the maximized flag leaves minimized as it was.
  if (maximized) w->minimized = false;
  WindowMaximized(*w);
  if (IsHeadless()) {  // no desktop: a maximised window takes the work area
    if (maximized) {
      PixelRect area = WorkArea();
      w->width = area.width;
      w->height = area.height - NonClientHeight(id);
    }
    PostSize(*w);
  }
}

void Display::SetScrollBar(WindowId id, int bar, const ScrollBarState& state) {
  DisplayWindow* w = Find(id);
  // bar indexes the two-element bars array, so anything but SB_HORZ or SB_VERT is dropped.
  if (!w || bar < 0 || bar > 1) return;
  w->bars[bar] = state;
  ScrollBarChanged(*w, bar);
}

void Display::Raise(WindowId id) {
  if (DisplayWindow* w = Find(id)) WindowRaised(*w);
}

Display::Pointer Display::SetPointer(Pointer shape) {
  Pointer before = pointer_;
  // The hook runs only on a real change, so nested callers can each put back the shape they were
  // given without needless backend work.
  if (shape != before) {
    pointer_ = shape;
    PointerChanged();
  }
  return before;
}

PixelRect Display::WorkArea() const {
  int width = 1280, height = 1024;
  if (const char* v = std::getenv("ORVEX_SCREEN_SIZE")) {
    int a = 0, b = 0;
    // Both numbers must be read and lie in 1 to 16384, otherwise both defaults stay: "1920x1080"
    // is taken, while "1920x" yields one number and leaves 1280x1024.
    if (std::sscanf(v, "%dx%d", &a, &b) == 2 && a > 0 && b > 0 && a <= 16384 && b <= 16384) {
      width = a;
      height = b;
    }
  }
  return {0, 0, width, height};
}

void Display::ClientResized(WindowId id, int width, int height) {
  DisplayWindow* w = Find(id);
  // A report that merely repeats the size MoveWindow has stored stops here, so the program gets no
  // second WM_SIZE for it.
  if (!w || (w->width == width && w->height == height)) return;
  w->width = std::max(width, 0);
  w->height = std::max(height, 0);
  PostSize(*w);
}

void Display::StateChanged(WindowId id, bool maximized, bool minimized) {
  DisplayWindow* w = Find(id);
  if (!w || (w->maximized == maximized && w->minimized == minimized)) return;
  w->maximized = maximized;
  w->minimized = minimized;
  PostSize(*w);
}

void Display::WindowPlaced(WindowId id, int x, int y) {
  DisplayWindow* w = Find(id);
  if (!w || (w->x == x && w->y == y)) return;
  w->x = x;
  w->y = y;
  // The masks keep negative positions within their 16 bits: x = -8 travels as 0xFFF8, and the
  // receiver must sign-extend it.
  PostMessage(id, WM_MOVE, 0, static_cast<intptr_t>((x & 0xFFFF) | ((y & 0xFFFF) << 16)));
}

void Display::FocusChanged(WindowId id, bool focused) {
  if (DisplayWindow* w = Find(id)) w->focused = focused;
}

// ---- menus and clipboard ----

void Display::SetMenu(WindowId id, std::shared_ptr<Menu> menu) {
  if (DisplayWindow* w = Find(id)) {
    w->menu = std::move(menu);
    MenuChanged(*w);
  }
}

Menu* Display::GetMenu(WindowId id) {
  DisplayWindow* w = Find(id);
  // The window's shared_ptr keeps the menu alive; this raw pointer may dangle once SetMenu
  // replaces it or the window is destroyed.
  return w ? w->menu.get() : nullptr;
}

void Display::DrawMenuBar(WindowId id) {
  if (DisplayWindow* w = Find(id)) MenuChanged(*w);
}

bool Display::OpenMenuByMnemonic(WindowId id, char mnemonic) {
  Menu* menu = GetMenu(id);
  if (!menu || mnemonic == 0) return false;
  // Only entries with a pop-up count, and the first match wins. The typed letter is raised to
  // upper case, so 'f' and 'F' are alike; the cast is needed because toupper is undefined for
  // negative char values.
  for (const MenuEntry& item : menu->items)
    if (item.popup && MenuMnemonic(item.text) == std::toupper(static_cast<unsigned char>(mnemonic))) {
      SendMessage(id, WM_INITMENU, 0, 0);
      return true;
    }
  return false;
}

bool Display::SetClipboard(const ClipboardData& data) {
  if (clipboardBusy_) return false;
  // Replaces text and picture together, so setting only a picture also drops the earlier text.
  clipboard_ = data;
  return true;
}

bool Display::ReadClipboardText(std::string& utf8) {
  if (clipboardBusy_) return false;
  utf8 = clipboard_.text;
  return true;
}

bool Display::ClipboardHasText() { return !clipboard_.text.empty(); }

// ---- the program's display ----

#if defined(__SANITIZE_ADDRESS__)
// What the desktop libraries keep for the life of the process, reached only through pointers
// LeakSanitizer cannot follow; none of it grows with use: fontconfig's caches of the patterns
// Pango matched, and GTK's accessibility bridge with its bus connection.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:atk_bridge_adaptor_init\nleak:libdbus-1.so\nleak:libatspi.so\n";
}
#endif

bool HeadlessDisplayWanted() {
  if (EnvIs("ORVEX_DISPLAY", "headless") || EnvIs("TOVRIK_DISPLAY", "headless")) return true;
  // Either variable being non-empty is enough to try the GTK backend.
  return EnvEmpty("DISPLAY") && EnvEmpty("WAYLAND_DISPLAY");
}

Display& CurrentDisplay() {
  // This may leave current null, in which case the next line supplies the headless display. The
  // reference returned is good until ResetDisplay.
  if (!current && !HeadlessDisplayWanted()) current = CreateGtkDisplay();
  if (!current) current = CreateHeadlessDisplay();
  return *current;
}

int MessageBox(WindowId owner, const std::string& text, const std::string& caption, unsigned flags) {
  return CurrentDisplay().MessageBox(owner, text, caption, flags);
}

void ResetDisplay() {
  ResetDialogs();
  ResetHelp();
  current.reset();
  scriptedAnswers.clear();
  // Lets the next box read the environment's list again, from its first answer.
  answersFromEnvironment = false;
  shownBoxes.clear();
  gHeadlessPainting = false;
}

}  // namespace plat
