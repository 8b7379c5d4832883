// The GTK 3 display backend. Each window is a GtkWindow holding a menu-bar slot, a drawing
// area that shows the window's back buffer, and two scroll bars. GTK's handlers only
// translate what the user did into messages of our queue; the window procedures run when
// the program's pump takes them. GLib's main context is joined to the pump's poll() through
// the external event source of the loop.
#include <gtk/gtk.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "display.h"
#include "gtk_ui.h"
#include "keymap.h"
#include "platform/core/loop.h"

namespace plat {

namespace {

struct GtkParts {
  GtkWidget* window = nullptr;
  GtkWidget* menuSlot = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* bars[2] = {nullptr, nullptr};  // SB_HORZ, SB_VERT
  bool settingBar = false;                  // a bar is being set by the program, not the user
};

// The menu bar's height: what it has been given, or before it is laid out (a window sized
// as it is made) what it asks for, so the first size leaves room for it.
int MenuHeight(GtkWidget* slot) {
  const int given = gtk_widget_get_allocated_height(slot);
  if (given > 1) return given;
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(slot, &minimum, &natural);
  return natural;
}

class GtkDisplay;
GtkDisplay* gActive = nullptr;  // the one GTK display (GTK has one default display)

gpointer IdPointer(WindowId id) { return GUINT_TO_POINTER(id); }
WindowId IdOf(gpointer p) { return GPOINTER_TO_UINT(p); }

// ---- GLib inside our poll() ----

// What GLib's last prepare found. Its prepare reads the X connection (events may wait in
// Xlib's queue), so a pump step that does not wait polls these fds again instead of asking
// GLib, for a short while; a step that may wait always asks, and so does every step once
// GLib has run.
struct GlibPrepared {
  std::vector<pollfd> fds;
  gint64 at = 0;    // g_get_monotonic_time() of the prepare; 0 = ask GLib again
  gint64 due = -1;  // when its timeout runs out; -1 none
  bool ready = false;
};
GlibPrepared gGlib;
constexpr gint64 kGlibFreshUs = 2000;  // as often as a receive pass looks for keys

void PrepareGlibNow(gint64 now) {
  gGlib = GlibPrepared{};
  GMainContext* ctx = g_main_context_default();
  if (!g_main_context_acquire(ctx)) {  // another thread owns it: look again soon
    gGlib.due = now + 10000;
    return;
  }
  gint priority = 0;
  gGlib.ready = g_main_context_prepare(ctx, &priority);
  gint timeout = -1;
  std::vector<GPollFD> gfds(16);
  gint n = g_main_context_query(ctx, priority, &timeout, gfds.data(), static_cast<gint>(gfds.size()));
  if (n > static_cast<gint>(gfds.size())) {
    gfds.resize(static_cast<std::size_t>(n));
    n = g_main_context_query(ctx, priority, &timeout, gfds.data(), n);
  }
  g_main_context_release(ctx);
  for (gint i = 0; i < n; ++i) {
    const GPollFD& g = gfds[static_cast<std::size_t>(i)];
    gGlib.fds.push_back(pollfd{g.fd, static_cast<short>(g.events), 0});
  }
  if (timeout >= 0) gGlib.due = now + gint64{timeout} * 1000;
  gGlib.at = now;
}

// The GLib fds and timeout for the pump's poll.
int PrepareGlib(std::vector<pollfd>& fds, bool mayWait) {
  const gint64 now = g_get_monotonic_time();
  if (mayWait || gGlib.at == 0 || now - gGlib.at >= kGlibFreshUs) PrepareGlibNow(now);
  fds.insert(fds.end(), gGlib.fds.begin(), gGlib.fds.end());
  if (gGlib.ready) return 0;
  if (gGlib.due < 0) return -1;
  return static_cast<int>(std::clamp<gint64>((gGlib.due - now + 999) / 1000, 0, INT_MAX));
}

// Runs what GLib has ready, without blocking (bounded so a busy source cannot hold the pump):
// only when it had work, one of its fds turned ready or its timeout ran out.
void DispatchGlib(const std::vector<pollfd>& fds) {
  const bool polled = std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents != 0; });
  const bool due = gGlib.ready || (gGlib.due >= 0 && g_get_monotonic_time() >= gGlib.due);
  if (!polled && !due) return;
  gGlib.at = 0;
  for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

unsigned MouseKeys(unsigned state) {
  unsigned mk = 0;
  if (state & GDK_BUTTON1_MASK) mk |= MK_LBUTTON;
  if (state & GDK_BUTTON3_MASK) mk |= MK_RBUTTON;
  if (state & GDK_BUTTON2_MASK) mk |= MK_MBUTTON;
  if (state & GDK_SHIFT_MASK) mk |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) mk |= MK_CONTROL;
  if (state & GDK_MOD1_MASK) mk |= MK_ALT;
  return mk;
}

intptr_t PointParam(double x, double y) {
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  return static_cast<intptr_t>((ix & 0xFFFF) | ((iy & 0xFFFF) << 16));
}

// ---- signal handlers: translate and queue ----

// The keyboard layout in use, as the XKB group of the key events; -1 when not known yet
// (at the start, and after the layouts changed).
int gLayoutGroup = -1;

// The XKB layout name of a group ("us", "ru"...), from the layouts the X server was given
// (the root window's _XKB_RULES_NAMES: rules, model, layouts, variants, options).
std::string LayoutOfGroup(int group) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!root || !gdk_property_get(root, gdk_atom_intern_static_string("_XKB_RULES_NAMES"), GDK_NONE, 0, 1024, FALSE,
                                 &type, &format, &length, &data))
    return "";
  const std::string names(reinterpret_cast<const char*>(data), static_cast<std::size_t>(std::max(length, 0)));
  g_free(data);
  std::size_t start = 0;
  for (int field = 0; field < 2 && start != std::string::npos; ++field) {
    start = names.find('\0', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start >= names.size()) return "";
  std::string layouts = names.substr(start, names.find('\0', start) - start);
  for (int i = 0; i < group; ++i) {
    const std::size_t comma = layouts.find(',');
    if (comma == std::string::npos) return "";
    layouts.erase(0, comma + 1);
  }
  return layouts.substr(0, layouts.find(','));
}

// A key of another layout group: when its language differs, the characters typed from now
// on are in its code page and the window hears of it, as on Windows.
void FollowKeyboardLayout(WindowId id, int group) {
  if (group == gLayoutGroup) return;
  gLayoutGroup = group;
  const KeyboardLanguage language = LanguageOfLayout(LayoutOfGroup(group));
  if (language.codePage == KeyboardCodePage()) return;
  SetKeyboardCodePage(language.codePage);
  PostMessage(id, WM_INPUTLANGCHANGE, static_cast<uintptr_t>(language.charset));
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer id) {
  if (e->type == GDK_KEY_PRESS) FollowKeyboardLayout(IdOf(id), e->group);
  const KeyStroke key = TranslateKey(e->keyval, e->hardware_keycode, e->state);
  const unsigned modifiers = ModifiersFromGdkState(e->state);
  const bool up = e->type == GDK_KEY_RELEASE;
  uint32_t msg = KeyDownMessage(key, modifiers);
  if (up) msg = msg == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP;
  PostMessage(IdOf(id), msg, key.vk, KeyMessageParam(key, modifiers, up));
  return TRUE;  // the program decides about every key (F10, Alt+letter, Tab included)
}

gboolean OnButton(GtkWidget* area, GdkEventButton* e, gpointer id) {
  gtk_widget_grab_focus(area);
  uint32_t msg = 0;
  const bool press = e->type == GDK_BUTTON_PRESS, twice = e->type == GDK_2BUTTON_PRESS;
  if (e->type == GDK_3BUTTON_PRESS) return TRUE;
  switch (e->button) {
    case 1: msg = twice ? WM_LBUTTONDBLCLK : press ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case 2: msg = press || twice ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case 3: msg = twice ? WM_RBUTTONDBLCLK : press ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    default: return FALSE;
  }
  PostMessage(IdOf(id), msg, MouseKeys(e->state), PointParam(e->x, e->y));
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer id) {
  PostMessage(IdOf(id), WM_MOUSEMOVE, MouseKeys(e->state), PointParam(e->x, e->y));
  return TRUE;
}

gboolean OnScrollWheel(GtkWidget*, GdkEventScroll* e, gpointer id) {
  int delta = 0;
  if (e->direction == GDK_SCROLL_UP) delta = 120;
  if (e->direction == GDK_SCROLL_DOWN) delta = -120;
  if (delta == 0) return FALSE;
  PostMessage(IdOf(id), WM_MOUSEWHEEL, MouseKeys(e->state) | (static_cast<uintptr_t>(delta & 0xFFFF) << 16),
              PointParam(e->x_root, e->y_root));
  return TRUE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer id) {
  PostMessage(IdOf(id), WM_CLOSE);
  return TRUE;  // the window procedure decides
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer id);
gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer id);
gboolean OnConfigure(GtkWidget* window, GdkEventConfigure*, gpointer id);
void OnAreaSize(GtkWidget*, GdkRectangle* a, gpointer id);
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer id);
gboolean OnBarChange(GtkRange* range, GtkScrollType type, gdouble value, gpointer id);

class GtkDisplay : public Display {
 public:
  GtkDisplay() {
    gActive = this;
    GtkSettings* settings = gtk_settings_get_default();
    // No menu-bar key (F10 belongs to the program) and no mnemonics. The key is unset rather
    // than empty: GTK loses the empty string it reads back at every key a dialog handles.
    if (settings)
      g_object_set(settings, "gtk-menu-bar-accel", static_cast<const char*>(nullptr), "gtk-enable-mnemonics", FALSE,
                   nullptr);
    SetExternalEventSource({PrepareGlib, DispatchGlib});
    GtkWatchClipboard();
    if (GdkDisplay* d = gdk_display_get_default())
      g_signal_connect(gdk_keymap_get_for_display(d), "keys-changed",
                       G_CALLBACK(+[](GdkKeymap*, gpointer) { gLayoutGroup = -1; }), nullptr);
  }
  ~GtkDisplay() override {
    for (auto& [id, p] : parts_) gtk_widget_destroy(p.window);
    parts_.clear();
    SetExternalEventSource({});
    if (gActive == this) gActive = nullptr;
  }

  bool IsHeadless() const override { return false; }

  GtkParts* PartsOf(WindowId id) {
    auto it = parts_.find(id);
    return it == parts_.end() ? nullptr : &it->second;
  }

  int NonClientHeight(WindowId id) const override {
    auto it = parts_.find(id);
    if (it == parts_.end()) return 0;
    int h = MenuHeight(it->second.menuSlot);
    if (gtk_widget_get_visible(it->second.bars[SB_HORZ])) h += BarThickness(it->second.bars[SB_HORZ], false);
    return h;
  }

  PixelRect WorkArea() const override {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    if (!m) return Display::WorkArea();
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    return {r.x, r.y, r.width, r.height};
  }

  void Beep() override {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
  }

  bool SetClipboard(const ClipboardData& data) override {
    if (!GtkSetClipboard(data)) return false;
    clipboard_ = data;
    return true;
  }
  bool ReadClipboardText(std::string& utf8) override { return GtkReadClipboardText(utf8); }
  bool ClipboardHasText() override { return GtkClipboardHasText(); }

  bool OpenMenuByMnemonic(WindowId id, char mnemonic) override {
    GtkParts* p = PartsOf(id);
    return p && GtkOpenMenuByMnemonic(id, p->menuSlot, mnemonic);
  }

  // Runs a modal dialog inside the program's own pump instead of GLib's nested loop (which
  // would serve only GLib's sources): the line, timers, signals and the screen dump go on
  // while the dialog waits. Returns the response; GTK_RESPONSE_NONE when cancelled by the
  // program.
  int RunModalDialog(GtkDialog* dialog) {
    struct Wait {
      int response = GTK_RESPONSE_NONE;
      bool done = false;
    } wait;
    auto onResponse = +[](GtkDialog*, gint response, gpointer data) {
      auto* w = static_cast<Wait*>(data);
      w->response = response;
      w->done = true;
    };
    const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &wait);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
    EnterModal();
    while (!wait.done && !ModalCancelled()) PumpWait(-1);
    LeaveModal();
    g_signal_handler_disconnect(dialog, handler);
    return wait.done ? wait.response : GTK_RESPONSE_NONE;
  }

  int MessageBox(WindowId owner, const std::string& text, const std::string& caption, unsigned flags) override {
    GtkParts* p = PartsOf(owner);
    GtkMessageType type = GTK_MESSAGE_INFO;
    switch (flags & MB_ICONMASK) {
      case MB_ICONHAND: type = GTK_MESSAGE_ERROR; break;
      case MB_ICONQUESTION: type = GTK_MESSAGE_QUESTION; break;
      case MB_ICONEXCLAMATION: type = GTK_MESSAGE_WARNING; break;
      default: break;
    }
    GtkWidget* box = gtk_message_dialog_new(p ? GTK_WINDOW(p->window) : nullptr, GTK_DIALOG_MODAL, type,
                                            GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    for (int id : MessageBoxButtons(flags)) gtk_dialog_add_button(GTK_DIALOG(box), ButtonLabel(id), id);
    gtk_dialog_set_default_response(GTK_DIALOG(box), DefaultMessageBoxButton(flags));
    if (flags & (MB_TOPMOST | MB_SYSTEMMODAL)) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    int answer = RunModalDialog(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (answer <= 0) {  // closed by the frame: Cancel when there is one, else the default
      std::vector<int> buttons = MessageBoxButtons(flags);
      bool cancel = false;
      for (int b : buttons) cancel |= b == IDCANCEL;
      answer = cancel ? IDCANCEL : DefaultMessageBoxButton(flags);
    }
    RecordMessageBox({owner, text, caption, flags, answer});
    return answer;
  }

 protected:
  void WindowCreated(DisplayWindow& w) override {
    GtkParts p;
    gpointer id = IdPointer(w.id);
    p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p.window), w.title.c_str());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    p.menuSlot = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* grid = gtk_grid_new();
    p.area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(p.area, TRUE);
    gtk_widget_set_vexpand(p.area, TRUE);
    gtk_widget_set_can_focus(p.area, TRUE);
    gtk_widget_add_events(p.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                      GDK_SCROLL_MASK);
    gtk_widget_set_size_request(p.area, 16, 16);
    p.bars[SB_HORZ] = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, nullptr);
    p.bars[SB_VERT] = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, nullptr);
    gtk_grid_attach(GTK_GRID(grid), p.area, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), p.bars[SB_VERT], 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), p.bars[SB_HORZ], 0, 1, 1, 1);
    gtk_box_pack_start(GTK_BOX(box), p.menuSlot, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), grid, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(p.window), box);
    gtk_widget_show_all(box);
    gtk_widget_hide(p.bars[SB_HORZ]);
    gtk_widget_hide(p.bars[SB_VERT]);
    if (w.width > 0 && w.height > 0) gtk_window_set_default_size(GTK_WINDOW(p.window), w.width, w.height);

    g_signal_connect(p.window, "key-press-event", G_CALLBACK(OnKey), id);
    g_signal_connect(p.window, "key-release-event", G_CALLBACK(OnKey), id);
    g_signal_connect(p.window, "delete-event", G_CALLBACK(OnDelete), id);
    g_signal_connect(p.window, "focus-in-event", G_CALLBACK(OnFocus), id);
    g_signal_connect(p.window, "focus-out-event", G_CALLBACK(OnFocus), id);
    g_signal_connect(p.window, "window-state-event", G_CALLBACK(OnWindowState), id);
    g_signal_connect(p.window, "configure-event", G_CALLBACK(OnConfigure), id);
    g_signal_connect(p.area, "size-allocate", G_CALLBACK(OnAreaSize), id);
    g_signal_connect(p.area, "draw", G_CALLBACK(OnDraw), id);
    g_signal_connect(p.area, "button-press-event", G_CALLBACK(OnButton), id);
    g_signal_connect(p.area, "button-release-event", G_CALLBACK(OnButton), id);
    g_signal_connect(p.area, "motion-notify-event", G_CALLBACK(OnMotion), id);
    g_signal_connect(p.area, "scroll-event", G_CALLBACK(OnScrollWheel), id);
    g_signal_connect(p.bars[SB_HORZ], "change-value", G_CALLBACK(OnBarChange), id);
    g_signal_connect(p.bars[SB_VERT], "change-value", G_CALLBACK(OnBarChange), id);
    parts_[w.id] = p;
  }

  void WindowDestroyed(WindowId id) override {
    if (GtkParts* p = PartsOf(id)) {
      gtk_widget_destroy(p->window);
      parts_.erase(id);
    }
  }

  void WindowChanged(DisplayWindow& w) override {
    GtkParts* p = PartsOf(w.id);
    if (!p) return;
    gtk_window_set_title(GTK_WINDOW(p->window), w.title.c_str());
    if (w.visible != static_cast<bool>(gtk_widget_get_visible(p->window))) {
      if (w.visible) {
        gtk_widget_show(p->window);
        gtk_widget_grab_focus(p->area);
      } else {
        gtk_widget_hide(p->window);
      }
    }
  }

  void WindowMoved(DisplayWindow& w) override {
    GtkParts* p = PartsOf(w.id);
    if (!p) return;
    if (w.x >= 0 && w.y >= 0) gtk_window_move(GTK_WINDOW(p->window), w.x, w.y);
    int width = w.width, height = w.height + MenuHeight(p->menuSlot);
    if (w.bars[SB_VERT].shown) width += BarThickness(p->bars[SB_VERT], true);
    if (w.bars[SB_HORZ].shown) height += BarThickness(p->bars[SB_HORZ], false);
    gtk_window_resize(GTK_WINDOW(p->window), std::max(width, 1), std::max(height, 1));
  }

  void WindowMaximized(DisplayWindow& w) override {
    if (GtkParts* p = PartsOf(w.id)) {
      if (w.maximized)
        gtk_window_maximize(GTK_WINDOW(p->window));
      else
        gtk_window_unmaximize(GTK_WINDOW(p->window));
    }
  }

  void WindowRaised(DisplayWindow& w) override {
    if (GtkParts* p = PartsOf(w.id)) gtk_window_present(GTK_WINDOW(p->window));
  }

  void ScrollBarChanged(DisplayWindow& w, int bar) override {
    GtkParts* p = PartsOf(w.id);
    if (!p) return;
    const ScrollBarState& s = w.bars[bar];
    GtkWidget* widget = p->bars[bar];
    p->settingBar = true;
    GtkAdjustment* adj = gtk_range_get_adjustment(GTK_RANGE(widget));
    gtk_adjustment_configure(adj, s.position, 0, s.maximum + 1, 1, 1, 1);
    gtk_widget_set_visible(widget, s.shown);
    p->settingBar = false;
  }

  void MenuChanged(DisplayWindow& w) override {
    if (GtkParts* p = PartsOf(w.id)) GtkSyncMenuBar(w.id, p->menuSlot, w.menu.get());
  }

  void PointerChanged() override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return;
    // The hourglass is shown at once: the work that asked for it keeps the loop busy.
    GdkCursor* cursor = CurrentPointer() == Pointer::Wait ? gdk_cursor_new_from_name(d, "wait") : nullptr;
    for (auto& [id, p] : parts_)
      if (GdkWindow* gw = gtk_widget_get_window(p.window)) gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
    gdk_display_flush(d);
  }

  void AreaPresented(DisplayWindow& w, const PixelRect& r) override {
    if (GtkParts* p = PartsOf(w.id)) gtk_widget_queue_draw_area(p->area, r.x, r.y, r.width, r.height);
  }

 private:
  static int BarThickness(GtkWidget* bar, bool vertical) {
    int minimum = 0, natural = 0;
    if (vertical)
      gtk_widget_get_preferred_width(bar, &minimum, &natural);
    else
      gtk_widget_get_preferred_height(bar, &minimum, &natural);
    return natural;
  }

  static const char* ButtonLabel(int id) {
    switch (id) {
      case IDCANCEL: return "_Cancel";
      case IDABORT: return "_Abort";
      case IDRETRY: return "_Retry";
      case IDIGNORE: return "_Ignore";
      case IDYES: return "_Yes";
      case IDNO: return "_No";
      default: return "_OK";
    }
  }

  std::map<WindowId, GtkParts> parts_;
};

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer id) {
  if (gActive) gActive->FocusChanged(IdOf(id), e->in);
  PostMessage(IdOf(id), e->in ? WM_SETFOCUS : WM_KILLFOCUS);
  return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer id) {
  if (gActive)
    gActive->StateChanged(IdOf(id), e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED,
                          e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  return FALSE;
}

// A move by the user (or the desktop): the frame's place as gtk_window_move takes it.
gboolean OnConfigure(GtkWidget* window, GdkEventConfigure*, gpointer id) {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  if (gActive) gActive->WindowPlaced(IdOf(id), x, y);
  return FALSE;
}

void OnAreaSize(GtkWidget*, GdkRectangle* a, gpointer id) {
  if (gActive) gActive->ClientResized(IdOf(id), a->width, a->height);
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer id) {
  if (!gActive) return FALSE;
  const DisplayWindow* w = gActive->Window(IdOf(id));
  if (w && w->backBuffer) {
    cairo_set_source_surface(cr, w->backBuffer.get(), 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

gboolean OnBarChange(GtkRange* range, GtkScrollType type, gdouble value, gpointer id) {
  if (!gActive) return TRUE;
  GtkParts* p = gActive->PartsOf(IdOf(id));
  if (!p || p->settingBar) return TRUE;
  const bool vertical = GTK_WIDGET(range) == p->bars[SB_VERT];
  unsigned code = SB_THUMBPOSITION;
  switch (type) {
    case GTK_SCROLL_STEP_BACKWARD: case GTK_SCROLL_STEP_UP: case GTK_SCROLL_STEP_LEFT: code = SB_LINEUP; break;
    case GTK_SCROLL_STEP_FORWARD: case GTK_SCROLL_STEP_DOWN: case GTK_SCROLL_STEP_RIGHT: code = SB_LINEDOWN; break;
    case GTK_SCROLL_PAGE_BACKWARD: case GTK_SCROLL_PAGE_UP: case GTK_SCROLL_PAGE_LEFT: code = SB_PAGEUP; break;
    case GTK_SCROLL_PAGE_FORWARD: case GTK_SCROLL_PAGE_DOWN: case GTK_SCROLL_PAGE_RIGHT: code = SB_PAGEDOWN; break;
    case GTK_SCROLL_START: code = SB_TOP; break;
    case GTK_SCROLL_END: code = SB_BOTTOM; break;
    default: break;
  }
  const int position = std::max(0, static_cast<int>(value + 0.5));
  PostMessage(IdOf(id), vertical ? WM_VSCROLL : WM_HSCROLL, code | (static_cast<uintptr_t>(position & 0xFFFF) << 16));
  return TRUE;  // the program moves the thumb
}

}  // namespace

GtkWidget* GtkTopLevelOf(WindowId window) {
  GtkParts* p = gActive ? gActive->PartsOf(window) : nullptr;
  return p ? p->window : nullptr;
}

std::unique_ptr<Display> CreateGtkDisplay() {
  if (gActive) return nullptr;
  // Every window draws with cairo: GDK's GL is never used, so it stays off whatever the
  // environment asks. With it on, GDK picks GLX visuals, loads the driver (tens of MB),
  // and on an X server with software GL (Xvfb) top-level windows opened after the first
  // one has painted (message boxes, dialogs) stay black.
  setenv("GDK_GL", "disable", 1);
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkDisplay>();
}

}  // namespace plat
