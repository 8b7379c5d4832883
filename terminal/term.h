// The spine of the emulator: start-up, the main loop, the outgoing pump, the keyboard
// poll, system keys and the orderly shut-down.
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"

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

// The typed-key ring: 128 bytes, one slot always free. An extended key takes two bytes.
bool TypeaheadEmpty();
bool TypeaheadPut(int key);  // false when the ring is full (the key is refused)
int TypeaheadTake();         // 0 followed by b gives 256 + b; -1 when empty
void TypeaheadFlush();

int ProgramBody(int argc, char** argv);
int TerminalMain();
void MainLoopStep();
void PumpOutgoing();
void PollKeyboard(bool calledByPump);
bool HandleSystemKey(int key, bool flush, bool playedByMacro);
void TransmitKeyPrompt();
void FunctionPrompt(bool flush);
int NextTabStop();
std::string ExpandTab();
void PromptTimedOut();
void ShowError(const std::string& text);
void ShowErrorAtStatusRow(const std::string& text);
void EnableAutoLogin();
// Resets the run-time state of the main loop (called by the settings start-up).
void ResetMainLoopState();

// Parsing of the command line, separate so it can be tested on its own.
struct CommandLine {
  std::string settingsFile;  // as written; "NONE" cleared later
  int settingsStatus = 1;
  bool settingsGiven = false;
  std::string userPart;
  std::string hostName;      // host[:port]
  bool hostGiven = false;
  char startKey = 0;
  bool haveStartKey = false;
  uint16_t memoryBudget = 0;
  bool chooseFile = false;
  int commType = 0;          // 0 = not given
  std::string menuName = "MainMenu";
  int32_t menuMask = -1;
  std::vector<std::string> illegal;                    // reported one by one
  std::vector<std::pair<int, std::string>> keyDefs;    // /Dx definitions, in order
};
CommandLine ParseCommandLine();
