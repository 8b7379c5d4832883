// The time log: counting, roll-over of periods (with TZ fixed), loading, and the fees.
#include <gtest/gtest.h>

#include "keeper_test_support.h"
#include "platform/mfc/timeutil.h"
#include "timelog.h"

using namespace keeper_test;
using keeper::CTimeLogAndFees;

class TimeLogTest : public KeeperTest {
 protected:
  void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  int64_t At(int y, int mo, int d, int h, int mi, int s) { return plat::MakeLocalTime(y, mo, d, h, mi, s); }
};

TEST_F(TimeLogTest, StartWaitStopCountsEveryPeriod) {
  clock.now = At(2024, 5, 15, 10, 0, 0);
  CTimeLogAndFees log("MyISP");
  EXPECT_TRUE(log.Start());
  EXPECT_FALSE(log.Start());
  clock.now += 90;
  EXPECT_TRUE(log.Stop());
  EXPECT_FALSE(log.Stop());
  for (int64_t v : {log.sessionCurrent, log.dayCurrent, log.weekCurrent, log.monthCurrent, log.yearCurrent, log.total}) {
    EXPECT_EQ(v, 90);
  }
  EXPECT_EQ(log.accountStart, 0);
  // A second connection moves the first session into the previous one.
  log.Start();
  clock.now += 30;
  EXPECT_EQ(log.Update(), 30);
  EXPECT_EQ(log.sessionPrevious, 90);
  EXPECT_EQ(log.sessionCurrent, 30);
  EXPECT_EQ(log.Update(), 0);  // nothing more since the last count
}

TEST_F(TimeLogTest, AcrossMidnightTheNewDayGetsTheWholeTime) {
  clock.now = At(2024, 5, 15, 23, 0, 0);
  CTimeLogAndFees log("MyISP");
  log.Start();
  clock.now += 1800;
  log.Update();
  clock.now += 3600;  // 00:30 the next day
  log.Update();
  EXPECT_EQ(log.dayPrevious, 1800);
  EXPECT_EQ(log.dayCurrent, 3600);
  EXPECT_EQ(log.monthCurrent, 5400);
}

TEST_F(TimeLogTest, RollOverTable) {
  struct Case {
    const char* what;
    int64_t from, to;
    bool year, month, week, day;
  };
  SetZone("UTC");
  const Case cases[] = {
      {"next day, same week", At(2024, 5, 15, 12, 0, 0), At(2024, 5, 16, 12, 0, 0), false, false, false, true},
      {"Sunday to Monday", At(2024, 5, 19, 12, 0, 0), At(2024, 5, 20, 12, 0, 0), false, false, true, true},
      {"month end", At(2024, 5, 31, 12, 0, 0), At(2024, 6, 1, 12, 0, 0), false, true, false, true},
      {"new year", At(2023, 12, 31, 12, 0, 0), At(2024, 1, 1, 12, 0, 0), true, true, true, true},
      // Same day of the year a year later: every period is new, not only the year.
      {"a year later", At(2023, 5, 15, 12, 0, 0), At(2024, 5, 14, 12, 0, 0), true, true, true, true},
      {"same hour", At(2024, 5, 15, 12, 0, 0), At(2024, 5, 15, 13, 0, 0), false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.now = c.from;
    CTimeLogAndFees log("E");
    log.yearCurrent = log.monthCurrent = log.weekCurrent = log.dayCurrent = 7;
    clock.now = c.to;
    log.Update();
    EXPECT_EQ(log.yearPrevious, c.year ? 7 : 0);
    EXPECT_EQ(log.monthPrevious, c.month ? 7 : 0);
    EXPECT_EQ(log.weekPrevious, c.week ? 7 : 0);
    EXPECT_EQ(log.dayPrevious, c.day ? 7 : 0);
  }
}

TEST_F(TimeLogTest, MonthAndYearLengthsFollowDaylightSaving) {
  SetZone("Europe/Berlin");
  EXPECT_EQ(keeper::MonthLength(3, At(2024, 3, 10, 12, 0, 0)), 31 * 86400 - 3600);
  EXPECT_EQ(keeper::MonthLength(10, At(2024, 10, 10, 12, 0, 0)), 31 * 86400 + 3600);
  EXPECT_EQ(keeper::MonthLength(2, At(2024, 2, 10, 12, 0, 0)), 29 * 86400);
  EXPECT_EQ(keeper::MonthLength(12, At(2023, 12, 10, 12, 0, 0)), 31 * 86400);
  EXPECT_EQ(keeper::YearLength(2024), 366 * 86400);
  // A connection across the spring change: counted by the clock, capped by the short month.
  clock.now = At(2024, 3, 31, 1, 0, 0);
  CTimeLogAndFees log("E");
  log.monthCurrent = 31 * 86400 - 3600 - 100;
  log.Start();
  clock.now += 7200;  // 04:00 summer time
  log.Update();
  EXPECT_EQ(log.dayCurrent, 7200);
  EXPECT_EQ(log.monthCurrent, 31 * 86400 - 3600);
  SetZone("UTC");
}

TEST_F(TimeLogTest, LogStoredWhileRunningIsStoppedOnLoad) {
  clock.now = At(2024, 5, 15, 10, 0, 0);
  CTimeLogAndFees stored("MyISP");
  stored.Start();
  clock.now += 60;
  stored.Update();
  plat::Archive out("t");
  stored.Serialize(out);
  clock.now += 86400 * 3;  // the program was not running
  CTimeLogAndFees loaded;
  plat::Archive in(out.Bytes(), "t");
  loaded.Serialize(in);
  EXPECT_FALSE(loaded.IsRunning());
  EXPECT_EQ(loaded.accountStart, 0);
  EXPECT_EQ(loaded.Update(), 0);
  EXPECT_EQ(loaded.total, 60);
  stored.Stop();
}

TEST_F(TimeLogTest, JanuaryRepairCutsMonthToYear) {
  clock.now = At(2024, 1, 20, 10, 0, 0);
  CTimeLogAndFees stored("E");
  stored.monthCurrent = 5000;
  stored.yearCurrent = 3000;
  plat::Archive out("t");
  stored.Serialize(out);
  CTimeLogAndFees loaded;
  plat::Archive in(out.Bytes(), "t");
  loaded.Serialize(in);
  EXPECT_EQ(loaded.monthCurrent, 3000);
}

TEST_F(TimeLogTest, FeeTable) {
  struct Case {
    int64_t month;
    int32_t hours;
    double expected;
  };
  const Case cases[] = {
      {0, 10, 20.0},         {36000, 10, 20.0},     {36001, 10, 22.5}, {39600, 10, 22.5},
      {39601, 10, 25.0},     {100, 0, 22.5},        {0, 0, 20.0},
      {36001, 1000000, 20.0},  // large hour counts do not overflow
  };
  clock.now = At(2024, 5, 15, 10, 0, 0);
  for (const Case& c : cases) {
    CTimeLogAndFees log("E");
    log.monthCurrent = c.month;
    EXPECT_DOUBLE_EQ(log.ComputeAmountDue(20.0, c.hours, 2.5), c.expected) << c.month << " " << c.hours;
  }
  CTimeLogAndFees log("E");
  log.basicFee = 20;
  log.basicHours = 10;
  log.extraHourFee = 2.5;
  log.monthCurrent = 36001;
  EXPECT_DOUBLE_EQ(log.GetAmountDue(), 22.5);
}
