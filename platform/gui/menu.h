// Menus: a tree of items (command, separator, pop-up) built from a template table, with the
// greying, check marks and texts a program changes while it runs. A window shows one menu
// as its menu bar (Display::SetMenu); a backend realises it and reports a chosen item as
// WM_COMMAND (id in the low word) and the opening of the menu bar as WM_INITMENU, sent
// before anything is shown so the program can update the items first.
//
// Item texts are written as in resource files: "&" marks the mnemonic ("&&" is a plain
// "&"), and a tab separates the text from the accelerator shown at the right.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plat {

// WM_ENTERIDLE with MSGF_MENU: F1 was pressed on a highlighted menu item (the backend then
// chooses that item, as pressing Return would).
enum : uint32_t { WM_ENTERIDLE = 0x0121 };
enum : uintptr_t { MSGF_MENU = 2 };

class Menu;

struct MenuEntry {
  int id = 0;  // command id; 0 for pop-ups (a separator may carry one to be found by)
  std::string text;
  bool separator = false;
  bool grayed = false;
  bool checked = false;
  std::unique_ptr<Menu> popup;  // set for a pop-up
};

class Menu {
 public:
  std::vector<MenuEntry> items;

  // The item of a command id (not 0), searched through the pop-ups; nullptr when absent.
  MenuEntry* Find(int id);
  const MenuEntry* Find(int id) const;
  bool Has(int id) const { return Find(id) != nullptr; }
  // The menu holding the item of id, and its position there; nullptr when absent.
  Menu* Holder(int id, std::size_t* position = nullptr);

  // DeleteMenu by command: false when the item is not there.
  bool Delete(int id);
  // InsertMenu before the item of beforeId, in the menu holding it; false when absent.
  bool InsertBefore(int beforeId, MenuEntry item);
  // GetMenuString: the item's text as stored ("" when absent); ModifyMenu of the text.
  std::string Text(int id) const;
  bool SetText(int id, const std::string& text);
  void Enable(int id, bool enabled);
  void Check(int id, bool checked);
  // Every item enabled, through the pop-ups.
  void EnableAll();
  // A deep copy.
  std::unique_ptr<Menu> Clone() const;
};

// One row of a menu template: the depth (0 for the menu bar's own items), the command id,
// the text and the kind. A pop-up's items follow it one level deeper.
enum class MenuRowKind : uint8_t { Item, Popup, Separator };
struct MenuTemplateRow {
  int depth = 0;
  int id = 0;
  const char* text = "";
  MenuRowKind kind = MenuRowKind::Item;
};
// A named menu template (the menu resources of a program).
struct MenuTemplate {
  const char* name = "";
  std::span<const MenuTemplateRow> rows;
};

// LoadMenu: the tree of a template; rows deeper than their parent's depth + 1 are skipped.
std::unique_ptr<Menu> LoadMenuTemplate(std::span<const MenuTemplateRow> rows);

// The text of an item without its accelerator part (the text before the tab).
std::string MenuTextBeforeTab(const std::string& text);
// The text as shown: "&" marks removed ("&&" gives "&"), the tab part dropped.
std::string MenuTextPlain(const std::string& text);
// The mnemonic of a text (upper case), 0 for none.
char MenuMnemonic(const std::string& text);

}  // namespace plat
