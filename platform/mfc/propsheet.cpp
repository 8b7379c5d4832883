#include "platform/mfc/propsheet.h"

#include <algorithm>

namespace plat {

namespace {

// Sizes of the sheet's frame in dialog units, as the system's property sheets have them.
constexpr int kMarginUnits = 7;
constexpr int kTabHeaderUnits = 14;
constexpr int kTabBorderPixels = 2;
constexpr int kButtonWidthUnits = 50;
constexpr int kButtonHeightUnits = 14;
constexpr int kButtonGapUnits = 4;

struct SheetButton {
  int id;
  const char* text;
  uint32_t style;
};
const SheetButton kSheetButtons[] = {
    {IDOK, "OK", kWsDefault | kWsGroup | kWsTabStop},
    {IDCANCEL, "Cancel", kWsTabStop},
    {static_cast<int>(ID_APPLY_NOW), "&Apply", kWsTabStop | kWsDisabled},
    {IDHELP, "&Help", kWsTabStop},
};

}  // namespace

// ---- pages ----

void CPropertyPage::SetModified(bool changed) {
  modified_ = changed;
  if (sheet_) sheet_->UpdateApplyButton();
}

bool CPropertyPage::CreatePage(CPropertySheet* sheet, const PixelRect& at, int tabIndex) {
  return CreateFromTemplate(WidgetKind::page, sheet, at, tabIndex, kWsHidden);
}

bool CPropertyPage::OnSetActive() {
  if (firstSetActive_) firstSetActive_ = false;
  else UpdateData(false);
  return true;
}

// ---- the sheet ----

void CPropertySheet::AddPage(CPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

bool CPropertySheet::Create() {
  Forms& f = CurrentForms();
  int pageWidth = 0, pageHeight = 0;
  for (CPropertyPage* p : pages_) {
    PixelRect r = p->TemplateRect();
    pageWidth = std::max(pageWidth, r.width);
    pageHeight = std::max(pageHeight, r.height);
  }
  int mx = f.DialogUnitsToX(kMarginUnits), my = f.DialogUnitsToY(kMarginUnits);
  int header = f.DialogUnitsToY(kTabHeaderUnits);
  PixelRect tabs{mx, my, pageWidth + 2 * kTabBorderPixels, pageHeight + header + 2 * kTabBorderPixels};
  pageRect_ = {tabs.x + kTabBorderPixels, tabs.y + header + kTabBorderPixels, pageWidth, pageHeight};
  int buttonsY = tabs.y + tabs.height + my;
  Widget form;
  form.kind = WidgetKind::form;
  form.text = caption_;
  form.rect = {-1, -1, tabs.x + tabs.width + mx, buttonsY + f.DialogUnitsToY(kButtonHeightUnits) + my};
  if (!CreateWidget(form, parentWnd_)) return false;
  tabs_ = tabs;
  buttonsY_ = buttonsY;
  OnInitDialog();
  return true;
}

bool CPropertySheet::OnInitDialog() {
  Forms& f = CurrentForms();
  auto addChild = [&](Widget spec) {
    auto child = std::make_unique<CWnd>();
    if (child->CreateWidget(spec, this)) AdoptChild(std::move(child));
  };
  Widget strip;
  strip.kind = WidgetKind::tabs;
  strip.controlId = AFX_IDC_TAB_CONTROL;
  strip.rect = tabs_;
  strip.style = kWsTabStop;
  for (CPropertyPage* p : pages_) strip.items.push_back(p->Caption());
  addChild(strip);
  int width = f.DialogUnitsToX(kButtonWidthUnits), height = f.DialogUnitsToY(kButtonHeightUnits);
  int gap = f.DialogUnitsToX(kButtonGapUnits);
  int x = GetWindowRect().width - f.DialogUnitsToX(kMarginUnits) - 4 * width - 3 * gap;
  for (const SheetButton& b : kSheetButtons) {
    Widget button;
    button.kind = WidgetKind::button;
    button.controlId = b.id;
    button.text = b.text;
    button.style = b.style;
    button.rect = {x, buttonsY_, width, height};
    addChild(button);
    x += width + gap;
  }
  SetActivePage(std::clamp(startPage_, 0, std::max(GetPageCount() - 1, 0)));
  return true;
}

bool CPropertySheet::CreatePageWindow(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page->CreatePage(this, pageRect_, index)) return false;
  page->OnInitDialog();
  return true;
}

bool CPropertySheet::SetActivePage(int index) {
  CWnd* strip = GetTabControl();
  auto sync = [&] {
    if (strip) CurrentForms().SetSelection(strip->GetSafeHwnd(), active_);
  };
  CPropertyPage* page = GetPage(index);
  if (!page || index == active_) {
    sync();
    return page != nullptr;
  }
  CPropertyPage* old = GetActivePage();
  if (old && !old->OnKillActive()) {
    sync();
    return false;
  }
  if (!page->IsWindow() && !CreatePageWindow(index)) {
    sync();
    return false;
  }
  if (old) old->ShowWindow(SW_HIDE);
  active_ = index;
  page->ShowWindow(SW_SHOW);
  page->OnSetActive();
  sync();
  return true;
}

bool CPropertySheet::ApplyChanges() {
  CPropertyPage* active = GetActivePage();
  if (active && !active->OnKillActive()) return false;
  for (CPropertyPage* p : pages_) {
    if (!p->IsWindow()) continue;
    p->OnApply();
    p->modified_ = false;
  }
  UpdateApplyButton();
  return true;
}

void CPropertySheet::UpdateApplyButton() {
  CWnd* apply = GetDlgItem(static_cast<int>(ID_APPLY_NOW));
  if (!apply) return;
  bool any = std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPage* p) { return p->IsModified(); });
  apply->EnableWindow(any);
}

intptr_t CPropertySheet::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == WM_FORM_TABREQUEST) {
    SetActivePage(static_cast<int>(wParam));
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

bool CPropertySheet::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code != 0) return false;
  switch (id) {
    case ID_APPLY_NOW: ApplyChanges(); return true;
    case IDHELP: OnCommand(ID_HELP, 0, 0); return true;
    case IDOK: ApplyChanges(); return true;
    default: return false;
  }
}

}  // namespace plat
