// The spine of the emulator: start-up, the main loop, the outgoing pump, the keyboard
// poll, system keys and the orderly shut-down.
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"
#include "deffile.h"
#include "state.h"

int ProgramBody(int argc, char** argv);
int TerminalMain();
void MainLoopStep();
void PumpOutgoing();
void PollKeyboard(bool calledByPump);
bool HandleSystemKey(int key, bool flush, bool playedByMacro);
void TransmitKeyPrompt();
void FunctionPrompt(bool flush);
std::string ExpandTab();
void PromptTimedOut();
void ShowErrorAtStatusRow(const std::string& text);
void EnableAutoLogin();
// The second COM port is open and feeds the keyboard (AUX).
bool AuxPortOpen();
// The end of the user's session (SIGTERM): ends the program when the exit check allows.
void EndOfSession();
// Closes the AUX port when it is open; the pump opens it again when AUX input needs it.
void CloseAuxPort();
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
