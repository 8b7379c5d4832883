// The Timing page: time texts, adding, editing, sorting and removing events, their check
// marks, and the status of the selected event.
#include <gtest/gtest.h>

#include "schedule.h"
#include "sheet_test_support.h"
#include "timing.h"

using namespace keeper_test;
using keeper::CScheduleItem;

namespace {

struct TimeCase {
  const char* text;
  bool valid;
  int seconds;
};

TEST(TimeTexts, DurationsAndTimesOfDay) {
  EXPECT_EQ(keeper::FormatDuration(0), "00:00:00");
  EXPECT_EQ(keeper::FormatDuration(3600 * 125 + 61), "125:01:01");  // hours are not cut at 24
  const TimeCase cases[] = {{"23:30:00", true, 84600}, {"00:00:00", true, 0},  {"7:05", true, 25500},
                            {" 01:02:03 ", true, 3723}, {"25:00:00", false, 0}, {"12:60:00", false, 0},
                            {"", false, 0},            {"noon", false, 0},    {"10:00:00 x", false, 0}};
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.text);
    int seconds = -1;
    EXPECT_EQ(keeper::ParseTimeOfDay(c.text, seconds), c.valid);
    EXPECT_EQ(seconds, c.seconds);
  }
}

class TimingTest : public SheetTest {
 protected:
  keeper::CPPScheduler& Open() { return OpenSheet(4).scheduler; }
  std::vector<std::string> Lines(keeper::CPPScheduler& page) { return State(page, 3115).items; }
  // Edits the selected event as a user does and applies the page.
  void Edit(keeper::CPPScheduler& page, const std::string& title, int action, int when, const std::string& time) {
    Type(page, 3120, title);
    Select(page, 3117, action);
    Select(page, 3116, when);
    Type(page, 3110, time);
  }
  void Apply() {
    Command(plat::ID_APPLY_NOW);
  }
  // Adds one applied "Start, Manually, 10 minutes" event per title.
  void AddEvents(keeper::CPPScheduler& page, std::initializer_list<const char*> titles) {
    for (const char* title : titles) {
      Click(page, 3118);
      Edit(page, title, 0, 0, "00:10:00");
      Apply();
    }
  }
};

TEST_F(TimingTest, AddMakesAnUntitledEventThatIsNotReady) {
  keeper::CPPScheduler& page = Open();
  Click(page, 3118);
  EXPECT_EQ(Lines(page), std::vector<std::string>{"(Untitled)"});
  EXPECT_EQ(State(page, 3115).selection, 0);
  EXPECT_EQ(State(page, 3115).itemChecks[0], 0);
  EXPECT_EQ(State(page, 3116).selection, 0);  // Manually
  EXPECT_EQ(State(page, 3117).selection, -1);
  EXPECT_EQ(State(page, 3112).text, "Incomplete definition");
  EXPECT_EQ(plat::CurrentForms().Focus(), Control(page, 3120));
  ASSERT_EQ(settings->currentSchedule->items.size(), 1u);
  EXPECT_EQ(settings->currentSchedule->items.at(0)->flags, CScheduleItem::kTimerKind);
}

TEST_F(TimingTest, AnInvalidTimeIsRefusedAndTheEventKeepsItsValues) {
  keeper::CPPScheduler& page = Open();
  Click(page, 3118);
  Edit(page, "Night", 2, 3, "23:30:00");
  Apply();
  CScheduleItem& item = *settings->currentSchedule->items.at(0);
  EXPECT_EQ(item.title, "Night");
  EXPECT_EQ(item.flags & CScheduleItem::kActionMask, CScheduleItem::kActionStopHangUp);
  EXPECT_EQ(item.GetTimeOrDuration(), 84600);
  EXPECT_EQ(item.GetDayIndex(), 0);  // daily
  Type(page, 3110, "25:00:00");
  Apply();
  EXPECT_EQ(LastMessage(), "The time 25:00:00 is invalid");
  EXPECT_EQ(plat::MessageBoxLog().back().flags & plat::MB_ICONMASK, static_cast<unsigned>(plat::MB_ICONEXCLAMATION));
  EXPECT_EQ(item.GetTimeOrDuration(), 84600);
  EXPECT_EQ(sheet->GetActiveIndex(), 4);
  EXPECT_FALSE(sheet->SetActivePage(0));  // the page stays until the time is mended
}

TEST_F(TimingTest, TickingAnEventAndApplyingStartsAManualCount) {
  keeper::CPPScheduler& page = Open();
  Click(page, 3118);
  Edit(page, "Two hours", 1, 0, "02:00:00");
  Apply();
  CScheduleItem& item = *settings->currentSchedule->items.at(0);
  EXPECT_EQ(State(page, 3112).text, "Ready");
  EXPECT_FALSE(sheet->GetDlgItem(plat::ID_APPLY_NOW)->IsWindowEnabled());
  plat::CurrentForms().UserItemChecked(Control(page, 3115), 0, 1);
  Pump();
  EXPECT_TRUE(sheet->GetDlgItem(plat::ID_APPLY_NOW)->IsWindowEnabled());
  Apply();
  EXPECT_TRUE(item.flags & CScheduleItem::kEnabled);
  EXPECT_NE(item.start, 0);  // counting
  clock.Advance(60 * 1000);
  page.OnTimerRefresh();
  EXPECT_EQ(State(page, 3112).text, "0:01:59:00");
}

TEST_F(TimingTest, ARenamedEventStaysSelectedAtItsSortedPlace) {
  keeper::CPPScheduler& page = Open();
  AddEvents(page, {"b", "d"});
  EXPECT_EQ(Lines(page), (std::vector<std::string>{"b", "d"}));
  Select(page, 3115, 0);
  Type(page, 3120, "z");
  Select(page, 3115, 1);  // clicking another event saves the edited one
  EXPECT_EQ(Lines(page), (std::vector<std::string>{"d", "z"}));
  EXPECT_EQ(State(page, 3115).selection, 1);
  EXPECT_EQ(State(page, 3120).text, "z");
}

TEST_F(TimingTest, RemovingSelectsTheNextLineOrThePreviousAtTheEnd) {
  keeper::CPPScheduler& page = Open();
  AddEvents(page, {"a", "b", "c"});
  Select(page, 3115, 1);
  Click(page, 3119);
  EXPECT_EQ(Lines(page), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(State(page, 3115).selection, 1);
  Click(page, 3119);
  EXPECT_EQ(State(page, 3115).selection, 0);  // the last line went: the one before it
  Click(page, 3119);
  EXPECT_EQ(State(page, 3115).selection, -1);
  EXPECT_FALSE(State(page, 3119).enabled);
  EXPECT_TRUE(settings->currentSchedule->items.empty());
}

TEST_F(TimingTest, CheckMarksFollowTheEnabledBits) {
  keeper::CPPScheduler& page = Open();
  AddEvents(page, {"a", "b"});
  CScheduleItem* a = settings->currentSchedule->items.at(0);
  CScheduleItem* b = settings->currentSchedule->items.at(1);
  a->flags |= CScheduleItem::kEnabled;
  b->flags |= CScheduleItem::kEnabled;
  page.UpdateCheckMarks(b, -1);
  EXPECT_EQ(State(page, 3115).itemChecks, (std::vector<int>{0, 1}));
  page.UpdateCheckMarks(nullptr, -1);
  EXPECT_EQ(State(page, 3115).itemChecks, (std::vector<int>{1, 1}));
  page.UpdateCheckMarks(nullptr, 0);
  EXPECT_EQ(State(page, 3115).itemChecks, (std::vector<int>{0, 0}));
}

}  // namespace
