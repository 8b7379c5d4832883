// The keeper's clock: the millisecond tick count, the calendar time and the short waits of
// dial and hang-up. Tests replace it with a clock they move themselves. Also the text of a
// duration.
#pragma once

#include <cstdint>
#include <string>

namespace keeper {

class KeeperClock {
 public:
  virtual ~KeeperClock() = default;
  // Milliseconds since an arbitrary start; wraps at 2^32 like the system's tick count.
  virtual uint32_t TickCount() = 0;
  // Seconds since 1970 (UTC).
  virtual int64_t Now() = 0;
  // Yields the processor for about `ms` milliseconds inside a waiting loop.
  virtual void Pause(uint32_t ms) = 0;
};

KeeperClock& Clock();
// Replaces the clock (tests); null restores the system clock.
void SetClock(KeeperClock* clock);

// "%.2d:%.2d:%.2d" with unlimited hours.
std::string FormatDuration(int64_t seconds);

// A clock that moves only when told, and by the pauses of waiting loops.
class ManualClock : public KeeperClock {
 public:
  uint32_t TickCount() override { return tick; }
  int64_t Now() override { return now; }
  void Pause(uint32_t ms) override { Advance(ms); }
  void Advance(uint32_t ms) {
    tick += ms;
    carry += ms;
    now += carry / 1000;
    carry %= 1000;
  }
  uint32_t tick = 1000;
  int64_t now = 1700000000;
  uint32_t carry = 0;
};

}  // namespace keeper
