// The print dialog and the print-to-file name on the GTK display: plain widgets in a modal
// dialog, filled from the CUPS queue that is chosen in it.
#include <gtk/gtk.h>

#include "print_dialog.h"
#include "printers.h"

namespace plat {

namespace {

struct Keyword {
  const char* value;
  const char* label;
};
constexpr Keyword kSides[] = {{"one-sided", "Off"}, {"two-sided-long-edge", "Long edge"},
                              {"two-sided-short-edge", "Short edge"}};
constexpr Keyword kColors[] = {{"color", "Colour"}, {"monochrome", "Black and white"}};
constexpr Keyword kQualities[] = {{"3", "Draft"}, {"4", "Normal"}, {"5", "High"}};

const char* LabelOf(const Keyword* table, std::size_t n, const std::string& value) {
  for (std::size_t i = 0; i < n; ++i)
    if (value == table[i].value) return table[i].label;
  return nullptr;
}

struct Widgets {
  GtkWidget* printer = nullptr;
  GtkWidget* where = nullptr;
  GtkWidget* paper = nullptr;
  GtkWidget* source = nullptr;
  GtkWidget* landscape = nullptr;
  GtkWidget* portrait = nullptr;
  GtkWidget* copies = nullptr;
  GtkWidget* collate = nullptr;
  GtkWidget* sides = nullptr;
  GtkWidget* color = nullptr;
  GtkWidget* quality = nullptr;
  GtkWidget* toFile = nullptr;
  PrintDialogChoice* choice = nullptr;
  std::vector<PrinterQueue> queues;
};

GtkWidget* AddRow(GtkWidget* grid, int row, const char* label, GtkWidget* widget) {
  GtkWidget* l = gtk_label_new_with_mnemonic(label);
  gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
  gtk_label_set_mnemonic_widget(GTK_LABEL(l), widget);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_grid_attach(GTK_GRID(grid), widget, 1, row, 1, 1);
  return widget;
}

std::string ActiveId(GtkWidget* combo) {
  const char* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(combo));
  return id ? id : "";
}

// Fills a combo with the values a queue offers; "" (the printer's default) first.
void FillKeywords(GtkWidget* combo, const std::vector<std::string>& offered, const Keyword* table, std::size_t n,
                  const std::string& wanted) {
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo));
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), "", "Printer default");
  for (const std::string& v : offered) {
    const char* label = table ? LabelOf(table, n, v) : nullptr;
    if (table && !label) continue;
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), v.c_str(), label ? label : v.c_str());
  }
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), wanted.c_str()))
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), "");
  gtk_widget_set_sensitive(combo, !offered.empty());
}

void FillFromQueue(Widgets& w, const std::string& queue) {
  QueueCapabilities caps;
  QueueCapabilitiesOf(queue, caps);
  for (const PrinterQueue& q : w.queues)
    if (q.name == queue) gtk_label_set_text(GTK_LABEL(w.where), q.deviceUri.c_str());
  std::string paper = ActiveId(w.paper);
  if (paper.empty()) paper = w.choice->media;
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w.paper));
  bool listed = false;
  for (const PrinterMedia& m : caps.media) {
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w.paper), m.name.c_str(), MediaDisplayName(m.name).c_str());
    listed |= m.name == paper;
  }
  if (!listed && !paper.empty())
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w.paper), paper.c_str(), MediaDisplayName(paper).c_str());
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(w.paper), paper.c_str()) && caps.defaultMedia)
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(w.paper), caps.defaultMedia->name.c_str());
  std::vector<std::string> sources;
  for (const std::string& s : caps.sources)
    if (BinOfMediaSource(s)) sources.push_back(s);
  FillKeywords(w.source, sources, nullptr, 0, w.choice->source);
  FillKeywords(w.sides, caps.sides, kSides, std::size(kSides), w.choice->sides);
  FillKeywords(w.color, caps.colorModes, kColors, std::size(kColors), w.choice->color);
}

void PrinterChanged(GtkComboBox*, gpointer data) {
  Widgets& w = *static_cast<Widgets*>(data);
  FillFromQueue(w, ActiveId(w.printer));
}

void ReadBack(Widgets& w) {
  PrintDialogChoice& c = *w.choice;
  c.printer = ActiveId(w.printer);
  c.media = ActiveId(w.paper);
  c.source = ActiveId(w.source);
  c.sides = ActiveId(w.sides);
  c.color = ActiveId(w.color);
  c.orientation = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.landscape)) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  gtk_spin_button_update(GTK_SPIN_BUTTON(w.copies));  // a number typed but not entered yet
  c.copies = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(w.copies));
  c.collate = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.collate));
  c.quality = std::atoi(ActiveId(w.quality).c_str());
  c.toFile = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.toFile));
}

// The terminal window keeps Alt keys for itself; a modal dialog is worked with them.
class MnemonicsOn {
 public:
  MnemonicsOn() : settings_(gtk_settings_get_default()) {
    if (!settings_) return;
    g_object_get(settings_, "gtk-enable-mnemonics", &old_, nullptr);
    g_object_set(settings_, "gtk-enable-mnemonics", TRUE, nullptr);
  }
  ~MnemonicsOn() {
    if (settings_) g_object_set(settings_, "gtk-enable-mnemonics", old_, nullptr);
  }
  MnemonicsOn(const MnemonicsOn&) = delete;
  MnemonicsOn& operator=(const MnemonicsOn&) = delete;

 private:
  GtkSettings* settings_;
  gboolean old_ = FALSE;
};

// The closed dialog leaves the screen before the program goes on.
void LetItGo() {
  for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

}  // namespace

bool RunGtkPrintDialog(PrintDialogChoice& choice, bool setupForm) {
  MnemonicsOn mnemonics;
  Widgets w;
  w.choice = &choice;
  w.queues = ListPrinterQueues();
  GtkWidget* dialog = gtk_dialog_new_with_buttons(setupForm ? "Print Setup" : "Print", nullptr, GTK_DIALOG_MODAL,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

  int row = 0;
  w.printer = AddRow(grid, row++, "_Printer:", gtk_combo_box_text_new());
  for (const PrinterQueue& q : w.queues) {
    std::string label = q.name + (q.isDefault ? "  (default)" : "");
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(w.printer), q.name.c_str(), label.c_str());
  }
  w.where = AddRow(grid, row++, "Where:", gtk_label_new(""));
  gtk_label_set_xalign(GTK_LABEL(w.where), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(w.where), PANGO_ELLIPSIZE_MIDDLE);
  w.paper = AddRow(grid, row++, "Pape_r:", gtk_combo_box_text_new());
  w.source = AddRow(grid, row++, "_Source:", gtk_combo_box_text_new());
  GtkWidget* turn = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  w.portrait = gtk_radio_button_new_with_mnemonic(nullptr, "Portr_ait");
  w.landscape = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(w.portrait), "_Landscape");
  gtk_box_pack_start(GTK_BOX(turn), w.portrait, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(turn), w.landscape, FALSE, FALSE, 0);
  AddRow(grid, row++, "Orientation:", turn);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.landscape), choice.orientation == DMORIENT_LANDSCAPE);
  GtkWidget* copiesBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  w.copies = gtk_spin_button_new_with_range(1, 999, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(w.copies), choice.copies);
  w.collate = gtk_check_button_new_with_mnemonic("Colla_te");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.collate), choice.collate);
  gtk_box_pack_start(GTK_BOX(copiesBox), w.copies, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(copiesBox), w.collate, FALSE, FALSE, 0);
  AddRow(grid, row++, "Cop_ies:", copiesBox);
  gtk_label_set_mnemonic_widget(GTK_LABEL(gtk_grid_get_child_at(GTK_GRID(grid), 0, row - 1)), w.copies);
  w.sides = AddRow(grid, row++, "T_wo-sided:", gtk_combo_box_text_new());
  w.color = AddRow(grid, row++, "Colo_ur:", gtk_combo_box_text_new());
  w.quality = AddRow(grid, row++, "_Quality:", gtk_combo_box_text_new());
  FillKeywords(w.quality, {"3", "4", "5"}, kQualities, std::size(kQualities),
               choice.quality ? std::to_string(choice.quality) : "");
  w.toFile = gtk_check_button_new_with_mnemonic("Print to _file");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.toFile), choice.toFile);
  gtk_grid_attach(GTK_GRID(grid), w.toFile, 1, row++, 1, 1);

  g_signal_connect(w.printer, "changed", G_CALLBACK(PrinterChanged), &w);
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(w.printer), choice.printer.c_str()))
    gtk_combo_box_set_active(GTK_COMBO_BOX(w.printer), 0);
  FillFromQueue(w, ActiveId(w.printer));

  gtk_widget_show_all(dialog);
  const bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK && !ActiveId(w.printer).empty();
  if (ok) ReadBack(w);
  gtk_widget_destroy(dialog);
  LetItGo();
  return ok;
}

std::string RunGtkFileNameDialog(const std::string& suggested) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Print to File", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggested.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  std::string name;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) name = file;
    g_free(file);
  }
  gtk_widget_destroy(dialog);
  LetItGo();
  return name;
}

}  // namespace plat
