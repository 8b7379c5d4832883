#include "platform/mfc/wnd.h"

#include <algorithm>

#include "platform/core/loop.h"
#include "platform/mfc/ddx.h"

namespace plat {

namespace {

std::map<WindowId, CWnd*> g_handles;
CWinApp* g_app = nullptr;

class ControlCmdUI : public CCmdUI {
 public:
  ControlCmdUI(uint32_t id, WindowId control) : CCmdUI(id), control_(control) {}
  void Enable(bool on) override {
    // A control losing the focus to disabling passes it on, as a dialog does.
    if (!on && CurrentForms().Focus() == control_) {
      if (const Widget* w = CurrentForms().Get(control_)) CurrentForms().SetFocus(w->parent);
    }
    CurrentForms().Enable(control_, on);
  }
  void SetText(const std::string& text) override {
    const Widget* w = CurrentForms().Get(control_);
    if (w && w->text != text) CurrentForms().SetText(control_, text);
  }
  void SetCheck(int check) override { CurrentForms().SetCheck(control_, check); }

 private:
  WindowId control_;
};

class MenuCmdUI : public CCmdUI {
 public:
  explicit MenuCmdUI(MenuItem& item) : CCmdUI(item.id), item_(item) {}
  void Enable(bool on) override { item_.enabled = on; }
  void SetText(const std::string& text) override { item_.text = text; }
  void SetCheck(int) override {}

 private:
  MenuItem& item_;
};

void RouteUpdate(CWnd* target, CCmdUI& ui) {
  if (target && target->OnUpdateCmdUI(ui)) return;
  if (g_app) g_app->OnUpdateCmdUI(ui);
}

}  // namespace

// ---- CWnd ----

CWnd::~CWnd() {
  adopted_.clear();
  if (hwnd_ == 0) return;
  CurrentForms().Destroy(hwnd_);
  Detach();
}

void CWnd::Detach() {
  UnregisterWindowProc(hwnd_);
  g_handles.erase(hwnd_);
  hwnd_ = 0;
}

CWnd* CWnd::FromHandle(WindowId id) {
  auto it = g_handles.find(id);
  return it == g_handles.end() ? nullptr : it->second;
}

intptr_t CWnd::Route(WindowId id, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  CWnd* w = FromHandle(id);
  return w ? w->WindowProc(msg, wParam, lParam) : 0;
}

int CWnd::GetDlgCtrlID() const {
  const Widget* w = GetWidget();
  return w ? w->controlId : 0;
}

const Widget* CWnd::GetWidget() const { return hwnd_ ? CurrentForms().Get(hwnd_) : nullptr; }

bool CWnd::CreateWidget(Widget spec, CWnd* parent) {
  if (hwnd_ != 0) return false;
  // A form's parent is its owner: the top-level window of the given one.
  if (parent) spec.parent = spec.kind == WidgetKind::form ? parent->GetTopLevel()->hwnd_ : parent->hwnd_;
  WindowId id = RegisterWindowProc(&CWnd::Route);
  spec.id = id;
  g_handles[id] = this;
  hwnd_ = id;
  parent_ = parent;
  if (!CurrentForms().Create(spec)) {
    Detach();
    return false;
  }
  return true;
}

bool CWnd::SubclassDlgItem(int controlId, CWnd* parent) {
  CWnd* made = parent ? parent->GetDlgItem(controlId) : nullptr;
  if (!made || hwnd_ != 0) return false;
  hwnd_ = made->hwnd_;
  parent_ = parent;
  g_handles[hwnd_] = this;
  made->hwnd_ = 0;
  parent->ForgetChild(made);
  return true;
}

void CWnd::AdoptChild(std::unique_ptr<CWnd> child) { adopted_.push_back(std::move(child)); }

void CWnd::ForgetChild(CWnd* child) {
  adopted_.erase(std::remove_if(adopted_.begin(), adopted_.end(), [&](const auto& c) { return c.get() == child; }),
                 adopted_.end());
}

bool CWnd::DestroyWindow() {
  if (hwnd_ == 0) return false;
  WindowId id = hwnd_;
  SendMessage(WM_DESTROY);
  for (WindowId child : CurrentForms().Children(id)) {
    if (CWnd* c = FromHandle(child)) c->DestroyWindow();
  }
  CurrentForms().Destroy(id);
  Detach();
  adopted_.clear();
  if (g_app && g_app->m_pMainWnd == this) {
    g_app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
  PostNcDestroy();  // may delete this object
  return true;
}

intptr_t CWnd::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_COMMAND: OnCommand(LowWord(wParam), HighWord(wParam), static_cast<WindowId>(lParam)); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_SYSCOMMAND: OnSysCommand(static_cast<uint32_t>(wParam)); return 0;
    case WM_SHOWWINDOW: OnShowWindow(wParam != 0); return 0;
    case WM_ACTIVATEAPP: OnActivateApp(wParam != 0); return 0;
    case WM_ENDSESSION: OnEndSession(wParam != 0); return 0;
    case WM_KEYDOWN:
      if (wParam == VK_F1 && GetTopLevel() == this) OnCommand(ID_HELP, 0, 0);
      else OnKeyDown(static_cast<uint32_t>(wParam));
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(*reinterpret_cast<std::vector<MenuItem>*>(wParam), lParam != 0);
      return 0;
    default: return 0;
  }
}

intptr_t CWnd::SendMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  return hwnd_ ? plat::SendMessage(hwnd_, msg, wParam, lParam) : 0;
}

void CWnd::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (hwnd_) plat::PostMessage(hwnd_, msg, wParam, lParam);
}

bool CWnd::OnCommand(uint32_t id, uint32_t code, WindowId from) {
  if (from != 0 && from != hwnd_) {
    CWnd* child = FromHandle(from);
    if (child && child->OnChildNotify(code)) return true;
  }
  if (OnCmdMsg(id, code)) return true;
  return code == 0 && GetTopLevel() == this && g_app && g_app->OnCmdMsg(id, code);
}

void CWnd::UpdateDialogControls(CWnd* target) {
  for (WindowId child : CurrentForms().Children(hwnd_)) {
    const Widget* w = CurrentForms().Get(child);
    if (!w || w->kind != WidgetKind::button || w->controlId == 0) continue;
    ControlCmdUI ui(static_cast<uint32_t>(w->controlId), child);
    RouteUpdate(target, ui);
  }
}

void CWnd::UpdateMenuItems(std::vector<MenuItem>& items) {
  // Indexes, not iterators: a handler may change the list.
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].id == 0) continue;
    MenuCmdUI ui(items[i]);
    RouteUpdate(this, ui);
  }
}

std::string CWnd::GetWindowText() const {
  const Widget* w = GetWidget();
  return w ? w->text : "";
}

void CWnd::SetWindowText(const std::string& text) {
  if (hwnd_) CurrentForms().SetText(hwnd_, text);
}

void CWnd::EnableWindow(bool enable) {
  if (hwnd_) CurrentForms().Enable(hwnd_, enable);
}

bool CWnd::IsWindowEnabled() const {
  const Widget* w = GetWidget();
  return w && w->enabled;
}

bool CWnd::ShowWindow(int command) {
  const Widget* w = GetWidget();
  if (!w) return false;
  bool wasVisible = w->visible;
  bool show = command != SW_HIDE;
  Forms& forms = CurrentForms();
  if (w->kind == WidgetKind::form) {
    bool iconic = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE;
    if (show && (iconic || command == SW_SHOWNORMAL || command == SW_RESTORE)) forms.SetIconic(hwnd_, iconic);
  }
  if (show != wasVisible) {
    forms.Show(hwnd_, show);
    SendMessage(WM_SHOWWINDOW, show ? 1 : 0);
  } else if (show && w->kind == WidgetKind::form) {
    forms.Show(hwnd_, true);  // brings back a minimized window
  }
  return wasVisible;
}

bool CWnd::IsWindowVisible() const {
  const Widget* w = GetWidget();
  return w && w->visible;
}

bool CWnd::IsIconic() const {
  const Widget* w = GetWidget();
  return w && w->iconic;
}

void CWnd::MoveWindow(const PixelRect& rect) {
  if (hwnd_) CurrentForms().Move(hwnd_, rect);
}

PixelRect CWnd::GetWindowRect() const {
  const Widget* w = GetWidget();
  return w ? w->rect : PixelRect{};
}

void CWnd::SetFocus() {
  if (hwnd_) CurrentForms().SetFocus(hwnd_);
}

void CWnd::SetFont(const std::string& font) {
  if (hwnd_) CurrentForms().SetFont(hwnd_, font);
}

// A hidden window stays hidden.
void CWnd::SetForegroundWindow() {
  if (hwnd_ && IsWindowVisible()) CurrentForms().Raise(hwnd_);
}

void CWnd::SetBusyCursor(bool busy) {
  if (hwnd_) CurrentForms().SetBusy(hwnd_, busy);
}

uint32_t CWnd::GetStyle() const {
  const Widget* w = GetWidget();
  return w ? w->style : 0;
}

void CWnd::ModifyStyle(uint32_t remove, uint32_t add) {
  if (hwnd_) CurrentForms().SetStyle(hwnd_, (GetStyle() & ~remove) | add);
}

CWnd* CWnd::GetDlgItem(int controlId) const { return hwnd_ ? FromHandle(CurrentForms().FindChild(hwnd_, controlId)) : nullptr; }

std::string CWnd::GetDlgItemText(int controlId) const {
  CWnd* c = GetDlgItem(controlId);
  return c ? c->GetWindowText() : "";
}

void CWnd::SetDlgItemText(int controlId, const std::string& text) {
  if (CWnd* c = GetDlgItem(controlId)) c->SetWindowText(text);
}

uintptr_t CWnd::SetTimer(uintptr_t id, uint32_t ms) {
  if (!hwnd_) return 0;
  plat::SetTimer(hwnd_, id, ms);
  return id;
}

void CWnd::KillTimer(uintptr_t id) {
  if (hwnd_) plat::KillTimer(hwnd_, id);
}

CWnd* CWnd::GetTopLevel() {
  CWnd* w = this;
  while (w->GetWidget() && w->GetWidget()->kind != WidgetKind::form && w->parent_) w = w->parent_;
  return w;
}

// ---- CDialog ----

PixelRect CDialog::TemplateRect() const {
  Forms& f = CurrentForms();
  return {0, 0, f.DialogUnitsToX(template_->width), f.DialogUnitsToY(template_->height)};
}

bool CDialog::CreateFromTemplate(WidgetKind kind, CWnd* parent, const PixelRect& at, int tabIndex, uint32_t style) {
  Forms& f = CurrentForms();
  Widget spec;
  spec.kind = kind;
  spec.text = template_->caption;
  spec.rect = at.Empty() ? TemplateRect() : at;
  if (kind == WidgetKind::form) spec.rect.x = spec.rect.y = -1;
  spec.style = style;
  spec.tabIndex = tabIndex;
  if (!CreateWidget(spec, parent)) return false;
  for (const DialogItem& item : template_->items) {
    Widget c;
    c.kind = item.kind;
    c.controlId = item.id;
    c.text = item.text ? item.text : "";
    c.rect = {f.DialogUnitsToX(item.x), f.DialogUnitsToY(item.y), f.DialogUnitsToX(item.width),
              f.DialogUnitsToY(item.height)};
    c.style = item.style;
    auto control = std::make_unique<CWnd>();
    if (control->CreateWidget(c, this)) AdoptChild(std::move(control));
  }
  return true;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(dx);
  } catch (const UserException&) {
    return false;
  }
  return true;
}

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::EndDialog(int result) {
  modalResult_ = result;
  modalRunning_ = false;
}

bool CDialog::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code != 0 || !modalRunning_) return false;
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

void CDialog::OnSysCommand(uint32_t command) {
  if ((command & 0xFFF0) == SC_CLOSE && modalRunning_) OnCancel();
}

int CDialog::DoModal() {
  modalResult_ = IDCANCEL;
  if (!CreateFromTemplate(WidgetKind::form, parentWnd_, {}, -1, template_->style | kWsModal)) return -1;
  modalRunning_ = true;
  OnInitDialog();
  ShowWindow(SW_SHOWNORMAL);
  Forms& forms = CurrentForms();
  while (modalRunning_) {
    Message m;
    if (!PeekMessage(m)) {
      if (forms.IsHeadless()) break;
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    DispatchMessage(m);
  }
  modalRunning_ = false;
  DestroyWindow();
  return modalResult_;
}

// ---- the application ----

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  Message m;
  while (GetMessage(m)) DispatchMessage(m);
  exitCode_ = static_cast<int>(static_cast<intptr_t>(m.wParam));
  return exitCode_;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(CWinApp& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) app.args.push_back(argv[i]);
  if (app.InitInstance()) app.Run();
  return app.ExitInstance();
}

int AfxMessageBox(const std::string& text, unsigned flags) {
  std::string caption = g_app ? g_app->m_pszAppName : std::string();
  return MessageBox(0, text, caption, flags);
}

}  // namespace plat
