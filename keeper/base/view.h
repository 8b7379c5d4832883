// What the keeper's engine, records, settings and logs need from its window. The main
// window implements it; HeadlessKeeperView serves tests and runs without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helpers.h"

namespace keeper {

class CScheduleItem;

enum class MessageIcon { information, exclamation, stop };

class CKeeperView {
 public:
  virtual ~CKeeperView() = default;

  // The main window and its log list.
  virtual bool MainWindowExists() = 0;
  virtual bool LogListExists() = 0;
  // Whether the last line of the log list contains the text.
  virtual bool LastLogLineContains(const std::string& text) = 0;
  virtual void DeleteLastLogLine() = 0;
  virtual void AddLogLine(const std::string& line, bool complete) = 0;

  // The tray icon follows the engine's state flags (0x1000: the started state changed).
  virtual void UpdateTrayIcon(uint32_t flags) = 0;
  // A command (WM_COMMAND id) posted to the main window.
  virtual void PostCommand(uint32_t id) = 0;
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;

  // Pages: every page reloads after an entry switch; the Timing page redraws its check
  // marks; the Log File page saves its controls into the record and reloads them.
  virtual void RefreshPages() = 0;
  virtual void UpdateScheduleCheckMarks(CScheduleItem* item) = 0;
  virtual void SaveFileLogPage() = 0;
  virtual void ReloadFileLogPage() = 0;

  // Placement of the main window; false when it has no window.
  virtual bool GetWindowPlacement(int& showCmd, Rect& normal) = 0;
  virtual int ActivePageIndex() = 0;
  virtual bool GetScreenArea(Rect& area, bool workArea) = 0;
  virtual void SetWindowPosition(const Rect& rect, bool topmost, uint32_t flags) = 0;
  virtual void ShowWindow(int cmd) = 0;
  virtual void SetForeground() = 0;
};

// Records everything; a window that exists but shows nothing.
class HeadlessKeeperView : public CKeeperView {
 public:
  bool MainWindowExists() override { return windowExists; }
  bool LogListExists() override { return windowExists; }
  bool LastLogLineContains(const std::string& text) override;
  void DeleteLastLogLine() override;
  void AddLogLine(const std::string& line, bool complete) override;
  void UpdateTrayIcon(uint32_t flags) override { trayFlags.push_back(flags); }
  void PostCommand(uint32_t id) override { commands.push_back(id); }
  void ShowMessage(const std::string& text, MessageIcon icon) override { messages.push_back(text); }
  void BeginWaitCursor() override { ++waitCursor; }
  void EndWaitCursor() override { --waitCursor; }
  void RefreshPages() override { ++pageRefreshes; }
  void UpdateScheduleCheckMarks(CScheduleItem*) override { ++checkMarkUpdates; }
  void SaveFileLogPage() override {}
  void ReloadFileLogPage() override { ++fileLogPageReloads; }
  bool GetWindowPlacement(int& cmd, Rect& rect) override;
  int ActivePageIndex() override { return activePage; }
  bool GetScreenArea(Rect& area, bool workArea) override;
  void SetWindowPosition(const Rect& rect, bool topmost, uint32_t flags) override;
  void ShowWindow(int cmd) override { showCmd = cmd; }
  void SetForeground() override { ++foregrounds; }

  bool windowExists = true;
  std::vector<std::string> log;
  std::vector<uint32_t> trayFlags;
  std::vector<uint32_t> commands;
  std::vector<std::string> messages;
  int waitCursor = 0;
  int pageRefreshes = 0;
  int checkMarkUpdates = 0;
  int fileLogPageReloads = 0;
  int activePage = 0;
  int showCmd = 1;
  Rect windowRect;
  Rect screen{0, 0, 1024, 768};
  bool topmost = false;
  int foregrounds = 0;
};

// The view used while there is no main window.
CKeeperView& WindowlessView();

}  // namespace keeper
