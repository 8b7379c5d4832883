#include "timing.h"

#include <cstdio>
#include <ctime>

#include "clock.h"
#include "platform/mfc/timeutil.h"
#include "schedule.h"
#include "settings.h"
#include "string_table.h"
#include "helpers.h"

namespace keeper {

namespace {

constexpr uint32_t kKindBits = CScheduleItem::kTimerKind | CScheduleItem::kEventKind | 0xF00;
constexpr int kMaxTitle = 64;
const uint32_t kActionBits[] = {CScheduleItem::kActionStart, CScheduleItem::kActionStop,
                                CScheduleItem::kActionStopHangUp};

plat::Forms& F() { return plat::CurrentForms(); }

}  // namespace

bool ParseTimeOfDay(const std::string& text, int& seconds) {
  seconds = 0;
  // The locale's own time format first, then the common spellings.
  for (const char* format : {"%X", "%H:%M:%S", "%H:%M", "%I:%M:%S %p", "%I:%M %p"}) {
    std::tm tm{};
    const char* end = strptime(text.c_str(), format, &tm);
    if (!end) continue;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') continue;
    seconds = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return true;
  }
  return false;
}

void DDX_TimeOfDay(plat::CDataExchange& dx, int controlId, int& seconds) {
  plat::CWnd* control = dx.PrepareEditCtrl(controlId);
  if (!dx.m_bSaveAndValidate) {
    control->SetWindowText(FormatDuration(seconds));
    return;
  }
  std::string text = control->GetWindowText();
  int value = 0;
  if (!ParseTimeOfDay(text, value)) {
    plat::AfxMessageBox(FormatString(1166, text), plat::MB_ICONEXCLAMATION);
    dx.Fail();
  }
  seconds = value;
}

bool CEventCheckListBox::OnChildNotify(uint32_t code) {
  if (code != plat::CLBN_CHKCHANGE || !page) return false;
  page->OnModified();
  page->UpdateEnableStates();
  return true;
}

// ---- the page ----

CScheduleItem* CPPScheduler::ItemAt(int line) const {
  const plat::Widget* w = events.GetWidget();
  if (!w || line < 0 || line >= static_cast<int>(w->itemData.size())) return nullptr;
  return reinterpret_cast<CScheduleItem*>(w->itemData[static_cast<size_t>(line)]);
}

int CPPScheduler::LineCount() const {
  const plat::Widget* w = events.GetWidget();
  return w ? static_cast<int>(w->items.size()) : 0;
}

bool CPPScheduler::OnInitDialog() {
  events.SubclassDlgItem(3115, this);
  events.page = this;
  CPPParent::OnInitDialog();
  for (int i = 0; i < 11; ++i) F().AddItem(GetDlgItem(3116)->GetSafeHwnd(), LoadStringPart(1160, i, '|'));
  for (int i = 0; i < 3; ++i) F().AddItem(GetDlgItem(3117)->GetSafeHwnd(), LoadStringPart(1161, i, '|'));
  Reload();
  return true;
}

void CPPScheduler::Reload() {
  if (!events.IsWindow()) return;
  plat::WindowId list = events.GetSafeHwnd();
  F().ClearItems(list);
  if (CRasSchedule* schedule = Settings().currentSchedule) {
    for (const auto& item : schedule->items) {
      int line = F().AddItem(list, item->title);
      F().SetItemData(list, line, reinterpret_cast<uintptr_t>(item.get()));
      F().SetItemCheck(list, line, (item->flags & CScheduleItem::kEnabled) ? 1 : 0);
    }
  }
  selection = -1;
  if (IsWindow()) UpdateData(false);
}

void CPPScheduler::LoadFromItem(const CScheduleItem& item) {
  uint32_t f = item.flags;
  title = item.title;
  if ((f & 0x140100) == 0x140100) whenIndex = 1;
  else if ((f & 0x140200) == 0x140200) whenIndex = 2;
  else if (f & CScheduleItem::kTimerKind) whenIndex = 0;
  else whenIndex = item.GetDayIndex() + 3;
  if (f & CScheduleItem::kActionStart) actionIndex = 0;
  else if (f & CScheduleItem::kActionStopHangUp) actionIndex = 2;
  else if (f & CScheduleItem::kActionStop) actionIndex = 1;
  else actionIndex = -1;
  seconds = static_cast<int>(item.GetTimeOrDuration());
}

void CPPScheduler::StoreIntoItem(CScheduleItem& item) const {
  static const uint32_t kWhenBits[] = {0x100000, 0x140100, 0x140200};
  item.flags &= ~kKindBits;
  if (whenIndex >= 0 && whenIndex <= 2) item.flags |= kWhenBits[whenIndex];
  if (actionIndex >= 0 && actionIndex <= 2) item.flags = (item.flags & ~CScheduleItem::kActionMask) | kActionBits[actionIndex];
  if (whenIndex < 0) return;
  if (item.IsTimerKind()) item.SetDuration(seconds);
  else item.SetDayTime(whenIndex - 3, seconds);
}

// Deletes the line and adds its text again at its sorted place, keeping its data and
// check mark; returns the new line.
int CPPScheduler::MoveLine(int line, const std::string& text) {
  plat::WindowId list = events.GetSafeHwnd();
  const plat::Widget* w = events.GetWidget();
  uintptr_t data = w->itemData[static_cast<size_t>(line)];
  int check = w->itemChecks[static_cast<size_t>(line)];
  F().DeleteItem(list, line);
  int moved = F().AddItem(list, text);
  F().SetItemData(list, moved, data);
  F().SetItemCheck(list, moved, check);
  F().SetSelection(list, moved);
  return moved;
}

void CPPScheduler::DoDataExchange(plat::CDataExchange& dx) {
  plat::CPropertySheet* sheet = GetSheet();
  plat::CWnd* apply = sheet ? sheet->GetDlgItem(static_cast<int>(plat::ID_APPLY_NOW)) : nullptr;
  bool applyEnabled = apply && apply->IsWindowEnabled();
  int editing = selection;
  DataExchangePrologue(dx);
  if (!dx.m_bSaveAndValidate) {
    CScheduleItem* item = ItemAt(selection);
    if (item) {
      LoadFromItem(*item);
    } else {
      whenIndex = actionIndex = -1;
      title.clear();
      seconds = 0;
    }
  }
  plat::DDX_Text(dx, 3120, title);
  plat::DDV_MaxChars(dx, title, kMaxTitle);
  DDX_TimeOfDay(dx, 3110, seconds);
  plat::DDX_LBIndex(dx, 3115, selection);
  plat::DDX_CBIndex(dx, 3116, whenIndex);
  plat::DDX_CBIndex(dx, 3117, actionIndex);
  CScheduleItem* item = ItemAt(editing);
  if (!dx.m_bSaveAndValidate || !applyEnabled || !item) {
    UpdateEnableStates();
  } else {
    int line = editing;
    if (item->title != title) {
      item->title = title;
      line = selection = MoveLine(editing, title);
    }
    StoreIntoItem(*item);
    bool checked = events.GetWidget()->itemChecks[static_cast<size_t>(line)] != 0;
    if (checked != ((item->flags & CScheduleItem::kEnabled) != 0)) {
      if (checked) item->flags |= CScheduleItem::kEnabled;
      else item->flags &= ~(CScheduleItem::kEnabled | CScheduleItem::kArmed);
      item->Restart();
    }
  }
  OnTimerRefresh();
}

void CPPScheduler::UpdateEnableStates() {
  const plat::Widget* list = events.GetWidget();
  const plat::Widget* when = GetDlgItem(3116) ? GetDlgItem(3116)->GetWidget() : nullptr;
  if (plat::CWnd* remove = GetDlgItem(3119)) remove->EnableWindow(list && list->selection >= 0);
  if (plat::CWnd* duration = GetDlgItem(3110)) duration->EnableWindow(when && when->selection >= 0);
}

bool CPPScheduler::OnTimerRefresh() {
  CScheduleItem* item = ItemAt(selection);
  if (!item) return true;
  std::string status;
  if (item->span == 0 || (item->flags & CScheduleItem::kActionMask) == 0) status = LoadString(1167);
  else if (!item->IsActive()) status = LoadString(1168);
  else status = plat::FormatSpan("%D:%H:%M:%S", item->NextTriggerTime());
  if (GetDlgItemText(3112) != status) SetDlgItemText(3112, status);
  return true;
}

void CPPScheduler::CommitPage() {
  if (CKeeperSheet* sheet = GetMainSheet()) sheet->CommitActivePage();
  else UpdateData(true);
}

void CPPScheduler::OnAddEvent() {
  CommitPage();
  CRasSchedule* schedule = Settings().currentSchedule;
  if (!schedule) return;
  auto made = std::make_unique<CScheduleItem>();
  made->init(CScheduleItem::kTimerKind);
  CScheduleItem* item = schedule->items.Append(std::move(made));
  plat::WindowId list = events.GetSafeHwnd();
  int line = F().AddItem(list, item->title);
  if (line < 0) {
    schedule->items.RemoveFirst([&](const CScheduleItem& i) { return &i == item; });
    throw plat::MemoryException();
  }
  F().SetItemData(list, line, reinterpret_cast<uintptr_t>(item));
  F().SetItemCheck(list, line, (item->flags & CScheduleItem::kEnabled) ? 1 : 0);
  F().SetSelection(list, line);
  selection = line;
  UpdateData(false);
  if (plat::CWnd* edit = GetDlgItem(3120)) edit->SetFocus();
}

void CPPScheduler::OnRemoveEvent() {
  CommitPage();
  const plat::Widget* w = events.GetWidget();
  int line = w ? w->selection : -1;
  CScheduleItem* item = ItemAt(line);
  CRasSchedule* schedule = Settings().currentSchedule;
  if (!item || !schedule) return;
  schedule->items.RemoveFirst([&](const CScheduleItem& i) { return &i == item; });
  F().DeleteItem(events.GetSafeHwnd(), line);
  int count = LineCount();
  int next = line < count ? line : count - 1;
  F().SetSelection(events.GetSafeHwnd(), next);
  selection = next;
  UpdateData(false);
}

void CPPScheduler::OnSelchangeEvents() {
  const plat::Widget* w = events.GetWidget();
  int now = w ? w->selection : -1;
  if (now == selection) return;
  int before = selection;
  if (!UpdateData(true)) {
    F().SetSelection(events.GetSafeHwnd(), before);  // the edits stay with their event
    return;
  }
  UpdateData(false);
  CScheduleItem* item = ItemAt(selection);
  if (item && (events.GetWidget()->itemChecks[static_cast<size_t>(selection)] != 0) !=
                  ((item->flags & CScheduleItem::kEnabled) != 0)) {
    OnModified();
    UpdateEnableStates();
  }
}

void CPPScheduler::OnEventEdited() {
  OnModified();
  UpdateEnableStates();
}

bool CPPScheduler::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code == plat::BN_CLICKED && id == 3118) {
    OnAddEvent();
    return true;
  }
  if (code == plat::BN_CLICKED && id == 3119) {
    OnRemoveEvent();
    return true;
  }
  if (id == 3115 && code == plat::LBN_SELCHANGE) {
    OnSelchangeEvents();
    return true;
  }
  if (((id == 3120 || id == 3110) && code == plat::EN_CHANGE) ||
      ((id == 3116 || id == 3117) && code == plat::CBN_SELCHANGE)) {
    OnEventEdited();
    return true;
  }
  return CPPParent::OnCmdMsg(id, code);
}

void CPPScheduler::UpdateCheckMarks(CScheduleItem* item, int check) {
  plat::WindowId list = events.GetSafeHwnd();
  for (int line = LineCount() - 1; line >= 0; --line) {
    CScheduleItem* at = ItemAt(line);
    if (!at || (item && at != item)) continue;
    F().SetItemCheck(list, line, check == -1 ? ((at->flags & CScheduleItem::kEnabled) ? 1 : 0) : check);
    if (item) break;
  }
}

}  // namespace keeper
