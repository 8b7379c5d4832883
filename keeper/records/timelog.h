// Connected time of an entry: current and previous session, day, week, month and year,
// and the total; CTimeLogAndFees adds the month's fees and the amount due.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/archive.h"

namespace keeper {

class CTimeLog : public plat::CObject {
  PLAT_DECLARE_SERIAL(CTimeLog)
 public:
  static constexpr uint32_t kRunning = 0x10000;
  CTimeLog();
  ~CTimeLog() override;
  void Serialize(plat::Archive& ar) override;

  bool Start();
  bool Stop();
  // Counts the time since the last count; returns the seconds added.
  int64_t Update();
  bool IsRunning() const { return (flags & kRunning) != 0; }

  std::string entry;
  uint32_t flags = 0;
  int64_t accountStart = 0;
  int64_t lastUpdate = 0;
  int64_t sessionCurrent = 0, sessionPrevious = 0;
  int64_t total = 0, totalCopy = 0;
  int64_t dayCurrent = 0, dayPrevious = 0;
  int64_t weekCurrent = 0, weekPrevious = 0;
  int64_t monthCurrent = 0, monthPrevious = 0;
  int64_t yearCurrent = 0, yearPrevious = 0;
};

class CTimeLogAndFees : public CTimeLog {
  PLAT_DECLARE_SERIAL(CTimeLogAndFees)
 public:
  CTimeLogAndFees() = default;
  explicit CTimeLogAndFees(std::string name) { entry = std::move(name); }
  void Serialize(plat::Archive& ar) override;
  double GetAmountDue();
  double ComputeAmountDue(double fee, int32_t hours, double extraFee);

  double basicFee = 0;
  double extraHourFee = 0;
  int32_t basicHours = 0;
  bool refreshMark = true;  // not stored
};

// Seconds of a month (1-12) in the year of `t`, and of a year, in local time.
int64_t MonthLength(int month, int64_t t);
int64_t YearLength(int year);

}  // namespace keeper
