#include "timelog.h"

#include <algorithm>
#include <climits>

#include "clock.h"
#include "platform/mfc/timeutil.h"
#include "records.h"

namespace keeper {

PLAT_IMPLEMENT_SERIAL(CTimeLog, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CTimeLogAndFees, 0x80000001)

namespace {

// Spans are stored as signed 32-bit seconds.
int32_t StoredSpan(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int WeekNumber(const std::tm& tm) {
  char buf[8];
  strftime(buf, sizeof buf, "%W", &tm);
  return std::atoi(buf);
}

}  // namespace

int64_t MonthLength(int month, int64_t t) {
  int year = plat::LocalFields(t).tm_year + 1900;
  return plat::MakeLocalTime(year, month + 1, 1, 0, 0, 0) - plat::MakeLocalTime(year, month, 1, 0, 0, 0);
}

int64_t YearLength(int year) {
  return plat::MakeLocalTime(year + 1, 1, 1, 0, 0, 0) - plat::MakeLocalTime(year, 1, 1, 0, 0, 0);
}

CTimeLog::CTimeLog() : lastUpdate(Clock().Now()) {}

CTimeLog::~CTimeLog() { Stop(); }

bool CTimeLog::Start() {
  if (IsRunning()) return false;
  flags |= kRunning;
  accountStart = Clock().Now();
  if (sessionCurrent != 0) {
    sessionPrevious = sessionCurrent;
    sessionCurrent = 0;
  }
  return true;
}

bool CTimeLog::Stop() {
  if (!IsRunning()) return false;
  flags &= ~kRunning;
  Update();
  accountStart = 0;
  return true;
}

int64_t CTimeLog::Update() {
  int64_t now = Clock().Now();
  int64_t last = lastUpdate;
  int64_t added = (accountStart != 0 && now > accountStart) ? now - accountStart : 0;
  std::tm n = plat::LocalFields(now);
  std::tm l = plat::LocalFields(last);
  // Each period is compared with the year it belongs to, so the same day, month or week
  // number a year later still starts a new period.
  bool newYear = n.tm_year != l.tm_year;
  if (newYear) {
    yearPrevious = yearCurrent;
    yearCurrent = 0;
  }
  if (newYear || n.tm_mon != l.tm_mon) {
    monthPrevious = monthCurrent;
    monthCurrent = 0;
  }
  if (newYear || WeekNumber(n) != WeekNumber(l)) {
    weekPrevious = weekCurrent;
    weekCurrent = 0;
  }
  if (newYear || n.tm_yday != l.tm_yday) {
    dayPrevious = dayCurrent;
    dayCurrent = 0;
  }
  sessionCurrent += added;
  total += added;
  dayCurrent = std::min<int64_t>(dayCurrent + added, 86400);
  weekCurrent = std::min<int64_t>(weekCurrent + added, 604800);
  monthCurrent = std::min(monthCurrent + added, MonthLength(l.tm_mon + 1, last));
  yearCurrent = std::min(yearCurrent + added, YearLength(l.tm_year + 1900));
  lastUpdate = now;
  if (accountStart != 0) accountStart = now;
  return added;
}

void CTimeLog::Serialize(plat::Archive& ar) {
  SerializeEntryHead(ar, entry, flags);
  int64_t* spans[] = {&sessionCurrent, &sessionPrevious, &total,        &totalCopy,
                      &dayCurrent,     &dayPrevious,     &weekCurrent,  &weekPrevious,
                      &monthCurrent,   &monthPrevious,   &yearCurrent,  &yearPrevious};
  if (ar.IsStoring()) {
    totalCopy = total;
    ar.WriteTime(accountStart);
    ar.WriteTime(lastUpdate);
    for (int64_t* s : spans) ar.WriteLong(StoredSpan(*s));
    return;
  }
  accountStart = ar.ReadTime();
  lastUpdate = ar.ReadTime();
  for (int64_t* s : spans) *s = ar.ReadLong();
  // A log stored while running (the program ended without stopping it) is stopped here:
  // the time the program was not running is not connected time.
  if (IsRunning()) {
    flags &= ~kRunning;
    accountStart = 0;
  }
  int month = plat::LocalFields(lastUpdate).tm_mon;
  if (month == 0 && monthCurrent > yearCurrent) {
    monthCurrent = yearCurrent;
  } else if (month == 1 && monthPrevious > yearCurrent) {
    monthPrevious = std::max<int64_t>(0, monthPrevious - (yearCurrent - monthCurrent));
  }
}

void CTimeLogAndFees::Serialize(plat::Archive& ar) {
  CTimeLog::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteDouble(basicFee);
    ar.WriteDouble(extraHourFee);
    ar.WriteLong(basicHours);
    ar.WriteDWord(0);
    return;
  }
  basicFee = ar.ReadDouble();
  extraHourFee = ar.ReadDouble();
  basicHours = ar.ReadLong();
  ar.ReadDWord();
}

double CTimeLogAndFees::GetAmountDue() {
  Update();
  return ComputeAmountDue(basicFee, basicHours, extraHourFee);
}

// Every started hour beyond the basic hours counts; 64-bit so large hour counts cannot
// overflow.
double CTimeLogAndFees::ComputeAmountDue(double fee, int32_t hours, double extraFee) {
  Update();
  int64_t extra = (monthCurrent - int64_t{hours} * 3600 + 3599) / 3600;
  if (extra < 0) extra = 0;
  return fee + static_cast<double>(extra) * extraFee;
}

}  // namespace keeper
