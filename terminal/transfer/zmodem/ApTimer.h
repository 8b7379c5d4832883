// Tick timers of the Zmodem units: a start tick and an expiry tick on the day-wrapping
// tick counter DosTicks, so a timer that runs over midnight still expires.
#pragma once

#include <cstdint>

struct TickTimer {
  uint32_t start = 0;
  uint32_t expiry = 0;  // may lie beyond the day's last tick
};

// start := now; expiry := now + ticks (at most one day).
void TickTimerStart(TickTimer& timer, uint32_t ticks);
bool TickTimerExpired(const TickTimer& timer);
// Ticks since the start, across one midnight.
uint32_t TickTimerElapsed(const TickTimer& timer);
