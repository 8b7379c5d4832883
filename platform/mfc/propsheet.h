// Property sheets and pages: a window with a tab strip, one page per tab (each a dialog
// made from its template when first shown), and the OK, Cancel, Apply and Help buttons.
// Leaving a page validates and saves it (its data exchange); a page that fails stays.
// Apply, enabled while any page is modified, saves the active page and applies every page
// that has a window.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/wnd.h"

namespace plat {

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(const DialogTemplate* tpl) : CDialog(tpl) {}
  void SetModified(bool changed = true);
  bool IsModified() const { return modified_; }
  // Each activation after the first reloads the controls.
  virtual bool OnSetActive();
  // Validates and saves the controls.
  virtual bool OnKillActive() { return UpdateData(true); }
  virtual bool OnApply() {
    OnOK();
    return true;
  }
  void OnOK() override {}
  void OnCancel() override {}
  CPropertySheet* GetSheet() const { return sheet_; }
  // Makes the page's window on its tab of the sheet.
  bool CreatePage(CPropertySheet* sheet, const PixelRect& at, int tabIndex);
  std::string Caption() const { return template_->caption; }

 private:
  friend class CPropertySheet;
  CPropertySheet* sheet_ = nullptr;
  bool firstSetActive_ = true;
  bool modified_ = false;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet(std::string caption, CWnd* parent, int startPage)
      : caption_(std::move(caption)), parentWnd_(parent), startPage_(startPage) {}

  void AddPage(CPropertyPage* page);
  // A modeless sheet: created hidden; OnInitDialog builds the tab strip, the buttons and
  // the start page. False when a window could not be made.
  bool Create();
  virtual bool OnInitDialog();

  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  int GetActiveIndex() const { return active_; }
  CPropertyPage* GetActivePage() const { return GetPage(active_); }
  // Leaves the active page (it must validate) and shows the page; false when it stayed.
  bool SetActivePage(int index);
  CWnd* GetTabControl() const { return GetDlgItem(AFX_IDC_TAB_CONTROL); }
  // Apply: the active page is saved, then every page with a window is applied and no page
  // is modified any more. False when the active page did not validate.
  bool ApplyChanges();
  // Enables Apply while any page is modified.
  void UpdateApplyButton();

  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;

 protected:
  std::string caption_;
  CWnd* parentWnd_;
  int startPage_;

 private:
  bool CreatePageWindow(int index);
  std::vector<CPropertyPage*> pages_;
  int active_ = -1;
  PixelRect pageRect_, tabs_;
  int buttonsY_ = 0;
};

}  // namespace plat
