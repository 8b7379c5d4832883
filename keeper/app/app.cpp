#include "app.h"

#include <csignal>
#include <strings.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "engine.h"
#include "filelog.h"
#include "helpdlg.h"
#include "helpers.h"
#include "mainwin.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"
#include "platform/gui/forms.h"
#include "platform/gui/titlewin.h"
#include "platform/mfc/object.h"
#include "records.h"
#include "schedule.h"
#include "settings.h"
#include "string_table.h"
#include "timelog.h"
#include "view.h"

namespace keeper {

namespace {

constexpr const char* kInstanceScope = "TovrikPro";

// No main window yet (or any more): messages still reach the user.
class NoWindowView : public HeadlessKeeperView {
 public:
  NoWindowView() { windowExists = false; }
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    unsigned flags = icon == MessageIcon::stop          ? plat::MB_ICONSTOP
                     : icon == MessageIcon::exclamation ? plat::MB_ICONEXCLAMATION
                                                        : plat::MB_ICONINFORMATION;
    plat::AfxMessageBox(text, flags);
  }
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The queued commands, in the order they always run.
struct QueuedOption {
  const char* name;
  uint32_t command;
};
const QueuedOption kQueuedOptions[] = {{"Dial", 3013}, {"Start", 2002}, {"Stop", 2003}, {"Hangup", 3014}};

}  // namespace

const char* const kCommandLineOptions = "?,Dial,Hangup,Start,Stop,Close,entry:";

void RegisterKeeperClasses() {
  for (const plat::RuntimeClass* cls :
       {&CSession::classRecord, &CRasKeeper::classRecord, &CTimeLog::classRecord, &CTimeLogAndFees::classRecord,
        &CNotification::classRecord, &CBatch::classRecord, &CSchedule::classRecord, &CRasSchedule::classRecord,
        &CScheduleItem::classRecord, &CFileLog::classRecord, &CFileLogEx::classRecord, &CAppFileLog::classRecord}) {
    plat::RegisterRuntimeClass(cls);
  }
}

void ResetKeeper() {
  ResetEngineGlobals();
  ResetScheduleEpoch();
  SetTimerStarted(0);
}

// ---- the command line ----

void CAppCommandLineInfo::ParseParam(const std::string& text, bool isFlag, bool) {
  if (!isFlag) return;
  try {
    params.push_back(text);
  } catch (const std::bad_alloc&) {
  }
}

bool CAppCommandLineInfo::CheckOptions(const std::string& list, const std::string& separator) const {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t at; (at = list.find(separator, start)) != std::string::npos; start = at + separator.size()) {
    words.push_back(list.substr(start, at - start));
  }
  words.push_back(list.substr(start));
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    bool accepted = strcasecmp(it->c_str(), "h") == 0;
    for (const std::string& w : words) accepted = accepted || (!w.empty() && StartsWithNoCase(*it, w));
    if (!accepted) return false;
  }
  return true;
}

const std::string* CAppCommandLineInfo::HasOptionLetter(char letter) const {
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    if (it->size() == 1 && toupper(static_cast<unsigned char>((*it)[0])) == toupper(static_cast<unsigned char>(letter)))
      return &*it;
  }
  return nullptr;
}

const std::string* CAppCommandLineInfo::HasOption(const std::string& name) const {
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    if (strcasecmp(it->c_str(), name.c_str()) == 0) return &*it;
  }
  return nullptr;
}

const std::string* CAppCommandLineInfo::FindOptionWithPrefix(const std::string& prefix) const {
  for (auto it = params.rbegin(); it != params.rend(); ++it) {
    if (StartsWithNoCase(*it, prefix)) return &*it;
  }
  return nullptr;
}

void ParseCommandLine(const std::vector<std::string>& args, CAppCommandLineInfo& info) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool flag = !a.empty() && (a[0] == '/' || a[0] == '-');
    info.ParseParam(flag ? a.substr(1) : a, flag, i + 1 == args.size());
  }
}

void EndSessionOnSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd >= 0) {
    plat::AddFdWatch(fd, POLLIN, [](int sfd, short) {
      signalfd_siginfo info;
      while (read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      // A box that is open (the start-up's error about a damaged settings file) closes.
      plat::CurrentDisplay().CancelModal();
      plat::CWinApp* app = plat::AfxGetApp();
      plat::CWnd* main = app ? app->m_pMainWnd : nullptr;
      if (!main) {
        plat::PostQuitMessage(0);
        return;
      }
      main->SendMessage(plat::WM_ENDSESSION, 1, 0);
      main->DestroyWindow();
    });
  }
  // The display going away is the session ending: the same path, then the program ends.
  plat::CurrentForms().OnDisplayLost([] {
    plat::CWinApp* app = plat::AfxGetApp();
    if (plat::CWnd* main = app ? app->m_pMainWnd : nullptr) main->SendMessage(plat::WM_ENDSESSION, 1, 0);
  });
}

// ---- the application ----

CKeeperApp::CKeeperApp() : settings_(std::make_unique<CAppSettings>()), noWindowView_(std::make_unique<NoWindowView>()) {
  m_pszAppName = AppName();
  settings_->view = noWindowView_.get();
}

CKeeperApp::~CKeeperApp() {
  if (m_pMainWnd) m_pMainWnd->DestroyWindow();
}

bool CKeeperApp::InitInstance() {
  // Nothing here predates the systems this program runs on, and its sockets need no
  // start-up: the version check and the socket library's start-up have nothing to do.
  try {
    return StartUp();
  } catch (const ExitProcessRequest& e) {
    exitCode_ = e.code;
    return false;
  } catch (const plat::FrameworkException& e) {
    if (m_pMainWnd && !m_pMainWnd->DestroyWindow()) delete m_pMainWnd;
    m_pMainWnd = nullptr;
    std::string text;
    if (e.GetErrorMessage(text)) plat::AfxMessageBox(text, plat::MB_ICONEXCLAMATION);
    return false;
  }
}

bool CKeeperApp::StartUp() {
  CAppSettings& s = *settings_;
  const CVersionInfo::FixedInfo* fixed = CVersionInfo().GetFixedInfo("\\");
  s.runningVersion = fixed ? fixed->productVersionMS : 0;
  s.SetBasePath(nullptr);
  s.ResetDefaults();
  s.LoadSettings();
  queue_.clear();
  if (!args.empty() && !HandleCommandLine()) return false;
  auto* sheet = new CPSApp(s, nullptr, static_cast<int>(s.pageIndex));
  m_pMainWnd = sheet;
  if (!sheet->Create()) throw plat::MemoryException();
  startLock_.reset();  // the window listens: later copies find it
  for (uint32_t id : queue_) sheet->PostMessage(plat::WM_COMMAND, id, 0);
  return true;
}

// Options, help, the entry, the queue; then the copy already running on the entry takes
// the commands. False when this copy ends here.
bool CKeeperApp::HandleCommandLine() {
  CAppSettings& s = *settings_;
  CAppCommandLineInfo info;
  ParseCommandLine(args, info);
  if (!info.CheckOptions(kCommandLineOptions, ",")) {
    plat::AfxMessageBox(LoadString(1186), plat::MB_ICONINFORMATION);
    return false;
  }
  if (info.HasOptionLetter('?') || info.HasOptionLetter('h')) {
    plat::AfxMessageBox(LoadString(1184), plat::MB_ICONINFORMATION);
    return false;
  }
  if (const std::string* option = info.FindOptionWithPrefix("entry:")) {
    std::string name = option->substr(6);
    const CSession* found = nullptr;
    for (const auto& session : s.sessionList) {
      if (!found && strcasecmp(session->entry.c_str(), name.c_str()) == 0) found = session.get();
    }
    if (!found) {
      plat::AfxMessageBox(LoadString(1185), plat::MB_ICONEXCLAMATION);
      return false;
    }
    s.SwitchEntry(found->entry, false);
  }
  for (const QueuedOption& o : kQueuedOptions) {
    if (info.HasOption(o.name)) queue_.push_back(o.command);
  }
  bool close = info.HasOption("Close") != nullptr;
  std::vector<plat::PostedMessage> messages;
  for (uint32_t id : queue_) messages.push_back({plat::WM_COMMAND, id, 0});
  if (close) messages.push_back({plat::WM_QUIT, 0, 0});
  // Copies started at once look one after the other: only the first opens a window.
  const std::string title = CPSApp::TitleFor(s.currentEntry, s.TestMode());
  startLock_ = std::make_unique<plat::TitleLock>(kInstanceScope, title);
  if (plat::PostToWindowByTitle(kInstanceScope, title, messages)) return false;
  return !close;
}

int CKeeperApp::ExitInstance() {
  if (m_pMainWnd) m_pMainWnd->DestroyWindow();
  // Every run that loaded its settings writes them back, also a copy that handed its
  // command line on or ended on a message: an entry chosen by /Entry: is kept.
  CAppSettings& s = *settings_;
  if (s.loaded) {
    s.CaptureState();
    if (s.IsModified()) s.SaveSettings();
  }
  return plat::CWinApp::ExitInstance();
}

bool CKeeperApp::OnCmdMsg(uint32_t id, uint32_t code) {
  if (code != 0) return false;
  if (id == plat::ID_APP_ABOUT) {
    OnAppAbout();
    return true;
  }
  if (id == plat::ID_HELP) {
    OnHelp();
    return true;
  }
  return false;
}

void CKeeperApp::OnAppAbout() {
  CAboutDlg about(m_pMainWnd, *settings_);
  about.DoModal();
}

void CKeeperApp::OnHelp() {
  auto* sheet = dynamic_cast<CPSApp*>(m_pMainWnd);
  std::string name = "CPPSession";
  if (sheet) {
    auto* page = dynamic_cast<CPPParent*>(sheet->GetActivePage());
    name = page ? page->ClassName() : sheet->session.ClassName();
  }
  CHelpDlg help(name, m_pMainWnd, false);
  help.DoModal();
}

}  // namespace keeper
