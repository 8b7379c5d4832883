// The X clipboard through GTK: the CLIPBOARD selection offered as UTF8_STRING,
// text/plain;charset=utf-8, STRING (Latin-1) and, with a picture, image/png. GTK serves
// requests from GLib's sources, which every pump of the program runs, nested ones too.
// Whether the clipboard holds text is kept up to date from owner changes, so asking costs
// no round trip. Lines end with LF on X and with CR LF in the program: the text is
// converted both ways here.
#include <gtk/gtk.h>

#include <chrono>
#include <memory>

#include "gtk_ui.h"
#include "platform/core/loop.h"

namespace plat {

namespace {

enum : guint { kText = 1, kPng = 2 };
constexpr int kReadTimeoutMs = 3000;

ClipboardData served;   // what this program offers
bool hasText = false;   // the clipboard holds text, as last heard
bool watching = false;

GtkClipboard* Clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

void OnGet(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer) {
  if (info == kPng) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, served.png.data(),
                           static_cast<gint>(served.png.size()));
    return;
  }
  gtk_selection_data_set_text(selection, served.text.c_str(), static_cast<gint>(served.text.size()));
}

void OnClear(GtkClipboard*, gpointer) {}

void OnTargets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer) {
  hasText = atoms && count > 0 && gtk_targets_include_text(atoms, count);
}

void OnOwnerChange(GtkClipboard* clipboard, GdkEvent*, gpointer) {
  gtk_clipboard_request_targets(clipboard, OnTargets, nullptr);
}

// CR LF -> LF for X; a lone LF -> CR LF for the program.
std::string ToXLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string FromXLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

struct TextRequest {
  bool done = false;
  std::string text;
};

void OnText(GtkClipboard*, const gchar* text, gpointer data) {
  auto* box = static_cast<std::shared_ptr<TextRequest>*>(data);
  (*box)->done = true;
  (*box)->text = text ? text : "";
  delete box;
  PostMessage(0, WM_NULL);  // wakes a wait
}

}  // namespace

void GtkWatchClipboard() {
  if (watching) return;
  watching = true;
  g_signal_connect(Clipboard(), "owner-change", G_CALLBACK(OnOwnerChange), nullptr);
  gtk_clipboard_request_targets(Clipboard(), OnTargets, nullptr);
}

bool GtkSetClipboard(const ClipboardData& data) {
  served = data;
  served.text = ToXLines(data.text);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("UTF8_STRING"), 0, kText);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/plain;charset=utf-8"), 0, kText);
  gtk_target_list_add(list, gdk_atom_intern_static_string("STRING"), 0, kText);
  if (!data.png.empty()) gtk_target_list_add(list, gdk_atom_intern_static_string("image/png"), 0, kPng);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  const bool ok = gtk_clipboard_set_with_data(Clipboard(), targets, static_cast<guint>(count), OnGet, OnClear, nullptr);
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  if (ok) {
    gtk_clipboard_set_can_store(Clipboard(), nullptr, 0);  // a clipboard manager may keep it after exit
    hasText = !data.text.empty();
  }
  return ok;
}

bool GtkClipboardHasText() { return hasText; }

bool GtkReadClipboardText(std::string& utf8) {
  auto request = std::make_shared<TextRequest>();
  gtk_clipboard_request_text(Clipboard(), OnText, new std::shared_ptr<TextRequest>(request));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  while (!request->done && std::chrono::steady_clock::now() < deadline) PumpWait(50);
  if (!request->done) return false;
  utf8 = FromXLines(request->text);
  return true;
}

}  // namespace plat
