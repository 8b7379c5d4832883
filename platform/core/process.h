// Starting programs: an argv through posix_spawn, never a shell.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

struct SpawnResult {
  pid_t pid = -1;
  int error = 0;  // errno of a failed start (ENOENT when the program is not found)
};

// Starts argv[0] (searched on PATH when it has no '/'), stdin/stdout/stderr inherited,
// signal mask and handlers at their defaults. The pump reaps the child when it ends, so a
// process nobody waits for leaves no zombie; its exit code stays readable for a while.
SpawnResult SpawnProcess(const std::vector<std::string>& argv);
bool ProcessRunning(pid_t pid);
// Waits for the process while the message pump keeps running; returns the exit code
// (128 + signal number when it was killed, 0 when it cannot be read). pump runs between
// waits; without one, queued messages are dispatched (a WM_QUIT seen meanwhile is posted
// again once the process has ended).
int WaitProcessPumping(pid_t pid, const std::function<void()>& pump = {});
// The default pump of a wait: what is queued is dispatched, and a quit request is held
// back until the wait ends, then posted again.
struct HeldQuit {
  bool seen = false;
  int code = 0;
  void DispatchQueued();
  void Release();
};

// Waits at most timeoutMs for the process, dispatching queued messages meanwhile (a WM_QUIT
// seen is posted again before the return); its exit code, or -1 when it still runs.
int WaitProcessFor(pid_t pid, int timeoutMs);
// Runs argv with its standard output read into out (at most 64 KiB kept), for at most
// timeoutMs (then it is killed), dispatching queued messages meanwhile; true when it ran
// and ended with code 0.
bool RunForOutput(const std::vector<std::string>& argv, int timeoutMs, std::string& out);
// Exit code from a wait status: the exit status, or 128 + the signal that ended it.
int ExitCodeFromStatus(int waitStatus);

// Splits a command line the way a user types it: blanks and tabs separate words; a run in
// double or in single quotes keeps its blanks and loses its quotes (the other quote
// character inside it is an ordinary character); there is no escape character, and an
// unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& line);

// Forgets the exit codes of ended processes (tests).
void ResetProcesses();

}  // namespace plat
