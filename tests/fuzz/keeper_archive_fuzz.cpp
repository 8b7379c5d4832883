// libFuzzer: a damaged "TovrikPro.dat" (any schema, old layouts included) through the
// keeper's settings reader. A file that loads is stored and loaded again: the program reads
// whole what it wrote, and a second store keeps every record and text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app.h"
#include "clock.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"
#include "settings.h"

namespace {

// A broken promise: says which, and ends the run as a finding.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

std::vector<uint8_t> Stored(keeper::CAppSettings& settings) {
  plat::Archive out("TovrikPro.dat");
  settings.Serialize(out);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static keeper::ManualClock clock;
  static const bool ready = [] {
    keeper::RegisterKeeperClasses();
    keeper::SetClock(&clock);
    return true;
  }();
  (void)ready;
  std::vector<uint8_t> first;
  try {
    keeper::CAppSettings loaded;
    plat::Archive in(std::vector<uint8_t>(data, data + size), "TovrikPro.dat");
    loaded.Serialize(in);
    first = Stored(loaded);
  } catch (const plat::FrameworkException&) {
    return 0;  // refused whole, as the reader reports it
  }
  keeper::CAppSettings again;
  plat::Archive in(first, "TovrikPro.dat");
  try {
    again.Serialize(in);
  } catch (const plat::FrameworkException&) {
    Broken("what the program wrote it cannot read");
  }
  if (in.Remaining() != 0) Broken("what the program wrote it reads only in part");
  // Loading repairs some counters (the time log's month rules), so the values may move;
  // every list, record and text must stay.
  if (Stored(again).size() != first.size()) Broken("a second save lost or grew a part");
  return 0;
}
