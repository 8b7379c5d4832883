// The monotonic millisecond clock, replaceable by tests.
#include "clock.h"

#include <ctime>
#include <utility>

namespace plat {

namespace {
std::function<uint64_t()> testClock;  // empty: CLOCK_MONOTONIC
}  // namespace

uint64_t MonotonicMs() {
  if (testClock) return testClock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void SetClockForTest(std::function<uint64_t()> clock) { testClock = std::move(clock); }

bool ClockIsInjected() { return static_cast<bool>(testClock); }

int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

}  // namespace plat
