// The schedule: time until due for every kind, firing, arming, starting and stopping.
#include <gtest/gtest.h>

#include "keeper_test_support.h"
#include "platform/mfc/timeutil.h"
#include "schedule.h"

using namespace keeper_test;
using keeper::CSchedule;
using keeper::CScheduleItem;

namespace {

struct CountingSchedule : CSchedule {
  using CSchedule::CSchedule;
  void OnTrigger(CScheduleItem& item) override { fired.push_back(item.title); }
  std::vector<std::string> fired;
};

CScheduleItem& AddItem(CSchedule& s, const char* title, uint32_t flags, int64_t span) {
  CScheduleItem& item = *s.items.Append(std::make_unique<CScheduleItem>());
  item.title = title;
  item.flags = flags;
  item.span = span;
  return item;
}

constexpr int64_t kDays = CScheduleItem::kDayBase;

}  // namespace

class ScheduleTest : public KeeperTest {
 protected:
  int64_t At(int y, int mo, int d, int h, int mi, int s) { return plat::MakeLocalTime(y, mo, d, h, mi, s); }
};

TEST_F(ScheduleTest, DayKindTable) {
  // 2024-05-15 is a Wednesday (weekday 3, day index of Wednesday 4).
  struct Case {
    const char* what;
    int64_t epoch, now, start;
    int dayIndex;
    int64_t timeOfDay;
    int64_t expected;
  };
  int64_t wed = At(2024, 5, 15, 0, 0, 0);
  const Case cases[] = {
      {"daily, later today", wed, wed + 10 * 3600, 0, 0, 14 * 3600, 4 * 3600},
      {"daily, passed before start", wed + 14 * 3600 + 300, wed + 14 * 3600 + 400, 0, 0, 14 * 3600, 86400 - 400},
      {"daily, due while running", wed, wed + 14 * 3600 + 3, 0, 0, 14 * 3600, 0},
      {"daily, fired already", wed, wed + 14 * 3600 + 5, wed + 14 * 3600 + 1, 0, 14 * 3600, 86400 - 5},
      {"daily, more than 10 s late", wed, wed + 14 * 3600 + 11, 0, 0, 14 * 3600, 86400 - 11},
      {"Sunday from Wednesday", wed, wed + 10 * 3600, 0, 1, 9 * 3600, 4 * 86400 - 3600},
      {"Monday from Wednesday", wed, wed, 0, 2, 0, 5 * 86400},
      {"Wednesday later", wed, wed + 3600, 0, 4, 7200, 3600},
      {"Wednesday passed", wed, wed + 3 * 3600, wed + 2 * 3600, 4, 7200, 7 * 86400 - 3600},
      {"Saturday", wed, wed, 0, 7, 12 * 3600, 3 * 86400 + 12 * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keeper::ResetScheduleEpoch();
    clock.now = c.epoch;
    CSchedule schedule("E");
    EXPECT_EQ(keeper::ScheduleEpoch(), c.epoch);
    CScheduleItem& item = AddItem(schedule, "x", CScheduleItem::kEnabled | CScheduleItem::kActionStart, 0);
    item.SetDayTime(c.dayIndex, c.timeOfDay);
    EXPECT_EQ(item.start, 0);
    EXPECT_EQ(item.GetDayIndex(), c.dayIndex);
    EXPECT_EQ(item.GetTimeOrDuration(), c.timeOfDay);
    item.start = c.start;
    clock.now = c.now;
    EXPECT_EQ(item.NextTriggerTime(), c.expected);
  }
}

TEST_F(ScheduleTest, DailyAcrossDaylightSavingKeepsTheTimeOfDay) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  int64_t sat = At(2024, 3, 30, 20, 0, 0);
  keeper::ResetScheduleEpoch();
  clock.now = sat;
  CSchedule schedule("E");
  CScheduleItem& item = AddItem(schedule, "x", CScheduleItem::kEnabled | CScheduleItem::kActionStart, 0);
  item.SetDayTime(0, 14 * 3600);
  EXPECT_EQ(sat + item.NextTriggerTime(), At(2024, 3, 31, 14, 0, 0));
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST_F(ScheduleTest, NoActionOrSpanIsNeverDue) {
  CSchedule schedule("E");
  CScheduleItem& none = AddItem(schedule, "a", CScheduleItem::kEnabled | CScheduleItem::kTimerKind, 60);
  CScheduleItem& empty = AddItem(schedule, "b", CScheduleItem::kEnabled | CScheduleItem::kTimerKind | 1, 0);
  EXPECT_EQ(none.NextTriggerTime(), -1);
  EXPECT_EQ(empty.NextTriggerTime(), -1);
}

TEST_F(ScheduleTest, ManualTimerFiresOnceAfterItsDuration) {
  CountingSchedule schedule("E");
  CScheduleItem& item = AddItem(schedule, "manual", 0x100000 | CScheduleItem::kEnabled | 2, 0);
  item.SetDuration(1800);
  EXPECT_FALSE(schedule.CheckAndFire());  // not running
  schedule.StartSchedule();
  EXPECT_EQ(item.start, clock.now);
  clock.now += 1799;
  EXPECT_FALSE(schedule.CheckAndFire());
  EXPECT_EQ(item.NextTriggerTime(), 1);
  clock.now += 1;
  EXPECT_TRUE(schedule.CheckAndFire());
  EXPECT_EQ(schedule.fired, std::vector<std::string>{"manual"});
  // The keeper's own action unchecks it; here the base action does nothing, so it restarts.
  EXPECT_EQ(item.start, clock.now);
}

TEST_F(ScheduleTest, EventItemsArmOnMatchingEventsOnly) {
  CountingSchedule schedule("E");
  CScheduleItem& afterConnect = AddItem(schedule, "c", 0x140100 | CScheduleItem::kEnabled | 4, 3600);
  CScheduleItem& afterDrop = AddItem(schedule, "d", 0x140200 | CScheduleItem::kEnabled | 1, 60);
  schedule.StartSchedule();
  EXPECT_FALSE(afterConnect.IsActive());
  EXPECT_EQ(afterConnect.start, 0);
  schedule.FireOnConnectionEvent(0x140100);
  EXPECT_TRUE(afterConnect.flags & CScheduleItem::kArmed);
  EXPECT_FALSE(afterDrop.flags & CScheduleItem::kArmed);
  EXPECT_EQ(afterConnect.start, clock.now);
  clock.now += 3600;
  EXPECT_TRUE(schedule.CheckAndFire());
  EXPECT_EQ(schedule.fired, std::vector<std::string>{"c"});
}

TEST_F(ScheduleTest, StoppingKeepsCheckMarksButStopsCounting) {
  CSchedule schedule("E");
  CScheduleItem& manual = AddItem(schedule, "m", 0x100000 | CScheduleItem::kEnabled | 2, 600);
  CScheduleItem& event = AddItem(schedule, "e", 0x140100 | CScheduleItem::kEnabled | 2, 600);
  CScheduleItem& daily = AddItem(schedule, "d", CScheduleItem::kEnabled | 1, kDays + 3600);
  EXPECT_TRUE(schedule.StartSchedule());
  EXPECT_FALSE(schedule.StartSchedule());
  schedule.FireOnConnectionEvent(0x140100);
  EXPECT_TRUE(schedule.StopSchedule());
  EXPECT_FALSE(schedule.StopSchedule());
  EXPECT_TRUE(manual.flags & CScheduleItem::kEnabled);
  EXPECT_TRUE(event.flags & CScheduleItem::kEnabled);
  EXPECT_FALSE(event.flags & CScheduleItem::kArmed);
  EXPECT_EQ(manual.start, 0);
  EXPECT_EQ(event.start, 0);
  EXPECT_TRUE(daily.flags & CScheduleItem::kEnabled);
  // Started again, the manual timer counts from the new start.
  clock.now += 50;
  schedule.StartSchedule();
  EXPECT_EQ(manual.start, clock.now);
  EXPECT_EQ(event.start, 0);
}

TEST_F(ScheduleTest, ArmedBitIsNotStored) {
  CSchedule schedule("E");
  AddItem(schedule, "e", 0x140100 | CScheduleItem::kEnabled | CScheduleItem::kArmed | 2, 600);
  plat::Archive out("t");
  schedule.Serialize(out);
  CSchedule back;
  plat::Archive in(out.Bytes(), "t");
  back.Serialize(in);
  EXPECT_EQ(back.entry, "E");
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items.at(0)->flags, 0x150102u);
  EXPECT_EQ(back.items.at(0)->span, 600);
}
