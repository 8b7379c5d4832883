// Starting programs: an argv through posix_spawn, never a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

struct SpawnResult {
  pid_t pid = -1;
  int error = 0;  // errno of a failed start (ENOENT when the program is not found)
};

// Starts argv[0] (searched on PATH when it has no '/'), stdin/stdout/stderr inherited.
SpawnResult SpawnProcess(const std::vector<std::string>& argv);
bool ProcessRunning(pid_t pid);
// Waits for the process while the message pump keeps running; returns the exit code
// (128 + signal number when it was killed, 0 when it cannot be read).
int WaitProcessPumping(pid_t pid);

// Splits a command line the way a user types it: blanks separate, double quotes group.
std::vector<std::string> SplitCommandLine(const std::string& line);

}  // namespace plat
