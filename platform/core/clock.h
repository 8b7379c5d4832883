// The one monotonic clock every deadline is measured on; tests may replace it.
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

// Milliseconds since an arbitrary start, from CLOCK_MONOTONIC (or the test clock).
uint64_t MonotonicMs();

// Replaces the clock (tests); an empty function restores CLOCK_MONOTONIC.
void SetClockForTest(std::function<uint64_t()> clock);
// True while a test clock is in place (the pump then caps its real waits).
bool ClockIsInjected();

// The moment (seconds since 1970) of a local date and time, daylight-saving state left to
// the C library; month 1-12. Out-of-range fields are normalised; -1 when it cannot be had.
int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace plat
