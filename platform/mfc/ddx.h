// Dialog data exchange: values move between a dialog's members and its controls, with the
// framework's checks. A failed check shows its message, puts the focus on the control and
// ends the exchange (UserException, which UpdateData catches).
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/wnd.h"

namespace plat {

// The framework's message texts of the checks.
enum : unsigned {
  AFX_IDP_PARSE_INT = 61712,
  AFX_IDP_PARSE_REAL = 61713,
  AFX_IDP_PARSE_INT_RANGE = 61714,
  AFX_IDP_PARSE_STRING_SIZE = 61716,
  AFX_IDP_PARSE_UINT = 61719,
};
std::string FrameworkString(unsigned id);

// Ends an exchange whose failure has been reported already.
class UserException : public FrameworkException {
 public:
  bool GetErrorMessage(std::string&) const override { return false; }
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  // The control of the id (the one a failure goes back to); throws when there is none.
  CWnd* PrepareCtrl(int controlId);
  CWnd* PrepareEditCtrl(int controlId);
  // Shows nothing: puts the focus on the last prepared control and ends the exchange.
  [[noreturn]] void Fail();

  CWnd* m_pDlgWnd;
  bool m_bSaveAndValidate;
  CWnd* lastControl = nullptr;
};

// Shows a check's message (exclamation) with the application's caption.
void ShowValidationMessage(const std::string& text);

void DDX_Text(CDataExchange& dx, int controlId, std::string& value);
void DDX_Text(CDataExchange& dx, int controlId, int32_t& value);
void DDX_Text(CDataExchange& dx, int controlId, uint32_t& value);
// Written with up to 15 significant digits.
void DDX_Text(CDataExchange& dx, int controlId, double& value);
void DDX_Check(CDataExchange& dx, int controlId, int& value);
// The selected line's text; loading selects the first line that begins with the text
// (case-blind), or none.
void DDX_CBString(CDataExchange& dx, int controlId, std::string& value);
void DDX_CBIndex(CDataExchange& dx, int controlId, int& index);
void DDX_LBIndex(CDataExchange& dx, int controlId, int& index);

void DDV_MinMaxInt(CDataExchange& dx, int32_t value, int32_t minimum, int32_t maximum);
void DDV_MinMaxUInt(CDataExchange& dx, uint32_t value, uint32_t minimum, uint32_t maximum);
void DDV_MaxChars(CDataExchange& dx, const std::string& value, int count);

}  // namespace plat
