// Random sixel data and soft-font strings, seeded: whatever the host sends, every write
// stays on the surface and in the glyph table (the sanitizer build checks that), and
// the position never leaves the surface's edges.
#include <gtest/gtest.h>

#include "fuzz_support.h"
#include "sixel_fuzz_support.h"

namespace {

// Sixel-shaped input: commands with wild numbers among data bytes and band moves.
std::string SixelPiece(fuzz::Rng& r) {
  switch (r.In(0, 6)) {
    case 0: return "#" + r.Number() + ";" + r.Number() + ";" + r.Number() + ";" + r.Number() + ";" + r.Number();
    case 1: return "#" + r.Number();
    case 2: return "!" + r.Number() + static_cast<char>(r.In(0x3F, 0x7E));
    case 3: return "\"" + r.Number() + ";" + r.Number() + ";" + r.Number() + ";" + r.Number();
    case 4: return r.Chance(50) ? "-" : "$";
    case 5: return std::string(1, static_cast<char>(r.Byte()));
    default: return std::string(static_cast<std::size_t>(r.In(1, 30)), static_cast<char>(r.In(0x3F, 0x7E)));
  }
}

TEST(SixelFuzz, RandomSixelAndSoftFontData) {
  fuzz::Rng r(25);
  for (int run = 0; run < 400; ++run) {
    std::string input(1, static_cast<char>(r.Byte()));
    if (r.Chance(30)) {
      input += r.Bytes(2000);
    } else if (input[0] & 1) {
      for (int i = r.In(0, 300); i > 0; --i)
        input += r.Chance(85) ? static_cast<char>(r.In(0x3F, 0x7E)) : "/;\x1b"[r.In(0, 2)];
    } else {
      for (int i = r.In(0, 200); i > 0; --i) input += SixelPiece(r);
    }
    sixelfuzz::Feed(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ASSERT_GE(SixelState.x, 0);
    ASSERT_LE(SixelState.x, kBgiWidth);
    ASSERT_GE(SixelState.y, 0);
    ASSERT_LE(SixelState.y, kBgiHeight);
    ASSERT_LE(SixelState.command.size(), kSixelCommandMax);
  }
  ResetWinbgi();
  ResetCrtWindow();
}

}  // namespace
