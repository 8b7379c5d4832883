// Terminal definitions: the escape tables as data, the matcher on tables of host bytes, the
// selection of a type, key sequences and the character-set translation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TERMCAP.h"
#include "Xlate.h"
#include "comm_io.h"
#include "screen.h"
#include "vars.h"
#include "termcap_feed.h"

using termcap_test::Describe;
using termcap_test::Feed;

namespace {

using TermcapTest = termcap_test::Fixture;

// ---- The tables as data ----

TEST_F(TermcapTest, EscapeCountsPerTable) {
  const struct { TableId id; int count; } kCounts[] = {
      {kTableN7900, 23}, {kTableViewpoint, 79}, {kTableWyse, 138},
      {kTableC332, 60},  {kTableVt, 121},       {kTableTv965, 220}};
  int total = 0;
  for (const auto& c : kCounts) {
    EXPECT_EQ(CapabilityTableById(c.id).EscapeCount, c.count) << CapabilityTableById(c.id).FamilyName;
    total += CapabilityTableById(c.id).EscapeCount;
  }
  EXPECT_EQ(total, 641);
}

TEST_F(TermcapTest, EveryEntryIsWellFormed) {
  for (int id = 0; id < kTableCount; ++id) {
    const CapabilityTable& t = CapabilityTableById(static_cast<TableId>(id));
    for (int i = 0; i < t.EscapeCount; ++i) {
      const EscapeEntry& e = t.Escapes[i];
      SCOPED_TRACE(std::string(t.FamilyName) + " entry " + std::to_string(i + 1));
      EXPECT_GE(e.length, 1);
      EXPECT_LE(e.length, 8);
      EXPECT_LE(e.kind, 7);
      EXPECT_LE(e.count, 6);
    }
  }
}

struct SpotEntry {
  TableId table;
  int number;  // 1-based, in search order
  const char* pattern;
  int token, kind, count, offset;
};

TEST_F(TermcapTest, SpotEntries) {
  const SpotEntry kSpots[] = {
      {kTableN7900, 1, "\x0b", 6, 2, 1, 1},
      {kTableN7900, 2, "\x10", 8, 3, 1, 1},
      {kTableN7900, 22, "\x18" "B00", 204, 6, 0, 0},
      {kTableViewpoint, 46, "\x1b" "F\r", 196, 7, 0, 0},
      {kTableViewpoint, 74, "\x1bz(\r", 164, 7, 0, 0},
      {kTableWyse, 1, "\x1b=", 4, 1, 2, -31},
      {kTableWyse, 57, "\x1b" "c@", 93, 6, 2, 0},
      {kTableWyse, 128, "\x18", 216, 1, 0, 0},
      {kTableWyse, 137, "\x1b", 98, 1, 1, 0},
      {kTableC332, 2, "\x1b%", 172, 1, 0, -31},
      {kTableC332, 60, "\x1b)", 87, 6, 1, 0},
      {kTableVt, 18, "\x1b[m", 51, 5, 5, 127},
      {kTableVt, 95, "\x7f", 152, 0, 0, 127},
      {kTableVt, 120, "\xc0", 218, 6, 3, 0},
      {kTableTv965, 109, "\x1b= r ~ c", 225, 6, 0, 0},
      {kTableTv965, 214, "\x1b" "0", 133, 6, 6, 0},
      {kTableTv965, 220, "\x7f", 225, 0, 0, 0},
      // Corrected entries: the TV965 scroll counts are decimal, insert lines is ESC [ n L.
      {kTableTv965, 100, "\x1b[S", 57, 5, 1, 1},
      {kTableTv965, 101, "\x1b[T", 58, 5, 1, 1},
      {kTableTv965, 130, "\x1b[L", 2, 5, 1, 1},
  };
  for (const SpotEntry& s : kSpots) {
    const CapabilityTable& t = CapabilityTableById(s.table);
    const EscapeEntry& e = t.Escapes[s.number - 1];
    SCOPED_TRACE(std::string(t.FamilyName) + " entry " + std::to_string(s.number));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.pattern), e.length), s.pattern);
    EXPECT_EQ(e.token, s.token);
    EXPECT_EQ(e.kind, s.kind);
    EXPECT_EQ(e.count, s.count);
    EXPECT_EQ(e.offset, s.offset);
  }
}

TEST_F(TermcapTest, TypeTableNamesTablesAndCodes) {
  const struct { const char* name; TableId table; int family, emulation; const char* keyFile; } kTypes[] = {
      {"N7900", kTableN7900, 3, 4, ""},          {"N7901", kTableViewpoint, 3, 4, "VWPT.KYS"},
      {"VIEWPOINT", kTableViewpoint, 3, 4, "VWPT.KYS"}, {"VT100", kTableVt, 0, 0, "VT220.KYS"},
      {"VT220", kTableVt, 0, 0, ""},             {"ORVEX", kTableVt, 0, 1, "ORVEXTIC.KYS"},
      {"ORVEXWIN", kTableVt, 0, 1, "ORVEXTIC.KYS"}, {"SCOANSI", kTableVt, 1, 2, ""},
      {"AT386", kTableVt, 2, 3, ""},             {"WYSE50", kTableWyse, 3, 4, "WYSE60.KYS"},
      {"C332", kTableC332, 3, 4, ""},            {"WYSE60", kTableWyse, 3, 4, ""},
      {"TV965", kTableTv965, 3, 4, ""}};
  int i = 0;
  for (const auto& t : kTypes) {
    const TerminalTypeEntry& e = TerminalTypeTable[i++];
    EXPECT_STREQ(e.name, t.name);
    EXPECT_EQ(e.table->id, t.table) << t.name;
    EXPECT_EQ(e.FamilyCode, t.family) << t.name;
    EXPECT_EQ(e.EmulationCode, t.emulation) << t.name;
    std::string keyFile;
    EXPECT_TRUE(TerminalTypeKeyFile(t.name, keyFile));
    EXPECT_EQ(keyFile, t.keyFile) << t.name;
  }
  std::string keyFile = "x";
  EXPECT_FALSE(TerminalTypeKeyFile("vt100", keyFile));  // case counts
  EXPECT_EQ(keyFile, "");
}

// ---- The matcher on host bytes ----

struct MatchCase {
  const char* type;
  std::string bytes;
  const char* expected;
  int keep = 2;
};

TEST_F(TermcapTest, MatchTable) {
  const MatchCase kCases[] = {
      // DEC VT: 8-bit CSI, prefix entries, defaults by offset, exact and catch-all entries.
      {"VT220", "\x9b" "A", "[18 1 1]"},
      {"VT100", "\x9b" "2J", "[159 0 0]"},
      {"VT220", "\x1b[2;5J", "[159 0 0]"},
      {"VT220", "\x1b[J", "[10 0 0]"},
      {"VT220", "\x1b[A", "[18 1 1]"},
      {"VT220", "\x1b[12;40H", "[4 12 40]"},
      {"VT220", "\x1b[;7H", "[4 0 7]"},
      {"VT220", "\x1b[?1h", "[119 0 0]"},
      {"VT220", "\x1b[?99h", "[225 0 0]"},
      {"VT220", "\x1b[m", "[51 127 127 127 127 127]", 5},
      {"VT220", "\x1b[1;31m", "[51 1 31 127 127 127]", 5},
      {"SCOANSI", "\x1b[2;7;1m", "[51 2 7 1]", 3},
      {"VT220", "\x1b" "7\x1b[s\x1b" "8\x1b[u", "[54 0 0][54 0 0][55 0 0][55 0 0]"},
      {"VT220", "\x1bP0;1;0q", "[150 0 1]"},
      {"VT220", "\x1bP0;1", "[incomplete]"},
      // Control strings: the introducer (a DCS after its header) opens one, its body runs to
      // ST, BEL (OSC only), CAN or SUB, and an ESC ends it and begins the next sequence.
      {"VT220", "\x1bP+q544e\x1b\\", "[225 0 0]{544e}[151 0 0]"},
      {"VT220", "\x90zz\x9c" "A", "[225 0 0]{z}'A'"},
      {"VT220", "\x1b]0;t\x07" "A", "[225 0 0]{0;t}'A'"},
      {"VT220", "\x1b_x\x07y\x18" "A", "[225 0 0]{x\x07y}'A'"},
      {"VT220", "\x1bP1;2\x1b[A", "[no match][18 1 1]"},
      {"ORVEX", "\x1b^pm\x1b\\", "[225 0 0]{pm}[151 0 0]"},
      {"TV965", "\x1bPzz", "[225 0 0]'zz'"},
      {"VT220", "\x1b\x1b", "[153 0 0]"},
      {"VT220", "\x7f", "[152 0 0]"},
      {"VT220", "\x0c\x05\x1a", "[167 0 0][203 0 0][168 0 0]"},
      {"VT220", "\x1b[6n", "[141 0 0]"},
      {"VT220", "\x1b[?25l\x1b[?25h", "[222 0 0][223 0 0]"},
      {"VT220", "\x1b(0\x1b)B", "[86 48 0][87 66 0]"},
      {"VT220", "\x1b[?E1", "[183 0 0][182 0 0]"},
      {"VT220", "\x1b[?Cc", "[184 0 0][165 0 0]"},
      {"VT220", "\x1b[?Cx", "[184 0 0][no match]"},
      // Numbers saturate instead of overflowing.
      {"VT220", "\x1b[99999999999999A", "[18 9999 1]"},
      // A control sequence no entry knows is dropped on its own (its final byte arrived).
      {"VT220", "\x1b[5n\x1b[B", "[no match][20 1 1]"},
      {"VT220", "\x1b[?5H", "[no match]"},
      {"VT220", "\x1b", "[incomplete]"},
      // WYSE: cursor address with two bytes, CAN taken by the first CAN entry.
      {"WYSE60", "\x1b=$)", "[4 5 10]"},
      {"WYSE60", "\x1b=$", "[incomplete]"},
      {"WYSE50", "\x18" "B", "[216 0 0]"},
      {"WYSE60", "\x1bH\x02\x1bH\x03\x1bHA", "[76 0 0][77 0 0][75 65 0]"},
      {"WYSE60", "\x1b" "5", "[98 53 0]"},
      {"WYSE60", "\x1bz0TEXT\r", "[207 48 0][166 3 0]"},
      {"WYSE60", "\x1bZ0abc\x7f", "[130 3 0]"},
      // VIEWPOINT: a text up to its terminator.
      {"VIEWPOINT", "\x1b" "Fmy title\r", "[196 3 0]"},
      {"VIEWPOINT", "\x1b" "Fmy title", "[incomplete]"},
      {"VIEWPOINT", "\x1bY$)", "[4 5 10]"},
      // N7900: kind 2 and BCD parameters, digits ended by any byte.
      {"N7900", "\x0b\x25", "[6 6 0]"},
      {"N7900", "\x10\x23", "[8 24 0]"},
      {"N7900", "\x1b" "a12R34C", "[4 12 34]"},
      {"N7900", "\x1b" "a12R34", "[incomplete]"},
      {"N7900", "\x18" "B00", "[204 0 0]"},
      // C332: texts, exact patterns and the two-byte designations.
      {"C332", "\x1b[?12h", "[225 4 0]"},
      {"C332", "\x1b" "dStatus\x1d", "[164 3 0]"},
      {"C332", "\x1b[2S", "[38 0 0]"},
      // TV965: ESC = is an address although a longer entry begins the same way.
      {"TV965", "\x1b= r", "[4 1 83]"},
      {"TV965", "\x1b" "0ABCDEF", "[133 65 66 67 68 69 70]", 6},
      {"TV965", "\x1b[3S\x1b[S\x1b[2T", "[57 3 1][57 1 1][58 2 1]"},
      {"TV965", "\x1b[4L\x1b[L", "[2 4 1][2 1 1]"},
      {"TV965", "\x1b[4l", "[no match]"},
      {"TV965", "\x1b[=7h\x1b[=7l", "[100 0 0][99 0 0]"},
  };
  for (const MatchCase& c : kCases) {
    ResetTermcap();
    Select(c.type);
    EXPECT_EQ(Describe(Feed(c.bytes, c.keep)), c.expected) << c.type << " " << testing::PrintToString(c.bytes);
  }
}

TEST_F(TermcapTest, FieldAttributeBitsAreMappedThroughTheTableMasks) {
  // WYSE ESC G: host bits 0x40 0x02 0x04 0x08 0x01 give class bits 0..4.
  Select("WYSE60");
  EXPECT_EQ(Describe(Feed("\x1bG4")), "[50 4 0]");  // '4' = 0x34: only 0x04 has a mask (class bit 2)
  EXPECT_EQ(Describe(Feed("\x1bGt")), "[50 5 0]");  // 't' = 0x74: 0x40 -> bit 0, 0x04 -> bit 2
  // VIEWPOINT ESC 0: bits 0x01 0x02 0x10 0x20 0x04 become 0x01 0x02 0x04 0x08 0x10.
  Select("VIEWPOINT");
  EXPECT_EQ(Describe(Feed("\x1b" "0\x35")), "[59 29 0]");  // 0x35 = 0x01 0x04 0x10 0x20
}

TEST_F(TermcapTest, GlMode10ShowsControlsExceptEsc) {
  Select("VT220");
  TermState.GLMode = 10;
  EXPECT_EQ(Describe(Feed("\x0d\x07")), "[152 0 0][152 0 0]");
  EXPECT_EQ(Describe(Feed("\x1b[A")), "[18 1 1]");
}

TEST_F(TermcapTest, ScreenPageSwitchAfterC332ToVt) {
  Select("VT220");
  ScreenPageSwitch = true;
  EXPECT_EQ(Describe(Feed("\x1b[3S")), "[35 3 0]");
}

TEST_F(TermcapTest, SequenceBufferLimitEndsCollection) {
  Select("VT220");
  // Parameter bytes that never end: collection stops at the buffer size with no match.
  CommResetRing();
  termcap_test::PutInRing(std::string(299, '1'));
  SequenceBuffer = "\x1b[1";
  uint8_t token = 0;
  int32_t params[kMatchParams];
  EXPECT_EQ(MatchEscapeSequence(token, params), kNoMatch);
  EXPECT_EQ(SequenceBuffer.size(), kSequenceMax);
  EXPECT_EQ(RingUnread(), static_cast<int>(299 - (kSequenceMax - 3)));

  // A text without its terminator and a pending state give up at the limit too.
  Select("VIEWPOINT");
  EXPECT_EQ(Describe(Feed("\x1b" "F" + std::string(200, 'x'))).substr(0, 10), "[no match]");
  Select("WYSE60");
  SequenceBuffer = "\x1bz@" + std::string(kSequenceMax - 3, 'x');
  TermState.PendingState = 4;
  EXPECT_EQ(MatchEscapeSequence(token, params), kNoMatch);
  EXPECT_EQ(TermState.PendingState, 0);
}

TEST_F(TermcapTest, RandomHostBytesAlwaysEnd) {
  // Outside input: any byte stream ends every sequence within the buffer's size.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<char>((seed >> 16) & 0xFF);
  };
  for (const TerminalTypeEntry& type : TerminalTypeTable) {
    Select(type.name);
    for (int chunk = 0; chunk < 10; ++chunk) {
      std::string bytes;
      // Mostly controls and sequence bytes, so that sequences are long and varied.
      for (int i = 0; i < 2000; ++i) {
        char b = next();
        bytes += (i % 3 == 0) ? '\x1b' : (b & 0x80) ? static_cast<char>(b & 0x3F) : b;
      }
      termcap_test::Feed(bytes);
      EXPECT_LE(SequenceBuffer.size(), kSequenceMax) << type.name;
      EXPECT_LE(TermState.PendingState, 4) << type.name;
    }
  }
}

TEST_F(TermcapTest, MatchIndexIsBuiltPerTable) {
  Select("VT220");
  EXPECT_TRUE(TermState.FinalByteSet.test('H'));
  EXPECT_TRUE(TermState.FinalByteSet.test('m'));
  EXPECT_FALSE(TermState.FinalByteSet.test('n' + 1));
  EXPECT_EQ(TermState.FirstByteIndex['H' - 32], 1);   // ESC [ = H
  EXPECT_EQ(TermState.FirstByteIndex['m' - 32], 18);  // ESC [ m
  EXPECT_EQ(TermState.FirstByteIndex['K' - 32], 4);   // ESC [ ? K
  Select("WYSE60");
  EXPECT_TRUE(TermState.FinalByteSet.test('\r'));    // ESC F CR, ESC z ( CR ...
  EXPECT_TRUE(TermState.FinalByteSet.test(0x7F));    // ESC Z DEL
  EXPECT_EQ(TermState.FirstByteIndex['=' - 32], 1);
  EXPECT_EQ(TermState.FirstByteIndex['c' - 32], 57);  // ESC c x40
  EXPECT_EQ(TermState.FirstByteIndex['!' - 32], 1);   // no entry: scan from the start
}

// ---- Selection ----

TEST_F(TermcapTest, WyseSelectionSetsPropogateAndGrMode) {
  Select("WYSE50");
  EXPECT_EQ(S::Propogate.get(), 1);
  EXPECT_EQ(TermState.GRMode, 0);
  EXPECT_FALSE(TermState.HostUsesAnsi);
  Select("WYSE60");
  EXPECT_EQ(S::Propogate.get(), 0);
  EXPECT_EQ(TermState.GRMode, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TermState.CharBanks), 4), std::string("\3\6\3\6", 4));
  EXPECT_EQ(TermState.CharsetSlots[0], 3);
  EXPECT_EQ(TermState.CharsetSlots[1], 6);
  EXPECT_EQ(TermState.Autowrap, 0);
}

TEST_F(TermcapTest, ScoAnsiSelection) {
  InitScreenBuffer(0);
  ASSERT_EQ(ScreenModel.screenRows, 25);
  S::HostCharsetMode.set(8);
  Select("SCOANSI");
  // A 25-row screen becomes 25 emulation rows with the status row below them.
  EXPECT_EQ(ScreenModel.screenRows, 26);
  EXPECT_EQ(ScreenModel.emuRows, 25);
  EXPECT_EQ(ScreenModel.windowColumns, 80);
  EXPECT_EQ(ScreenModel.regionBottom, 25);
  EXPECT_EQ(TermState.Autowrap, 0);
  EXPECT_FALSE(TermState.HostUsesAnsi);
  EXPECT_EQ(TermState.CharsetSlots[2], 6);
  EXPECT_EQ(S::HostCharsetMode.get(), 6);
  EXPECT_EQ(ScreenModel.AttributeSelector, 255);
  EXPECT_EQ(ScreenModel.LiteralAttribute, ScreenColors[0]);
}

TEST_F(TermcapTest, VtSelectionDefaults) {
  S::HostCharsetMode.set(13);  // a host code page stays selected
  S::NationalCharset.set(5);
  Select("VT220");
  EXPECT_EQ(TermState.Autowrap, 2);
  EXPECT_EQ(TermState.CharsetSlots[2], 13);
  EXPECT_EQ(TermState.GRMode, 13);
  EXPECT_EQ(TermState.CharsetSlots[3], 15);  // names beginning VT
  EXPECT_EQ(TermState.NationalSlots[0], 5);
  EXPECT_TRUE(TermState.HostUsesAnsi);
  EXPECT_EQ(ScreenModel.AttributeSelector, 0);
  EXPECT_EQ(ScreenModel.regionTop, 1);
  EXPECT_EQ(ScreenModel.regionBottom, ScreenModel.screenRows - 1);
  Select("ORVEX");
  EXPECT_EQ(TermState.CharsetSlots[3], 8);
  Select("N7900");
  EXPECT_EQ(ScreenModel.AttributeSelector, 254);  // attributes from the fields
}

TEST_F(TermcapTest, TabPresets) {
  for (int i = 0; i < 10; ++i) S::TabStops.set(i, static_cast<uint8_t>(5 + i));
  Select("N7900");  // leaves them
  EXPECT_EQ(S::TabStops.get(0), 5);
  Select("VT100");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(S::TabStops.get(i), 1 + 8 * i);
  Select("C332");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(S::TabStops.get(i), 0);
  EXPECT_EQ(CurrentTabPreset(), 2);
}

TEST_F(TermcapTest, UnknownNameKeepsTheTableAfterTheSlotResets) {
  Select("WYSE60");
  TermState.GLMode = 6;
  TermState.GRSlot = 3;
  EXPECT_FALSE(SelectTerminalType("VT320"));
  EXPECT_EQ(TermState.table->id, kTableWyse);
  EXPECT_EQ(TermState.GLMode, 0);
  EXPECT_EQ(TermState.GRSlot, 2);
}

TEST_F(TermcapTest, ColumnChangeClearIsSharedPerTableUntilReset) {
  EXPECT_EQ(ColumnChangeClear(kTableWyse), 1);
  EXPECT_EQ(ColumnChangeClear(kTableVt), 0);
  Select("WYSE50");
  SetColumnChangeClear(TermState.table->id, 2);
  Select("WYSE60");
  EXPECT_EQ(ColumnChangeClear(TermState.table->id), 2);
  EXPECT_EQ(ColumnChangeClear(kTableTv965), 1);
  ResetTermcap();
  EXPECT_EQ(ColumnChangeClear(kTableWyse), 1);
}

// ---- Keys ----

TEST_F(TermcapTest, KeySequences) {
  Select("VT220");
  EXPECT_EQ(KeySequenceFor(328), "\x1b[A");
  EXPECT_EQ(KeySequenceFor(315), "\x1bOP");
  EXPECT_EQ(KeySequenceFor(329), "\x1b[5~");
  TermState.CursorKeyMode = true;
  EXPECT_EQ(KeySequenceFor(328), "\x1bOA");
  EXPECT_EQ(KeySequenceFor(315), "\x1bOP");
  S::BackspaceCode.set(0x7F);
  EXPECT_EQ(KeySequenceFor(264), "\x7f");
  EXPECT_EQ(KeySequenceFor(259), std::string(1, '\0'));
  EXPECT_EQ(KeySequenceFor('a'), "a");
  EXPECT_EQ(KeySequenceFor(319), "");  // F5: no entry
  EXPECT_TRUE(IsTableKey(339));
  EXPECT_FALSE(IsTableKey(8));
  Select("WYSE60");
  EXPECT_TRUE(IsTableKey(8));
  EXPECT_EQ(KeySequenceFor(375), "\x1b{");
  Select("TV965");
  EXPECT_EQ(KeySequenceFor(336), "\x16");
}

// ---- Character-set translation ----

struct TranslateCase {
  uint8_t byte, mode, wanted;
  uint8_t result;
  uint32_t codePage;
};

TEST_F(TermcapTest, TranslateCharsetTable) {
  S::HostCodePage.set(1251);
  const TranslateCase kCases[] = {
      {'A', 0, 2, 'A', 437},
      {0x20, 1, 2, 196, 437},   // raised to 0x60: piece (0x60 - 0x40) / 4 = 8
      {0x40, 1, 2, 218, 437},
      {0x6F, 1, 2, 32, 437},
      {0x35, 1, 2, 0x35, 437},  // 0x30-0x3F have no line piece: unchanged
      {0x70, 1, 2, 0x70, 437},
      {'q', 2, 2, 196, 437},
      {'x', 2, 2, 179, 437},
      {'A', 2, 2, 'A', 437},
      {0x10, 4, 2, 194, 437},
      {0x03, 4, 2, 3, 437},
      {0x41, 5, 2, 0x81, 437},
      {0x41, 6, 2, 0xC1, 1},
      {0x41, 7, 2, 0x01, 437},
      {0x41, 8, 2, 0xC1, 1252},
      {0x28, 15, 2, 0xA4, 1252},
      {0x7D, 15, 2, 0xFF, 1252},
      {0x41, 11, 2, 179, 437},  // i = 1
      {0x57, 11, 2, ' ', 437},  // i = 23 > 21
      {0x52, 12, 2, 4, 437},
      {0x41, 13, 2, 0xC1, 1251},
      {0x41, 14, 2, 0x41, 999},
      {0x41, 16, 2, 0x41, 437},
      // Converted to the wanted kind: ANSI wanted, OEM line piece -> its ANSI look-alike.
      {'q', 2, 0, '-', 1252},
      {0x69, 8, 1, 0x82, 1},    // ANSI e acute -> OEM 0x82, drawn with the OEM page
      {0x69, 13, 1, 0xE9, 1251},  // host code page bytes are never converted
  };
  for (const TranslateCase& c : kCases) {
    TranslatedChar t = TranslateCharset(c.byte, c.mode, c.wanted);
    EXPECT_EQ(t.byte, c.result) << "byte " << int(c.byte) << " mode " << int(c.mode);
    EXPECT_EQ(t.codePage, c.codePage) << "byte " << int(c.byte) << " mode " << int(c.mode);
  }
}

TEST_F(TermcapTest, TranslateMode1SetsTheAttributeClass) {
  Select("N7900");
  TranslateCharset(0x45, 1, 2);  // (0x45 - 0x40) mod 4 = 1
  EXPECT_EQ(ScreenModel.AttributeSelector, 1);
}

}  // namespace
