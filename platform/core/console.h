// Console programs in a terminal window of their own. A program started from a window has
// no terminal to talk to, so it runs inside a terminal program (ORVEX_CONSOLE, a command
// line naming it and its options, or the desktop's x-terminal-emulator) through the small
// runner "orvex-console", which starts it without a shell, may ask for Enter before the
// window closes, and hands its exit code back in a status file: the terminal program
// itself may return at once or without the code.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "process.h"

namespace plat {

// When the runner asks "HIT ENTER TO CONTINUE" before the window closes.
enum class ConsolePrompt { Never, OnError, Always };

// The terminal program's command line; empty when none is set up (ORVEX_CONSOLE set to an
// empty text asks for none).
std::vector<std::string> ConsoleTerminal();

// The executable file a program name stands for: a name with '/' as it is, else the first
// match on PATH; made absolute. Empty when there is no such executable file.
std::string FindProgram(const std::string& name);

struct ConsoleRun {
  pid_t terminal = -1;
  std::string folder;  // private folder of the status file, removed by the wait
};

// Starts the terminal with the runner and argv (argv[0] is the program's file). With run,
// the runner reports to it (WaitConsolePumping must follow); without, nobody waits.
SpawnResult SpawnInConsole(const std::vector<std::string>& argv, ConsolePrompt prompt, ConsoleRun* run);

// Waits, pump running, until the runner reports; the program's exit code (128 + signal when
// killed). -1 when the terminal ended with an error and no report came. When giveUp answers
// true (the session ends), the terminal is asked to end and the report waited for only
// a moment more.
int WaitConsolePumping(ConsoleRun& run, const std::function<bool()>& giveUp = {});

// The runner's own work (its main): orvex-console FOLDER PROMPT PROGRAM [ARGS...], where
// FOLDER receives the report ("-" for none).
int RunConsoleProgram(int argc, char** argv);

}  // namespace plat
