// The main window (CPSApp): a modeless property sheet with the eight pages, a column and a
// row of command buttons, the log list (CLogListBox, CEventLogBox), the notification-area
// icon, the keeper engine and its one-second tick. It implements the view the engine,
// records and logs reach it through.
#pragma once

#include <cstdint>
#include <string>

#include "engine.h"
#include "pages.h"
#include "platform/gui/titlewin.h"
#include "platform/mfc/propsheet.h"
#include "timing.h"
#include "trayicon.h"
#include "view.h"

namespace keeper {

class CLogListBox : public plat::CWnd {
 public:
  // Adds a line at the end (the first goes when lineCap lines are there) and selects it;
  // the index, or a negative error.
  int AddLine(const std::string& text, bool complete);
  // Whether the line (the last one when index < 0) contains the text, or begins with it.
  bool FindText(int index, const std::string& text, bool atStart) const;
  // Every line, each followed by CR LF, after the header and an empty line when given.
  bool CopyAllToClipboard(const std::string* header = nullptr);
  // C (with or without Ctrl) copies every line.
  void OnKeyDown(uint32_t vk) override;
  int GetCount() const;
  std::string GetText(int index) const;
  void DeleteString(int index);
  void ResetContent();

  int32_t lineCap = 0;
};

class CEventLogBox : public CLogListBox {
 public:
  // To the file log when it takes the category; to the list unless the category is
  // file-only. The list index, or 0 when the line went to the file only.
  int LogEvent(uint32_t category, const std::string& text, bool complete);

  // The settings whose current file log takes the events; set by the sheet.
  CAppSettings* settings = nullptr;
};

class CPSApp;

// The view of the main window, as the engine, records and logs see it.
class SheetView : public CKeeperView {
 public:
  explicit SheetView(CPSApp& sheet) : sheet_(sheet) {}
  bool MainWindowExists() override;
  bool LogListExists() override;
  bool LastLogLineContains(const std::string& text) override;
  void DeleteLastLogLine() override;
  void AddLogLine(const std::string& line, bool complete) override;
  void UpdateTrayIcon(uint32_t flags) override;
  void PostCommand(uint32_t id) override;
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void RefreshPages() override;
  void UpdateScheduleCheckMarks(CScheduleItem* item) override;
  void SaveFileLogPage() override;
  void ReloadFileLogPage() override;
  bool GetWindowPlacement(int& showCmd, Rect& normal) override;
  int ActivePageIndex() override;
  bool GetScreenArea(Rect& area, bool workArea) override;
  void SetWindowPosition(const Rect& rect, bool topmost, uint32_t flags) override;
  void ShowWindow(int cmd) override;
  void SetForeground() override;

 private:
  CPSApp& sheet_;
  int waitDepth_ = 0;
};

// Messages of the main window.
enum : uint32_t {
  kTrayMessage = 1916,
  kRemoteCloseMessage = plat::WM_APP + 0x200,  // a second copy's /Close
};

class CPSApp : public CKeeperSheet {
 public:
  // The sheet shows and edits the settings; while it exists they reach the window
  // through its view and the engine it runs.
  CPSApp(CAppSettings& settings, plat::CWnd* parent, int firstPage);
  ~CPSApp() override;

  bool OnInitDialog() override;
  void PostNcDestroy() override;
  void CreateExtraButtons();
  void RefreshPages();
  void UpdateTrayIcon(uint32_t state);
  CKeeperEngine& Engine() override { return engine; }
  void UpdateTitle() override;
  void StartTimer() override;
  bool CommitActivePage() override;
  // The tray icon's callback; the result of the tray icon's own handling.
  intptr_t OnTrayNotify(uint32_t iconId, uint32_t mouseMessage);
  // Show/hide by the application's visible flag (command 1, the tray double click).
  void ShowHide();

  intptr_t WindowProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  bool OnUpdateCmdUI(plat::CCmdUI& ui) override;
  void OnTimer(uintptr_t id) override;
  void OnDestroy() override;
  void OnSysCommand(uint32_t command) override;
  void OnShowWindow(bool show) override;
  void OnActivateApp(bool active) override;
  void OnEndSession(bool ending) override;
  void OnInitMenuPopup(std::vector<plat::MenuItem>& items, bool systemMenu) override;

  void OnStartStop();
  void OnStopAndHangUp();
  void OnCmdStopAndHangUp();
  void OnCmdStart();
  void OnCmdStop();
  void OnDial();
  void OnHangUp();
  void OnVerify();
  void OnClearLog();
  void OnSignal();
  void OnClose();
  void OnHelp();

  bool Started() const;
  bool Busy();
  CAppSettings& Settings() const { return settings_; }
  // The title a running copy shows for the settings: "<app> - <entry>[ (Test)]".
  static std::string TitleFor(const std::string& entry, bool testMode);

  CPPSession session;
  CPPFilters filters;
  CPPLog log;
  CPPNotification notification;
  CPPScheduler scheduler;
  CPPBatch batch;
  CPPFileLog fileLog;
  CPPGeneral general;
  CTrayIcon trayIcon{1000};
  uintptr_t timerId = 0;
  CKeeperEngine engine;
  CEventLogBox logBox;
  bool timerBusy = false;

  // Hides the window, or minimizes it while there is no tray icon to bring it back.
  void HideWindow();

 private:
  CAppSettings& settings_;
  void Notice(unsigned id);
  void ListenForOtherCopies();
  void CloseSession();
  SheetView view_{*this};
  CKeeperView* previousView_ = nullptr;
  plat::TitleListener listener_;
  int rasWatch_ = 0;
  bool sessionEnded_ = false;
};

// Whether the one-second timer has been started (process-wide, with the timer id).
extern int timerStarted;
void SetTimerStarted(int started);

}  // namespace keeper
