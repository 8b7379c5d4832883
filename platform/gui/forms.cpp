// Forms: the widget state shared by the backends, the user-input entry points that post
// notifications, and the headless backend.
#include "forms.h"

#include <algorithm>
#include <strings.h>

#include "platform/core/loop.h"

namespace plat {

namespace {

std::unique_ptr<Forms> g_forms;

bool IsList(WidgetKind k) {
  return k == WidgetKind::listBox || k == WidgetKind::checkList || k == WidgetKind::dropList ||
         k == WidgetKind::tabs;
}

class HeadlessForms : public Forms {
 public:
  bool IsHeadless() const override { return true; }
};

}  // namespace

std::string StripMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

Widget* Forms::Find(WindowId id) {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : &it->second;
}

const Widget* Forms::Get(WindowId id) const {
  auto it = widgets_.find(id);
  return it == widgets_.end() ? nullptr : &it->second;
}

bool Forms::Create(const Widget& spec) {
  if (spec.id == 0 || widgets_.count(spec.id)) return false;
  if (spec.kind != WidgetKind::form && !widgets_.count(spec.parent)) return false;
  Widget& w = widgets_[spec.id] = spec;
  if (w.kind == WidgetKind::form) w.visible = false;
  else w.visible = !(w.style & kWsHidden);
  w.enabled = !(w.style & kWsDisabled);
  w.itemChecks.assign(w.items.size(), 0);
  w.itemData.assign(w.items.size(), 0);
  order_.push_back(w.id);
  Realized(w);
  return true;
}

std::vector<WindowId> Forms::Children(WindowId parent) const {
  std::vector<WindowId> out;
  for (WindowId id : order_) {
    const Widget* w = Get(id);
    if (w && w->parent == parent && w->kind != WidgetKind::form) out.push_back(id);
  }
  return out;
}

WindowId Forms::FindChild(WindowId parent, int controlId) const {
  for (WindowId id : Children(parent)) {
    if (Get(id)->controlId == controlId) return id;
  }
  return 0;
}

void Forms::Destroy(WindowId id) {
  if (!widgets_.count(id)) return;
  for (WindowId child : Children(id)) Destroy(child);
  // Forms owned by this one go too, as owned windows do.
  std::vector<WindowId> owned;
  for (WindowId other : order_) {
    const Widget* w = Get(other);
    if (w && w->kind == WidgetKind::form && w->parent == id) owned.push_back(other);
  }
  for (WindowId o : owned) Destroy(o);
  if (focus_ == id) focus_ = 0;
  Unrealized(id);
  widgets_.erase(id);
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

void Forms::SetText(WindowId id, const std::string& value) { SetField(id, &Widget::text, value, Change::text); }
void Forms::Move(WindowId id, const PixelRect& value) { SetField(id, &Widget::rect, value, Change::rect); }
void Forms::Enable(WindowId id, bool value) { SetField(id, &Widget::enabled, value, Change::enabled); }
void Forms::Show(WindowId id, bool value) { SetField(id, &Widget::visible, value, Change::visible); }
void Forms::SetIconic(WindowId id, bool value) { SetField(id, &Widget::iconic, value, Change::iconic); }
void Forms::SetCheck(WindowId id, int value) { SetField(id, &Widget::check, value, Change::check); }
void Forms::SetStyle(WindowId id, uint32_t value) { SetField(id, &Widget::style, value, Change::style); }
void Forms::SetFont(WindowId id, const std::string& value) { SetField(id, &Widget::font, value, Change::font); }
void Forms::SetHorizontalExtent(WindowId id, int value) { SetField(id, &Widget::horizontalExtent, value, Change::rect); }
void Forms::SetSystemMenu(WindowId id, std::vector<MenuItem> value) {
  SetField(id, &Widget::systemMenu, value, Change::systemMenu);
}

void Forms::SetControlId(WindowId id, int value) { SetField(id, &Widget::controlId, value, Change::controlId); }

void Forms::SetIcons(WindowId id, const IconImage* big, const IconImage* small) {
  if (Widget* w = Find(id)) {
    w->bigIcon = big;
    w->icon = small;
    Changed(*w, Change::icons);
  }
}

int Forms::AddItem(WindowId id, const std::string& text) {
  Widget* w = Find(id);
  if (!w || !IsList(w->kind)) return -1;
  int index = static_cast<int>(w->items.size());
  if (w->style & kWsSorted) {
    auto at = std::upper_bound(w->items.begin(), w->items.end(), text, [](const std::string& a, const std::string& b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    index = static_cast<int>(at - w->items.begin());
  }
  return InsertItem(id, index, text);
}

int Forms::InsertItem(WindowId id, int index, const std::string& text) {
  Widget* w = Find(id);
  if (!w || !IsList(w->kind)) return -1;
  int count = static_cast<int>(w->items.size());
  if (index < 0 || index > count) index = count;
  w->items.insert(w->items.begin() + index, text);
  w->itemChecks.insert(w->itemChecks.begin() + index, 0);
  w->itemData.insert(w->itemData.begin() + index, 0);
  if (w->selection >= index) ++w->selection;
  Changed(*w, Change::items);
  return index;
}

bool Forms::DeleteItem(WindowId id, int index) {
  Widget* w = Find(id);
  if (!w || !IsList(w->kind) || index < 0 || index >= static_cast<int>(w->items.size())) return false;
  w->items.erase(w->items.begin() + index);
  w->itemChecks.erase(w->itemChecks.begin() + index);
  w->itemData.erase(w->itemData.begin() + index);
  if (w->selection == index) w->selection = -1;
  else if (w->selection > index) --w->selection;
  Changed(*w, Change::items);
  return true;
}

void Forms::ClearItems(WindowId id) {
  Widget* w = Find(id);
  if (!w || !IsList(w->kind)) return;
  w->items.clear();
  w->itemChecks.clear();
  w->itemData.clear();
  w->selection = -1;
  Changed(*w, Change::items);
}

void Forms::SetItemData(WindowId id, int index, uintptr_t data) {
  Widget* w = Find(id);
  if (!w || index < 0 || index >= static_cast<int>(w->itemData.size())) return;
  w->itemData[static_cast<size_t>(index)] = data;
  Changed(*w, Change::itemData);
}

void Forms::SetItemCheck(WindowId id, int index, int check) {
  Widget* w = Find(id);
  if (!w || index < 0 || index >= static_cast<int>(w->itemChecks.size())) return;
  w->itemChecks[static_cast<size_t>(index)] = check;
  Changed(*w, Change::itemCheck);
}

void Forms::SetSelection(WindowId id, int index) {
  Widget* w = Find(id);
  if (!w) return;
  if (index < -1 || index >= static_cast<int>(w->items.size())) index = -1;
  w->selection = index;
  Changed(*w, Change::selection);
}

void Forms::SetFocus(WindowId id) {
  Widget* w = Find(id);
  if (!w) return;
  focus_ = id;
  Focused(*w);
}

void Forms::Raise(WindowId id) {
  if (Widget* w = Find(id)) Raised(*w);
}

void Forms::SetBusy(WindowId id, bool busy) {
  if (Widget* w = Find(id)) Busy(*w, busy);
}

// ---- user input ----

void Forms::PostNotify(const Widget& w, uint32_t code) {
  PostMessage(w.parent, WM_COMMAND, MakeWParam(static_cast<uint32_t>(w.controlId), code), static_cast<intptr_t>(w.id));
}

void Forms::UserEdited(WindowId id, const std::string& text) {
  Widget* w = Find(id);
  if (!w || w->text == text) return;
  w->text = text;
  PostNotify(*w, EN_CHANGE);
}

void Forms::UserClicked(WindowId id) {
  Widget* w = Find(id);
  if (!w || !w->enabled) return;
  if (w->kind == WidgetKind::checkBox) w->check = w->check ? 0 : 1;
  PostNotify(*w, BN_CLICKED);
}

void Forms::UserSelected(WindowId id, int index) {
  Widget* w = Find(id);
  if (!w || index < -1 || index >= static_cast<int>(w->items.size())) return;
  w->selection = index;
  PostNotify(*w, LBN_SELCHANGE);
}

void Forms::UserItemChecked(WindowId id, int index, int check) {
  Widget* w = Find(id);
  if (!w || index < 0 || index >= static_cast<int>(w->itemChecks.size())) return;
  w->itemChecks[static_cast<size_t>(index)] = check;
  PostNotify(*w, CLBN_CHKCHANGE);
}

void Forms::UserTabRequest(WindowId tabs, int index) {
  if (const Widget* w = Find(tabs)) PostMessage(w->parent, WM_FORM_TABREQUEST, static_cast<uintptr_t>(index), tabs);
}

void Forms::UserClose(WindowId form) { PostMessage(form, WM_SYSCOMMAND, SC_CLOSE, 0); }

void Forms::UserKey(WindowId id, uint32_t vk) { PostMessage(id, WM_KEYDOWN, vk, 0); }

void Forms::UserActivated(WindowId form, bool active) { PostMessage(form, WM_ACTIVATEAPP, active ? 1 : 0, 0); }

void Forms::UserIconified(WindowId form, bool iconic) {
  if (Widget* w = Find(form)) w->iconic = iconic;
}

void Forms::UserMoved(WindowId form, int x, int y) {
  if (Widget* w = Find(form)) {
    w->rect.x = x;
    w->rect.y = y;
  }
}

// ---- modal pieces (headless forms) ----

uint32_t Forms::NextMenuAnswer() {
  if (menuAnswers_.empty()) return 0;
  uint32_t id = menuAnswers_.front();
  menuAnswers_.pop_front();
  return id;
}

bool Forms::PopupMenu(WindowId owner, const std::vector<MenuItem>& items) {
  shownMenus_.push_back(items);
  uint32_t id = NextMenuAnswer();
  for (const MenuItem& item : items) {
    if (id != 0 && item.id == id && item.enabled) PostMessage(owner, WM_COMMAND, id, 0);
  }
  return true;
}

bool Forms::ChooseOpenFile(WindowId, const std::vector<std::pair<std::string, std::string>>&, std::string& path) {
  if (fileAnswers_.empty()) return false;
  std::string answer = fileAnswers_.front();
  fileAnswers_.pop_front();
  if (answer.empty()) return false;
  path = answer;
  return true;
}

bool Forms::SetClipboardText(const std::string& text) {
  clipboard_ = text;
  return true;
}

PixelRect Forms::ScreenArea(bool) const { return CurrentDisplay().WorkArea(); }

// ---- the program's forms ----

std::unique_ptr<Forms> CreateHeadlessForms() { return std::make_unique<HeadlessForms>(); }

Forms& CurrentForms() {
  if (!g_forms && !CurrentDisplay().IsHeadless()) g_forms = CreateGtkForms();
  if (!g_forms) g_forms = CreateHeadlessForms();
  return *g_forms;
}

void ResetForms() { g_forms.reset(); }

}  // namespace plat
