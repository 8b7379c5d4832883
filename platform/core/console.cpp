// Console programs in a terminal window: the terminal's command line, the runner inside it,
// and the wait for the runner's report.
#include "console.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "clock.h"
#include "loop.h"

namespace plat {

namespace {

constexpr const char* kRunnerName = "orvex-console";
constexpr const char* kStatusName = "status";
constexpr const char* kStartedName = "started";
constexpr const char* kNoReport = "-";
constexpr int kPollMs = 100;
// A terminal program that hands its windows to a server ends at once; its runner must
// report being started within this time, or it never will.
constexpr uint64_t kStartLimitMs = 15000;
constexpr uint64_t kGiveUpWaitMs = 1000;  // for the report once the wait was given up

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The runner beside our own executable (where it is installed and built), else on PATH.
std::string RunnerPath() {
  if (const char* set = getenv("ORVEX_CONSOLE_RUNNER"); set && *set) return set;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.find_last_of('/') + 1);
    if (IsExecutableFile(dir + kRunnerName)) return dir + kRunnerName;
  }
  return kRunnerName;
}

const char* PromptWord(ConsolePrompt prompt) {
  switch (prompt) {
    case ConsolePrompt::Always: return "always";
    case ConsolePrompt::OnError: return "error";
    case ConsolePrompt::Never: break;
  }
  return "never";
}

bool ReadStatus(const std::string& folder, int& code) {
  FILE* f = fopen((folder + "/" + kStatusName).c_str(), "r");
  if (!f) return false;
  const bool read = fscanf(f, "%d", &code) == 1;
  fclose(f);
  return read;
}

void RemoveFolder(ConsoleRun& run) {
  if (run.folder.empty()) return;
  for (const char* name : {kStatusName, kStartedName}) unlink((run.folder + "/" + name).c_str());
  rmdir(run.folder.c_str());
  run.folder.clear();
}

// Written to a temporary name and renamed, so the reader never sees half a number.
void WriteStatus(const std::string& path, int code) {
  const std::string temporary = path + ".new";
  if (FILE* f = fopen(temporary.c_str(), "w")) {
    fprintf(f, "%d\n", code);
    if (fclose(f) == 0) rename(temporary.c_str(), path.c_str());
  }
}

void WaitForEnter() {
  fputs("\r\nHIT ENTER TO CONTINUE", stdout);
  fflush(stdout);
  for (int c = getchar(); c != EOF && c != '\n' && c != '\r'; c = getchar()) {
  }
}

}  // namespace

std::vector<std::string> ConsoleTerminal() {
  const char* set = getenv("ORVEX_CONSOLE");
  if (set) return SplitCommandLine(set);
  return {"x-terminal-emulator"};
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? Absolute(name) : std::string();
  const char* path = getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + '/' + name;  // empty: the current folder
    if (IsExecutableFile(candidate)) return Absolute(candidate);
  }
  return {};
}

SpawnResult SpawnInConsole(const std::vector<std::string>& argv, ConsolePrompt prompt, ConsoleRun* run) {
  SpawnResult result;
  std::vector<std::string> command = ConsoleTerminal();
  if (command.empty() || argv.empty()) {
    result.error = ENOENT;
    return result;
  }
  std::string folder = kNoReport;
  if (run) {
    const char* tmp = getenv("TMPDIR");
    folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvex-run-XXXXXX";
    if (!mkdtemp(folder.data())) {
      result.error = errno;
      return result;
    }
    run->folder = folder;
  }
  command.insert(command.end(), {"-e", RunnerPath(), folder, PromptWord(prompt)});
  command.insert(command.end(), argv.begin(), argv.end());
  result = SpawnProcess(command);
  if (run && result.pid <= 0) RemoveFolder(*run);
  if (run) run->terminal = result.pid;
  return result;
}

int WaitConsolePumping(ConsoleRun& run, const std::function<bool()>& giveUp) {
  HeldQuit quit;
  int terminalCode = -1;  // -1 while the terminal program runs
  uint64_t terminalEnded = 0, givenUp = 0;
  int code = -1;
  for (;;) {
    if (ReadStatus(run.folder, code)) break;
    if (terminalCode == -1) {
      terminalCode = WaitProcessFor(run.terminal, 0);
      if (terminalCode != -1) terminalEnded = MonotonicMs();
    }
    if (terminalCode != -1) {
      // Ended with an error, or handed over to a server whose runner never started.
      const bool started = access((run.folder + "/" + kStartedName).c_str(), F_OK) == 0;
      if (terminalCode != 0 || (!started && MonotonicMs() - terminalEnded > kStartLimitMs)) {
        if (!ReadStatus(run.folder, code)) code = -1;
        break;
      }
    }
    if (givenUp == 0 && giveUp && giveUp()) {
      givenUp = MonotonicMs();
      if (terminalCode == -1) kill(run.terminal, SIGTERM);  // its window closes, the program is hung up
    }
    if (givenUp != 0 && MonotonicMs() - givenUp > kGiveUpWaitMs) {
      code = -1;
      break;
    }
    quit.DispatchQueued();
    PumpWait(kPollMs);
  }
  quit.Release();
  RemoveFolder(run);
  return code;
}

int RunConsoleProgram(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s STATUS-FOLDER never|error|always PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1], prompt = argv[2];
  const bool report = folder != kNoReport;
  if (report) WriteStatus(folder + "/" + kStartedName, 0);
  // Closing the window hangs the program up; the runner still reports how it ended.
  signal(SIGHUP, SIG_IGN);
  const SpawnResult r = SpawnProcess(std::vector<std::string>(argv + 3, argv + argc));
  int code = 0;
  if (r.pid <= 0) {
    fprintf(stderr, "%s: %s\n", argv[3], strerror(r.error));
    code = 127;
  } else {
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    code = ExitCodeFromStatus(status);
  }
  if (prompt == "always" || (prompt == "error" && code != 0)) WaitForEnter();
  if (report) WriteStatus(folder + "/" + kStatusName, code);
  return code;
}

}  // namespace plat
