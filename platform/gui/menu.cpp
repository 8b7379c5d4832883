// The menu tree and its template loader.
#include "menu.h"

#include <cctype>

namespace plat {

MenuEntry* Menu::Find(int id) {
  for (MenuEntry& item : items) {
    if (!item.popup && item.id == id && id != 0) return &item;
    if (item.popup)
      if (MenuEntry* inner = item.popup->Find(id)) return inner;
  }
  return nullptr;
}

const MenuEntry* Menu::Find(int id) const { return const_cast<Menu*>(this)->Find(id); }

Menu* Menu::Holder(int id, std::size_t* position) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    MenuEntry& item = items[i];
    if (!item.popup && item.id == id && id != 0) {
      if (position) *position = i;
      return this;
    }
    if (item.popup)
      if (Menu* inner = item.popup->Holder(id, position)) return inner;
  }
  return nullptr;
}

bool Menu::Delete(int id) {
  std::size_t at = 0;
  Menu* holder = Holder(id, &at);
  if (!holder) return false;
  holder->items.erase(holder->items.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool Menu::InsertBefore(int beforeId, MenuEntry item) {
  std::size_t at = 0;
  Menu* holder = Holder(beforeId, &at);
  if (!holder) return false;
  holder->items.insert(holder->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return true;
}

std::string Menu::Text(int id) const {
  const MenuEntry* item = Find(id);
  return item ? item->text : std::string();
}

bool Menu::SetText(int id, const std::string& text) {
  MenuEntry* item = Find(id);
  if (item) item->text = text;
  return item != nullptr;
}

void Menu::Enable(int id, bool enabled) {
  if (MenuEntry* item = Find(id)) item->grayed = !enabled;
}

void Menu::Check(int id, bool checked) {
  if (MenuEntry* item = Find(id)) item->checked = checked;
}

void Menu::EnableAll() {
  for (MenuEntry& item : items) {
    item.grayed = false;
    if (item.popup) item.popup->EnableAll();
  }
}

std::unique_ptr<Menu> Menu::Clone() const {
  auto copy = std::make_unique<Menu>();
  for (const MenuEntry& item : items) {
    MenuEntry c;
    c.id = item.id;
    c.text = item.text;
    c.separator = item.separator;
    c.grayed = item.grayed;
    c.checked = item.checked;
    if (item.popup) c.popup = item.popup->Clone();
    copy->items.push_back(std::move(c));
  }
  return copy;
}

namespace {

// Reads the rows of one level from rows[at] on, while they are at least that deep.
void LoadLevel(Menu& menu, std::span<const MenuTemplateRow> rows, std::size_t& at, int depth) {
  while (at < rows.size() && rows[at].depth >= depth) {
    const MenuTemplateRow& row = rows[at];
    if (row.depth > depth) {  // deeper than a pop-up's items: not reachable, skipped
      ++at;
      continue;
    }
    ++at;
    MenuEntry item;
    item.id = row.kind == MenuRowKind::Item ? row.id : 0;
    item.text = row.text ? row.text : "";
    item.separator = row.kind == MenuRowKind::Separator;
    if (row.kind == MenuRowKind::Popup) {
      item.popup = std::make_unique<Menu>();
      LoadLevel(*item.popup, rows, at, depth + 1);
    }
    menu.items.push_back(std::move(item));
  }
}

}  // namespace

std::unique_ptr<Menu> LoadMenuTemplate(std::span<const MenuTemplateRow> rows) {
  auto menu = std::make_unique<Menu>();
  std::size_t at = 0;
  while (at < rows.size()) {
    if (rows[at].depth != 0) {  // a row without a parent
      ++at;
      continue;
    }
    LoadLevel(*menu, rows, at, 0);
  }
  return menu;
}

std::string MenuTextBeforeTab(const std::string& text) { return text.substr(0, text.find('\t')); }

std::string MenuTextPlain(const std::string& text) {
  const std::string head = MenuTextBeforeTab(text);
  std::string out;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '&' && i + 1 < head.size()) ++i;
    out += head[i];
  }
  return out;
}

char MenuMnemonic(const std::string& text) {
  const std::string head = MenuTextBeforeTab(text);
  for (std::size_t i = 0; i + 1 < head.size(); ++i) {
    if (head[i] != '&') continue;
    if (head[i + 1] != '&') return static_cast<char>(std::toupper(static_cast<unsigned char>(head[i + 1])));
    ++i;
  }
  return 0;
}

}  // namespace plat
