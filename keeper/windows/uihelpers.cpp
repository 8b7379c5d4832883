#include "uihelpers.h"

#include <map>
#include <memory>
#include <strings.h>

#include "helpers.h"
#include "resources.h"
#include "string_table.h"

namespace keeper {

namespace {

constexpr int kStandardIconSize = 32;
constexpr int kSmallIconSize = 16;

// Entries are never removed and the icons never freed.
const plat::IconImage* CachedIcon(std::map<unsigned, std::unique_ptr<plat::IconImage>>& cache, unsigned id, int size) {
  auto it = cache.find(id);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<plat::IconImage> icon = DrawIcon(id, size);
  if (!icon) return nullptr;
  return (cache[id] = std::move(icon)).get();
}

std::map<unsigned, std::unique_ptr<plat::IconImage>> g_icons, g_smallIcons;
constexpr uint32_t kAboutCommand = 0xE140;

}  // namespace

const plat::IconImage* LoadCachedIcon(unsigned id) { return CachedIcon(g_icons, id, kStandardIconSize); }
const plat::IconImage* LoadCachedSmallIcon(unsigned id) { return CachedIcon(g_smallIcons, id, kSmallIconSize); }

bool CopyTextToClipboard(const std::string& text, int length) {
  size_t n = length < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(length));
  return plat::CurrentForms().SetClipboardText(text.substr(0, n));
}

void UpdatePopupMenu(plat::CWnd* window, std::vector<plat::MenuItem>& popup, int, bool systemMenu) {
  if (systemMenu || !window) return;
  window->UpdateMenuItems(popup);
}

bool LoadTextResource(const std::string& name, std::string& text, bool append) {
  if (!append) text.clear();
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string found;
  if (!FindTextResource(upper, found)) return false;
  if (!found.empty() && found.back() == '\x02') found.pop_back();
  text += found;
  return true;
}

void AddAboutToSystemMenu(plat::CWnd* sheet) {
  const plat::Widget* w = sheet ? sheet->GetWidget() : nullptr;
  std::string text = FormatString(25210, AppName());
  if (!w || text.empty()) return;
  std::vector<plat::MenuItem> menu = w->systemMenu;
  menu.push_back({0, ""});
  menu.push_back({kAboutCommand, text});
  plat::CurrentForms().SetSystemMenu(sheet->GetSafeHwnd(), menu);
}

void SetDialogIcons(plat::CWnd* window, unsigned iconId) {
  if (iconId == 0) iconId = 1000;
  if (window && window->IsWindow())
    plat::CurrentForms().SetIcons(window->GetSafeHwnd(), LoadCachedIcon(iconId), LoadCachedSmallIcon(iconId));
}

int DoModalOnce(plat::CDialog* dialog, plat::CDialog*& holder) {
  if (holder) {
    if (holder->IsWindow()) holder->SetForegroundWindow();
    return 3;
  }
  holder = dialog;
  int result = dialog->plat::CDialog::DoModal();  // the modal loop itself, not an override
  holder = nullptr;
  return result;
}

int BrowseForFile(std::string& path, const std::string& filter, plat::CWnd* parent) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start < filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos || bar == start) break;
    size_t end = filter.find('|', bar + 1);
    if (end == std::string::npos) end = filter.size();
    pairs.emplace_back(filter.substr(start, bar - start), filter.substr(bar + 1, end - bar - 1));
    start = end + 1;
  }
  std::string chosen = path;
  plat::WindowId owner = parent ? parent->GetTopLevel()->GetSafeHwnd() : 0;
  if (!plat::CurrentForms().ChooseOpenFile(owner, pairs, chosen)) return plat::IDCANCEL;
  path = chosen;
  return plat::IDOK;
}

int BrowseIntoControl(int controlId, const std::string& filter, plat::CWnd* dialog) {
  std::string path;
  int result = BrowseForFile(path, filter, dialog);
  if (result == plat::IDOK && dialog) dialog->SetDlgItemText(controlId, path);
  return result;
}

void SetWindowTitle(plat::CWnd* window, const std::string* text) {
  if (!window) return;
  std::string current = window->GetWindowText();
  if (keeper::SetWindowTitle(current, text)) window->SetWindowText(current);
}

}  // namespace keeper
