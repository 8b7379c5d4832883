// Tick timers on DosTicks, allowing for the counter's wrap at midnight.
#include "ApTimer.h"

#include <algorithm>

#include "helpers.h"

void TickTimerStart(TickTimer& timer, uint32_t ticks) {
  const uint32_t now = DosTicks();
  timer.start = now;
  timer.expiry = now + std::min(ticks, kTicksPerDay);
}

bool TickTimerExpired(const TickTimer& timer) {
  const uint32_t now = DosTicks();
  if (timer.expiry < now) return true;
  // Midnight has passed since the start: the expiry counts on the day before.
  return now < timer.start && timer.expiry < now + kTicksPerDay;
}

uint32_t TickTimerElapsed(const TickTimer& timer) {
  const uint32_t now = DosTicks();
  return now >= timer.start ? now - timer.start : now + kTicksPerDay - timer.start;
}
