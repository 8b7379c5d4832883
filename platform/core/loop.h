// The message queue and the re-entrant pump of a single-threaded program.
//
// One FIFO holds posted and input messages. Any routine may drain pending work without
// blocking (PeekMessage) or wait for the next message (WaitMessage), also from inside a
// nested loop. The wait is one poll() over the registered fds (the display connection, the
// line, sockets), the nearest timer, child exits and an eventfd through which helper
// threads hand back results.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

#include "messages.h"

namespace plat {

using WindowProc = std::function<intptr_t(WindowId, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// Window procedures: DispatchMessage hands a message to its window's procedure.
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
// is ready; true when something happened.
bool PumpWait(int timeoutMs);

// Window timers: WM_TIMER(wParam = id) is posted when due; at most one is pending per
// timer, as on Windows. Setting an existing id restarts it.
void SetTimer(WindowId window, uintptr_t id, uint32_t intervalMs);
void KillTimer(WindowId window, uintptr_t id);

// fd watches. The callback runs inside the pump with the poll() revents. A one-shot watch
// is switched off after its callback until RearmFdWatch. HUP and ERR are always watched.
using FdCallback = std::function<void(int fd, short revents)>;
int AddFdWatch(int fd, short events, FdCallback callback, bool oneShot = false);
void RearmFdWatch(int watchId);
void RemoveFdWatch(int watchId);

// Child exits: the callback gets the wait status once the process has ended.
void WatchChild(pid_t pid, std::function<void(int waitStatus)> callback);

// Helper threads hand a routine back to the program's thread; thread-safe.
void RunOnMainThread(std::function<void()> routine);

// Drops every queued message, timer, watch and hand-over (tests, shut-down).
void ResetLoop();

}  // namespace plat
