// Support of the Zmodem units: status word and texts, CRC tables, calendar, paths.
#include "ApMisc.h"

#include <new>

#include "resstr.h"

uint16_t StatusWord = 0;

void ResetApMisc() { StatusWord = 0; }


namespace {

struct StatusText {
  uint16_t code;
  uint16_t stringId;
};
constexpr StatusText kStatusTexts[] = {
    {kZsOk, 1101},           {kZsFileNotFound, 1102},  {kZsAccessDenied, 1103}, {kZsNoMemory, 1104},
    {kZsDiskFull, 1105},     {kZsFileNotOpen, 1106},   {kZsBlockShort, 1107},   {kZsBufferFull, 1108},
    {kZsNoChars, 1109},      {kZsTimeout, 1110},       {kZsStringShort, 1111},  {kZsStringLong, 1112},
    {kZsUserAbort, 1113},    {kZsOutOfRange, 1114},    {kZsProgramming, 1115},  {kZsNoDevice, 1116},
    {kZsBufferedOnly, 1118}, {kZsCancel, 1119},        {kZsNoDirectory, 1120},  {kZsNoMatch, 1121},
    {kZsLongPacket, 1122},   {kZsEndOfFile, 1123},     {kZsRenamed, 1124},      {kZsExists, 1125},
    {kZsBadCrc, 1126},       {kZsNoMask, 1127},        {kZsTooManyErrors, 1128}, {kZsNoEndMarker, 1117},
    {kZsGotCrcE, 1129},      {kZsGotCrcW, 1130},       {kZsGotCrcQ, 1131},      {kZsGotCrcG, 1132},
    {kZsGarbage, 1133},      {kZsSkip, 1134},          {kZsBadPosition, 1135},  {kZsNotExist, 1136},
    {kZsNoOverwrite, 1137},  {kZsNoHandshake, 1138},   {kZsNoFilesToReceive, 1139},
};

constexpr int kFirstYear = 1900, kLastYear = 2078;
constexpr int32_t kSecondsPerDay = 86400;

int FullYear(int year) { return year < 100 ? year + 1900 : year; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

ShortStr StatusNumberText(uint16_t status) { return ResString(1140) + IntToShortStr(status); }

ShortStr StatusCodeText(uint16_t status) {
  const uint16_t code = StatusCode(status);
  for (const StatusText& entry : kStatusTexts)
    if (entry.code == code) return ResString(entry.stringId);
  return StatusNumberText(status);
}

uint16_t Crc16Block(const uint8_t* bytes, std::size_t n, uint16_t crc) {
  for (std::size_t i = 0; i < n; ++i) crc = Crc16Step(bytes[i], crc);
  return crc;
}

uint32_t Crc32Block(const uint8_t* bytes, std::size_t n, uint32_t crc) {
  const auto& t = kCrc32Slices;
  for (; n >= 8; n -= 8, bytes += 8) {
    const uint32_t low = crc ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][bytes[4]] ^
          t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
  }
  for (; n > 0; --n) crc = Crc32Step(*bytes++, crc);
  return crc;
}

// ---- Calendar ----

bool IsLeapYear(int year) {
  year = FullYear(year);
  if (year % 4 != 0 || year % 4000 == 0) return false;
  return year % 100 != 0 || year % 400 == 0;
}

int DaysInMonth(int month, int year) {
  switch (month) {
    case 2: return IsLeapYear(year) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

bool IsValidDate(int day, int month, int year) {
  year = FullYear(year);
  return InRange(month, 1, 12) && InRange(year, kFirstYear, kLastYear) && day >= 1 && day <= DaysInMonth(month, year);
}

uint16_t DayNumberOf(int day, int month, int year) {
  year = FullYear(year);
  if (!IsValidDate(day, month, year)) return kBadDayNumber;
  if (year == kFirstYear && month <= 2) return static_cast<uint16_t>(month == 1 ? day - 1 : day + 30);
  const int early = month < 3 ? 1 : 0;
  const int32_t number = ((early ? 1836 : 0) + month * 153 - 457) / 5 + ((year - early - kFirstYear) * 1461) / 4 + day + 58;
  return static_cast<uint16_t>(number);
}

void DayMonthYearOf(uint16_t number, int& day, int& month, int& year) {
  day = month = year = 0;
  if (number > DayNumberOf(31, 12, kLastYear)) return;
  if (number < 59) {  // January and February 1900, before the March-based count
    year = kFirstYear;
    month = number < 31 ? 1 : 2;
    day = number < 31 ? number + 1 : number - 30;
    return;
  }
  // Days since 1900-03-01 in four-year cycles of 1461 days and months of 153/5 days.
  const int32_t n = number - 59;
  const int32_t years = (4 * n + 3) / 1461;
  const int32_t inYear = n - (1461 * years) / 4;
  const int32_t m = (5 * inYear + 2) / 153;
  day = inYear - (153 * m + 2) / 5 + 1;
  month = m < 10 ? m + 3 : m - 9;
  year = kFirstYear + years + (m < 10 ? 0 : 1);
}

int32_t HmsToSeconds(int hours, int minutes, int seconds) { return hours * 3600 + minutes * 60 + seconds; }

void SecondsToHms(int32_t seconds, int& hours, int& minutes, int& secondsOut) {
  hours = seconds / 3600;
  minutes = (seconds % 3600) / 60;
  secondsOut = seconds % 60;
}

void AddToDateTime(DateTimeRecord& record, int32_t days, int32_t seconds) {
  int64_t second = static_cast<int64_t>(record.second) + seconds;
  int64_t day = static_cast<int64_t>(record.day) + days;
  day += second / kSecondsPerDay;
  second %= kSecondsPerDay;
  if (second < 0) {
    second += kSecondsPerDay;
    --day;
  }
  record.day = static_cast<uint16_t>(day);
  record.second = static_cast<int32_t>(second);
}

void DateTimeDiff(const DateTimeRecord& from, const DateTimeRecord& to, int32_t& days, int32_t& seconds) {
  days = static_cast<int32_t>(to.day) - from.day;
  seconds = to.second - from.second;
  if (seconds < 0) {
    seconds += kSecondsPerDay;
    --days;
  }
}

// ---- Paths ----

ShortStr AddBackslash(std::string_view path) {
  if (path.empty() || path.back() == ':' || IsSeparator(path.back())) return ShortStr(path);
  return Cut(std::string(path) + '\\');
}

ShortStr DirectoryOfPath(std::string_view path) {
  const std::size_t last = path.find_last_of(":\\/");
  if (last == std::string_view::npos) return {};
  // A drive or file-system root keeps its separator: C:\ and / stay themselves.
  if (IsSeparator(path[last]) && (last == 0 || path[last - 1] == ':')) return ShortStr(path.substr(0, last + 1));
  return ShortStr(path.substr(0, path[last] == ':' ? last + 1 : last));
}

// ---- Memory ----

bool GetMemChecked(std::vector<uint8_t>& block, std::size_t n) {
  try {
    block.assign(n, 0);
    return true;
  } catch (const std::bad_alloc&) {
    block.clear();
    return false;
  }
}

void FreeMemChecked(std::vector<uint8_t>& block) {
  block.clear();
  block.shrink_to_fit();
}
