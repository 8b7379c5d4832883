// libFuzzer: random cells through the terminal window's painting.
#include <cstddef>
#include <cstdint>

#include "tests/terminal/paint_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  paintfuzz::PaintCells(data, size);
  return 0;
}
