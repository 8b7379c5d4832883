#include "platform/mfc/timeutil.h"

#include <cstdio>

namespace plat {

std::tm LocalFields(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string FormatLocalTime(const char* format, int64_t t) {
  std::tm tm = LocalFields(t);
  char buf[256];
  size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

int64_t UtcFieldsAsLocal(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return MakeLocalTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatSpan(const char* format, int64_t seconds) {
  int64_t s = seconds < 0 ? -seconds : seconds;
  std::string out = seconds < 0 ? "-" : "";
  char buf[32];
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    ++p;
    switch (*p) {
      case 'D': snprintf(buf, sizeof buf, "%lld", static_cast<long long>(s / 86400)); out += buf; break;
      case 'H': snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(s / 3600 % 24)); out += buf; break;
      case 'M': snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(s / 60 % 60)); out += buf; break;
      case 'S': snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(s % 60)); out += buf; break;
      default: out += *p; break;
    }
  }
  return out;
}

}  // namespace plat
