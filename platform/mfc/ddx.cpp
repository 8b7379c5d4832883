#include "platform/mfc/ddx.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "platform/gui/display.h"

namespace plat {

namespace {

struct FrameworkText {
  unsigned id;
  const char* text;
};
const FrameworkText kFrameworkTexts[] = {
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_REAL, "Please enter a number."},
    {AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2."},
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
    {AFX_IDP_PARSE_UINT, "Please enter a positive integer."},
};

bool OnlyBlanksFrom(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// A whole number with an optional sign, blanks around it; false for anything else or a
// value outside [minimum, maximum].
bool ParseWhole(const std::string& text, bool allowSign, long long minimum, long long maximum, long long& out) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!allowSign && *p == '-') return false;
  if (!isdigit(static_cast<unsigned char>(p[*p == '-' || *p == '+' ? 1 : 0]))) return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(p, &end, 10);
  if (errno == ERANGE || !OnlyBlanksFrom(end) || v < minimum || v > maximum) return false;
  out = v;
  return true;
}

[[noreturn]] void FailWith(CDataExchange& dx, unsigned id) {
  ShowValidationMessage(FrameworkString(id));
  dx.Fail();
}

CWnd& Control(CDataExchange& dx, int controlId, bool edit) {
  return *(edit ? dx.PrepareEditCtrl(controlId) : dx.PrepareCtrl(controlId));
}

}  // namespace

std::string FrameworkString(unsigned id) {
  for (const FrameworkText& t : kFrameworkTexts) {
    if (t.id == id) return t.text;
  }
  return "";
}

void ShowValidationMessage(const std::string& text) { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); }

CWnd* CDataExchange::PrepareCtrl(int controlId) {
  CWnd* c = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(controlId) : nullptr;
  if (!c) throw UserException();
  lastControl = c;
  return c;
}

CWnd* CDataExchange::PrepareEditCtrl(int controlId) { return PrepareCtrl(controlId); }

void CDataExchange::Fail() {
  if (lastControl) lastControl->SetFocus();
  throw UserException();
}

void DDX_Text(CDataExchange& dx, int controlId, std::string& value) {
  CWnd& c = Control(dx, controlId, true);
  if (dx.m_bSaveAndValidate) value = c.GetWindowText();
  else c.SetWindowText(value);
}

void DDX_Text(CDataExchange& dx, int controlId, int32_t& value) {
  CWnd& c = Control(dx, controlId, true);
  if (!dx.m_bSaveAndValidate) {
    c.SetWindowText(std::to_string(value));
    return;
  }
  long long v = 0;
  if (!ParseWhole(c.GetWindowText(), true, INT32_MIN, INT32_MAX, v)) FailWith(dx, AFX_IDP_PARSE_INT);
  value = static_cast<int32_t>(v);
}

void DDX_Text(CDataExchange& dx, int controlId, uint32_t& value) {
  CWnd& c = Control(dx, controlId, true);
  if (!dx.m_bSaveAndValidate) {
    c.SetWindowText(std::to_string(value));
    return;
  }
  long long v = 0;
  if (!ParseWhole(c.GetWindowText(), false, 0, UINT32_MAX, v)) FailWith(dx, AFX_IDP_PARSE_UINT);
  value = static_cast<uint32_t>(v);
}

void DDX_Text(CDataExchange& dx, int controlId, double& value) {
  CWnd& c = Control(dx, controlId, true);
  if (!dx.m_bSaveAndValidate) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*g", 15, value);
    c.SetWindowText(buf);
    return;
  }
  std::string text = c.GetWindowText();
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  double v = strtod(p, &end);
  // Hexadecimal, infinities and NaN are no numbers a user types into a fee.
  bool plain = text.find_first_of("xXnN") == std::string::npos && text.find_first_of("iI") == std::string::npos;
  if (end == p || !OnlyBlanksFrom(end) || errno == ERANGE || !plain) FailWith(dx, AFX_IDP_PARSE_REAL);
  value = v;
}

void DDX_Check(CDataExchange& dx, int controlId, int& value) {
  CWnd& c = Control(dx, controlId, false);
  Forms& forms = CurrentForms();
  if (dx.m_bSaveAndValidate) {
    const Widget* w = c.GetWidget();
    value = w ? w->check : 0;
  } else {
    forms.SetCheck(c.GetSafeHwnd(), value ? 1 : 0);
  }
}

void DDX_CBString(CDataExchange& dx, int controlId, std::string& value) {
  CWnd& c = Control(dx, controlId, false);
  const Widget* w = c.GetWidget();
  if (!w) return;
  if (dx.m_bSaveAndValidate) {
    value = w->selection >= 0 ? w->items[static_cast<size_t>(w->selection)] : std::string();
    return;
  }
  int found = -1;
  for (size_t i = 0; i < w->items.size() && found < 0; ++i) {
    if (strncasecmp(w->items[i].c_str(), value.c_str(), value.size()) == 0) found = static_cast<int>(i);
  }
  CurrentForms().SetSelection(c.GetSafeHwnd(), found);
}

namespace {
void IndexExchange(CDataExchange& dx, int controlId, int& index) {
  CWnd& c = Control(dx, controlId, false);
  const Widget* w = c.GetWidget();
  if (!w) return;
  if (dx.m_bSaveAndValidate) index = w->selection;
  else CurrentForms().SetSelection(c.GetSafeHwnd(), index);
}
}  // namespace

void DDX_CBIndex(CDataExchange& dx, int controlId, int& index) { IndexExchange(dx, controlId, index); }
void DDX_LBIndex(CDataExchange& dx, int controlId, int& index) { IndexExchange(dx, controlId, index); }

namespace {
[[noreturn]] void FailRange(CDataExchange& dx, long long minimum, long long maximum) {
  ShowValidationMessage(FormatString2(FrameworkString(AFX_IDP_PARSE_INT_RANGE), std::to_string(minimum),
                                      std::to_string(maximum)));
  dx.Fail();
}
}  // namespace

void DDV_MinMaxInt(CDataExchange& dx, int32_t value, int32_t minimum, int32_t maximum) {
  if (dx.m_bSaveAndValidate && (value < minimum || value > maximum)) FailRange(dx, minimum, maximum);
}

void DDV_MinMaxUInt(CDataExchange& dx, uint32_t value, uint32_t minimum, uint32_t maximum) {
  if (dx.m_bSaveAndValidate && (value < minimum || value > maximum)) FailRange(dx, minimum, maximum);
}

void DDV_MaxChars(CDataExchange& dx, const std::string& value, int count) {
  if (dx.m_bSaveAndValidate && static_cast<int>(value.size()) > count) {
    ShowValidationMessage(FormatString1(FrameworkString(AFX_IDP_PARSE_STRING_SIZE), std::to_string(count)));
    dx.Fail();
  }
}

}  // namespace plat
