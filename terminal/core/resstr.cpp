// String table look-up: a sorted array searched by halves.
#include "resstr.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

constexpr ResEntry kStrings[] = {
#include "strings.inc"
};

constexpr bool SortedById() {
  for (std::size_t i = 1; i < std::size(kStrings); ++i)
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  return true;
}
static_assert(SortedById(), "strings.inc must be sorted by id without repeats");

constexpr std::size_t kMaxText = 255;
constexpr const char kMissing[] = "(Resource string error)";

// ---- State ----
const ResEntry* gTable = kStrings;
std::size_t gTableSize = std::size(kStrings);
char gBuffer1[kMaxText + 1];
char gBuffer2[kMaxText + 1];

const char* FindText(unsigned id) {
  const ResEntry* end = gTable + gTableSize;
  const ResEntry* it = std::lower_bound(
      gTable, end, id, [](const ResEntry& e, unsigned key) { return e.id < key; });
  return (it != end && it->id == id) ? it->text : nullptr;
}

// The text to hand out: the entry cut to 255 characters, or the missing-number text.
std::string_view LoadText(unsigned id, bool report) {
  const char* text = FindText(id);
  if (text == nullptr) return report ? kMissing : "";
  std::string_view s(text);
  return s.substr(0, kMaxText);
}

const char* LoadIntoBuffer(char* buffer, unsigned id, bool report) {
  std::string_view s = LoadText(id, report);
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = '\0';
  return buffer;
}

}  // namespace

std::string ResString(unsigned id, bool report) { return std::string(LoadText(id, report)); }

const char* ResPChar(unsigned id, bool report) { return LoadIntoBuffer(gBuffer1, id, report); }

const char* ResPChar2(unsigned id, bool report) { return LoadIntoBuffer(gBuffer2, id, report); }

bool HasResString(unsigned id) { return FindText(id) != nullptr; }

void UseResStringTable(const ResEntry* entries, std::size_t count) {
  gTable = entries;
  gTableSize = count;
}

void ResetResStrings() {
  gTable = kStrings;
  gTableSize = std::size(kStrings);
  gBuffer1[0] = '\0';
  gBuffer2[0] = '\0';
}
