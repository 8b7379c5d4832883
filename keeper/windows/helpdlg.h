// The help viewer (CHelpDlg with its CHelpEdit), which shows the plain-text help of a
// page, and the About box (CAboutDlg). Each is open at most once at a time.
#pragma once

#include <string>

#include "platform/mfc/wnd.h"

namespace keeper {

class CAppSettings;

class CHelpEdit : public plat::CWnd {
 public:
  // The text of the type-300 resource; a missing one raises the framework's
  // out-of-memory exception.
  void SetTextFromResource(const std::string& name);
};

class CHelpDlg : public plat::CDialog {
 public:
  CHelpDlg(const std::string& resourceName, plat::CWnd* parent, bool pageCaption);
  bool OnInitDialog() override;
  int DoModal() override;
  // The viewer open now (null when none).
  static plat::CDialog*& Holder();

  CHelpEdit edit;
  std::string resourceName;
  bool pageCaption;
};

class CAboutDlg : public plat::CDialog {
 public:
  // The settings give the maker's web page.
  CAboutDlg(plat::CWnd* parent, const CAppSettings& settings);
  bool OnInitDialog() override;
  void DoDataExchange(plat::CDataExchange& dx) override;
  int DoModal() override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnWebPage();
  static plat::CDialog*& Holder();

  std::string description;
  std::string productAndVersion;
  std::string legalNotice;
  std::string noticeText;

 private:
  const CAppSettings& settings_;
};

// The maker's web page (registry value General\WebPage, else the built-in address).
std::string MakerWebAddress(const CAppSettings& settings);

}  // namespace keeper
