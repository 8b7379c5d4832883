#include "schedule.h"

#include "clock.h"
#include "platform/mfc/timeutil.h"
#include "string_table.h"

namespace keeper {

PLAT_IMPLEMENT_SERIAL(CScheduleItem, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CSchedule, 0x80000001)

namespace {
// Set by the first schedule made; day events that fell due before it are skipped.
int64_t g_scheduleEpoch = 0;
}  // namespace

int64_t ScheduleEpoch() { return g_scheduleEpoch; }
void ResetScheduleEpoch() { g_scheduleEpoch = 0; }

CScheduleItem::CScheduleItem() : title(LoadString(25252)) {}

void CScheduleItem::init(uint32_t newFlags) {
  flags = newFlags;
  start = 0;
  title = LoadString(25252);
  span = 0;
}

void CScheduleItem::Serialize(plat::Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteString(title);
    ar.WriteDWord(flags & ~kArmed);
    ar.WriteDWord(0);
    ar.WriteLong(static_cast<int32_t>(span));
    return;
  }
  title = ar.ReadString();
  flags = ar.ReadDWord() & ~kArmed;
  ar.ReadDWord();
  span = ar.ReadLong();
  start = 0;
}

bool CScheduleItem::IsActive() const {
  return span != 0 && (flags & kActionMask) != 0 && (flags & kEnabled) && (!(flags & kEventKind) || (flags & kArmed));
}

void CScheduleItem::Restart() {
  bool counting = IsTimerKind() && (flags & kEnabled) && (!(flags & kEventKind) || (flags & kArmed));
  start = counting ? Clock().Now() : 0;
}

void CScheduleItem::SetDuration(int64_t seconds) {
  span = seconds;
  Restart();
}

void CScheduleItem::SetDayTime(int dayIndex, int64_t timeOfDay) {
  span = kDayBase + int64_t{dayIndex} * 86400 + timeOfDay;
  Restart();
}

int64_t CScheduleItem::GetTimeOrDuration() const { return span >= kDayBase ? span % 86400 : span; }

int CScheduleItem::GetDayIndex() const {
  return span < kDayBase ? 0 : static_cast<int>((span - kDayBase) / 86400);
}

int64_t CScheduleItem::NextTriggerTime() const {
  if (span == 0 || (flags & kActionMask) == 0) return -1;
  int64_t now = Clock().Now();
  if (IsTimerKind()) {
    // A timer that has not started counting is not due.
    return start == 0 ? span : span - (now - start);
  }
  int64_t timeOfDay = GetTimeOrDuration();
  int dayIndex = GetDayIndex();
  std::tm today = plat::LocalFields(now);
  int todayNumber = today.tm_wday + 1;
  int target = dayIndex == 0 ? todayNumber : dayIndex;
  int periodDays = dayIndex == 0 ? 1 : 7;
  // Days are added on the calendar, so a daylight-saving change keeps the time of day.
  auto at = [&](int addDays) {
    return plat::MakeLocalTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday + addDays,
                               static_cast<int>(timeOfDay / 3600), static_cast<int>(timeOfDay / 60 % 60),
                               static_cast<int>(timeOfDay % 60));
  };
  int64_t candidate;
  if (todayNumber < target) {
    candidate = at(target - todayNumber);
  } else if (todayNumber > target) {
    candidate = at(7 - todayNumber + target);
  } else {
    candidate = at(0);
    if (candidate < now) {
      if (candidate >= g_scheduleEpoch && candidate - start > 3600 && now - candidate < 10) {
        candidate = now;
      } else {
        candidate = at(periodDays);
      }
    }
  }
  return candidate - now;
}

CSchedule::CSchedule(std::string name) : entry(std::move(name)) {
  if (g_scheduleEpoch == 0) g_scheduleEpoch = Clock().Now();
}

void CSchedule::Serialize(plat::Archive& ar) {
  items.Serialize(ar);
  SerializeEntryHead(ar, entry, flags);
}

bool CSchedule::StartSchedule() {
  if (flags & kRunning) return false;
  flags |= kRunning;
  for (const auto& item : items) {
    if (item->IsActive() && item->IsTimerKind()) item->Restart();
  }
  return true;
}

// Counting timers stop: they lose their armed bit and start time but keep their check
// mark, so the user's choice survives an entry switch or the program's end.
bool CSchedule::StopSchedule() {
  if (!(flags & kRunning)) return false;
  flags &= ~kRunning;
  for (const auto& item : items) {
    if (item->IsActive() && item->IsTimerKind()) {
      item->flags &= ~CScheduleItem::kArmed;
      item->start = 0;
    }
  }
  return true;
}

bool CSchedule::CheckAndFire() {
  if (!(flags & kRunning)) return false;
  bool fired = false;
  for (size_t i = 0; i < items.size(); ++i) {
    CScheduleItem* item = items.at(i);
    if (!item->IsActive() || item->NextTriggerTime() > 0) continue;
    OnTrigger(*item);
    if (item->IsTimerKind()) item->Restart();
    else item->start = Clock().Now();
    fired = true;
  }
  return fired;
}

void CSchedule::FireOnConnectionEvent(uint32_t mask) {
  for (const auto& item : items) {
    uint32_t f = item->flags;
    if ((f & CScheduleItem::kEnabled) && (f & CScheduleItem::kEventKind) && !(f & CScheduleItem::kArmed) &&
        (f & mask) == mask) {
      item->flags |= CScheduleItem::kArmed;
      item->Restart();
    }
  }
}

}  // namespace keeper
