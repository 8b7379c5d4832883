// Timed events of an entry: start, stop, or stop and hang up, once after a duration
// ("Manually"), a duration after a connection made or ended by the keeper, daily or
// weekly at a time of day. CSchedule holds the items and fires the due ones.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/oblist.h"

namespace keeper {

// The common head of the stored records: entry name, flags, reserved DWORD (0). The
// schedule ends with the same three values.
void SerializeEntryHead(plat::Archive& ar, std::string& entry, uint32_t& flags);

class CScheduleItem : public plat::CObject {
  PLAT_DECLARE_SERIAL(CScheduleItem)
 public:
  static constexpr uint32_t kActionStart = 0x1;
  static constexpr uint32_t kActionStop = 0x2;
  static constexpr uint32_t kActionStopHangUp = 0x4;
  static constexpr uint32_t kActionMask = 0xF;
  static constexpr uint32_t kAfterConnect = 0x100;
  static constexpr uint32_t kAfterDisconnect = 0x200;
  static constexpr uint32_t kEnabled = 0x10000;
  static constexpr uint32_t kArmed = 0x20000;
  static constexpr uint32_t kEventKind = 0x40000;
  static constexpr uint32_t kTimerKind = 0x100000;
  static constexpr int64_t kDayBase = 20000LL * 86400;  // day kinds: span from 20000 days

  CScheduleItem();
  void init(uint32_t newFlags);
  void Serialize(plat::Archive& ar) override;

  bool IsActive() const;
  bool IsTimerKind() const { return (flags & kTimerKind) != 0; }
  void Restart();
  void SetDuration(int64_t seconds);
  void SetDayTime(int dayIndex, int64_t timeOfDay);
  int64_t GetTimeOrDuration() const;
  int GetDayIndex() const;
  // Seconds until due (0 or less: due now); -1 without span or action.
  int64_t NextTriggerTime() const;

  int64_t start = 0;
  std::string title;
  uint32_t flags = 0;
  int64_t span = 0;
};

class CSchedule : public plat::CObject {
  PLAT_DECLARE_SERIAL(CSchedule)
 public:
  static constexpr uint32_t kRunning = 0x10000;
  CSchedule() : CSchedule(std::string()) {}
  explicit CSchedule(std::string name);
  void Serialize(plat::Archive& ar) override;

  bool StartSchedule();
  bool StopSchedule();
  bool CheckAndFire();
  void FireOnConnectionEvent(uint32_t mask);
  virtual void OnTrigger(CScheduleItem&) {}

  plat::OwningList<CScheduleItem> items;
  std::string entry;
  uint32_t flags = 0;
};

// The moment the first schedule was made (day events due before it are not fired late).
int64_t ScheduleEpoch();
void ResetScheduleEpoch();

}  // namespace keeper
