// Random window cells, seeded, through the window's painting: whatever a cell holds, the
// paint neither fails nor reads outside the cell buffer (the sanitizer build checks that).
#include <gtest/gtest.h>

#include "fuzz_support.h"
#include "paint_fuzz_support.h"

namespace {

TEST(PaintFuzz, RandomCellsPaint) {
  fuzz::Rng r(7);
  for (int run = 0; run < 300; ++run) {
    std::string input = r.Bytes(3 * paintfuzz::kColumns * paintfuzz::kRows + 1);
    // Half the runs lean to the characters that were trouble: controls, surrogates, NUL.
    if (r.Chance(50))
      for (std::size_t i = 1; i + 1 < input.size(); i += 3) {
        const uint16_t picks[] = {0x0000, 0x001B, 0x0085, 0xD83D, 0xDE00, 0xFFFE, 0x05D0, 0x0627, 0xE741, 0xE602};
        const uint16_t ch = picks[r.In(0, 9)];
        input[i] = static_cast<char>(ch & 0xFF);
        input[i + 1] = static_cast<char>(ch >> 8);
      }
    paintfuzz::PaintCells(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  ResetCrtWindow();
}

}  // namespace
