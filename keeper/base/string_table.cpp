#include "string_table.h"

#include "platform/mfc/exceptions.h"

namespace keeper {

namespace {

struct StringEntry {
  unsigned id;
  const char* text;
};

const StringEntry kStrings[] = {
#include "strings.inc"
};

}  // namespace

std::string LoadString(unsigned id) {
  for (const StringEntry& e : kStrings) {
    if (e.id == id) return e.text;
  }
  return "";
}

std::string FormatString(unsigned id, const std::string& arg1) { return plat::FormatString1(LoadString(id), arg1); }

std::string FormatString(unsigned id, const std::string& arg1, const std::string& arg2) {
  return plat::FormatString2(LoadString(id), arg1, arg2);
}

}  // namespace keeper
