// Dialogs on GTK: a template becomes a window with its controls placed at their template
// positions; what the user does updates the dialog's state and posts WM_COMMAND to it, so
// the dialog procedure runs from the program's pump. Also the GTK file and font choosers.
#include <gtk/gtk.h>

#include <fnmatch.h>
#include <map>

#include "gtk_ui.h"
#include "platform/core/loop.h"

namespace plat {

// ---- texts ----

std::string GtkText(const std::string& programText) {
  // Text that is already valid UTF-8 passes unchanged; anything else is read as Windows-1252,
  // where the single byte 0xE9 becomes an e with an acute accent. If the conversion fails, the
  // result is empty.
  if (g_utf8_validate(programText.data(), static_cast<gssize>(programText.size()), nullptr)) return programText;
  gchar* utf8 = g_convert(programText.data(), static_cast<gssize>(programText.size()), "UTF-8", "WINDOWS-1252",
                          nullptr, nullptr, nullptr);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  return out;
}

std::string ProgramText(const char* utf8) {
  if (!utf8) return {};
  // The way back for what the user typed: characters that Windows-1252 lacks become "?", and text
  // that can't be converted at all gives an empty string.
  gchar* ansi = g_convert_with_fallback(utf8, -1, "WINDOWS-1252", "UTF-8", "?", nullptr, nullptr, nullptr);
  std::string out = ansi ? ansi : "";
  g_free(ansi);
  return out;
}

namespace {

// Pixels per dialog unit: GTK's controls are taller than the ones templates were drawn
// for, so rows get more room than columns.
constexpr double kUnitX = 2.0, kUnitY = 2.4;

// Adding 0.5 rounds to the nearest pixel for the non-negative sizes of a template: 7 units down
// are 16.8 pixels and give 17.
int PixelsX(int units) { return static_cast<int>(units * kUnitX + 0.5); }
int PixelsY(int units) { return static_cast<int>(units * kUnitY + 0.5); }

}  // namespace

// Turns the Windows mnemonic mark into GTK's: "&File" becomes "_File", "R&&D" becomes "R&D", and
// "a_b" becomes "a__b" so that its underscore shows as text. A lone "&" at the end is kept as it
// is.
std::string GtkMnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      out += text[i] == '&' ? "&" : std::string("_") + text[i];
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return GtkText(out);
}

namespace {

// With a top-level window for the owner, the dialog is made transient for it, which lets the
// window manager keep it above that window; otherwise it is centered on the screen.
void CenterOn(GtkWidget* window, WindowId owner) {
  if (GtkWidget* parent = GtkTopLevelOf(owner)) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(parent));
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
}

// The widgets of one Dialog, which owns this object. Data flows two ways: ControlChanged copies
// the dialog's state into the widgets, and the signal handlers report the user's actions through
// the User functions of Dialog. The updating_ flag keeps the first from setting off the second.
class GtkDialogUi : public DialogUi {
 public:
  GtkDialogUi(Dialog& d, bool modal) : d_(d) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window_), modal);
    CenterOn(window_, d.Owner());
    fixed_ = gtk_fixed_new();
    gtk_container_set_border_width(GTK_CONTAINER(window_), 6);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    GtkWidget* group = nullptr;  // the radio group being built
    for (ControlState& c : d.Controls()) {
      // Any other kind of control ends the radio group, the same rule by which CheckItem finds a
      // group, so the widgets and the state agree on which buttons belong together.
      if (c.layout.kind != ControlKind::Radio) group = nullptr;
      GtkWidget* placed = Build(c, group);
      gtk_fixed_put(GTK_FIXED(fixed_), placed, PixelsX(c.layout.x), PixelsY(c.layout.y));
      gtk_widget_set_size_request(placed, PixelsX(c.layout.width), PixelsY(c.layout.height));
    }
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
    // Build has already connected the handlers, so without the flag the initial values set below
    // would be reported as the user's actions.
    updating_ = true;
    ControlChanged(0);
    // Goes through all_ because controls with id 0 are missing from widgets_ and can't be reached
    // by ControlChanged.
    for (auto& [state, widget] : all_) Show(*state);
    updating_ = false;
    gtk_widget_show_all(window_);
    // DefaultButton gives 0 when there is none, and 0 is never a key of widgets_, so nothing is
    // grabbed then.
    if (int def = d.DefaultButton(); widgets_.count(def)) gtk_widget_grab_default(widgets_[def]);
    FocusChanged();
  }

  ~GtkDialogUi() override {
    // Destroying widgets can still emit signals, for example from a list's selection; the flag
    // keeps them from reaching the dialog.
    updating_ = true;
    gtk_widget_destroy(window_);
  }

  void ControlChanged(int id) override {
    // The earlier value is restored rather than false, so a call made during another update, as in
    // the constructor, doesn't lift the guard too soon.
    const bool was = updating_;
    updating_ = true;
    if (id == 0)
      gtk_window_set_title(GTK_WINDOW(window_), GtkText(d_.Caption()).c_str());
    else if (ControlState* c = d_.Find(id))
      Show(*c);
    updating_ = was;
  }

  void FocusChanged() override {
    auto it = widgets_.find(d_.FocusItem());
    if (it == widgets_.end()) return;
    gtk_widget_grab_focus(it->second);
    // Comes after the focus grab, since GTK may select an entry's text when it gets the focus. An
    // end of -1 selects all of it, while 0 to 0 selects nothing and puts the cursor at the start.
    if (GTK_IS_ENTRY(it->second))
      gtk_editable_select_region(GTK_EDITABLE(it->second), 0, d_.FocusSelectsAll() ? -1 : 0);
  }

 private:
  // Creates the widget for one control and returns the one to place in the window. The two differ
  // only for a list, whose tree view sits inside a scrolled window. The group is passed by
  // reference so that the next radio button can join this one.
  GtkWidget* Build(ControlState& c, GtkWidget*& group) {
    const std::string text = c.layout.text ? c.layout.text : "";
    GtkWidget* w = nullptr;
    GtkWidget* placed = nullptr;
    switch (c.layout.kind) {
      case ControlKind::Static:
        w = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(w), 0);
        gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
        break;
      case ControlKind::Edit:
      case ControlKind::Password:
      case ControlKind::ReadOnly:
        w = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(w), c.layout.kind != ControlKind::Password);
        gtk_editable_set_editable(GTK_EDITABLE(w), c.layout.kind != ControlKind::ReadOnly);
        // Return in an edit activates the window's default button; OnKey counts on this and leaves
        // the key to the entry.
        gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
        // A size request is only a minimum, and an entry's usual natural width could exceed the
        // template's; one character lets the template width decide.
        gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
        g_signal_connect(w, "changed", G_CALLBACK(OnEntryChanged), this);
        break;
      case ControlKind::Button:
      case ControlKind::DefaultButton:
        w = gtk_button_new_with_mnemonic(GtkMnemonic(text).c_str());
        gtk_widget_set_can_default(w, c.layout.kind == ControlKind::DefaultButton);
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), this);
        break;
      case ControlKind::CheckBox:
        w = gtk_check_button_new_with_mnemonic(GtkMnemonic(text).c_str());
        g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), this);
        break;
      case ControlKind::Radio:
        // With a null group GTK starts a new one, and later buttons join through the previous
        // button.
        w = gtk_radio_button_new_with_mnemonic_from_widget(group ? GTK_RADIO_BUTTON(group) : nullptr,
                                                           GtkMnemonic(text).c_str());
        group = w;
        g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), this);
        break;
      case ControlKind::Group:
        w = gtk_frame_new(nullptr);
        break;
      case ControlKind::List: {
        GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
        w = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        // The view holds its own reference to the store, so dropping this one leaves the store to
        // live as long as the view.
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(w), FALSE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(w), gtk_tree_view_column_new_with_attributes(
                                                          "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
        // The signal belongs to the selection object, not to the view, so OnListChanged has to ask
        // the selection for its view to find the control id.
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), "changed", G_CALLBACK(OnListChanged), this);
        g_signal_connect(w, "row-activated", G_CALLBACK(OnRowActivated), this);
        placed = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(placed), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(placed), w);
        break;
      }
      case ControlKind::DropList:
        w = gtk_combo_box_text_new();
        g_signal_connect(w, "changed", G_CALLBACK(OnComboChanged), this);
        break;
    }
    // The handlers receive just the widget that sent the signal; the id stored on it leads back to
    // the control.
    g_object_set_data(G_OBJECT(w), "orvex-id", GINT_TO_POINTER(c.layout.id));
    if (c.layout.id != 0) widgets_[c.layout.id] = w;
    // Keeps the address of an element in the dialog's control vector, valid as long as that vector
    // isn't resized.
    all_.emplace_back(&c, w);
    return placed ? placed : w;
  }

  // Shows a control's state in its widget.
  void Show(const ControlState& c) {
    GtkWidget* w = WidgetOf(c);
    if (!w) return;
    // For a list the parent is the scrolled window, so the scroll bars are disabled together with
    // the rows.
    gtk_widget_set_sensitive(GTK_IS_TREE_VIEW(w) ? gtk_widget_get_parent(w) : w, c.enabled);
    const std::string text = GtkText(c.text);
    switch (c.layout.kind) {
      case ControlKind::Static:  // a label of the template marks its mnemonic; texts the program sets do not
        if (c.layout.text && c.text == c.layout.text)
          gtk_label_set_text_with_mnemonic(GTK_LABEL(w), GtkMnemonic(c.text).c_str());
        else
          gtk_label_set_text(GTK_LABEL(w), text.c_str());
        break;
      // A null label removes the title from the frame, where an empty string would still set one.
      case ControlKind::Group: gtk_frame_set_label(GTK_FRAME(w), text.empty() ? nullptr : text.c_str()); break;
      case ControlKind::Edit:
      case ControlKind::Password:
      case ControlKind::ReadOnly:
        // GTK also takes 0 as no limit, so the dialog's value needs no translation.
        gtk_entry_set_max_length(GTK_ENTRY(w), static_cast<gint>(c.limit));
        // Text that is already shown isn't written again, so the cursor and the selection of the
        // entry are left in place.
        if (text != gtk_entry_get_text(GTK_ENTRY(w))) gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
        break;
      case ControlKind::Button:
      case ControlKind::DefaultButton: gtk_button_set_label(GTK_BUTTON(w), GtkMnemonic(c.text).c_str()); break;
      case ControlKind::CheckBox:
      case ControlKind::Radio:
        gtk_button_set_label(GTK_BUTTON(w), GtkMnemonic(c.text).c_str());
        // GTK doesn't let the active radio button of a group be switched off on its own. When
        // CheckItem moves a choice, the update of the old button changes nothing, and the update
        // of the new one, which comes last, switches both.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.checked);
        break;
      case ControlKind::List: ShowList(GTK_TREE_VIEW(w), c); break;
      case ControlKind::DropList: {
        // The rows are rebuilt from the entries at each change, so the row numbers always match
        // the indexes in the state. A selection of -1 leaves the combo box without an active row.
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w));
        for (const std::string& e : c.entries) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), GtkText(e).c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.selection);
        break;
      }
    }
  }

  static void ShowList(GtkTreeView* view, const ControlState& c) {
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(view));
    gtk_list_store_clear(store);
    // Position -1 appends, so rows keep the order of the entries; the last -1 ends the list of
    // column values.
    for (const std::string& e : c.entries) gtk_list_store_insert_with_values(store, nullptr, -1, 0, GtkText(e).c_str(), -1);
    GtkTreeSelection* sel = gtk_tree_view_get_selection(view);
    gtk_tree_selection_unselect_all(sel);
    if (c.selection >= 0) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(c.selection, -1);
      gtk_tree_selection_select_path(sel, path);
      // Without alignment the view scrolls just as far as needed to show the selected row.
      gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(path);
    }
  }

  GtkWidget* WidgetOf(const ControlState& c) {
    // Looked up by address, not by id, because several controls may have id 0.
    for (auto& [state, w] : all_)
      if (state == &c) return w;
    return nullptr;
  }

  static int ControlId(gpointer w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "orvex-id")); }

  static void OnEntryChanged(GtkEditable* e, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    // The text is converted back to the program's encoding before it goes into the dialog's state.
    if (!ui->updating_) ui->d_.UserSetText(ControlId(e), ProgramText(gtk_entry_get_text(GTK_ENTRY(e))));
  }
  static void OnClicked(GtkButton* b, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    if (!ui->updating_) ui->d_.UserClick(ControlId(b));
  }
  static void OnToggled(GtkToggleButton* b, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    const int id = ControlId(b);
    // Choosing another radio button sends "toggled" twice, once for the button that goes off and
    // once for the one that goes on. Only the second is reported; UserClick then clears the old
    // one in the state.
    if (ui->updating_ || (GTK_IS_RADIO_BUTTON(b) && !gtk_toggle_button_get_active(b))) return;
    // UserClick flips a check box in the state, so it is called only while the widget and the
    // state differ; afterwards they agree.
    if (ui->d_.ItemChecked(id) != static_cast<bool>(gtk_toggle_button_get_active(b)) || GTK_IS_RADIO_BUTTON(b))
      ui->d_.UserClick(id);
  }
  static int SelectedRow(GtkTreeSelection* sel) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(sel, &model, &iter)) return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // The list is flat, so the first index of the path is the row. It is copied out before the
    // path is freed, because the array belongs to the path.
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
  }
  static void OnListChanged(GtkTreeSelection* sel, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    const int row = SelectedRow(sel);
    // A selection that becomes empty gives row -1 and isn't reported, so the state keeps its last
    // selection.
    if (!ui->updating_ && row >= 0) ui->d_.UserSelect(ControlId(gtk_tree_selection_get_tree_view(sel)), row, false);
  }
  static void OnRowActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    // Reported as a double click, so the procedure gets LBN_SELCHANGE for this row followed by
    // LBN_DBLCLK.
    if (!ui->updating_) ui->d_.UserSelect(ControlId(view), gtk_tree_path_get_indices(path)[0], true);
  }
  static void OnComboChanged(GtkComboBox* box, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    const int row = gtk_combo_box_get_active(box);
    if (!ui->updating_ && row >= 0) ui->d_.UserSelect(ControlId(box), row, false);
  }
  // Closing by the frame or Escape is Cancel, as on Windows.
  static void PostCancel(GtkDialogUi* ui) {
    // Posted directly and not through UserClick, which would refuse when the template has no
    // Cancel button or it is disabled. The procedure still sees an ordinary IDCANCEL click and may
    // handle it to keep the dialog open.
    PostMessage(ui->d_.Id(), WM_COMMAND, static_cast<uintptr_t>(IDCANCEL) | (uintptr_t{BN_CLICKED} << 16));
  }
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    PostCancel(static_cast<GtkDialogUi*>(self));
    // TRUE stops GTK from destroying the window itself; the widgets must last until the Dialog
    // drops its backend.
    return TRUE;
  }
  // Escape is Cancel; Return presses the default button unless a button or an edit has the
  // focus (they handle it themselves), as a dialog manager does.
  static gboolean OnKey(GtkWidget* window, GdkEventKey* e, gpointer self) {
    auto* ui = static_cast<GtkDialogUi*>(self);
    if (e->keyval == GDK_KEY_Escape) {
      PostCancel(ui);
      return TRUE;
    }
    if (e->keyval != GDK_KEY_Return && e->keyval != GDK_KEY_KP_Enter) return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    // A combo box holds a button of its own that takes the focus. Without this test it would pass
    // for an ordinary button, and Return would go to it and not to the default button.
    const bool inCombo = focus && gtk_widget_get_ancestor(focus, GTK_TYPE_COMBO_BOX);
    if (focus && !inCombo && (GTK_IS_BUTTON(focus) || GTK_IS_ENTRY(focus))) return FALSE;
    const int button = ui->d_.DefaultButton();
    if (button) ui->d_.UserClick(button);
    // The key counts as used even when there is no default button or it is disabled, so a list
    // with the focus doesn't act on Return.
    return TRUE;
  }

  Dialog& d_;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  std::map<int, GtkWidget*> widgets_;                                // by control id
  std::vector<std::pair<const ControlState*, GtkWidget*>> all_;      // every control's widget
  bool updating_ = false;                             // the program is changing a widget
};

// Runs a GTK dialog until it answers, the program's messages dispatched meanwhile.
int RunChooser(GtkWidget* dialog, WindowId owner) {
  CenterOn(dialog, owner);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  int response = 0;
  bool answered = false;
  auto onResponse = +[](GtkDialog*, gint id, gpointer data) {
    auto* state = static_cast<std::pair<int*, bool*>*>(data);
    *state->first = id;
    *state->second = true;
    PostMessage(0, WM_NULL);  // wakes the modal loop's wait
  };
  // A signal handler gets a single data pointer, so the addresses of both results travel together
  // in this pair.
  std::pair<int*, bool*> state{&response, &answered};
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &state);
  gtk_widget_show_all(dialog);
  ModalMessageLoop([&] { return answered; });
  gtk_widget_hide(dialog);
  return response;
}

// A filter of one or more patterns ("*.bmp;*.gif"), matched without regard to case; "*.*"
// matches every name, as on DOS.
GtkFileFilter* MakeFilter(const FileFilter& f) {
  GtkFileFilter* filter = gtk_file_filter_new();
  // A filter without a description shows its pattern as its name.
  gtk_file_filter_set_name(filter, GtkText(f.text.empty() ? f.pattern : f.text).c_str());
  // Allocated on the heap because the filter is used after this function returns. The filter owns
  // it and deletes it through the destroy function passed below.
  auto* patterns = new std::vector<std::string>;
  std::size_t start = 0;
  while (start <= f.pattern.size()) {
    // The last pattern has no semicolon after it, so the search result is capped at the size;
    // start then moves past the end and the loop stops. Empty pieces are dropped.
    std::size_t semi = std::min(f.pattern.find(';', start), f.pattern.size());
    std::string p = f.pattern.substr(start, semi - start);
    // Taken literally, "*.*" would match only names that contain a dot and would hide a file such
    // as "README".
    if (p == "*.*") p = "*";
    if (!p.empty()) patterns->push_back(p);
    start = semi + 1;
  }
  auto matches = +[](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
    for (const std::string& p : *static_cast<std::vector<std::string>*>(data))
      if (info->display_name && fnmatch(p.c_str(), info->display_name, FNM_CASEFOLD) == 0) return TRUE;
    return FALSE;
  };
  // The flag tells GTK that the matcher needs the display name, the one field it reads.
  gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, matches, patterns,
                             [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
  return filter;
}

// Gives "b.txt" for "/a/b.txt", the whole text when there is no slash, and an empty string for a
// path that ends in one.
std::string BaseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<DialogUi> CreateGtkDialogUi(Dialog& dialog, bool modal) {
  return std::make_unique<GtkDialogUi>(dialog, modal);
}

bool GtkFileDialog(WindowId owner, FileDialogRequest& r) {
  const char* title = r.title.empty() ? (r.save ? "Save As" : "Open") : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title ? title : GtkText(r.title).c_str(), nullptr,
      r.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
      r.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, r.save);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  for (const FileFilter& f : r.filters) gtk_file_chooser_add_filter(chooser, MakeFilter(f));
  if (!r.folder.empty()) gtk_file_chooser_set_current_folder(chooser, r.folder.c_str());
  const std::string base = BaseNameOf(r.name);
  // A name such as "*.txt" is a pattern and not a file, so it isn't offered as the initial name.
  // For saving, the base name alone is preset, since the file needn't exist yet; for opening, the
  // full path must name a regular file.
  const bool wild = base.find_first_of("*?") != std::string::npos;
  if (r.save && !wild && !base.empty())
    gtk_file_chooser_set_current_name(chooser, base.c_str());
  else if (!r.save && !wild && !base.empty() && g_file_test(r.name.c_str(), G_FILE_TEST_IS_REGULAR))
    gtk_file_chooser_set_filename(chooser, r.name.c_str());
  const bool ok = RunChooser(dialog, owner) == GTK_RESPONSE_ACCEPT;
  if (ok) {
    // The path is a new string that has to be freed, and it may be null; the name is then empty
    // and the function returns false.
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    r.name = chosen ? chosen : "";
    g_free(chosen);
    // Only the last part of the path is searched for a dot, so one in a folder name doesn't count:
    // "/a.d/note" with the extension "txt" becomes "/a.d/note.txt", while "note.md" stays.
    if (!r.defaultExtension.empty() && BaseNameOf(r.name).find('.') == std::string::npos && !r.name.empty())
      r.name += "." + r.defaultExtension;
  }
  gtk_widget_destroy(dialog);
  return ok && !r.name.empty();
}

bool GtkFontDialog(WindowId owner, FontRequest& r) {
  GtkWidget* dialog = gtk_font_chooser_dialog_new(r.title.empty() ? "Font" : GtkText(r.title).c_str(), nullptr);
  GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, GtkText(r.face).c_str());
  pango_font_description_set_weight(desc, r.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // Pango measures sizes in units of 1/PANGO_SCALE point, with a scale of 1024, so 10 points are
  // passed as 10240. Sizes below 1 are raised to 1.
  pango_font_description_set_size(desc, std::max(r.pointSize, 1) * PANGO_SCALE);
  gtk_font_chooser_set_font_desc(chooser, desc);
  // The chooser doesn't take over the description, so it is freed here.
  pango_font_description_free(desc);
  if (r.fixedPitchOnly)
    gtk_font_chooser_set_filter_func(
        chooser, [](const PangoFontFamily* family, const PangoFontFace*, gpointer) -> gboolean {
          // The cast is needed because the filter receives a const family while Pango's query
          // takes a non-const one.
          return pango_font_family_is_monospace(const_cast<PangoFontFamily*>(family));
        },
        nullptr, nullptr);
  const bool ok = RunChooser(dialog, owner) == GTK_RESPONSE_OK;
  if (ok) {
    PangoFontDescription* chosen = gtk_font_chooser_get_font_desc(chooser);
    if (chosen) {
      r.face = ProgramText(pango_font_description_get_family(chosen));
      // Half a unit of the scale is added to round to whole points: 10.5 points are 10752, plus
      // 512 gives 11264, and dividing by 1024 gives 11.
      r.pointSize = std::max(1, (pango_font_description_get_size(chosen) + PANGO_SCALE / 2) / PANGO_SCALE);
      // Weights from bold (700) upwards count as bold; a semi-bold face (600) comes back as not
      // bold.
      r.bold = pango_font_description_get_weight(chosen) >= PANGO_WEIGHT_BOLD;
      pango_font_description_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace plat
