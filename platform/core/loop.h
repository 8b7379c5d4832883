// The message queue and the re-entrant pump of a single-threaded program.
//
// One FIFO holds posted and input messages. Any routine may drain pending work without
// blocking (PeekMessage) or wait for the next message (WaitMessage), also from inside a
// nested loop. The wait is one poll() over the registered fds (the display connection, the
// line, sockets), the nearest timer, child exits and an eventfd through which helper
// threads hand back results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <sys/types.h>
#include <vector>

#include "messages.h"

namespace plat {

using WindowProc = std::function<intptr_t(WindowId, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// Window procedures: DispatchMessage hands a message to its window's procedure.
// Unregistering kills the window's timers; messages still queued for it are dispatched
// to nobody (result 0).
WindowId RegisterWindowProc(WindowProc proc);
void UnregisterWindowProc(WindowId window);
bool WindowExists(WindowId window);
intptr_t SendMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Posting (from the program's own thread).
void PostMessage(WindowId window, uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
void PostQuitMessage(int exitCode);

// Runs due timers, ready fd callbacks, finished children and thread hand-overs without
// blocking, then takes the oldest message. remove=false leaves it in the queue.
bool PeekMessage(Message& out, bool remove = true);
// Blocks until a message is queued (fd callbacks and timers keep running meanwhile).
void WaitMessage();
// Blocks until the next message and takes it; false when it is WM_QUIT.
bool GetMessage(Message& out);
intptr_t DispatchMessage(const Message& msg);
// One blocking step: waits up to timeoutMs (-1 forever) for any event source and runs what
// is ready; true when something happened. While a test clock is in place (clock.h) each
// real wait is capped at 10 ms, so a test advancing its clock is never held up.
// readableFd (>= 0) also ends the wait when it becomes readable; it is not read here (the
// caller reads it next). A hung-up or invalid fd does not cut the wait short.
bool PumpWait(int timeoutMs, int readableFd = -1);

// Window timers: WM_TIMER(wParam = id) is posted when due; at most one is pending per
// timer, as on Windows. Setting an existing id restarts it. While a WM_TIMER is being
// dispatched, that timer posts no further WM_TIMER (it is not re-entered by a nested pump);
// intervals below 10 ms count as 10 ms. KillTimer also drops its WM_TIMER still queued.
void SetTimer(WindowId window, uintptr_t id, uint32_t intervalMs);
void KillTimer(WindowId window, uintptr_t id);

// fd watches. The callback runs inside the pump with the poll() revents. A one-shot watch
// is switched off after its callback until RearmFdWatch. HUP and ERR are always watched;
// after a callback that reported POLLHUP, POLLERR or POLLNVAL the watch is switched off
// too (the peer has gone: a watch left on would make every poll return at once), so a
// reader drains what is left in that callback or re-arms. A watch is not re-entered by a
// nested pump while its callback runs, and may be removed from inside its own callback.
using FdCallback = std::function<void(int fd, short revents)>;
int AddFdWatch(int fd, short events, FdCallback callback, bool oneShot = false);
void RearmFdWatch(int watchId);
void RemoveFdWatch(int watchId);

// Child exits: the callback gets the wait status once the process has ended.
void WatchChild(pid_t pid, std::function<void(int waitStatus)> callback);

// Helper threads hand a routine back to the program's thread; thread-safe.
void RunOnMainThread(std::function<void()> routine);

// Hook for a display toolkit with its own main context (the GTK backend runs GLib through
// it): prepare() appends the fds it wants polled and returns its timeout in ms (-1 none,
// 0 when it has work ready); mayWait tells whether the step's poll() may block (a source
// must then know all it has ready; a step that does not wait may be answered from what the
// source found shortly before). dispatch() gets the same fds with revents filled in after
// the one poll() of the pump and runs what is ready. Both are called on every pump step,
// possibly nested (a dispatch that pumps calls them again), never concurrently.
struct ExternalEventSource {
  std::function<int(std::vector<pollfd>& fds, bool mayWait)> prepare;
  std::function<void(const std::vector<pollfd>& fds)> dispatch;
};
// An empty source (both functions empty) removes the hook.
void SetExternalEventSource(ExternalEventSource source);

// Messages waiting in the queue (tests, diagnostics).
std::size_t QueuedMessageCount();
// True when a message numbered firstMsg..lastMsg waits; only looks, runs nothing.
bool MessageQueued(uint32_t firstMsg, uint32_t lastMsg);

// Drops every queued message, window procedure, timer, watch, child watch, hand-over and
// the external source (tests, shut-down).
void ResetLoop();

}  // namespace plat
