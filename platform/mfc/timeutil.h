// Time helpers over the C library's local time: the framework's CTime values are seconds
// since 1970 (UTC), read and shown in local time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/core/clock.h"  // MakeLocalTime

namespace plat {

// Broken-down local time of a moment.
std::tm LocalFields(int64_t t);
// strftime over the local time of a moment.
std::string FormatLocalTime(const char* format, int64_t t);
// The clock's UTC fields taken as a local time (how the settings file stamps its saves).
int64_t UtcFieldsAsLocal(int64_t t);
// "%D:%H:%M:%S"-style span texts: days, hours, minutes, seconds.
std::string FormatSpan(const char* format, int64_t seconds);

}  // namespace plat
