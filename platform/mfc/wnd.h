// The framework's windows: CWnd over a forms widget with command routing and command
// updating (CCmdUI), dialogs built from templates in dialog units (CDialog, modal or as a
// child page), and the application object (CWinApp) with its message loop.
//
// Handlers are virtual functions: a class answers a command in its OnCmdMsg override, an
// update in OnUpdateCmdUI, and a notification from one of its own controls in that
// control's OnChildNotify. Commands a window does not handle go to the application.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"

namespace plat {

// Framework command and control ids.
enum : uint32_t {
  ID_APP_ABOUT = 0xE140,  // 57664
  ID_APP_EXIT = 0xE141,   // 57665
  ID_HELP = 0xE146,       // 57670
  IDHELP = 9,
  ID_APPLY_NOW = 0x3021,
  AFX_IDC_TAB_CONTROL = 0x3020,
};
// ShowWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5, SW_MINIMIZE = 6,
             SW_SHOWNA = 8, SW_RESTORE = 9 };

class CWinApp;
class CDataExchange;

// A command's user-interface state: a control or a menu item is enabled, relabelled or
// checked by the handler that the routing finds.
class CCmdUI {
 public:
  explicit CCmdUI(uint32_t id) : m_nID(id) {}
  virtual ~CCmdUI() = default;
  virtual void Enable(bool on = true) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void SetCheck(int check = 1) = 0;
  uint32_t m_nID;
};

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  WindowId GetSafeHwnd() const { return hwnd_; }
  bool IsWindow() const { return hwnd_ != 0; }
  CWnd* GetParent() const { return parent_; }
  int GetDlgCtrlID() const;
  // The object that handles the window of that id; null when none.
  static CWnd* FromHandle(WindowId id);

  // Makes the widget and the window procedure that routes its messages to this object.
  // Controls need their parent; a form's spec.parent is its owner's window id.
  bool CreateWidget(Widget spec, CWnd* parent);
  // Takes over an existing control of the parent (the template made it): messages for it
  // reach this object from now on.
  bool SubclassDlgItem(int controlId, CWnd* parent);
  // WM_DESTROY to this window (OnDestroy), its children go, then PostNcDestroy. The main
  // window's end ends the message loop.
  bool DestroyWindow();

  virtual intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  intptr_t SendMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  void PostMessage(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

  // Command routing: a control's own OnChildNotify first (notifications only), then this
  // window's OnCmdMsg, then the application's.
  virtual bool OnCommand(uint32_t id, uint32_t code, WindowId from);
  virtual bool OnCmdMsg(uint32_t id, uint32_t code) { return false; }
  virtual bool OnUpdateCmdUI(CCmdUI& ui) { return false; }
  virtual bool OnChildNotify(uint32_t code) { return false; }
  // Runs the update handlers of every button among the children (the target's, then the
  // application's); buttons without a handler stay as they are.
  void UpdateDialogControls(CWnd* target);
  // The update handlers for the items of a popup menu (separators skipped).
  void UpdateMenuItems(std::vector<MenuItem>& items);

  virtual void OnTimer(uintptr_t id) {}
  virtual void OnDestroy() {}
  virtual void PostNcDestroy() {}
  virtual void OnSysCommand(uint32_t command) {}
  virtual void OnShowWindow(bool show) {}
  virtual void OnActivateApp(bool active) {}
  virtual void OnEndSession(bool ending) {}
  virtual void OnKeyDown(uint32_t vk) {}
  virtual void OnInitMenuPopup(std::vector<MenuItem>& items, bool systemMenu) {}

  std::string GetWindowText() const;
  void SetWindowText(const std::string& text);
  void EnableWindow(bool enable = true);
  bool IsWindowEnabled() const;
  // Shows, hides or minimizes; WM_SHOWWINDOW reaches the window when its visibility
  // changes. Returns whether it was visible before.
  bool ShowWindow(int command);
  bool IsWindowVisible() const;
  bool IsIconic() const;
  void MoveWindow(const PixelRect& rect);
  PixelRect GetWindowRect() const;  // controls: in the parent's client area
  void SetFocus();
  void SetFont(const std::string& font);
  void SetForegroundWindow();
  void SetBusyCursor(bool busy);
  uint32_t GetStyle() const;
  void ModifyStyle(uint32_t remove, uint32_t add);
  CWnd* GetDlgItem(int controlId) const;
  std::string GetDlgItemText(int controlId) const;
  void SetDlgItemText(int controlId, const std::string& text);
  // Window timer: WM_TIMER every `ms`; returns the id (0 on failure).
  uintptr_t SetTimer(uintptr_t id, uint32_t ms);
  void KillTimer(uintptr_t id);
  // The top-level window this one belongs to (itself for a form).
  CWnd* GetTopLevel();

  // Widget access for the framework's own classes.
  const Widget* GetWidget() const;

 protected:
  // A window the framework made for a control of a template: deleted with its parent.
  void AdoptChild(std::unique_ptr<CWnd> child);
  void ForgetChild(CWnd* child);

 private:
  static intptr_t Route(WindowId id, uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void Detach();
  WindowId hwnd_ = 0;
  CWnd* parent_ = nullptr;
  std::vector<std::unique_ptr<CWnd>> adopted_;
};

// One control of a dialog template, in dialog units.
struct DialogItem {
  WidgetKind kind;
  int id;
  const char* text;
  int x, y, width, height;
  uint32_t style = 0;
};

struct DialogTemplate {
  int id = 0;
  const char* caption = "";
  int width = 0, height = 0;  // dialog units
  std::vector<DialogItem> items;
  uint32_t style = 0;  // form styles (kWsTaskbar ...)
};

class CDialog : public CWnd {
 public:
  explicit CDialog(const DialogTemplate* tpl, CWnd* parent = nullptr) : template_(tpl), parentWnd_(parent) {}

  // Runs the dialog modally: its owner's input is blocked until EndDialog; returns the
  // code given to EndDialog (IDCANCEL when the loop saw WM_QUIT, which is posted again).
  // Headless there is no user: the loop runs while messages wait, then ends with IDCANCEL.
  virtual int DoModal();
  void EndDialog(int result);
  bool IsModalRunning() const { return modalRunning_; }
  // The template's size in pixels.
  PixelRect TemplateRect() const;
  const DialogTemplate* Template() const { return template_; }

  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange& dx) {}
  // Dialog data exchange; false when a check failed (the message was shown).
  bool UpdateData(bool saveAndValidate = true);
  virtual void OnOK();
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnSysCommand(uint32_t command) override;

 protected:
  // Makes the dialog's window (a form, or a page inside `parent`) and its controls.
  bool CreateFromTemplate(WidgetKind kind, CWnd* parent, const PixelRect& at, int tabIndex, uint32_t style);
  const DialogTemplate* template_;
  CWnd* parentWnd_;

 private:
  bool modalRunning_ = false;
  int modalResult_ = IDCANCEL;
};

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  virtual bool InitInstance() { return false; }
  virtual int ExitInstance() { return exitCode_; }
  // The message loop: until WM_QUIT; its code becomes the exit code.
  virtual int Run();
  virtual bool OnCmdMsg(uint32_t id, uint32_t code) { return false; }
  virtual bool OnUpdateCmdUI(CCmdUI& ui) { return false; }

  // The program's arguments after its name.
  std::vector<std::string> args;
  std::string m_pszAppName;
  CWnd* m_pMainWnd = nullptr;

 protected:
  int exitCode_ = 0;
};

CWinApp* AfxGetApp();
// InitInstance, the loop when it succeeded, then ExitInstance, whose result is returned.
int AfxWinMain(CWinApp& app, int argc, char** argv);
// A message box with the application's name as caption.
int AfxMessageBox(const std::string& text, unsigned flags);

}  // namespace plat
