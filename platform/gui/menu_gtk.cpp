// The GTK menu bar of a window, kept in step with the window's menu tree. Opening the bar
// sends WM_INITMENU at once (the program updates the items before GTK shows them: the
// update only changes the tree, it never pumps); a chosen item posts WM_COMMAND; F1 on a
// highlighted item posts WM_ENTERIDLE (MSGF_MENU) and then chooses the item.
#include <gtk/gtk.h>

#include <map>

#include "gtk_ui.h"
#include "keymap.h"
#include "platform/core/loop.h"

namespace plat {

namespace {

constexpr const char* kIdKey = "orvex-id";        // command id of an item (0 none)
constexpr const char* kKindKey = "orvex-kind";    // 1 item, 2 pop-up, 3 separator
constexpr const char* kMarkKey = "orvex-mark";    // the check-mark label of an item
constexpr const char* kLabelKey = "orvex-label";  // the text label
constexpr const char* kAccelKey = "orvex-accel";  // the accelerator label

struct BarState {
  GtkWidget* bar = nullptr;
  bool open = false;  // the bar is in menu mode (WM_INITMENU sent)
};
std::map<WindowId, BarState> bars;

gpointer WindowPointer(WindowId id) { return GUINT_TO_POINTER(id); }

std::string MnemonicLabel(const std::string& text) { return GtkMnemonic(MenuTextBeforeTab(text)); }

std::string AccelText(const std::string& text) {
  const std::size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : GtkText(text.substr(tab + 1));
}

int KindOf(const MenuEntry& item) { return item.separator ? 3 : item.popup ? 2 : 1; }
int KindOf(GtkWidget* w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kKindKey)); }
int IdOf(GtkWidget* w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kIdKey)); }

void OnActivate(GtkMenuItem* item, gpointer window) {
  PostMessage(GPOINTER_TO_UINT(window), WM_COMMAND, static_cast<uintptr_t>(IdOf(GTK_WIDGET(item)) & 0xFFFF));
}

// F1 on a highlighted command item: help for it instead of the command.
gboolean OnMenuKey(GtkWidget* menu, GdkEventKey* e, gpointer window) {
  if (e->keyval != GDK_KEY_F1) return FALSE;
  GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
  if (!selected || KindOf(selected) != 1 || !gtk_widget_is_sensitive(selected)) return TRUE;
  PostMessage(GPOINTER_TO_UINT(window), WM_ENTERIDLE, MSGF_MENU, VK_F1);
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), selected, TRUE);
  return TRUE;
}

void SyncShell(GtkWidget* shell, const Menu& menu, WindowId window);

void UpdateItem(GtkWidget* w, const MenuEntry& item, WindowId window) {
  gtk_widget_set_sensitive(w, !item.grayed);
  if (item.separator) return;
  if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), kLabelKey))) {
    const std::string text = MnemonicLabel(item.text);
    if (text != gtk_label_get_label(GTK_LABEL(label))) gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text.c_str());
  }
  if (auto* mark = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), kMarkKey)))
    gtk_label_set_text(GTK_LABEL(mark), item.checked ? "\u2713" : "");
  if (auto* accel = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), kAccelKey)))
    gtk_label_set_text(GTK_LABEL(accel), AccelText(item.text).c_str());
  if (item.popup) SyncShell(gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)), *item.popup, window);
}

GtkWidget* NewItem(const MenuEntry& item, WindowId window, bool onBar) {
  GtkWidget* w = nullptr;
  if (item.separator) {
    w = gtk_separator_menu_item_new();
  } else {
    w = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (!onBar) {
      GtkWidget* mark = gtk_label_new(nullptr);
      gtk_label_set_width_chars(GTK_LABEL(mark), 2);
      gtk_box_pack_start(GTK_BOX(box), mark, FALSE, FALSE, 0);
      g_object_set_data(G_OBJECT(w), kMarkKey, mark);
    }
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    if (!onBar && !item.popup) {
      GtkWidget* accel = gtk_label_new(nullptr);
      gtk_widget_set_sensitive(accel, FALSE);  // drawn dim, as accelerator texts are
      gtk_box_pack_end(GTK_BOX(box), accel, FALSE, FALSE, 0);
      g_object_set_data(G_OBJECT(w), kAccelKey, accel);
    }
    gtk_container_add(GTK_CONTAINER(w), box);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), w);
    g_object_set_data(G_OBJECT(w), kLabelKey, label);
  }
  g_object_set_data(G_OBJECT(w), kIdKey, GINT_TO_POINTER(item.id));
  g_object_set_data(G_OBJECT(w), kKindKey, GINT_TO_POINTER(KindOf(item)));
  if (item.popup) {
    GtkWidget* sub = gtk_menu_new();
    g_signal_connect(sub, "key-press-event", G_CALLBACK(OnMenuKey), WindowPointer(window));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
  } else if (!item.separator) {
    g_signal_connect(w, "activate", G_CALLBACK(OnActivate), WindowPointer(window));
  }
  UpdateItem(w, item, window);
  gtk_widget_show_all(w);
  return w;
}

// The shell's children follow the menu: changed in place when the items are the same
// commands in the same order, else made anew.
void SyncShell(GtkWidget* shell, const Menu& menu, WindowId window) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  bool same = g_list_length(children) == menu.items.size();
  std::size_t i = 0;
  for (GList* c = children; same && c; c = c->next, ++i) {
    GtkWidget* w = GTK_WIDGET(c->data);
    same = KindOf(w) == KindOf(menu.items[i]) && IdOf(w) == menu.items[i].id;
  }
  if (same) {
    i = 0;
    for (GList* c = children; c; c = c->next, ++i) UpdateItem(GTK_WIDGET(c->data), menu.items[i], window);
  } else {
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    const bool onBar = GTK_IS_MENU_BAR(shell);
    for (const MenuEntry& item : menu.items) gtk_menu_shell_append(GTK_MENU_SHELL(shell), NewItem(item, window, onBar));
  }
  g_list_free(children);
}

// The first press on the bar enters menu mode: the program updates its items first.
gboolean OnBarPress(GtkWidget*, GdkEventButton*, gpointer window) {
  const WindowId id = GPOINTER_TO_UINT(window);
  BarState& state = bars[id];
  if (!state.open) {
    state.open = true;
    SendMessage(id, WM_INITMENU, 0, 0);
  }
  return FALSE;
}

void OnBarDeactivate(GtkMenuShell*, gpointer window) { bars[GPOINTER_TO_UINT(window)].open = false; }

void OnBarDestroy(GtkWidget* bar, gpointer window) {
  auto it = bars.find(GPOINTER_TO_UINT(window));
  if (it != bars.end() && it->second.bar == bar) bars.erase(it);
}

}  // namespace

void GtkSyncMenuBar(WindowId window, GtkWidget* slot, const Menu* menu) {
  BarState& state = bars[window];
  if (!menu) {
    if (state.bar) gtk_widget_destroy(state.bar);
    bars.erase(window);
    return;
  }
  if (!state.bar) {
    state.bar = gtk_menu_bar_new();
    g_signal_connect(state.bar, "button-press-event", G_CALLBACK(OnBarPress), WindowPointer(window));
    g_signal_connect(state.bar, "deactivate", G_CALLBACK(OnBarDeactivate), WindowPointer(window));
    g_signal_connect(state.bar, "destroy", G_CALLBACK(OnBarDestroy), WindowPointer(window));
    gtk_box_pack_start(GTK_BOX(slot), state.bar, FALSE, FALSE, 0);
    gtk_widget_show(state.bar);
  }
  SyncShell(state.bar, *menu, window);
}

namespace {

GtkWidget* BarItemOf(GtkWidget* bar, char mnemonic) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  GtkWidget* target = nullptr;
  for (GList* c = children; c && !target; c = c->next) {
    auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(c->data), kLabelKey));
    const guint key = label ? gtk_label_get_mnemonic_keyval(GTK_LABEL(label)) : GDK_KEY_VoidSymbol;
    if (key != GDK_KEY_VoidSymbol && gdk_keyval_to_upper(key) == gdk_keyval_to_upper(static_cast<guchar>(mnemonic)))
      target = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return target;
}

}  // namespace

bool GtkOpenMenuByMnemonic(WindowId window, GtkWidget*, char mnemonic) {
  auto it = bars.find(window);
  if (it == bars.end() || !it->second.bar || mnemonic == 0 || !BarItemOf(it->second.bar, mnemonic)) return false;
  if (!it->second.open) {
    it->second.open = true;
    SendMessage(window, WM_INITMENU, 0, 0);
  }
  it = bars.find(window);  // the program may have changed the menu meanwhile
  GtkWidget* target = it == bars.end() || !it->second.bar ? nullptr : BarItemOf(it->second.bar, mnemonic);
  if (target) gtk_widget_mnemonic_activate(target, FALSE);
  return true;
}

}  // namespace plat
