#include "clock.h"

#include <cstdio>
#include <ctime>
#include <time.h>

namespace keeper {

namespace {

class SystemClock : public KeeperClock {
 public:
  uint32_t TickCount() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  }
  int64_t Now() override { return static_cast<int64_t>(time(nullptr)); }
  void Pause(uint32_t ms) override {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&ts, nullptr);
  }
};

SystemClock g_systemClock;
KeeperClock* g_clock = &g_systemClock;

}  // namespace

KeeperClock& Clock() { return *g_clock; }

void SetClock(KeeperClock* clock) { g_clock = clock ? clock : &g_systemClock; }

std::string FormatDuration(int64_t seconds) {
  char buf[48];
  snprintf(buf, sizeof buf, "%.2lld:%.2lld:%.2lld", static_cast<long long>(seconds / 3600),
           static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

}  // namespace keeper
