// The GTK 3 backend of forms and of the notification area. Forms are GtkWindows holding a
// GtkFixed in which every control sits at its pixel place; a property page is a GtkFixed
// inside one page of a GtkNotebook. Signal handlers only update the forms' state and post
// notifications (Forms::User*); the program's procedures run from the pump. A widget
// changed by the program does not report that change back (the `updating` guard).
//
// The tray uses GtkStatusIcon, the XEmbed system tray protocol: it works with every
// XEmbed tray (trayer, stalonetray, the panels of most desktops) and needs no session
// bus, and the tray's presence is one selection owner that can be asked at any time.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <set>
#include <unistd.h>
#include <vector>

#include "forms.h"
#include "platform/core/loop.h"
#include "tray.h"

namespace plat {

namespace {

// Has to name the same face and size as kFormCss: MeasureBaseUnits turns this font into the pixel
// size of a dialog unit, while the style sheet draws the controls. Changing one without the other
// leaves texts too big or too small for their places.
constexpr const char* kFormFont = "DejaVu Sans 8";
// Compact widgets, so that controls fit the places their dialog units give them.
constexpr const char* kFormCss = R"CSS(
.plat-form, .plat-form * { font-family: "DejaVu Sans"; font-size: 8pt; }
.plat-form entry { min-height: 0; padding: 1px 3px; }
.plat-form button { min-height: 0; min-width: 0; padding: 1px 4px; }
.plat-form combobox button { padding: 0 3px; }
.plat-form checkbutton { padding: 0; }
.plat-form check { min-width: 12px; min-height: 12px; }
.plat-form notebook > header > tabs > tab { min-height: 0; min-width: 0; padding: 2px 4px; }
.plat-form treeview { padding: 0; }
.plat-form frame > label { margin: 0 2px; }
)CSS";

// Signal handlers are given the id itself as their user data, not a pointer to a Widget or Parts.
// There is nothing to free, and a handler looks the id up again, so a signal for an id that has
// been destroyed finds nothing rather than stale memory.
gpointer IdPointer(WindowId id) { return GUINT_TO_POINTER(id); }
WindowId IdOf(gpointer p) { return GPOINTER_TO_UINT(p); }

// "&Name" to GTK's "_Name" ("&&" is '&', '_' is "__").
std::string GtkMnemonic(const std::string& text) {
  // Worked example: "Save && E&xit_1" becomes "Save & E_xit__1". The text is read once from left
  // to right, so an underscore written for a mark is not doubled again.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      // The length test comes first so that a '&' at the very end is not compared with a character
      // past the text; it becomes '_' like any single mark.
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        // Steps over the second '&' of the pair, which would otherwise be taken for a mnemonic
        // mark in the next round.
        ++i;
      } else {
        out += '_';
      }
    } else {
      out += c;
    }
  }
  return out;
}

// One pixbuf per icon image; images live as long as the program.
GdkPixbuf* PixbufOf(const IconImage* icon) {
  // Keyed by the image's address, and entries are not removed. The result is borrowed, so callers
  // must not unref it, and pixels changed in place after the first use do not show up.
  static std::map<const IconImage*, GdkPixbuf*> cache;
  // A square image of size 16 needs 256 entries. With fewer, the copy below would read past the
  // vector, so the answer is nullptr, which callers treat as having no picture.
  if (!icon || icon->size <= 0 || icon->argb.size() < static_cast<size_t>(icon->size * icon->size)) return nullptr;
  auto it = cache.find(icon);
  if (it != cache.end()) return it->second;
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon->size, icon->size);
  guchar* pixels = gdk_pixbuf_get_pixels(pix);
  // Rows of a pixbuf may be padded, so a row starts at y * stride and not at y * size * 4.
  int stride = gdk_pixbuf_get_rowstride(pix);
  for (int y = 0; y < icon->size; ++y) {
    for (int x = 0; x < icon->size; ++x) {
      uint32_t v = icon->argb[static_cast<size_t>(y * icon->size + x)];
      guchar* p = pixels + y * stride + x * 4;
      // Takes the ARGB word apart into the byte order R, G, B, A: 0x80FF4020 is stored as FF 40 20
      // 80. GdkPixbuf wants alpha that is not premultiplied, as IconImage has it, so the colours
      // need no scaling.
      p[0] = static_cast<guchar>(v >> 16);
      p[1] = static_cast<guchar>(v >> 8);
      p[2] = static_cast<guchar>(v);
      p[3] = static_cast<guchar>(v >> 24);
    }
  }
  cache[icon] = pix;
  return pix;
}

// The widgets that show one forms widget.
struct Parts {
  GtkWidget* outer = nullptr;  // what sits in the parent's container
  GtkWidget* main = nullptr;   // the widget itself (entry, button, tree view ...)
  GtkWidget* fixed = nullptr;  // forms and pages: the container of the children
  // List boxes and check lists: the rows, with the check mark in column 0 and the text in column
  // 1. This is a reference of our own beside the tree view's, given back in Unrealized.
  GtkListStore* store = nullptr;
  std::vector<GtkWidget*> slots;  // tabs: one container per page
  // Made by ApplyFont when the widget first gets a font of its own, then reloaded for later fonts;
  // released in Unrealized.
  GtkCssProvider* fontCss = nullptr;
  // Above zero while the program itself is changing the widget. LiveParts then returns nullptr,
  // which drops the signals GTK emits for that change.
  int updating = 0;
};

class GtkForms;
// Lets the free signal handlers, which receive just a window id, reach the forms. Set by the
// constructor and cleared by the destructor, so handlers test it for null.
GtkForms* gForms = nullptr;
// Set once the display is gone: the widgets are not touched any more.
bool gDisplayLost = false;
std::function<void()> gDisplayLostHandler;

// Xlib calls this when the connection breaks and does not expect it to return. The flag is set
// before the handler runs: PartsOf then answers nullptr, so state changes made by the handler no
// longer reach GTK, and a second error raised meanwhile does not start the handler again.
int OnDisplayIOError(::Display*) {
  if (!gDisplayLost) {
    gDisplayLost = true;
    if (gDisplayLostHandler) gDisplayLostHandler();
  }
  // Not exit(): that would run the exit handlers and static destructors, which could call into the
  // dead connection.
  _exit(0);
}

// Counts instead of setting a flag, so that an inner guard does not lift the block of an outer
// one. The Parts must outlive the guard, which is why Unrealized, which erases its entry, takes
// none: the destructor would write into freed memory.
struct Guard {
  explicit Guard(Parts& p) : parts(p) { ++parts.updating; }
  ~Guard() { --parts.updating; }
  Parts& parts;
};

// Mirrors the base class's state into GTK. The base changes a Widget and then calls a hook
// (Realized, Changed, Unrealized); the hook finds the Parts and copies the affected aspect from
// the Widget to GTK under a Guard. The other direction goes through the free signal handlers
// below, which call the User* methods. GTK is not the source of truth for any value kept in
// Widget.
class GtkForms : public Forms {
 public:
  GtkForms() {
    gForms = this;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kFormCss, -1, nullptr);
    // Added for the whole screen, but the selectors match only inside the plat-form class that
    // MakeForm puts on its windows, so the file chooser keeps the desktop's look. The screen holds
    // its own reference, hence the unref that follows.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    MeasureBaseUnits();
  }
  ~GtkForms() override {
    for (auto& [id, p] : parts_) {
      // Forms alone are destroyed by hand; destroying a window also destroys the widgets inside
      // it.
      if (p.outer && gtk_widget_is_toplevel(p.outer)) gtk_widget_destroy(p.outer);
    }
    parts_.clear();
    if (gForms == this) gForms = nullptr;
  }

  bool IsHeadless() const override { return false; }
  int BaseUnitX() const override { return baseX_; }
  int BaseUnitY() const override { return baseY_; }

  // The gate to the widgets: nullptr for an unknown id and for any id once the display is lost, so
  // callers need one null test for both. The pointer stays good while other widgets are added or
  // removed, since map entries do not move, but not past the Unrealized of its own id.
  Parts* PartsOf(WindowId id) {
    if (gDisplayLost) return nullptr;
    auto it = parts_.find(id);
    return it == parts_.end() ? nullptr : &it->second;
  }

  bool PopupMenu(WindowId owner, const std::vector<MenuItem>& items) override {
    // Keeps ShownMenus filled on this backend too. The call returns at once with the menu open;
    // the choice comes later as a posted WM_COMMAND, and the menu removes itself through
    // OnMenuDone.
    shownMenus_.push_back(items);
    GtkWidget* menu = BuildMenu(owner, items, WM_COMMAND);
    // Asked for from a queued message there is no triggering event to place the menu by:
    // it opens at the pointer.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return true;
  }

  bool ChooseOpenFile(WindowId owner, const std::vector<std::pair<std::string, std::string>>& filters,
                      std::string& path) override {
    // May be nullptr for an unknown owner; the dialog then simply has no parent window.
    GtkWindow* parent = WindowOf(owner);
    GtkWidget* dlg = gtk_file_chooser_dialog_new("Open", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    for (const auto& [name, patterns] : filters) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, name.c_str());
      size_t start = 0;
      // Splits at ';'. For "*.png;*.*" (9 characters) the first round takes 0 to 5, giving
      // "*.png", and the next starts at 6 and takes the rest; start is then 10 and the loop ends.
      // The <= lets an empty string through for one round, which adds nothing.
      while (start <= patterns.size()) {
        size_t semi = std::min(patterns.find(';', start), patterns.size());
        std::string one = patterns.substr(start, semi - start);
        // In a GTK pattern "*.*" matches only names with a dot, so it is widened to "*" to take in
        // files without an extension as well.
        if (!one.empty()) gtk_file_filter_add_pattern(f, one == "*.*" ? "*" : one.c_str());
        start = semi + 1;
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), f);
    }
    // A path handed in sets the folder the dialog opens in and preselects the file; an empty one
    // leaves both to GTK.
    if (!path.empty()) {
      gchar* dir = g_path_get_dirname(path.c_str());
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), dir);
      g_free(dir);
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dlg), path.c_str());
    }
    // Runs a nested main loop until the dialog is answered. Signals of the other forms are still
    // handled during that time, which works because their handlers just update state and post.
    bool ok = gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
      gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
      // GTK returns null for a choice that has no local file name. That counts as a cancel, and
      // the caller's path keeps its old value.
      ok = chosen != nullptr;
      if (chosen) path = chosen;
      g_free(chosen);
    }
    gtk_widget_destroy(dlg);
    return ok;
  }

  void OnDisplayLost(std::function<void()> handler) override {
    gDisplayLostHandler = std::move(handler);
    XSetIOErrorHandler(OnDisplayIOError);
  }

  void EnableMnemonics(bool on) override {
    // One setting for the whole program, not for one form. There is no settings object without a
    // screen, hence the test.
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_set(settings, "gtk-enable-mnemonics", on, nullptr);
  }

  bool SetClipboardText(const std::string& text) override {
    // ClipboardText answers from the base class's private copy, so the base is called as well as
    // GTK.
    Forms::SetClipboardText(text);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    // Asks the desktop's clipboard manager to take the text over, so that it can still be pasted
    // after the program has ended.
    gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    return true;
  }

  PixelRect ScreenArea(bool workArea) const override {
    GdkDisplay* d = gdk_display_get_default();
    // A desktop need not name a primary monitor; the first one stands in, and with no monitor at
    // all the base class answers. On a desktop with several monitors the result covers just this
    // one, and x and y are its place on the desktop, so they need not be 0.
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    if (!m) return Forms::ScreenArea(workArea);
    GdkRectangle r;
    if (workArea) gdk_monitor_get_workarea(m, &r);
    else gdk_monitor_get_geometry(m, &r);
    return {r.x, r.y, r.width, r.height};
  }

  // A GtkMenu whose items post `message` with the item id to the owner.
  static GtkWidget* BuildMenu(WindowId owner, const std::vector<MenuItem>& items, uint32_t message) {
    // The menu belongs to no window. Its end is arranged here, by the deactivate signal, so
    // callers pop it up and may forget it.
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& item : items) {
      GtkWidget* mi = nullptr;
      // Id 0 is a separator: it gets no handler and so can never be posted as a choice.
      if (item.id == 0) {
        mi = gtk_separator_menu_item_new();
      } else {
        mi = gtk_menu_item_new_with_mnemonic(GtkMnemonic(item.text).c_str());
        if (item.isDefault) {
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(mi));
          // The text is escaped because '<' or '&' in it would be read as Pango markup.
          // GtkMnemonic has to run first: escaping "&Open" first would turn its mark into an
          // entity, whose own '&' would then be taken for the mnemonic.
          gchar* escaped = g_markup_escape_text(GtkMnemonic(item.text).c_str(), -1);
          std::string markup = std::string("<b>") + escaped + "</b>";
          g_free(escaped);
          gtk_label_set_markup_with_mnemonic(GTK_LABEL(label), markup.c_str());
        }
        gtk_widget_set_sensitive(mi, item.enabled);
        // A signal carries one user-data pointer, which holds the item id, so the owner and the
        // message to post travel on the item itself and OnMenuItem reads them back.
        g_object_set_data(G_OBJECT(mi), "plat-owner", IdPointer(owner));
        g_object_set_data(G_OBJECT(mi), "plat-message", GUINT_TO_POINTER(message));
        g_signal_connect(mi, "activate", G_CALLBACK(OnMenuItem), GUINT_TO_POINTER(item.id));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(OnMenuDone), nullptr);
    return menu;
  }

 protected:
  void Realized(Widget& w) override;
  void Unrealized(WindowId id) override;
  void Changed(Widget& w, Change change) override;
  void Focused(Widget& w) override {
    // The focus goes to main: for lists and multi-line edits outer is the scrolled window, which
    // is not what the user types into.
    if (Parts* p = PartsOf(w.id)) gtk_widget_grab_focus(p->main);
  }
  void Raised(Widget& w) override {
    if (Parts* p = PartsOf(w.id); p && gtk_widget_is_toplevel(p->outer)) gtk_window_present(GTK_WINDOW(p->outer));
  }
  void Busy(Widget& w, bool busy) override {
    Parts* p = PartsOf(w.id);
    GdkWindow* gw = p ? gtk_widget_get_window(p->outer) : nullptr;
    if (!gw) return;
    // A null cursor gives the window back the cursor it inherits, which ends the busy state. The
    // GdkWindow exists only after GTK has realised the widget, so a call for a form not shown yet
    // does nothing.
    GdkCursor* cursor = busy ? gdk_cursor_new_from_name(gdk_display_get_default(), "wait") : nullptr;
    gdk_window_set_cursor(gw, cursor);
    if (cursor) g_object_unref(cursor);
  }

 private:
  void MeasureBaseUnits() {
    PangoContext* ctx = gdk_pango_context_get();
    PangoLayout* layout = pango_layout_new(ctx);
    PangoFontDescription* desc = pango_font_description_from_string(kFormFont);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // Mean width of the 52 letters, rounded to the nearest pixel by adding half of 52: a width of
    // 330 gives 356 / 52 = 6, and 340 gives 366 / 52 = 7. The lower limits 4 and 8 match the
    // divisors in DialogUnitsToX and DialogUnitsToY, so one dialog unit never shrinks to 0 pixels.
    baseX_ = std::max(4, (width + 26) / 52);
    baseY_ = std::max(8, height);
    pango_font_description_free(desc);
    g_object_unref(layout);
    g_object_unref(ctx);
  }

  GtkWindow* WindowOf(WindowId id) {
    Parts* p = PartsOf(id);
    if (!p) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(p->outer);
    // For a widget that sits in no window, gtk_widget_get_toplevel returns the topmost ancestor,
    // or the widget itself, so the type has to be checked before the cast.
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }

  // The container a child of `parent` goes into.
  GtkWidget* ContainerOf(WindowId parent) {
    Parts* p = PartsOf(parent);
    // Only forms and pages have a fixed. For any other parent the answer is nullptr, and the child
    // is then made but put nowhere.
    return p ? p->fixed : nullptr;
  }

  GtkWidget* MakeForm(Widget& w, Parts& p);
  GtkWidget* MakeControl(Widget& w, Parts& p);
  void PlacePage(Widget& w, Parts& p);
  void LinkMnemonic(Widget& w, Parts& p);
  void FillList(Widget& w, Parts& p);
  void FillTabs(Widget& w, Parts& p);
  // The Fill and Apply methods copy one aspect of the Widget to GTK and may be repeated at will.
  // They expect the caller to hold a Guard, as Realized (first state) and Changed (later changes)
  // do; without it GTK's signals would come back as actions of the user.
  void ApplyText(Widget& w, Parts& p);
  void ApplyFont(Widget& w, Parts& p);
  void ApplyIcons(Widget& w, Parts& p);
  void ApplyVisible(Widget& w, Parts& p);
  void ApplySelection(Widget& w, Parts& p);
  void ApplyRect(Widget& w, Parts& p);

  static void OnMenuItem(GtkMenuItem* mi, gpointer id) {
    WindowId owner = IdOf(g_object_get_data(G_OBJECT(mi), "plat-owner"));
    uint32_t message = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "plat-message"));
    PostMessage(owner, message, GPOINTER_TO_UINT(id), 0);
  }
  static void OnMenuDone(GtkMenuShell* menu, gpointer) {
    // GTK emits deactivate before the chosen item's activate. Destroying the menu right here would
    // take the item away before OnMenuItem has posted the choice, so it waits for the next idle
    // moment and is then done once.
    g_idle_add(
        [](gpointer m) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(m));
          return G_SOURCE_REMOVE;
        },
        menu);
  }

  // A map because Guard and the hooks hold references to entries while others may be added.
  std::map<WindowId, Parts> parts_;
  // Borrowed pointer. LinkMnemonic clears it at the next control, and Unrealized clears it when
  // the label goes first.
  GtkWidget* pendingLabel_ = nullptr;  // a label whose mnemonic waits for the next control
  int baseX_ = 6, baseY_ = 13;
};

// ---- signal handlers: update the state and post ----

Parts* LiveParts(gpointer id) {
  if (!gForms) return nullptr;
  Parts* p = gForms->PartsOf(IdOf(id));
  return p && p->updating == 0 ? p : nullptr;
}

void OnClicked(GtkButton*, gpointer id) {
  if (LiveParts(id)) gForms->UserClicked(IdOf(id));
}

void OnToggled(GtkToggleButton* b, gpointer id) {
  if (!LiveParts(id)) return;
  const Widget* w = gForms->Get(IdOf(id));
  // GTK has already flipped the button when this runs, while the state still has the old value.
  // With check 0 and the button active the two differ, so it was a click; if they agree, the
  // button has merely caught up with the state, and a report would toggle it back.
  if (w && (w->check != 0) != static_cast<bool>(gtk_toggle_button_get_active(b))) gForms->UserClicked(IdOf(id));
}

void OnEntryChanged(GtkEditable* e, gpointer id) {
  if (!LiveParts(id)) return;
  // Returns a new string, which is freed after the state has taken its copy.
  gchar* text = gtk_editable_get_chars(e, 0, -1);
  gForms->UserEdited(IdOf(id), text ? text : "");
  g_free(text);
}

void OnComboChanged(GtkComboBox* c, gpointer id) {
  if (LiveParts(id)) gForms->UserSelected(IdOf(id), gtk_combo_box_get_active(c));
}

void OnRowSelected(GtkTreeSelection* sel, gpointer id) {
  if (!LiveParts(id)) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  // Stays -1 when no row is selected. The store is a flat list, so the first index of the path is
  // the row number.
  int index = -1;
  if (gtk_tree_selection_get_selected(sel, &model, &iter)) {
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
  const Widget* w = gForms->Get(IdOf(id));
  // GTK may emit changed when the selection is the same as before; comparing with the state keeps
  // such repeats from reaching the program.
  if (w && w->selection != index) gForms->UserSelected(IdOf(id), index);
}

void OnCheckToggled(GtkCellRendererToggle*, gchar* pathText, gpointer id) {
  if (!LiveParts(id)) return;
  // The path text of a flat list is just the row number, such as "3". The range test keeps a row
  // that the state does not know from indexing itemChecks.
  int index = atoi(pathText);
  const Widget* w = gForms->Get(IdOf(id));
  if (!w || index < 0 || index >= static_cast<int>(w->itemChecks.size())) return;
  // The renderer does not flip its own mark; it just reports the click. The new value is therefore
  // worked out from the state, and the mark on screen follows the store, which FillList writes
  // from itemChecks.
  gForms->UserItemChecked(IdOf(id), index, w->itemChecks[static_cast<size_t>(index)] ? 0 : 1);
}

gboolean OnListKey(GtkWidget*, GdkEventKey* e, gpointer id) {
  // Upper-casing makes 'a' and 'A' report the same code, 65. Keys other than letters are left to
  // the list and the form.
  guint key = gdk_keyval_to_upper(e->keyval);
  if (key >= 'A' && key <= 'Z') gForms->UserKey(IdOf(id), key);
  return FALSE;  // the list's own handling goes on
}

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer id) {
  // The guard matters here: GTK also emits switch-page when FillTabs adds the first page or
  // removes the current one, and when ApplySelection turns to a tab, none of which the user asked
  // for.
  if (LiveParts(id)) gForms->UserTabRequest(IdOf(id), static_cast<int>(page));
}

// Returning FALSE would let GTK destroy the window while the state and parts_ still list the form.
// The close is only posted, and the window goes when the program calls Destroy.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer id) {
  if (gForms) gForms->UserClose(IdOf(id));
  return TRUE;  // the program decides
}

// Connected to both focus-in and focus-out; the event's own flag tells which of the two it is.
gboolean OnFormFocus(GtkWidget*, GdkEventFocus* e, gpointer id) {
  if (gForms) gForms->UserActivated(IdOf(id), e->in);
  return FALSE;
}

gboolean OnFormState(GtkWidget*, GdkEventWindowState* e, gpointer id) {
  // Comes for any change of window state, not just minimizing, so the current iconified bit is
  // passed on each time.
  if (gForms) gForms->UserIconified(IdOf(id), (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  return FALSE;
}

gboolean OnFormConfigure(GtkWidget* win, GdkEventConfigure*, gpointer id) {
  int x = 0, y = 0;
  // Asks the window instead of using the event's coordinates: this position is in the terms
  // gtk_window_move expects, so a place that is saved and later given back through ApplyRect does
  // not drift by the size of the frame.
  gtk_window_get_position(GTK_WINDOW(win), &x, &y);
  if (gForms) gForms->UserMoved(IdOf(id), x, y);
  return FALSE;
}

gboolean OnFormKey(GtkWidget*, GdkEventKey* e, gpointer id) {
  // GTK gives a key to the window before the focused control, so F1 is caught here wherever the
  // focus is, and TRUE keeps it from the control. Other keys go on as usual.
  if (e->keyval == GDK_KEY_F1) {
    PostMessage(IdOf(id), WM_KEYDOWN, VK_F1, 0);
    return TRUE;
  }
  return FALSE;
}

// A right click on the form's background opens its window menu (the items the program
// added to it; the frame's own menu belongs to the window manager).
gboolean OnFormButton(GtkWidget*, GdkEventButton* e, gpointer id) {
  // A double click sends further events of other types after the plain presses; testing the type
  // keeps them from opening a menu.
  if (!gForms || e->type != GDK_BUTTON_PRESS || e->button != 3) return FALSE;
  const Widget* w = gForms->Get(IdOf(id));
  if (!w || w->systemMenu.empty()) return FALSE;
  // The items post WM_SYSCOMMAND to the form itself. The menu is built afresh from the state at
  // each click, which is why Changed has nothing to do for systemMenu.
  GtkWidget* menu = GtkForms::BuildMenu(w->id, w->systemMenu, WM_SYSCOMMAND);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

// ---- realising ----

GtkWidget* GtkForms::MakeForm(Widget& w, Parts& p) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_style_context_add_class(gtk_widget_get_style_context(win), "plat-form");
  // A window that cannot be resized takes the size its content requests, so the size ApplyRect
  // sets on the GtkFixed becomes the client size.
  gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
  // A GtkFixed has no input window of its own and would not receive button presses; the event box
  // around it does, for OnFormButton.
  GtkWidget* events = gtk_event_box_new();
  p.fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(events), p.fixed);
  gtk_container_add(GTK_CONTAINER(win), events);
  // Shows the content but not the window, which stays hidden until ApplyVisible is told otherwise.
  gtk_widget_show_all(events);
  gpointer id = IdPointer(w.id);
  if (GtkWindow* owner = WindowOf(w.parent)) gtk_window_set_transient_for(GTK_WINDOW(win), owner);
  if (w.style & kWsModal) gtk_window_set_modal(GTK_WINDOW(win), TRUE);
  // An owned form is left out of the taskbar unless it has kWsTaskbar; a form without an owner is
  // listed whatever its style.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), w.parent != 0 && !(w.style & kWsTaskbar));
  g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), id);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(OnFormFocus), id);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(OnFormFocus), id);
  g_signal_connect(win, "window-state-event", G_CALLBACK(OnFormState), id);
  g_signal_connect(win, "key-press-event", G_CALLBACK(OnFormKey), id);
  g_signal_connect(win, "configure-event", G_CALLBACK(OnFormConfigure), id);
  gtk_window_set_position(GTK_WINDOW(win), w.parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_NONE);
  g_signal_connect(events, "button-press-event", G_CALLBACK(OnFormButton), id);
  p.main = win;
  return win;
}

// Sets main and, for lists, the store, and returns outer. Controls are made empty; Realized fills
// in text, items and place afterwards. The signals are already connected by then, and the Guard
// held in Realized is what keeps the filling quiet.
GtkWidget* GtkForms::MakeControl(Widget& w, Parts& p) {
  gpointer id = IdPointer(w.id);
  GtkWidget* outer = nullptr;
  switch (w.kind) {
    case WidgetKind::button:
      p.main = outer = gtk_button_new_with_mnemonic("");
      g_signal_connect(outer, "clicked", G_CALLBACK(OnClicked), id);
      break;
    case WidgetKind::checkBox:
      p.main = outer = gtk_check_button_new_with_mnemonic("");
      g_signal_connect(outer, "toggled", G_CALLBACK(OnToggled), id);
      break;
    case WidgetKind::edit:
      if (w.style & kWsMultiLine) {
        p.main = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(p.main), GTK_WRAP_WORD);
        gtk_text_view_set_editable(GTK_TEXT_VIEW(p.main), !(w.style & kWsReadOnly));
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(p.main), 4);
        outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(outer), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(outer), p.main);
      } else {
        p.main = outer = gtk_entry_new();
        // An entry asks for room for many characters by default, and a size request can only raise
        // that minimum. Asking for one character lets narrow edits have the width given in their
        // rect.
        gtk_entry_set_width_chars(GTK_ENTRY(outer), 1);
        gtk_editable_set_editable(GTK_EDITABLE(outer), !(w.style & kWsReadOnly));
        if (w.style & kWsPassword) gtk_entry_set_visibility(GTK_ENTRY(outer), FALSE);
        g_signal_connect(outer, "changed", G_CALLBACK(OnEntryChanged), id);
      }
      break;
    case WidgetKind::label:
      p.main = outer = gtk_label_new_with_mnemonic("");
      gtk_label_set_xalign(GTK_LABEL(outer), 0);
      gtk_label_set_yalign(GTK_LABEL(outer), 0);
      // A label higher than 12 dialog units has room for more than one line and wraps. With a
      // vertical base unit of 13 the limit is 12 * 13 / 8 = 19 pixels, so a label 26 high wraps
      // and one 13 high stays on one line.
      gtk_label_set_line_wrap(GTK_LABEL(outer), w.rect.height > DialogUnitsToY(12));
      break;
    case WidgetKind::groupBox:
      p.main = outer = gtk_frame_new("");
      break;
    case WidgetKind::dropList:
      p.main = outer = gtk_combo_box_text_new();
      g_signal_connect(outer, "changed", G_CALLBACK(OnComboChanged), id);
      break;
    case WidgetKind::listBox:
    case WidgetKind::checkList: {
      // Both list kinds share the two columns, a check mark in 0 and the text in 1. The attribute
      // numbers below and the values in FillList must stay in step with this order; a plain list
      // box just has no renderer for column 0.
      p.store = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
      p.main = gtk_tree_view_new_with_model(GTK_TREE_MODEL(p.store));
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(p.main), FALSE);
      // Typing would otherwise open GTK's search box, while letter keys are meant for the program
      // through OnListKey.
      gtk_tree_view_set_enable_search(GTK_TREE_VIEW(p.main), FALSE);
      if (w.kind == WidgetKind::checkList) {
        GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
        g_signal_connect(toggle, "toggled", G_CALLBACK(OnCheckToggled), id);
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(p.main), -1, "", toggle, "active", 0, nullptr);
      }
      GtkCellRenderer* text = gtk_cell_renderer_text_new();
      g_object_set(text, "ypad", 0, nullptr);
      gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(p.main), -1, "", text, "text", 1, nullptr);
      GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(p.main));
      g_signal_connect(sel, "changed", G_CALLBACK(OnRowSelected), id);
      g_signal_connect(p.main, "key-press-event", G_CALLBACK(OnListKey), id);
      outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(outer), GTK_SHADOW_IN);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(outer),
                                     (w.style & kWsHScroll) ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC,
                                     (w.style & kWsVScroll) ? GTK_POLICY_ALWAYS : GTK_POLICY_AUTOMATIC);
      gtk_container_add(GTK_CONTAINER(outer), p.main);
      break;
    }
    case WidgetKind::tabs:
      p.main = outer = gtk_notebook_new();
      gtk_notebook_set_scrollable(GTK_NOTEBOOK(outer), TRUE);  // more tabs than fit scroll
      g_signal_connect(outer, "switch-page", G_CALLBACK(OnSwitchPage), id);
      break;
    case WidgetKind::icon:
      p.main = outer = gtk_image_new();
      break;
    case WidgetKind::separator:
      p.main = outer = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
      break;
    // Realized sends these two to MakeForm and PlacePage, so they do not come here.
    case WidgetKind::form:
    case WidgetKind::page: break;
  }
  return outer;
}

// A page goes onto its tab of the parent's tab strip, else straight into the parent.
void GtkForms::PlacePage(Widget& w, Parts& p) {
  // One widget plays all three roles, so a page can be placed like a control and hold children
  // like a form.
  p.fixed = p.main = p.outer = gtk_fixed_new();
  GtkWidget* into = nullptr;
  int x = w.rect.x, y = w.rect.y;
  for (WindowId sibling : Children(w.parent)) {
    const Widget* s = Get(sibling);
    Parts* sp = PartsOf(sibling);
    // The tab strip must exist and already have the wanted tab, since slots are made from its
    // items. With tabIndex -1, or a tab that is not there yet, the page goes into the parent at
    // its own rect. The tab is chosen once, here.
    if (s && sp && s->kind == WidgetKind::tabs && w.tabIndex >= 0 && w.tabIndex < static_cast<int>(sp->slots.size())) {
      into = sp->slots[static_cast<size_t>(w.tabIndex)];
      // The slot begins where the page area begins, so the page's offset within the form no longer
      // applies.
      x = y = 0;
    }
  }
  if (!into) into = ContainerOf(w.parent);
  if (into) gtk_fixed_put(GTK_FIXED(into), p.outer, x, y);
  gtk_widget_set_size_request(p.outer, w.rect.width, w.rect.height);
}

// A label's mnemonic focuses the control made after it, as a dialog's labels do.
void GtkForms::LinkMnemonic(Widget& w, Parts& p) {
  if (w.kind == WidgetKind::label) {
    // A label without a mark also clears an earlier one that still waits. For a label "&Name"
    // followed by an edit, Alt+N then moves the focus to the edit.
    pendingLabel_ = w.text.find('&') != std::string::npos ? p.main : nullptr;
    return;
  }
  if (!pendingLabel_) return;
  // Needs the control to be in its container already, which is why Realized calls this after
  // placing it. The label is used up by the next control even if that one is in another container
  // or cannot take the focus.
  if (gtk_widget_get_parent(pendingLabel_) == gtk_widget_get_parent(p.outer) && gtk_widget_get_can_focus(p.main))
    gtk_label_set_mnemonic_widget(GTK_LABEL(pendingLabel_), p.main);
  pendingLabel_ = nullptr;
}

void GtkForms::Realized(Widget& w) {
  if (gDisplayLost) return;
  // Creates the entry. It has to exist before MakeForm and the others run, because they fill it in
  // and LiveParts looks for it when signals arrive.
  Parts& p = parts_[w.id];
  Guard guard(p);
  if (w.kind == WidgetKind::form) {
    p.outer = MakeForm(w, p);
  } else if (w.kind == WidgetKind::page) {
    PlacePage(w, p);
  } else {
    p.outer = MakeControl(w, p);
    if (GtkWidget* into = ContainerOf(w.parent)) gtk_fixed_put(GTK_FIXED(into), p.outer, w.rect.x, w.rect.y);
    LinkMnemonic(w, p);
  }
  // Our own reference: a widget destroyed with its container (a page with its tab strip)
  // stays a valid object until its own Unrealized.
  g_object_ref_sink(p.outer);
  // The remaining steps copy the spec's state into the new widget. They come after placing, since
  // ApplyRect moves a control inside the container it already has.
  ApplyRect(w, p);
  ApplyText(w, p);
  ApplyFont(w, p);
  if (w.kind == WidgetKind::listBox || w.kind == WidgetKind::checkList) FillList(w, p);
  if (w.kind == WidgetKind::dropList) FillList(w, p);
  if (w.kind == WidgetKind::tabs) FillTabs(w, p);
  if (w.kind == WidgetKind::icon || w.kind == WidgetKind::form) ApplyIcons(w, p);
  gtk_widget_set_sensitive(p.main, w.enabled);
  if (w.kind != WidgetKind::form) {
    // Shows the inner widgets too, such as the tree view inside its scrolled window; ApplyVisible
    // then hides the outer one again if the state says so. Forms are skipped because they are
    // created hidden.
    gtk_widget_show_all(p.outer);
    ApplyVisible(w, p);
  }
  if (w.kind == WidgetKind::button && (w.style & kWsDefault)) {
    // GTK accepts a default widget only if it is marked as able to be one, so this comes first.
    // The button must also be in its form by now, or WindowOf would not find the window.
    gtk_widget_set_can_default(p.main, TRUE);
    if (GtkWindow* win = WindowOf(w.id)) gtk_window_set_default(win, p.main);
  }
}

void GtkForms::Unrealized(WindowId id) {
  Parts* p = PartsOf(id);
  if (!p) return;
  if (p->fontCss) g_object_unref(p->fontCss);
  if (p->store) g_object_unref(p->store);
  // Destroying takes the widget out of its container and drops the references held there; the
  // unref after it gives back the one taken in Realized. For a widget already destroyed along with
  // its container the first call has nothing left to do.
  gtk_widget_destroy(p->outer);
  g_object_unref(p->outer);
  if (pendingLabel_ == p->main) pendingLabel_ = nullptr;
  // Last, because p points into this entry.
  parts_.erase(id);
}

void GtkForms::ApplyRect(Widget& w, Parts& p) {
  if (w.kind == WidgetKind::form) {
    gtk_widget_set_size_request(p.fixed, w.rect.width, w.rect.height);
    // A negative x or y leaves the place to the desktop, so the window is moved only when both are
    // known.
    if (w.rect.x >= 0 && w.rect.y >= 0) gtk_window_move(GTK_WINDOW(p.outer), w.rect.x, w.rect.y);
    return;
  }
  // GTK reads -1 as no request and then uses the widget's own size, so the values are kept at 1 or
  // more. A separator of height 0 is thus asked to be 1 pixel high.
  gtk_widget_set_size_request(p.outer, std::max(w.rect.width, 1), std::max(w.rect.height, 1));
  GtkWidget* container = gtk_widget_get_parent(p.outer);
  // Pages are not moved: one that sits in a tab slot must stay at 0, 0 there, while its rect may
  // still hold an offset within the form.
  if (container && GTK_IS_FIXED(container) && w.kind != WidgetKind::page) {
    gtk_fixed_move(GTK_FIXED(container), p.outer, w.rect.x, w.rect.y);
  }
}

void GtkForms::ApplyText(Widget& w, Parts& p) {
  std::string mnemonic = GtkMnemonic(w.text);
  switch (w.kind) {
    case WidgetKind::form: gtk_window_set_title(GTK_WINDOW(p.outer), w.text.c_str()); break;
    case WidgetKind::button:
    case WidgetKind::checkBox: gtk_button_set_label(GTK_BUTTON(p.main), mnemonic.c_str()); break;
    case WidgetKind::label: gtk_label_set_text_with_mnemonic(GTK_LABEL(p.main), mnemonic.c_str()); break;
    // A frame's label knows no mnemonics and would show the underscore, so the marks are removed
    // instead of converted.
    case WidgetKind::groupBox: gtk_frame_set_label(GTK_FRAME(p.main), StripMnemonic(w.text).c_str()); break;
    case WidgetKind::edit:
      if (GTK_IS_TEXT_VIEW(p.main)) {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(p.main)), w.text.c_str(), -1);
      } else {
        gchar* now = gtk_editable_get_chars(GTK_EDITABLE(p.main), 0, -1);
        // An equal text is left alone, so the user's cursor and selection stay where they are when
        // the program sets what the edit already shows.
        if (w.text != (now ? now : "")) gtk_entry_set_text(GTK_ENTRY(p.main), w.text.c_str());
        g_free(now);
      }
      break;
    default: break;
  }
}

void GtkForms::ApplyFont(Widget& w, Parts& p) {
  // Without a font of its own the widget keeps the one from kFormCss.
  if (w.font.empty()) return;
  PangoFontDescription* desc = pango_font_description_from_string(w.font.c_str());
  const char* family = pango_font_description_get_family(desc);
  // Pango keeps sizes in units of 1/1024 point: "DejaVu Sans Mono 9" has size 9216, which gives
  // 9pt. The family string belongs to desc, so the text is put together before desc is freed.
  std::string css = "* { font-family: \"" + std::string(family ? family : "Sans") +
                    "\"; font-size: " + std::to_string(pango_font_description_get_size(desc) / PANGO_SCALE) + "pt; }";
  pango_font_description_free(desc);
  if (!p.fontCss) {
    p.fontCss = gtk_css_provider_new();
    // One step above the priority of kFormCss, which also sets a font on everything inside a form
    // and would otherwise compete with this one.
    gtk_style_context_add_provider(gtk_widget_get_style_context(p.main), GTK_STYLE_PROVIDER(p.fontCss),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  gtk_css_provider_load_from_data(p.fontCss, css.c_str(), -1, nullptr);
}

void GtkForms::ApplyIcons(Widget& w, Parts& p) {
  if (w.kind == WidgetKind::icon) {
    // An icon control shows the large image when there is one, else the small one.
    gtk_image_set_from_pixbuf(GTK_IMAGE(p.main), PixbufOf(w.bigIcon ? w.bigIcon : w.icon));
    return;
  }
  // The window gets both sizes, and the window manager picks the one it needs. The pixbufs stay
  // with PixbufOf's cache, so only the list itself is freed; with neither image the list is empty.
  GList* list = nullptr;
  if (GdkPixbuf* big = PixbufOf(w.bigIcon)) list = g_list_append(list, big);
  if (GdkPixbuf* small = PixbufOf(w.icon)) list = g_list_append(list, small);
  gtk_window_set_icon_list(GTK_WINDOW(p.outer), list);
  g_list_free(list);
}

void GtkForms::ApplyVisible(Widget& w, Parts& p) {
  if (w.kind != WidgetKind::form) {
    gtk_widget_set_visible(p.outer, w.visible);
    return;
  }
  // Hidden comes before minimized: a change of iconic on a hidden form stays in the state and is
  // applied when the form is next shown.
  if (!w.visible) {
    gtk_widget_hide(p.outer);
    return;
  }
  // Done before the window is shown, so a form that starts minimized does not first appear at full
  // size.
  if (w.iconic) gtk_window_iconify(GTK_WINDOW(p.outer));
  else gtk_window_deiconify(GTK_WINDOW(p.outer));
  gtk_widget_show(p.outer);
}

void GtkForms::FillList(Widget& w, Parts& p) {
  if (w.kind == WidgetKind::dropList) {
    GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(p.main);
    gtk_combo_box_text_remove_all(combo);
    for (const std::string& item : w.items) gtk_combo_box_text_append_text(combo, item.c_str());
  } else {
    // The rows are rebuilt as a whole, even for one changed check mark. Clearing also loses GTK's
    // selection, which is why ApplySelection ends the method; without the guard the loss would be
    // reported as the user selecting nothing.
    gtk_list_store_clear(p.store);
    for (size_t i = 0; i < w.items.size(); ++i) {
      GtkTreeIter iter;
      // Needs an entry in itemChecks for each item, for plain list boxes as well.
      gtk_list_store_insert_with_values(p.store, &iter, -1, 0, w.itemChecks[i] != 0, 1, w.items[i].c_str(), -1);
    }
  }
  ApplySelection(w, p);
}

void GtkForms::FillTabs(Widget& w, Parts& p) {
  GtkNotebook* nb = GTK_NOTEBOOK(p.main);
  // Slots are kept across changes, unlike list rows, because property pages live in them. Only the
  // end grows or shrinks: going from 3 items to 2 removes the last slot, whichever item was
  // deleted, and the labels are then rewritten by index.
  while (p.slots.size() < w.items.size()) {
    GtkWidget* slot = gtk_fixed_new();
    // GtkNotebook does not turn to a page whose child is hidden, so the slot is shown before it is
    // added.
    gtk_widget_show(slot);
    gtk_notebook_append_page(nb, slot, nullptr);
    p.slots.push_back(slot);
  }
  while (p.slots.size() > w.items.size()) {
    gtk_notebook_remove_page(nb, static_cast<int>(p.slots.size()) - 1);
    p.slots.pop_back();
  }
  for (size_t i = 0; i < w.items.size(); ++i) {
    gtk_notebook_set_tab_label_text(nb, p.slots[i], StripMnemonic(w.items[i]).c_str());
  }
  ApplySelection(w, p);
}

void GtkForms::ApplySelection(Widget& w, Parts& p) {
  switch (w.kind) {
    case WidgetKind::dropList: gtk_combo_box_set_active(GTK_COMBO_BOX(p.main), w.selection); break;
    case WidgetKind::tabs:
      // A notebook takes a negative page number to mean the last page, so -1 is not passed on and
      // the current tab stays. Turning to the tab already shown is skipped.
      if (w.selection >= 0 && gtk_notebook_get_current_page(GTK_NOTEBOOK(p.main)) != w.selection)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(p.main), w.selection);
      break;
    case WidgetKind::listBox:
    case WidgetKind::checkList: {
      GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(p.main));
      if (w.selection < 0) {
        gtk_tree_selection_unselect_all(sel);
        break;
      }
      // The trailing -1 ends the list of indices and is not a row.
      GtkTreePath* path = gtk_tree_path_new_from_indices(w.selection, -1);
      gtk_tree_selection_select_path(sel, path);
      gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(p.main), path, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(path);
      break;
    }
    default: break;
  }
}

void GtkForms::Changed(Widget& w, Change change) {
  Parts* found = PartsOf(w.id);
  if (!found) return;
  Parts& p = *found;
  Guard guard(p);
  switch (change) {
    case Change::text: ApplyText(w, p); break;
    case Change::rect: ApplyRect(w, p); break;
    case Change::enabled: gtk_widget_set_sensitive(p.main, w.enabled); break;
    case Change::visible:
    case Change::iconic: ApplyVisible(w, p); break;
    case Change::check:
      // The type test limits this to check boxes; other widgets may carry a check value in the
      // state with nothing to show for it.
      if (GTK_IS_TOGGLE_BUTTON(p.main)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(p.main), w.check != 0);
      break;
    case Change::font: ApplyFont(w, p); break;
    case Change::icons: ApplyIcons(w, p); break;
    case Change::items:
      if (w.kind == WidgetKind::tabs) FillTabs(w, p);
      else FillList(w, p);
      break;
    case Change::itemCheck:
      // Check marks are stored only for list boxes and check lists, which are the kinds that have
      // a store.
      if (p.store) FillList(w, p);
      break;
    case Change::selection: ApplySelection(w, p); break;
    case Change::style:
      if (w.kind == WidgetKind::edit && GTK_IS_ENTRY(p.main))
        gtk_editable_set_editable(GTK_EDITABLE(p.main), !(w.style & kWsReadOnly));
      break;
    // Nothing on screen depends on these; they are read from the state when needed.
    case Change::itemData:
    case Change::controlId:
    case Change::systemMenu: break;
  }
}

// ---- the notification area ----

class GtkTray : public Tray {
 public:
  GtkTray() {
    // Records the starting point without telling anyone, so the first message to the owners comes
    // from a real change.
    present_ = TaskbarExists();
    // The tray's presence is one selection owner; it is looked at every second so that
    // every owner hears when a tray appears (also after a restart) or goes away.
    watch_ = g_timeout_add(1000, OnWatch, this);
  }
  ~GtkTray() override {
    // The timer holds this pointer and would go on firing after the object is gone.
    g_source_remove(watch_);
    DropIcons();
  }

  bool TaskbarExists() override {
    GdkDisplay* display = gdk_display_get_default();
    // The tray protocol exists on X11 only, so on another GDK backend the answer is that there is
    // none.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    ::Display* x = GDK_DISPLAY_XDISPLAY(display);
    int screen = gdk_x11_screen_get_screen_number(gdk_screen_get_default());
    // There is one selection for each X screen: on screen 0 it is "_NET_SYSTEM_TRAY_S0". A running
    // tray owns it, so an owner of None means no tray.
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    Atom atom = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, atom) != None;
  }

  bool Notify(uint32_t op, const NotifyIconData& data) override {
    // Runs before the operation is looked at, so it also happens for an add that fails because
    // there is no tray.
    Watch(data.owner);
    auto key = std::make_pair(data.owner, data.iconId);
    auto it = icons_.find(key);
    switch (op) {
      case NIM_ADD: {
        // An icon is known by owner and id together. Adding the same pair twice fails and leaves
        // the first one as it was.
        if (it != icons_.end() || !TaskbarExists()) return false;
        // The address of this entry is handed to the signals below. Map entries stay in place
        // while other icons come and go, so it holds until the icon is deleted; a container that
        // moves its elements would break the handlers.
        Icon& icon = icons_[key];
        icon.data = data;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        icon.status = gtk_status_icon_new();
        // Without this GTK does not ask for a tip, and OnIconTooltip would not run.
        gtk_status_icon_set_has_tooltip(icon.status, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gpointer self = &icon;
        g_signal_connect(icon.status, "button-press-event", G_CALLBACK(OnIconButton), self);
        g_signal_connect(icon.status, "button-release-event", G_CALLBACK(OnIconButton), self);
        g_signal_connect(icon.status, "query-tooltip", G_CALLBACK(OnIconTooltip), self);
        Apply(icon, data);
        return true;
      }
      case NIM_MODIFY:
        if (it == icons_.end()) return false;
        // Only the fields named in flags are taken over; the others keep the values from the add
        // or an earlier change.
        if (data.flags & NIF_MESSAGE) it->second.data.callbackMessage = data.callbackMessage;
        Apply(it->second, data);
        return true;
      case NIM_DELETE:
        if (it == icons_.end()) return false;
        // The status icon goes before its entry, so that none of its signals can arrive with a
        // pointer to an erased Icon.
        g_object_unref(it->second.status);
        icons_.erase(it);
        return true;
      default: return false;
    }
  }

 private:
  struct Icon {
    NotifyIconData data;
    GtkStatusIcon* status = nullptr;
    guint32 lastPress = 0;  // time of a first click that may become a double click
  };

  static void Apply(Icon& icon, const NotifyIconData& data) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (data.flags & NIF_ICON) {
      icon.data.icon = data.icon;
      // If no pixbuf can be made from the image, the picture shown before stays.
      if (GdkPixbuf* pix = PixbufOf(data.icon)) gtk_status_icon_set_from_pixbuf(icon.status, pix);
    }
    if (data.flags & NIF_TIP) {
      icon.data.tip = data.tip;
      gtk_status_icon_set_tooltip_text(icon.status, data.tip.c_str());
    }
    gtk_status_icon_set_visible(icon.status, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static void Post(const Icon& icon, uint32_t mouse) {
    // The owner tells its icons apart by the id in wParam and reads the mouse message from lParam.
    PostMessage(icon.data.owner, icon.data.callbackMessage, icon.data.iconId, static_cast<intptr_t>(mouse));
  }

  // A double click is two presses within the double-click time, counted here: GTK calls
  // the third press of two quick double clicks a triple click.
  static gboolean OnIconButton(GtkStatusIcon*, GdkEventButton* e, gpointer self) {
    Icon& icon = *static_cast<Icon*>(self);
    if (e->button == 1 && e->type == GDK_BUTTON_PRESS) {
      gint doubleClickMs = 400;
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickMs, nullptr);
      // With a limit of 400 ms, presses at 1000, 1200, 1300 and 1500 give two double clicks: 1200
      // completes the first and resets lastPress to 0, so 1300 starts a new pair that 1500
      // completes. The unsigned subtraction stays right when the 32-bit event time wraps round.
      if (icon.lastPress != 0 && e->time - icon.lastPress <= static_cast<guint32>(doubleClickMs)) {
        icon.lastPress = 0;
        Post(icon, WM_LBUTTONDBLCLK);
      } else {
        icon.lastPress = e->time;
      }
    }
    if (e->button == 3 && e->type == GDK_BUTTON_RELEASE) Post(icon, WM_RBUTTONUP);
    return TRUE;
  }

  // Hovering asks for the tip: the owner hears a mouse move and may change the tip, which
  // the next hover shows.
  static gboolean OnIconTooltip(GtkStatusIcon*, gint, gint, gboolean, GtkTooltip* tip, gpointer self) {
    const Icon& icon = *static_cast<Icon*>(self);
    Post(icon, WM_MOUSEMOVE);
    // The message posted above is handled later, so this hover still shows the stored tip. An
    // empty tip returns FALSE, and no tooltip window opens.
    gtk_tooltip_set_text(tip, icon.data.tip.c_str());
    return !icon.data.tip.empty();
  }

  static gboolean OnWatch(gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    bool now = tray->TaskbarExists();
    if (now != tray->present_) {
      tray->present_ = now;
      // Before the owners are told, so that icons_ is empty when the tray comes back. Owners have
      // to add their icons again then, and a leftover entry would make that NIM_ADD fail as a
      // duplicate.
      if (!now) tray->DropIcons();  // they went with the tray
      tray->TellOwners(now);
    }
    return G_SOURCE_CONTINUE;
  }

  void DropIcons() {
    for (auto& [key, icon] : icons_) g_object_unref(icon.status);
    icons_.clear();
  }

  std::map<std::pair<WindowId, uint32_t>, Icon> icons_;
  bool present_ = false;
  guint watch_ = 0;
};

}  // namespace

std::unique_ptr<Forms> CreateGtkForms() {
  // The GtkForms constructor needs an open GDK screen for its style sheet and font measuring, so a
  // headless display is turned away first.
  if (CurrentDisplay().IsHeadless()) return nullptr;
  return std::make_unique<GtkForms>();
}

std::unique_ptr<Tray> CreateGtkTray() {
  if (CurrentForms().IsHeadless()) return nullptr;
  return std::make_unique<GtkTray>();
}

}  // namespace plat
