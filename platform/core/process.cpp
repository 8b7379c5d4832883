// Starting programs through posix_spawn and waiting for them with the pump running.
#include "process.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "clock.h"
#include "loop.h"
#include "messages.h"

extern char** environ;

namespace plat {

namespace {

constexpr std::size_t kRememberedEnds = 256;  // exit codes kept for processes not yet asked about
constexpr std::size_t kOutputMax = 64 * 1024;  // output of RunForOutput kept

// ---- the unit's state (reset by ResetProcesses) ----
std::map<pid_t, int> endedStatus;  // wait status of reaped children
std::deque<pid_t> endedOrder;      // oldest first, to bound the map

void RememberEnd(pid_t pid, int status) {
  if (endedStatus.count(pid) == 0) endedOrder.push_back(pid);
  endedStatus[pid] = status;
  while (endedOrder.size() > kRememberedEnds) {
    endedStatus.erase(endedOrder.front());
    endedOrder.pop_front();
  }
}

bool TakeEnd(pid_t pid, int& status) {
  auto it = endedStatus.find(pid);
  if (it == endedStatus.end()) return false;
  status = it->second;
  endedStatus.erase(it);
  for (auto o = endedOrder.begin(); o != endedOrder.end(); ++o)
    if (*o == pid) {
      endedOrder.erase(o);
      break;
    }
  return true;
}

void WatchForEnd(pid_t pid) {
  WatchChild(pid, [pid](int status) { RememberEnd(pid, status); });
}


// Starts argv; with outputFd >= 0 its standard output goes there.
SpawnResult Spawn(const std::vector<std::string>& argv, int outputFd) {
  SpawnResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);  // ignored signals (SIGPIPE) back to default
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  result.pid = pid;
  WatchForEnd(pid);
  return result;
}

}  // namespace

SpawnResult SpawnProcess(const std::vector<std::string>& argv) { return Spawn(argv, -1); }

void HeldQuit::DispatchQueued() {
  Message m;
  while (PeekMessage(m, true)) {
    if (m.message == WM_QUIT) {
      seen = true;
      code = static_cast<int>(static_cast<intptr_t>(m.wParam));
    } else {
      DispatchMessage(m);
    }
  }
}

void HeldQuit::Release() {
  if (seen) PostQuitMessage(code);
  seen = false;
}

bool ProcessRunning(pid_t pid) {
  if (pid <= 0 || endedStatus.count(pid)) return false;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == 0;
  if (errno != ECHILD) return false;
  return kill(pid, 0) == 0 || errno == EPERM;  // not our child: ask whether it exists
}

int ExitCodeFromStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 0;
}

int WaitProcessPumping(pid_t pid, const std::function<void()>& pump) {
  if (pid <= 0) return 0;
  int status = 0;
  if (TakeEnd(pid, status)) return ExitCodeFromStatus(status);
  WatchForEnd(pid);  // also when SpawnProcess already watches it: both get the status
  HeldQuit quit;
  while (!TakeEnd(pid, status)) {
    if (pump)
      pump();
    else
      quit.DispatchQueued();
    if (endedStatus.count(pid)) continue;
    PumpWait(-1);
  }
  quit.Release();
  return ExitCodeFromStatus(status);
}

int WaitProcessFor(pid_t pid, int timeoutMs) {
  if (pid <= 0) return 0;
  int status = 0;
  if (TakeEnd(pid, status)) return ExitCodeFromStatus(status);
  WatchForEnd(pid);
  const uint64_t until = MonotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  HeldQuit quit;
  int code = -1;
  for (;;) {
    if (TakeEnd(pid, status)) {
      code = ExitCodeFromStatus(status);
      break;
    }
    quit.DispatchQueued();
    if (endedStatus.count(pid)) continue;
    const uint64_t now = MonotonicMs();
    if (now >= until) break;
    PumpWait(static_cast<int>(until - now));
  }
  quit.Release();
  return code;
}

bool RunForOutput(const std::vector<std::string>& argv, int timeoutMs, std::string& out) {
  out.clear();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[0], F_SETFL, O_NONBLOCK);  // only our end: the program writes as usual
  const SpawnResult r = Spawn(argv, fds[1]);
  close(fds[1]);
  if (r.pid <= 0) {
    close(fds[0]);
    return false;
  }
  const uint64_t until = MonotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  HeldQuit quit;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, std::min(static_cast<std::size_t>(n), kOutputMax - std::min(out.size(), kOutputMax)));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;  // the end of its output
    quit.DispatchQueued();
    const uint64_t now = MonotonicMs();
    if (now >= until) break;
    PumpWait(static_cast<int>(std::min<uint64_t>(until - now, 50)), fds[0]);
  }
  close(fds[0]);
  quit.Release();
  const uint64_t now = MonotonicMs();
  const int code = WaitProcessFor(r.pid, static_cast<int>(until > now ? until - now : 0));
  if (code == -1) kill(r.pid, SIGKILL);  // too late to be of use; the pump reaps it
  return code == 0;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;  // the quote character of the open quoted run, 0 outside one
  for (char c : line) {
    if (quote ? c == quote : (c == '"' || c == '\'')) {
      quote = quote ? 0 : c;
      inWord = true;  // "" is an empty argument
    } else if (!quote && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

void ResetProcesses() {
  endedStatus.clear();
  endedOrder.clear();
}

}  // namespace plat
