// libFuzzer: random sixel data on the drawing surface and soft-font strings through the
// glyph decoder.
#include <cstddef>
#include <cstdint>

#include "tests/terminal/sixel_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  sixelfuzz::Feed(data, size);
  return 0;
}
