// The state the units share globally: the run state, the pending command and the strings
// that go to the host, the user's abort, the settings file's name, the menu chosen on the
// command line, the typed-key ring and the WAITFOR text. Every layer reads and writes it
// here, so none needs the main loop's unit for it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "helpers.h"
#include "services.h"

// 0 running, 1 exit, 2 DROPOUT, 3 STAY (leave files and line open), 4 forced exit.
extern uint8_t RunState;
// A function line left by the menus and dialogs for the next main-loop step.
extern std::string PendingCommand;
// The answer of the last host function (sent followed by CR), and raw text to send.
extern std::string HostReply;
extern std::string PendingSendText;  // at most 132

extern bool UserAbort;
extern bool MainLoopPumping;
extern std::string SettingsFileName;  // at most 80
extern int SettingsFileStatus;        // 1 default name, 2 named, 0 NONE, 3 cannot be read
extern std::string HelpFileName;
extern std::string MenuName;
extern int32_t MenuMask;  // -1 = no /K
extern TickDeadline StatusMessageDeadline;
extern TickDeadline RunTimeDeadline;
extern bool HostFromCommandLine;

// The awaited text (upper case; empty = no wait) and its deadline (unarmed: no time limit).
// While the text is set the outgoing pump sends nothing.
extern std::string WaitForMatch;
extern TickDeadline WaitForDeadline;

// The typed-key ring: 128 bytes, one slot always free. An extended key takes two bytes.
bool TypeaheadEmpty();
bool TypeaheadPut(int key);  // false when the ring is full (the key is refused)
int TypeaheadTake();         // 0 followed by b gives 256 + b; -1 when empty
void TypeaheadFlush();

// Host lines running (a host line may nest another).
extern int HostLineDepth;
// A line that arrived in-band is running (nested lines it starts included).
bool HostLineRunning();
// A host line runs while the download folder is locked (DownloadMode 2).
bool HostConfined();
// A path the running line may write, rename or delete: always, unless the host is
// confined; then only inside the download folder (canonical comparison: '\' and '/'
// separate, ".." resolved, links followed).
bool HostPathAllowed(const std::string& dosPath);

// Everything back to its start value (the names and menu of the command line included).
void ResetSharedState();

// ---- Set by the other layers through these routines only ----
void SetRunState(uint8_t value);
void SetPendingCommand(std::string value);
void SetHostReply(std::string value);
void SetPendingSendText(std::string value);
void SetUserAbort(bool value);
void SetMainLoopPumping(bool value);
void SetSettingsFileName(std::string value);
void SetSettingsFileStatus(int value);
void SetHelpFileName(std::string value);
void SetMenuName(std::string value);
void SetMenuMask(int32_t value);
void SetStatusMessageDeadline(TickDeadline value);
void SetRunTimeDeadline(TickDeadline value);
void SetHostFromCommandLine(bool value);
void SetWaitForDeadline(TickDeadline value);
// Appends to the raw text to send.
void AppendPendingSendText(std::string_view text);
// The main loop pumps messages for a scope (a menu opened then is not opened inside a
// function); at its end it does not.
class MainLoopPumpingScope {
 public:
  MainLoopPumpingScope() { SetMainLoopPumping(true); }
  ~MainLoopPumpingScope() { SetMainLoopPumping(false); }
  MainLoopPumpingScope(const MainLoopPumpingScope&) = delete;
  MainLoopPumpingScope& operator=(const MainLoopPumpingScope&) = delete;
};
// WAITFOR armed: the awaited text (upper case; empty = none) and its deadline (unarmed: no
// time limit).
void SetWaitFor(std::string text, TickDeadline deadline);
// The awaited text came: the outgoing pump may send again.
void EndWaitFor();
// A host line runs for the scope (HostLineRunning and HostConfined see it); lines nest.
class HostLineScope {
 public:
  HostLineScope() { ++HostLineDepth; }
  ~HostLineScope() { --HostLineDepth; }
  HostLineScope(const HostLineScope&) = delete;
  HostLineScope& operator=(const HostLineScope&) = delete;
};
// No host line runs any more (a reset of the host channel).
void ClearHostLines();
