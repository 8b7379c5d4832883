// The message queue and the pump: one FIFO, window procedures, timers, fd watches, child
// exits and hand-overs from helper threads, all served by one poll() on the program's thread.
#include "loop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "clock.h"

namespace plat {

namespace {

struct Timer {
  WindowId window = 0;
  uintptr_t id = 0;
  uint32_t intervalMs = 0;
  uint64_t due = 0;
  bool pending = false;  // its WM_TIMER sits in the queue
  bool running = false;  // its WM_TIMER is being dispatched
};

struct FdWatch {
  int fd = -1;
  short events = 0;
  FdCallback callback;
  bool oneShot = false;
  bool armed = true;
  bool running = false;
  uint64_t servedInStep = 0;  // serial of the pump step that last ran the callback
};

struct ChildWatch {
  pid_t pid = 0;
  int pidfd = -1;  // -1 when the kernel offers no pidfd: the wait is then capped
  std::function<void(int)> callback;
};

constexpr uint32_t kMinTimerMs = 10;         // as USER_TIMER_MINIMUM on Windows
constexpr int kChildPollMs = 20;             // wait cap for a child without a pidfd
constexpr int kInjectedClockWaitCapMs = 10;  // real wait cap while a test clock runs

// ---- the unit's state (reset by ResetLoop) ----
std::deque<Message> queue;
std::map<WindowId, std::shared_ptr<WindowProc>> windowProcs;
WindowId nextWindowId = 1;
std::vector<std::shared_ptr<Timer>> timers;
std::map<int, std::shared_ptr<FdWatch>> fdWatches;
int nextWatchId = 1;
std::vector<std::shared_ptr<ChildWatch>> children;
ExternalEventSource externalSource;
uint64_t stepSerial = 0;
// Hand-overs are the one thing touched by other threads.
std::mutex handOverMutex;
std::vector<std::function<void()>> handOvers;

int HandOverFd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

int MinTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

std::shared_ptr<Timer> FindTimer(WindowId window, uintptr_t id) {
  for (auto& t : timers)
    if (t->window == window && t->id == id) return t;
  return nullptr;
}

bool IsTimerMessage(const Message& m, WindowId window, uintptr_t id) {
  return m.message == WM_TIMER && m.window == window && m.wParam == id;
}

void Enqueue(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  queue.push_back(Message{window, msg, wParam, lParam, static_cast<uint32_t>(MonotonicMs())});
}

// Posts WM_TIMER for every due timer that has none pending and is not running; a timer
// that cannot post now simply starts its next interval (never a backlog, never a spin).
bool PostDueTimers() {
  bool posted = false;
  uint64_t now = MonotonicMs();
  for (auto& t : timers) {
    if (now < t->due) continue;
    t->due = now + t->intervalMs;
    if (t->pending || t->running) continue;
    t->pending = true;
    Enqueue(t->window, WM_TIMER, t->id, 0);
    posted = true;
  }
  return posted;
}

int NearestTimerMs() {
  int wait = -1;
  uint64_t now = MonotonicMs();
  for (auto& t : timers) {
    uint64_t left = t->due > now ? t->due - now : 0;
    wait = MinTimeout(wait, static_cast<int>(std::min<uint64_t>(left, INT_MAX)));
  }
  return wait;
}

bool RunHandOvers() {
  uint64_t count = 0;
  while (read(HandOverFd(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> lock(handOverMutex);
    ready.swap(handOvers);
  }
  for (auto& routine : ready) routine();
  return !ready.empty();
}

// Runs the callbacks of the watches poll() found ready. A nested step (from inside a
// callback) may already have served a watch; its stale revents are then not delivered.
bool RunReadyWatches(const std::vector<pollfd>& fds, const std::vector<int>& ids, uint64_t serial) {
  bool ran = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    short revents = fds[i].revents;
    if (revents == 0) continue;
    auto it = fdWatches.find(ids[i]);
    if (it == fdWatches.end()) continue;  // removed by an earlier callback
    std::shared_ptr<FdWatch> w = it->second;
    if (!w->armed || w->running || w->servedInStep > serial) continue;
    if (w->oneShot || (revents & (POLLHUP | POLLERR | POLLNVAL))) w->armed = false;
    w->running = true;
    w->servedInStep = stepSerial;
    w->callback(w->fd, revents);  // may remove or re-arm this watch
    w->running = false;
    ran = true;
  }
  return ran;
}

// Reaps every watched child that has ended and runs its callbacks (all watchers of one
// pid get the same status). A pid that is not our child reports status 0.
bool ReapChildren() {
  bool reaped = false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    pid_t pid = children[i]->pid;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) continue;
    if (r < 0) status = 0;
    std::vector<std::shared_ptr<ChildWatch>> done;
    for (auto it = children.begin(); it != children.end();) {
      if ((*it)->pid == pid) {
        done.push_back(*it);
        it = children.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& c : done) {
      if (c->pidfd >= 0) close(c->pidfd);
      c->callback(status);
    }
    reaped = true;
    i = static_cast<std::size_t>(-1);  // the list changed: start over
  }
  return reaped;
}

// One pump step: a single poll() over everything, bounded by timeoutMs (-1 forever) and
// the nearest timer, then everything that is ready runs. True when something happened.
bool RunStep(int timeoutMs, int readableFd = -1) {
  uint64_t serial = ++stepSerial;
  bool happened = PostDueTimers();
  int wait = MinTimeout(happened ? 0 : timeoutMs, NearestTimerMs());

  std::vector<pollfd> fds;
  std::vector<int> watchIds;
  for (auto& [id, w] : fdWatches) {
    if (!w->armed || w->running) continue;
    fds.push_back(pollfd{w->fd, static_cast<short>(w->events | POLLHUP | POLLERR), 0});
    watchIds.push_back(id);
  }
  const std::size_t handOverIndex = fds.size();
  fds.push_back(pollfd{HandOverFd(), POLLIN, 0});
  for (auto& c : children) {
    if (c->pidfd >= 0)
      fds.push_back(pollfd{c->pidfd, POLLIN, 0});
    else
      wait = MinTimeout(wait, kChildPollMs);
  }
  std::vector<pollfd> external;
  ExternalEventSource source = externalSource;  // a dispatch may replace the hook
  if (source.prepare) wait = MinTimeout(wait, source.prepare(external, wait != 0));
  const std::size_t externalIndex = fds.size();
  fds.insert(fds.end(), external.begin(), external.end());
  if (ClockIsInjected()) wait = MinTimeout(wait, kInjectedClockWaitCapMs);
  const std::size_t readableIndex = fds.size();
  if (readableFd >= 0) fds.push_back(pollfd{readableFd, POLLIN, 0});

  int n = poll(fds.data(), fds.size(), wait);
  if (n > 0 && readableFd >= 0 && !(fds[readableIndex].revents & POLLIN) && fds[readableIndex].revents) {
    // A hung-up line would end every wait at once: wait for the rest without it.
    fds[readableIndex].fd = -1;
    n = poll(fds.data(), fds.size(), wait);
  }
  if (n < 0) {
    for (auto& p : fds) p.revents = 0;  // EINTR: nothing to report, the caller loops
  }
  if (readableFd >= 0) {
    happened |= (fds[readableIndex].revents & POLLIN) != 0;
    fds.pop_back();
  }
  happened |= RunReadyWatches(fds, watchIds, serial);
  if (fds[handOverIndex].revents) happened |= RunHandOvers();
  if (!children.empty()) happened |= ReapChildren();
  if (source.dispatch) {
    std::copy(fds.begin() + static_cast<std::ptrdiff_t>(externalIndex), fds.end(), external.begin());
    for (auto& p : external) happened |= p.revents != 0;
    source.dispatch(external);
  }
  happened |= PostDueTimers();
  return happened;
}

}  // namespace

// ---- window procedures ----

WindowId RegisterWindowProc(WindowProc proc) {
  WindowId id = nextWindowId++;
  if (nextWindowId == 0) nextWindowId = 1;
  windowProcs[id] = std::make_shared<WindowProc>(std::move(proc));
  return id;
}

void UnregisterWindowProc(WindowId window) {
  windowProcs.erase(window);
  std::vector<uintptr_t> ids;
  for (auto& t : timers)
    if (t->window == window) ids.push_back(t->id);
  for (uintptr_t id : ids) KillTimer(window, id);
}

bool WindowExists(WindowId window) { return windowProcs.count(window) != 0; }

intptr_t SendMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  auto it = windowProcs.find(window);
  if (it == windowProcs.end()) return 0;
  std::shared_ptr<WindowProc> proc = it->second;  // the procedure may unregister itself
  return (*proc)(window, msg, wParam, lParam);
}

// ---- the queue ----

void PostMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Enqueue(window, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  Enqueue(0, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode)), 0);
}

bool PeekMessage(Message& out, bool remove) {
  RunStep(0);
  if (queue.empty()) return false;
  out = queue.front();
  if (!remove) return true;
  queue.pop_front();
  if (out.message == WM_TIMER)
    if (auto t = FindTimer(out.window, out.wParam)) t->pending = false;
  return true;
}

void WaitMessage() {
  while (queue.empty()) RunStep(-1);
}

bool GetMessage(Message& out) {
  while (!PeekMessage(out, true)) RunStep(-1);
  return out.message != WM_QUIT;
}

intptr_t DispatchMessage(const Message& msg) {
  std::shared_ptr<Timer> timer;
  if (msg.message == WM_TIMER) timer = FindTimer(msg.window, msg.wParam);
  if (timer) timer->running = true;
  intptr_t result = SendMessage(msg.window, msg.message, msg.wParam, msg.lParam);
  if (timer) timer->running = false;
  return result;
}

bool PumpWait(int timeoutMs, int readableFd) { return RunStep(timeoutMs, readableFd); }

std::size_t QueuedMessageCount() { return queue.size(); }

bool MessageQueued(uint32_t firstMsg, uint32_t lastMsg) {
  return std::any_of(queue.begin(), queue.end(),
                     [&](const Message& m) { return m.message >= firstMsg && m.message <= lastMsg; });
}

// ---- timers ----

void SetTimer(WindowId window, uintptr_t id, uint32_t intervalMs) {
  std::shared_ptr<Timer> t = FindTimer(window, id);
  if (!t) {
    t = std::make_shared<Timer>();
    t->window = window;
    t->id = id;
    timers.push_back(t);
  }
  t->intervalMs = std::max(intervalMs, kMinTimerMs);
  t->due = MonotonicMs() + t->intervalMs;
}

void KillTimer(WindowId window, uintptr_t id) {
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const std::shared_ptr<Timer>& t) { return t->window == window && t->id == id; }),
               timers.end());
  queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Message& m) { return IsTimerMessage(m, window, id); }),
              queue.end());
}

// ---- fd watches ----

int AddFdWatch(int fd, short events, FdCallback callback, bool oneShot) {
  auto w = std::make_shared<FdWatch>();
  w->fd = fd;
  w->events = events;
  w->callback = std::move(callback);
  w->oneShot = oneShot;
  int id = nextWatchId++;
  if (nextWatchId <= 0) nextWatchId = 1;
  fdWatches[id] = std::move(w);
  return id;
}

void RearmFdWatch(int watchId) {
  auto it = fdWatches.find(watchId);
  if (it != fdWatches.end()) it->second->armed = true;
}

void RemoveFdWatch(int watchId) { fdWatches.erase(watchId); }

// ---- children ----

void WatchChild(pid_t pid, std::function<void(int waitStatus)> callback) {
  if (pid <= 0) return;
  auto c = std::make_shared<ChildWatch>();
  c->pid = pid;
  c->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
  c->callback = std::move(callback);
  children.push_back(std::move(c));
}

// ---- helper threads ----

void RunOnMainThread(std::function<void()> routine) {
  {
    std::lock_guard<std::mutex> lock(handOverMutex);
    handOvers.push_back(std::move(routine));
  }
  uint64_t one = 1;
  while (write(HandOverFd(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void SetExternalEventSource(ExternalEventSource source) { externalSource = std::move(source); }

void ResetLoop() {
  queue.clear();
  windowProcs.clear();
  nextWindowId = 1;
  timers.clear();
  fdWatches.clear();
  nextWatchId = 1;
  for (auto& c : children)
    if (c->pidfd >= 0) close(c->pidfd);
  children.clear();
  externalSource = ExternalEventSource{};
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(handOverMutex);
    dropped.swap(handOvers);
  }
  uint64_t count = 0;
  while (read(HandOverFd(), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace plat
