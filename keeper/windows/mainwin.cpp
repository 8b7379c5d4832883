#include "mainwin.h"

#include <cstdio>

#include "filelog.h"
#include "helpdlg.h"
#include "helpers.h"
#include "platform/core/loop.h"
#include "platform/mfc/timeutil.h"
#include "platform/ras/ras.h"
#include "records.h"
#include "settings.h"
#include "string_table.h"
#include "uihelpers.h"

namespace keeper {

int timerStarted = 0;

void SetTimerStarted(int started) { timerStarted = started; }

namespace {

// Command ids of the main window.
enum : uint32_t {
  kCmdShowHide = 1,
  kCmdStopAndHangUp = 2001,
  kCmdStart = 2002,
  kCmdStop = 2003,
  kCmdScheduleStopAndHangUp = 2004,
  kCmdLogBox = 3005,
  kCmdStartStop = 3010,
  kCmdDial = 3013,
  kCmdHangUp = 3014,
  kCmdVerify = 3015,
  kCmdClearLog = 3022,
  kCmdSignal = 3023,
};
constexpr uint32_t kBusyMask = 0x20FF;
constexpr uint32_t kTimerId = 1;
constexpr uint32_t kTickMs = 1000;
constexpr int32_t kLogLineCap = 250;
constexpr const char* kInstanceScope = "TovrikPro";

}  // namespace

// ---- the log list ----

int CLogListBox::GetCount() const {
  const plat::Widget* w = GetWidget();
  return w ? static_cast<int>(w->items.size()) : 0;
}

std::string CLogListBox::GetText(int index) const {
  const plat::Widget* w = GetWidget();
  if (!w || index < 0 || index >= static_cast<int>(w->items.size())) throw plat::MemoryException();
  return w->items[static_cast<size_t>(index)];
}

void CLogListBox::DeleteString(int index) { plat::CurrentForms().DeleteItem(GetSafeHwnd(), index); }

void CLogListBox::ResetContent() { plat::CurrentForms().ClearItems(GetSafeHwnd()); }

int CLogListBox::AddLine(const std::string& text, bool) {
  plat::Forms& f = plat::CurrentForms();
  if (GetCount() >= lineCap && GetCount() > 0) DeleteString(0);
  int index = f.InsertItem(GetSafeHwnd(), -1, text);
  if (index < 0) {
    // The list refused the line: it starts afresh with it.
    ResetContent();
    index = f.InsertItem(GetSafeHwnd(), -1, text);
    if (index < 0) return index;
  }
  f.SetSelection(GetSafeHwnd(), index);
  return index;
}

bool CLogListBox::FindText(int index, const std::string& text, bool atStart) const {
  int count = GetCount();
  if (count == 0 || index >= count) return false;
  std::string line = GetText(index < 0 ? count - 1 : index);
  size_t at = line.find(text);
  return atStart ? at == 0 : at != std::string::npos;
}

bool CLogListBox::CopyAllToClipboard(const std::string* header) {
  std::string text;
  if (header) text = *header + "\r\n\r\n";
  for (int i = 0; i < GetCount(); ++i) text += GetText(i) + "\r\n";
  if (text.empty()) return true;
  return CopyTextToClipboard(text, -1);
}

void CLogListBox::OnKeyDown(uint32_t vk) {
  if (vk == 'C') CopyAllToClipboard();
}

int CEventLogBox::LogEvent(uint32_t category, const std::string& text, bool complete) {
  LogToCurrentFileLog(settings ? settings->currentFileLog : nullptr, category, text, complete);
  if (category & kLogFileOnly) return 0;
  return AddLine(text, complete);
}

// ---- the view ----

bool SheetView::MainWindowExists() { return sheet_.IsWindow(); }
bool SheetView::LogListExists() { return sheet_.logBox.IsWindow(); }
bool SheetView::LastLogLineContains(const std::string& text) { return sheet_.logBox.FindText(-1, text, false); }

void SheetView::DeleteLastLogLine() {
  int count = sheet_.logBox.GetCount();
  if (count > 0) sheet_.logBox.DeleteString(count - 1);
}

void SheetView::AddLogLine(const std::string& line, bool complete) { sheet_.logBox.AddLine(line, complete); }
void SheetView::UpdateTrayIcon(uint32_t flags) { sheet_.UpdateTrayIcon(flags); }
void SheetView::PostCommand(uint32_t id) { sheet_.PostMessage(plat::WM_COMMAND, id, 0); }

void SheetView::ShowMessage(const std::string& text, MessageIcon icon) {
  unsigned flags = icon == MessageIcon::stop          ? plat::MB_ICONSTOP
                   : icon == MessageIcon::exclamation ? plat::MB_ICONEXCLAMATION
                                                      : plat::MB_ICONINFORMATION;
  plat::AfxMessageBox(text, flags);
}

void SheetView::BeginWaitCursor() {
  if (waitDepth_++ == 0) sheet_.SetBusyCursor(true);
}

void SheetView::EndWaitCursor() {
  if (waitDepth_ > 0 && --waitDepth_ == 0) sheet_.SetBusyCursor(false);
}

void SheetView::RefreshPages() { sheet_.RefreshPages(); }

void SheetView::UpdateScheduleCheckMarks(CScheduleItem* item) {
  if (sheet_.scheduler.IsWindow()) sheet_.scheduler.UpdateCheckMarks(item, -1);
}

void SheetView::SaveFileLogPage() {
  if (sheet_.fileLog.IsWindow()) sheet_.fileLog.UpdateData(true);
}

void SheetView::ReloadFileLogPage() {
  if (sheet_.fileLog.IsWindow()) sheet_.fileLog.UpdateData(false);
}

bool SheetView::GetWindowPlacement(int& showCmd, Rect& normal) {
  const plat::Widget* w = sheet_.GetWidget();
  if (!w) return false;
  showCmd = w->iconic ? plat::SW_SHOWMINIMIZED : plat::SW_SHOWNORMAL;
  // A window the desktop has not placed yet has no place to keep.
  normal = w->rect.x < 0 ? Rect{} : Rect{w->rect.x, w->rect.y, w->rect.x + w->rect.width, w->rect.y + w->rect.height};
  return true;
}

int SheetView::ActivePageIndex() { return sheet_.GetActiveIndex(); }

bool SheetView::GetScreenArea(Rect& area, bool workArea) {
  plat::PixelRect r = plat::CurrentForms().ScreenArea(workArea);
  if (r.Empty()) return false;
  area = {r.x, r.y, r.x + r.width, r.y + r.height};
  return true;
}

void SheetView::SetWindowPosition(const Rect& rect, bool, uint32_t flags) {
  constexpr uint32_t kNoSize = 0x1, kShow = 0x40, kHide = 0x80;
  plat::PixelRect now = sheet_.GetWindowRect();
  plat::PixelRect to{rect.left, rect.top, now.width, now.height};
  if (!(flags & kNoSize)) {
    to.width = rect.right - rect.left;
    to.height = rect.bottom - rect.top;
  }
  sheet_.MoveWindow(to);
  if (flags & kShow) sheet_.ShowWindow(plat::SW_SHOW);
  if (flags & kHide) ShowWindow(plat::SW_HIDE);
}

void SheetView::ShowWindow(int cmd) {
  if (cmd == plat::SW_HIDE) sheet_.HideWindow();
  else sheet_.ShowWindow(cmd);
}

void SheetView::SetForeground() { sheet_.SetForegroundWindow(); }

// ---- the sheet ----

CPSApp::CPSApp(CAppSettings& settings, plat::CWnd* parent, int firstPage)
    : CKeeperSheet(LoadString(57344), parent, firstPage),
      session(settings),
      filters(settings),
      log(settings),
      notification(settings),
      scheduler(settings),
      batch(settings),
      fileLog(settings),
      general(settings),
      engine(&settings),
      settings_(settings) {
  for (plat::CPropertyPage* p : std::initializer_list<plat::CPropertyPage*>{&session, &filters, &log, &notification,
                                                                           &scheduler, &batch, &fileLog, &general})
    AddPage(p);
  logBox.lineCap = kLogLineCap;
  logBox.settings = &settings;
  previousView_ = settings.view;
  settings.view = &view_;
  settings.engine = &engine;
}

CPSApp::~CPSApp() {
  if (rasWatch_) plat::RemoveFdWatch(rasWatch_);
  if (settings_.view == &view_) settings_.view = previousView_;
  if (settings_.engine == &engine) settings_.engine = nullptr;
}

void CPSApp::PostNcDestroy() { delete this; }

std::string CPSApp::TitleFor(const std::string& entry, bool testMode) {
  std::string text = entry + (testMode ? " (Test)" : "");
  return MakeWindowTitle(&text);
}

bool CPSApp::OnInitDialog() {
  ModifyStyle(0, plat::kWsMinimizeBox);
  AddAboutToSystemMenu(this);
  SetDialogIcons(this, 1000);
  std::string description = CVersionInfo().GetDescription();
  trayIcon.SetIcon(this, kTrayMessage, 1000, &description);
  plat::CPropertySheet::OnInitDialog();
  CreateExtraButtons();
  CAppSettings& s = Settings();
  constexpr uint32_t kNoSize = 0x1, kShow = 0x40, kHide = 0x80;
  s.RestoreWindowPlacement(kNoSize | ((s.appFlags & CAppSettings::kVisible) ? kShow : kHide), false);
  // Dial progress is handled as soon as the service reports it.
  rasWatch_ = plat::AddFdWatch(plat::RasNotifyFd(), POLLIN, [](int, short) { plat::DeliverRasNotifications(); });
  engine.LogMessage(kLogFileOnly, true, 1182);
  if (s.currentSchedule) s.currentSchedule->StartSchedule();
  if (s.TestMode()) engine.LogMessage(kLogStartStop, true, 1177);
  StartTimer();
  engine.ToggleStartStop(1);
  UpdateTitle();
  UpdateDialogControls(this);
  return true;
}

void CPSApp::CreateExtraButtons() {
  plat::Forms& f = plat::CurrentForms();
  plat::CWnd* tab = GetTabControl();
  plat::CWnd* ok = GetDlgItem(plat::IDOK);
  plat::CWnd* cancel = GetDlgItem(plat::IDCANCEL);
  plat::CWnd* apply = GetDlgItem(static_cast<int>(plat::ID_APPLY_NOW));
  plat::CWnd* help = GetDlgItem(plat::IDHELP);
  if (!tab || !ok || !cancel || !apply || !help) throw plat::MemoryException();
  plat::PixelRect client = GetWindowRect(), tabR = tab->GetWindowRect(), okR = ok->GetWindowRect();
  plat::PixelRect cancelR = cancel->GetWindowRect();
  int gap = client.height - (okR.y + okR.height);
  client.width += tabR.x;
  client.height += tabR.y + cancelR.height + 1;
  const int logTop = client.height, logWidth = client.width - 12;
  client.width += okR.width + 2 * gap + 16;
  client.height += 105;
  MoveWindow(client);

  const int columnWidth = okR.width + 16, height = okR.height, columnX = client.width - gap - columnWidth;
  auto place = [&](plat::CWnd* button, const char* text, int y, bool first) {
    plat::WindowId id = button->GetSafeHwnd();
    f.SetText(id, text);
    f.Move(id, {columnX, y, columnWidth, height});
    f.Enable(id, true);
    f.Show(id, true);
    uint32_t style = button->GetStyle() | plat::kWsTabStop;
    f.SetStyle(id, first ? style | plat::kWsGroup : style & ~plat::kWsGroup);
  };
  uint32_t newStyle = (cancel->GetStyle() & ~(plat::kWsDisabled | plat::kWsGroup)) | plat::kWsTabStop;
  auto add = [&](uint32_t id, const char* text, const plat::PixelRect& at) {
    plat::Widget spec;
    spec.kind = plat::WidgetKind::button;
    spec.controlId = static_cast<int>(id);
    spec.text = text;
    spec.rect = at;
    spec.style = newStyle & ~plat::kWsDefault;
    auto button = std::make_unique<plat::CWnd>();
    if (!button->CreateWidget(spec, this)) throw plat::MemoryException();
    AdoptChild(std::move(button));
  };
  int y = gap;
  place(ok, "Hid&e", y, true);
  y += height + 2 * gap;
  f.SetControlId(cancel->GetSafeHwnd(), kCmdStartStop);
  place(cancel, "S&tart", y, false);
  y += height + gap;
  add(kCmdStopAndHangUp, "Stop && Hang &Up", {columnX, y, columnWidth, height});
  y += height + 2 * gap;
  place(apply, f.Get(apply->GetSafeHwnd())->text.c_str(), y, false);
  y += height + 2 * gap;
  place(help, f.Get(help->GetSafeHwnd())->text.c_str(), y, false);

  int x = gap;
  const struct {
    uint32_t id;
    const char* text;
  } row[] = {{kCmdDial, "&Dial"}, {kCmdHangUp, "Han&g Up"}, {kCmdVerify, "&Verify"}, {kCmdSignal, "Sig&nal"}};
  for (const auto& b : row) {
    add(b.id, b.text, {x, okR.y, okR.width, height});
    x += okR.width + gap;
  }
  add(kCmdClearLog, "Clear &Log", {columnX, okR.y, columnWidth, height});

  plat::Widget list;
  list.kind = plat::WidgetKind::listBox;
  list.controlId = kCmdLogBox;
  list.rect = {6, logTop, logWidth, client.height - 6 - logTop};
  list.style = plat::kWsVScroll | plat::kWsHScroll | plat::kWsStaticEdge | plat::kWsGroup | plat::kWsTabStop;
  if (!logBox.CreateWidget(list, this)) throw plat::MemoryException();
  f.SetHorizontalExtent(logBox.GetSafeHwnd(), 2 * logWidth);
}

void CPSApp::RefreshPages() {
  for (int i = GetPageCount() - 1; i >= 0; --i) {
    auto* page = dynamic_cast<CPPParent*>(GetPage(i));
    if (page && page->IsWindow()) page->Reload();
  }
  UpdateTrayIcon(0x1000);
  UpdateTitle();
}

void CPSApp::UpdateTrayIcon(uint32_t state) {
  if (state == 0x1000) state = engine.GetStateFlags(Settings().currentEntry);
  bool started = Started();
  unsigned id;
  if (state & (kStateStatusError | kStateDisconnecting | kStateConnecting)) id = started ? 1010 : 1011;
  else if (state & kStateConnected) id = started ? 1009 : 1006;
  else id = started ? 1008 : 1007;
  trayIcon.UpdateIcon(CTrayIcon::LoadIconById(id), "", plat::NIF_ICON);
}

void CPSApp::UpdateTitle() {
  CAppSettings& s = Settings();
  std::string text = s.currentEntry + (s.TestMode() ? " (Test)" : "");
  SetWindowTitle(this, &text);
  ListenForOtherCopies();
}

// A second copy finds this window by its title and posts its command-line commands.
void CPSApp::ListenForOtherCopies() {
  plat::WindowId window = GetSafeHwnd();
  listener_.Listen(kInstanceScope, GetWindowText(), [window](const plat::PostedMessage& m) {
    if (m.message == plat::WM_COMMAND &&
        (m.wParam == kCmdDial || m.wParam == kCmdStart || m.wParam == kCmdStop || m.wParam == kCmdHangUp)) {
      plat::PostMessage(window, plat::WM_COMMAND, m.wParam, 0);
    } else if (m.message == plat::WM_QUIT) {
      plat::PostMessage(window, kRemoteCloseMessage);
    }
  });
}

void CPSApp::StartTimer() {
  if (timerStarted == 1 && timerId != 0) return;
  if (timerId != 0) KillTimer(timerId);
  timerId = SetTimer(kTimerId, kTickMs);
  timerStarted = timerId != 0 ? 1 : 0;
}

bool CPSApp::CommitActivePage() {
  plat::CWnd* apply = GetDlgItem(static_cast<int>(plat::ID_APPLY_NOW));
  plat::CPropertyPage* page = GetActivePage();
  if ((apply && !apply->IsWindowEnabled()) || !page) return true;
  if (!page->UpdateData(true)) return false;
  page->UpdateData(false);
  return true;
}

bool CPSApp::Started() const {
  return settings_.currentSession && (settings_.currentSession->flags & CSession::kStarted);
}

bool CPSApp::Busy() { return (engine.GetStateFlags(Settings().currentEntry) & kBusyMask) != 0; }

// ---- messages ----

intptr_t CPSApp::WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case kTrayMessage: return OnTrayNotify(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    case plat::WM_TASKBARCREATED:
      trayIcon.OnTaskbarCreated();
      return 0;
    case plat::WM_TASKBARGONE:
      // Without a tray a hidden window could not be brought back: it shows minimized.
      trayIcon.OnTaskbarGone();
      if (!IsWindowVisible()) ShowWindow(plat::SW_SHOWMINIMIZED);
      return 0;
    case kRemoteCloseMessage:
      // A second copy's /Close ends this one the way closing the window does.
      CommitActivePage();
      DestroyWindow();
      return 0;
    default: return plat::CPropertySheet::WindowProc(msg, wParam, lParam);
  }
}

intptr_t CPSApp::OnTrayNotify(uint32_t iconId, uint32_t mouseMessage) {
  if (mouseMessage == plat::WM_LBUTTONDBLCLK) {
    ShowHide();
    return 1;
  }
  if (mouseMessage == plat::WM_MOUSEMOVE) {
    CAppSettings& s = Settings();
    std::string tip = CVersionInfo().GetDescription();
    std::string format = LoadString(1173);
    if (Started() && s.currentTimeLog && !format.empty()) {
      s.currentTimeLog->Update();
      std::string span = plat::FormatSpan("%D:%H:%M:%S", s.currentTimeLog->sessionCurrent);
      char buf[512];
      snprintf(buf, sizeof buf, format.c_str(), s.currentEntry.c_str(), span.c_str(),
               s.currentTimeLog->GetAmountDue());
      tip = buf;
    }
    trayIcon.UpdateIcon(nullptr, tip, plat::NIF_TIP);
  }
  return trayIcon.OnTrayNotification(iconId, mouseMessage) ? 1 : 0;
}

void CPSApp::HideWindow() {
  // The window leaves the screen only while the tray icon can bring it back.
  if (trayIcon.IsAdded() && plat::CurrentTray().TaskbarExists()) ShowWindow(plat::SW_HIDE);
  else ShowWindow(plat::SW_SHOWMINIMIZED);
}

void CPSApp::ShowHide() {
  CAppSettings& s = Settings();
  if (s.appFlags & CAppSettings::kVisible) {
    if (!CommitActivePage()) return;
    HideWindow();
  } else {
    ShowWindow(plat::SW_SHOWNORMAL);
    SetForegroundWindow();
  }
  s.appFlags ^= CAppSettings::kVisible;
  s.dirty = true;
  UpdateDialogControls(this);
}

bool CPSApp::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code != 0) return plat::CPropertySheet::OnCmdMsg(id, code);
  switch (id) {
    case kCmdShowHide: ShowHide(); return true;
    case kCmdStartStop: OnStartStop(); return true;
    case kCmdStopAndHangUp: OnStopAndHangUp(); return true;
    case kCmdScheduleStopAndHangUp: OnCmdStopAndHangUp(); return true;
    case kCmdStart: OnCmdStart(); return true;
    case kCmdStop: OnCmdStop(); return true;
    case kCmdDial: OnDial(); return true;
    case kCmdHangUp: OnHangUp(); return true;
    case kCmdVerify: OnVerify(); return true;
    case kCmdClearLog: OnClearLog(); return true;
    case kCmdSignal: OnSignal(); return true;
    case plat::ID_APP_EXIT: OnClose(); return true;
    case plat::ID_HELP: OnHelp(); return true;
    default: return plat::CPropertySheet::OnCmdMsg(id, code);
  }
}

bool CPSApp::OnUpdateCmdUI(plat::CCmdUI& ui) {
  switch (ui.m_nID) {
    case kCmdStopAndHangUp: ui.Enable(Started() || Busy()); return true;
    case kCmdStartStop: ui.SetText(LoadStringPart(1174, Started() ? 1 : 0)); return true;
    case kCmdShowHide: ui.SetText(LoadStringPart(25253, IsWindowVisible() ? 1 : 0)); return true;
    default: return false;
  }
}

void CPSApp::Notice(unsigned id) { logBox.LogEvent(kLogNotice, LoadString(id), true); }

void CPSApp::OnStartStop() {
  CommitActivePage();
  engine.ToggleStartStop(0);
  UpdateDialogControls(this);
}

void CPSApp::OnStopAndHangUp() {
  CommitActivePage();
  if (Started()) {
    CommitActivePage();
    engine.ToggleStartStop(0);
    UpdateDialogControls(this);
  }
  if (Busy()) {
    CommitActivePage();
    if (Settings().currentTimeLog) Settings().currentTimeLog->Update();
    engine.HangUp(Settings().currentEntry);
  }
}

void CPSApp::OnCmdStopAndHangUp() {
  if (Started() || Busy()) OnStopAndHangUp();
  else Notice(1172);
}

void CPSApp::OnCmdStart() {
  if (Started()) Notice(1156);
  else OnStartStop();
}

void CPSApp::OnCmdStop() {
  if (!Started()) Notice(1157);
  else OnStartStop();
}

void CPSApp::OnDial() {
  CommitActivePage();
  engine.DialSession();
}

void CPSApp::OnHangUp() {
  CommitActivePage();
  if (Settings().currentTimeLog) Settings().currentTimeLog->Update();
  engine.HangUp(Settings().currentEntry);
}

void CPSApp::OnVerify() {
  CommitActivePage();
  engine.VerifyConnection(Settings().currentEntry);
}

void CPSApp::OnClearLog() { logBox.ResetContent(); }

void CPSApp::OnSignal() {
  CommitActivePage();
  engine.SendSignal(0, true);
}

void CPSApp::OnClose() {
  if (CommitActivePage()) DestroyWindow();
}

void CPSApp::OnHelp() {
  auto* page = dynamic_cast<CPPParent*>(GetActivePage());
  if (!page) return;
  CHelpDlg help(page->ClassName(), this, true);
  help.DoModal();
}

void CPSApp::OnTimer(uintptr_t) {
  if (timerBusy) return;
  timerBusy = true;
  engine.OnKeeperTick();
  auto* page = dynamic_cast<CPPParent*>(GetActivePage());
  if (IsWindowVisible() && page && page->IsWindow()) page->OnTimerRefresh();
  timerBusy = false;
}

// Closing steps 2 and 3: a dial in progress is hung up (a connection that is up stays),
// the time logs and the schedule stop.
void CPSApp::CloseSession() {
  CAppSettings& s = Settings();
  if (engine.GetStateFlags(s.currentEntry) & kStateConnecting) {
    CommitActivePage();
    if (s.currentTimeLog) s.currentTimeLog->Update();
    engine.HangUp(s.currentEntry);
  }
  s.SetAllTimeLogsRunning(false);
  if (s.currentSchedule) s.currentSchedule->StopSchedule();
}

void CPSApp::OnDestroy() {
  if (timerId != 0) KillTimer(timerId);
  timerId = 0;
  timerStarted = 0;
  listener_.Stop();
  if (rasWatch_) plat::RemoveFdWatch(rasWatch_);
  rasWatch_ = 0;
  if (sessionEnded_) return;  // the end of the session did the rest
  CloseSession();
  Settings().CaptureState();
  engine.LogMessage(kLogFileOnly, true, 1183);
}

void CPSApp::OnEndSession(bool ending) {
  CAppSettings& s = Settings();
  if (!ending) {
    engine.stateFlags = 0;
    if (s.currentSchedule) s.currentSchedule->StartSchedule();
    return;
  }
  CloseSession();
  s.CaptureState();
  if (s.IsModified()) s.SaveSettings();
  engine.LogMessage(kLogFileOnly, true, 1183);
  sessionEnded_ = true;
}

void CPSApp::OnSysCommand(uint32_t command) {
  if ((command & 0xFFF0) == plat::ID_APP_ABOUT) SendMessage(plat::WM_COMMAND, plat::ID_APP_ABOUT, 0);
  else if ((command & 0xFFF0) == plat::SC_CLOSE) OnClose();
  else plat::CPropertySheet::OnSysCommand(command);
}

void CPSApp::OnShowWindow(bool show) {
  plat::CPropertyPage* page = GetActivePage();
  if (!show || !page) return;
  if (CTimeLogAndFees* log = Settings().currentTimeLog) log->refreshMark = true;
  if (page->IsWindow()) page->UpdateData(false);
}

void CPSApp::OnActivateApp(bool active) {
  if (active) return;
  CAppSettings& s = Settings();
  s.CaptureState();
  if (s.IsModified()) s.SaveSettings();
}

void CPSApp::OnInitMenuPopup(std::vector<plat::MenuItem>& items, bool systemMenu) {
  UpdatePopupMenu(this, items, 0, systemMenu);
}

}  // namespace keeper
