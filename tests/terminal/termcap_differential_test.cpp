// The sequence matcher three ways: the compiled control-sequence matcher (the state table
// generated with the escape entries), the entry search with its entry lists (the entries that
// can decide a control sequence's final byte), and the search that tries every entry from the
// first one ending in that byte on. On every terminal type, over random host bytes, random
// control sequences and random pieces of the table's patterns under many seeds, every table
// pattern with random parameters, the attribute tokens' patterns with every parameter byte,
// and streams as full-screen programs and cursor-heavy hosts send them, all three give the same tokens, parameters and text, fed byte by byte and read
// whole as the receive path reads sequences waiting at the head of the ring.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TERMCAP.h"
#include "termcap_feed.h"

using termcap_test::Describe;
using termcap_test::Feed;

namespace {

class MatcherDifferential : public termcap_test::Fixture {
 protected:
  void TearDown() override {
    UseMatcher(kCompiled);
    termcap_test::Fixture::TearDown();
  }
  enum Matcher { kCompiled, kListed, kScanned };
  static void UseMatcher(Matcher m) {
    UseCompiledMatcher(m == kCompiled);
    ScanAllEscapeEntries(m == kScanned);
  }
  std::string Outcomes(const char* type, const std::string& bytes, Matcher m, bool wholeReads) {
    Select(type);
    UseMatcher(m);
    return Describe(Feed(bytes, kMatchParams, wholeReads));
  }
  // The outcomes of the matchers, each fed from the same start, byte by byte through the
  // sequence buffer and with sequences read whole from the ring as the receive path reads them.
  void ExpectSame(const char* type, const std::string& bytes) {
    const std::string scanned = Outcomes(type, bytes, kScanned, false);
    ASSERT_EQ(Outcomes(type, bytes, kListed, false), scanned) << type << " (entry lists)";
    ASSERT_EQ(Outcomes(type, bytes, kCompiled, false), scanned) << type << " (compiled)";
    ASSERT_EQ(Outcomes(type, bytes, kScanned, true), scanned) << type << " (read whole)";
    ASSERT_EQ(Outcomes(type, bytes, kCompiled, true), scanned) << type << " (compiled, read whole)";
    UseMatcher(kCompiled);
  }
  // ExpectSame over the streams make gives for seeds 1 to seeds.
  template <typename Make>
  void ExpectSameOverSeeds(const char* type, unsigned seeds, Make make) {
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      std::mt19937 rng(seed);
      ExpectSame(type, make(rng));
    }
  }
};

// Bytes drawn mostly from what sequences are made of, so that many of them form sequences,
// near-sequences and sequences cut short.
std::string RandomHostBytes(std::mt19937& rng, std::size_t n) {
  static const std::string kPieces[] = {"\x1b", "\x1b[", "\x1b[?", "\x1b[>", "\x1b[=", "\x1bP", "\x1b]", "\x1b(",
                                        "\x1b#", ";", "0", "1", "2", "5", "12", "99999", "?", "!", "\"", " ",
                                        "\x18", "\x1a", "\x07", "\r", "\n", "\b", "\x9b", "\x90", "\x9c", "\x1b\\"};
  std::string s;
  while (s.size() < n) {
    const unsigned pick = rng() % 4;
    if (pick == 0) s += static_cast<char>(rng() % 256);
    else if (pick == 1) s += static_cast<char>(0x40 + rng() % 0x3F);  // a final byte
    else s += kPieces[rng() % std::size(kPieces)];
  }
  return s;
}

// Control sequences with random parameter and intermediate bytes (the bytes the patterns
// are made of, most often), random final bytes, some cut short, some with a control or an
// over-long parameter inside.
std::string RandomControlSequences(std::mt19937& rng, std::size_t n) {
  static const std::string kInner = "0123456789;;;;?=?>?=>\"! $:<";
  std::string s;
  while (s.size() < n) {
    s += "\x1b[";
    for (unsigned k = rng() % 8; k > 0; --k) {
      const unsigned pick = rng() % 16;
      if (pick == 0) s += static_cast<char>(0x20 + rng() % 0x20);
      else if (pick == 1) s += std::string(rng() % 20 == 0 ? 150 : 1 + rng() % 8, static_cast<char>('1' + rng() % 9));
      else if (pick == 2) s += "\r\b\x18\x1a\x1b\x07\x0b"[rng() % 7];
      else s += kInner[rng() % kInner.size()];
    }
    if (rng() % 10 != 0) s += static_cast<char>(0x40 + rng() % 0x3F);
    if (rng() % 4 == 0) s += "text";
  }
  return s;
}

// A host moving the cursor about and drawing (what cursor-motion benchmarks and editors send).
std::string CursorMotionStream(std::mt19937& rng, std::size_t n) {
  static const char* const kMoves[] = {"A", "B", "C", "D", "E", "F", "G", "d", "K", "J", "X", "P", "@", "L", "M"};
  std::string s;
  while (s.size() < n) {
    s += "\x1b[" + std::to_string(1 + rng() % 30) + ";" + std::to_string(1 + rng() % 90) + (rng() % 2 ? "H" : "f");
    s += "\x1b[" + std::to_string(rng() % 8) + ";3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
    s += "\x1b[" + std::string(rng() % 2 ? std::to_string(rng() % 12) : "") + kMoves[rng() % std::size(kMoves)];
    s += rng() % 3 ? "x" : "\x1b[m\x1b[?25l\x1b[?25h";
  }
  return s;
}

// Pieces of the table's patterns (a whole pattern or a beginning of one) followed by random
// parameter bytes, too few, enough or too many, and now and then a byte that ends a text.
std::string RandomPatternPieces(const CapabilityTable& t, std::mt19937& rng, std::size_t n) {
  static const char kEnds[] = {'\r', '\x03', '\x19', '\x7f', '\x1b'};
  std::string s;
  while (s.size() < n) {
    const EscapeEntry& e = t.Escapes[rng() % t.EscapeCount];
    s.append(reinterpret_cast<const char*>(e.pattern), rng() % 3 ? e.length : 1 + rng() % e.length);
    for (unsigned k = rng() % (e.count + 3); k > 0; --k) s += static_cast<char>(rng() % 3 ? 0x20 + rng() % 0x60 : rng() % 256);
    if (rng() % 5 == 0) s += kEnds[rng() % std::size(kEnds)];
  }
  return s;
}

// Every pattern of the table, its parameter bytes random, each followed by a letter.
std::string TablePatterns(const CapabilityTable& t, std::mt19937& rng) {
  std::string s;
  for (int i = 0; i < t.EscapeCount; ++i) {
    const EscapeEntry& e = t.Escapes[i];
    std::string pattern(reinterpret_cast<const char*>(e.pattern), e.length);
    std::string params;
    for (int k = 0; k < e.count; ++k) {
      if (e.kind == 5 || e.kind == 4) params += std::to_string(rng() % 200) + (k + 1 < e.count ? ";" : "");
      else params += static_cast<char>(0x20 + rng() % 0x5F);
    }
    if (t.AnsiSyntax && e.kind != 6 && e.length >= 2)
      s += pattern.substr(0, e.length - 1) + params + pattern.back();
    else
      s += pattern + params;
    s += 'x';
  }
  return s;
}

// The entries of the field and attribute tokens (their bits mapped through the table), each
// with every byte as its parameters, each followed by a letter.
std::string AttributePatternsWithEveryByte(const CapabilityTable& t) {
  std::string s;
  for (int i = 0; i < t.EscapeCount; ++i) {
    const EscapeEntry& e = t.Escapes[i];
    if (!((e.token >= 47 && e.token <= 50) || e.token == 59)) continue;
    for (int b = 0; b < 256; ++b) {
      s.append(reinterpret_cast<const char*>(e.pattern), e.length);
      s += std::string(e.count, static_cast<char>(b)) + 'x';
    }
  }
  return s;
}

// What a full-screen program sends: positioning, colour, erase, regions, modes, titles.
const std::string kProgramStream =
    "\x1b[?1049h\x1b[22;0;0t\x1b[1;24r\x1b[?12h\x1b[?12l\x1b[?25l\x1b[H\x1b[2J\x1b[2;1H~\x1b[3;1H~"
    "\x1b[38;5;12m\x1b[48;5;0mcolour\x1b[0m\x1b[1m\x1b[7mbold\x1b[27m\x1b[m\x1b[K\x1b[24;63H1,1\x1b[1;1H"
    "\x1b]0;title\x07\x1b]2;name\x1b\\\x1bPq#0;2;0;0;0#0~~\x1b\\\x1b[?25h\x1b[?1l\x1b>\x1b[5;10r\x1b[5;1H"
    "\x1bM\x1b[3L\x1b[2M\x1b[4@\x1b[4P\x1b[3X\x1b[2S\x1b[1T\x1b" "7\x1b" "8\x1b(0lqk\x1b(B\x1b[6n\x1b[c\x1b[>c"
    "\x1b[5n\x1b[0x\x1b[3g\x1b[g\x1bH\x1b#8\x1b[?7l\x1b[?7h\x1b[4h\x1b[4l\x1b[20h\x1b[r\x1b[1;1H\x1b[0;0H"
    "\x1b[10A\x1b[10B\x1b[10C\x1b[10D\x1b[E\x1b[F\x1b[G\x1b[5d\x1b[1;2;3;4;5;6;7;8m\x1b" "c";

const char* const kTypes[] = {"N7900", "N7901", "VIEWPOINT", "VT100", "VT220", "ORVEX", "ORVEXWIN",
                              "SCOANSI", "AT386", "WYSE50", "C332", "WYSE60", "TV965"};

TEST_F(MatcherDifferential, RandomHostBytesOnEveryType) {
  for (const char* type : kTypes) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) ExpectSame(type, RandomHostBytes(rng, 1500));
  }
}

TEST_F(MatcherDifferential, EveryTablePatternOnEveryType) {
  for (const char* type : kTypes) {
    std::mt19937 rng(11);
    const CapabilityTable& t = *FindTerminalType(type)->table;
    for (int round = 0; round < 5; ++round) ExpectSame(type, TablePatterns(t, rng));
  }
}

TEST_F(MatcherDifferential, AttributeTokensWithEveryByteOnEveryType) {
  for (const char* type : kTypes) ExpectSame(type, AttributePatternsWithEveryByte(*FindTerminalType(type)->table));
}

TEST_F(MatcherDifferential, RandomControlSequencesOnEveryTypeManySeeds) {
  for (const char* type : kTypes)
    ExpectSameOverSeeds(type, 60, [](std::mt19937& rng) { return RandomControlSequences(rng, 1200); });
}

TEST_F(MatcherDifferential, RandomPatternPiecesOnEveryTypeManySeeds) {
  for (const char* type : kTypes) {
    const CapabilityTable& t = *FindTerminalType(type)->table;
    ExpectSameOverSeeds(type, 60, [&t](std::mt19937& rng) { return RandomPatternPieces(t, rng, 1200); });
  }
}

TEST_F(MatcherDifferential, CursorMotionStreamsOnEveryType) {
  for (const char* type : kTypes)
    ExpectSameOverSeeds(type, 10, [](std::mt19937& rng) { return CursorMotionStream(rng, 3000); });
}

TEST_F(MatcherDifferential, FullScreenProgramStreamOnEveryType) {
  for (const char* type : kTypes) ExpectSame(type, kProgramStream);
}

}  // namespace
