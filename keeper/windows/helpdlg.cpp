#include "helpdlg.h"

#include <cstdio>

#include "helpers.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/propsheet.h"
#include "resources.h"
#include "settings.h"
#include "uihelpers.h"

namespace keeper {

namespace {

constexpr int kHelpDialog = 25002;
constexpr int kAboutDialog = 25000;
constexpr const char* kWebAddress = "http://www.velmo.example/tovrikpro";

// A caption such as "%s Help" with the application name.
std::string WithAppName(const char* format) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, AppName());
  return text;
}

}  // namespace

std::string MakerWebAddress(const CAppSettings& settings) {
  return settings.GetString("General", "WebPage", kWebAddress);
}

// ---- help ----

void CHelpEdit::SetTextFromResource(const std::string& name) {
  std::string text;
  if (!LoadTextResource(name, text)) throw plat::MemoryException();
  SetWindowText(text);
}

CHelpDlg::CHelpDlg(const std::string& name, plat::CWnd* parent, bool pageCaption)
    : plat::CDialog(TemplateOrEmpty(kHelpDialog), parent), resourceName(name), pageCaption(pageCaption) {}

plat::CDialog*& CHelpDlg::Holder() {
  static plat::CDialog* open = nullptr;
  return open;
}

int CHelpDlg::DoModal() { return DoModalOnce(this, Holder()); }

bool CHelpDlg::OnInitDialog() {
  plat::CDialog::OnInitDialog();
  edit.SubclassDlgItem(100, this);
  std::string title = WithAppName(template_->caption);
  auto* sheet = dynamic_cast<plat::CPropertySheet*>(parentWnd_);
  plat::CPropertyPage* page = sheet ? sheet->GetActivePage() : nullptr;
  if (pageCaption && page && page->IsWindow()) title += " > " + page->Caption();
  SetWindowText(title);
  edit.SetTextFromResource(resourceName);
  return true;
}

// ---- About ----

CAboutDlg::CAboutDlg(plat::CWnd* parent, const CAppSettings& settings)
    : plat::CDialog(TemplateOrEmpty(kAboutDialog), parent), settings_(settings) {
  CVersionInfo version;
  description = version.GetString("FileDescription");
  productAndVersion = version.GetProductAndVersion();
  legalNotice = version.GetLegalNotice();
}

plat::CDialog*& CAboutDlg::Holder() {
  static plat::CDialog* open = nullptr;
  return open;
}

int CAboutDlg::DoModal() { return DoModalOnce(this, Holder()); }

bool CAboutDlg::OnInitDialog() {
  if (plat::CWnd* notice = GetDlgItem(27006)) notice->SetFont("Arial 7");
  SetWindowText(WithAppName(template_->caption));
  LoadTextResource("25107", noticeText);
  for (plat::WindowId child : plat::CurrentForms().Children(GetSafeHwnd())) {
    const plat::Widget* w = plat::CurrentForms().Get(child);
    if (w && w->kind == plat::WidgetKind::icon) plat::CurrentForms().SetIcons(child, LoadCachedIcon(1000), nullptr);
  }
  SetDialogIcons(this, 1000);
  return plat::CDialog::OnInitDialog();
}

void CAboutDlg::DoDataExchange(plat::CDataExchange& dx) {
  plat::DDX_Text(dx, 27003, productAndVersion);
  plat::DDX_Text(dx, 27004, legalNotice);
  plat::DDX_Text(dx, 27005, description);
  plat::DDX_Text(dx, 27006, noticeText);
}

bool CAboutDlg::OnCmdMsg(uint32_t id, uint32_t code) {
  if (id == 27007 && code == plat::BN_CLICKED) {
    OnWebPage();
    return true;
  }
  return plat::CDialog::OnCmdMsg(id, code);
}

void CAboutDlg::OnWebPage() {
  int result = OpenDocument(MakerWebAddress(settings_));
  if (result > 32) return;
  std::string text;
  if (GetSystemErrorText(static_cast<uint32_t>(result), text) > 0) plat::AfxMessageBox(text, plat::MB_ICONEXCLAMATION);
}

}  // namespace keeper
