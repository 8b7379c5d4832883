// Character sets: the national replacement sets against glibc's ISO 646 charmaps, code
// pages 437 and 1252 and the double-byte pages against iconv, the host code-page decoders
// and encoders, the .uni files and the CHARSET names.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "links.h"
#include "Xlate.h"
#include "vars.h"
#include "test_util.h"

namespace {

// The bytes -> character pairs of a glibc charmap.
std::map<int, uint32_t> Charmap(const std::string& name) {
  std::string text = testutil::RunCapture("gzip -dc /usr/share/i18n/charmaps/" + name + ".gz");
  static const std::regex line(R"(<U([0-9A-F]{4,8})>\s+/x([0-9a-f]{2})\s)");
  std::map<int, uint32_t> out;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    out.emplace(std::stoi((*it)[2].str(), nullptr, 16), std::stoul((*it)[1].str(), nullptr, 16));
  return out;
}

// One byte of a code page through iconv (0xFFFF when iconv refuses it).
uint32_t IconvByte(const char* codePage, uint8_t b) {
  iconv_t cd = iconv_open("UTF-16LE", codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0xFFFF;
  char in = static_cast<char>(b);
  char16_t out = 0;
  char* src = &in;
  char* dst = reinterpret_cast<char*>(&out);
  std::size_t srcLeft = 1, dstLeft = 2;
  std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  return r == static_cast<std::size_t>(-1) || dstLeft != 0 ? 0xFFFF : out;
}

class XlateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits();
    LoadFactoryDefaults();
    ResetXlate();
    setenv("ORVEX_DATA_DIR", (testutil::SourceDir() + "/terminal/resources/data").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ORVEX_DATA_DIR");
    ResetXlate();
  }
};

// ---- National replacement sets ----

struct NationalCharmap {
  int set;
  const char* charmap;
  const char* differences;  // positions (hex) that knowingly differ, each with its reason
};

TEST_F(XlateTest, NationalSetsAgreeWithTheIso646Charmaps) {
  const NationalCharmap kSets[] = {
      {0, "ANSI_X3.4-1968", ""},
      {1, "BS_4730", "7E"},         // overline: the ANSI set has none, tilde stays
      {2, "SEN_850200_C", "40"},    // the Finnish set keeps the at sign
      {3, "NF_Z_62-010_1973", ""},
      {4, "CSA_Z243.4-1985-1", ""},
      {5, "DIN_66003", ""},
      {6, "IT", ""},
      {7, "SEN_850200_C", ""},
      {8, "ES", ""},
      {9, "NS_4551-1", "7E"},       // overline: the ANSI set has none, tilde stays
  };
  for (const NationalCharmap& n : kSets) {
    std::map<int, uint32_t> map = Charmap(n.charmap);
    ASSERT_FALSE(map.empty()) << n.charmap;
    for (int p = 0; p < 12; ++p) {
      uint8_t position = kNationalPositions[p];
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", position);
      if (std::string(n.differences).find(hex) != std::string::npos) continue;
      uint32_t ansi = IconvByte("WINDOWS-1252", NationalChar(n.set, 0, p));
      EXPECT_EQ(ansi, map[position]) << n.charmap << " position " << hex;
    }
  }
}

TEST_F(XlateTest, OemRowsAreTheAnsiRowsInCodePage437) {
  for (int set = 0; set < kNationalSetCount; ++set)
    for (int p = 0; p < 12; ++p)
      EXPECT_EQ(AnsiToOemByte(NationalChar(set, 0, p)), NationalChar(set, 1, p)) << "set " << set << " position " << p;
}

TEST_F(XlateTest, XlateNationalBothWays) {
  std::string text = "[\\]{|}~#@";
  XlateNational(text, 5, false);  // GERMAN
  EXPECT_EQ(text, "\xc4\xd6\xdc\xe4\xf6\xfc\xdf#\xa7");
  XlateNationalOut(text, kKindAnsi, 5);
  EXPECT_EQ(text, "[\\]{|}~#@");
  std::string oem = "[";
  XlateNational(oem, 5, true);
  EXPECT_EQ(oem, "\x8e");  // A umlaut in code page 437
  XlateNationalOut(oem, kKindOem, 5);
  EXPECT_EQ(oem, "[");
  std::string other = "[";
  XlateNational(other, 99, false);  // out-of-range sets act as plain ASCII
  EXPECT_EQ(other, "[");
}

// ---- Code pages 437 and 1252 ----

TEST_F(XlateTest, CodePagesAgreeWithIconv) {
  for (int b = 0x20; b < 256; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(CodePageChar(437, static_cast<uint8_t>(b)), IconvByte("CP437", static_cast<uint8_t>(b))) << b;
    uint32_t ansi = IconvByte("WINDOWS-1252", static_cast<uint8_t>(b));
    // The five bytes that code page 1252 leaves free read as the C1 code point of that value.
    EXPECT_EQ(CodePageChar(1252, static_cast<uint8_t>(b)), ansi == 0xFFFF ? static_cast<uint32_t>(b) : ansi) << b;
    EXPECT_EQ(CodePageChar(1251, static_cast<uint8_t>(b)),
              IconvByte("CP1251", static_cast<uint8_t>(b)) == 0xFFFF ? 0xFFFD : IconvByte("CP1251", static_cast<uint8_t>(b)))
        << b;
  }
  // The PC glyphs of code page 437.
  EXPECT_EQ(CodePageChar(437, 0x01), 0x263A);
  EXPECT_EQ(CodePageChar(437, 0x10), 0x25BA);
  EXPECT_EQ(CodePageChar(437, 0x15), 0x00A7);
  EXPECT_EQ(CodePageChar(437, 0x7F), 0x2302);
  EXPECT_EQ(CodePageChar(0, 0x80), 0x20AC);  // 0 = the ANSI page
  EXPECT_EQ(CodePageChar(1, 0xC4), 0x2500);  // 1 = the OEM page
}

TEST_F(XlateTest, OemAnsiConversionIsExactWhereBothHaveTheCharacter) {
  for (int b = 0x20; b < 256; ++b) {
    uint16_t u = CodePageChar(1252, static_cast<uint8_t>(b));
    for (int o = 0x80; o < 256; ++o) {
      if (CodePageChar(437, static_cast<uint8_t>(o)) == u) {
        EXPECT_EQ(AnsiToOemByte(static_cast<uint8_t>(b)), o) << "ANSI " << b;
        EXPECT_EQ(OemToAnsiByte(static_cast<uint8_t>(o)), b) << "OEM " << o;
      }
    }
  }
  // Controls stay controls; look-alikes for the rest.
  std::string text = "\r\n\t\xc0\xe9\xb6";
  ConvertOemAnsi(text, kKindAnsi, kKindOem);
  EXPECT_EQ(text, "\r\n\tA\x82\x14");
  std::string box = "\xc4\xb3\xda\x82";
  ConvertOemAnsi(box, kKindOem, kKindAnsi);
  EXPECT_EQ(box, "-|+\xe9");
  std::string same = "\xe9";
  ConvertOemAnsi(same, kKindAnsi, kKindHost);  // kinds other than 0/1: unchanged
  EXPECT_EQ(same, "\xe9");
}

TEST_F(XlateTest, DoubleByteCodePages) {
  const struct { uint32_t cp; const char* pair; char16_t ch; } kPairs[] = {
      {932, "\x82\xa0", u'\u3042'}, {936, "\xc4\xe3", u'\u4f60'}, {949, "\xb0\xa1", u'\uac00'},
      {950, "\xa4\x40", u'\u4e00'}, {1361, "\x88\x61", u'\uac00'}};
  for (const auto& p : kPairs) {
    EXPECT_TRUE(IsDbcsLeadByte(p.cp, static_cast<uint8_t>(p.pair[0]))) << p.cp;
    EXPECT_EQ(CodePageToUnicode(std::string(p.pair) + "A", p.cp), std::u16string(1, p.ch) + u"A") << p.cp;
    EXPECT_EQ(UnicodeToCodePage(static_cast<uint16_t>(p.ch), p.cp), p.pair) << p.cp;
    uint16_t ch = 0;
    EXPECT_EQ(DecodeHostChar(std::string(1, p.pair[0]), p.cp, ch), kDecodeMore);
    EXPECT_EQ(DecodeHostChar(p.pair, p.cp, ch), kDecodeDone);
    EXPECT_EQ(ch, p.ch);
  }
  EXPECT_FALSE(IsDbcsLeadByte(932, 0xA0));
  EXPECT_FALSE(IsDbcsLeadByte(1252, 0x82));
  EXPECT_TRUE(IsValidCodePage(1251));
  EXPECT_FALSE(IsValidCodePage(9999));
  EXPECT_FALSE(IsValidCodePage(0x40000));
}

// ---- Host characters ----

struct DecodeCase {
  uint32_t codePage;
  std::string bytes;
  int result;
  uint16_t ch;  // checked for kDecodeDone and kDecodeBadLast
};

TEST_F(XlateTest, DecodeHostCharTable) {
  const DecodeCase kCases[] = {
      // UTF-8
      {kCharsetUtf8, "A", kDecodeSingle, 0},
      {kCharsetUtf8, "\xc3", kDecodeMore, 0},
      {kCharsetUtf8, "\xc3\xa9", kDecodeDone, 0xE9},
      {kCharsetUtf8, "\xe2\x82", kDecodeMore, 0},
      {kCharsetUtf8, "\xe2\x82\xac", kDecodeDone, 0x20AC},
      {kCharsetUtf8, "\xef\xbf\xbd", kDecodeDone, 0xFFFD},
      {kCharsetUtf8, "\xc3\x41", kDecodeBadLast, 0xFFFD},      // A is read again
      {kCharsetUtf8, "\xe2\x1b", kDecodeBadLast, 0xFFFD},      // ESC is read again
      {kCharsetUtf8, "\x80", kDecodeDone, 0xFFFD},             // a lone continuation byte
      {kCharsetUtf8, "\xc0", kDecodeDone, 0xFFFD},             // overlong lead byte
      {kCharsetUtf8, "\xc1", kDecodeDone, 0xFFFD},
      {kCharsetUtf8, "\xe0\x9f", kDecodeBadLast, 0xFFFD},      // overlong three-byte form
      {kCharsetUtf8, "\xed\xa0", kDecodeBadLast, 0xFFFD},      // a surrogate
      {kCharsetUtf8, "\xf0\x9f\x98", kDecodeMore, 0},
      {kCharsetUtf8, "\xf0\x9f\x98\x80", kDecodeDone, 0xFFFD},  // beyond 16 bits
      {kCharsetUtf8, "\xff", kDecodeDone, 0xFFFD},
      // ISO 8859 parts from the shipped tables, ISO 8859-1 itself
      {0x150000, "\xb0", kDecodeDone, 0x0410},
      {0x150000, "A", kDecodeSingle, 0},
      {kCharsetIso8859_15, "\xa4", kDecodeDone, 0x20AC},
      {kCharsetIso, "\xe9", kDecodeDone, 0xE9},
      {0x180000, "\xa1", kDecodeDone, 0xFFFD},  // ISO 8859-8 leaves A1 undefined
      // No conversion, DEC, OEM: the caller's own translation
      {kCharsetNone, "\xe9", kDecodeSingle, 0},
      {kCharsetDec, "\xe9", kDecodeSingle, 0},
      {kCharsetOem, "\x82", kDecodeSingle, 0},
      {1252, "\xe9", kDecodeSingle, 0},
      // T.160E
      {kCharsetT160E, "\x1b", kDecodeSingle, 0},
      {kCharsetT160E, "\x1b[", kDecodeMore, 0},
      {kCharsetT160E, "\x1b[2;10", kDecodeMore, 0},
      {kCharsetT160E, "\x1b[2;101_", kDecodeDone, 0x4E2D},
      {kCharsetT160E, "\x1b[3;3_", kDecodeDone, 0xFFFD},
      {kCharsetT160E, "\x1b[2J", kDecodeSingle, 0},
      {kCharsetT160E, "\x1b[999;1_", kDecodeSingle, 0},
      {kCharsetT160E, "\x1b[;_", kDecodeSingle, 0},
      // CCCII
      {kCharsetCccii, "\xc0", kDecodeMore, 0},
      {kCharsetCccii, "\xc0" "0F", kDecodeMore, 0},
      {kCharsetCccii, "\xc0" "0F0", kDecodeDone, 0x4E00},
      {kCharsetCccii, "\xc0" "ZZZ", kDecodeDone, 0xFFFD},
      {kCharsetCccii, "A", kDecodeSingle, 0},
      {kCharsetCccii, "\x82", kDecodeDone, 0xE9},
      // MARC-8
      {kCharsetUsmarc, "A", kDecodeSingle, 0},
      {kCharsetUsmarc, "\xa1", kDecodeDone, 0x0141},
      {kCharsetUsmarc, "\xe2", kDecodeMore, 0},
      {kCharsetUsmarc, "\xe2" "e", kDecodeDone, 0xE9},
      {kCharsetUsmarc, "\xe2\x1b", kDecodeDone, 0xFFFD},
      {kCharsetUsmarc, "\xbf", kDecodeDone, 0xFFFD},
      // Double-byte pages: a byte that cannot be a trail byte is read again
      {932, "\x82\x0d", kDecodeBadLast, 0xFFFD},
  };
  for (const DecodeCase& c : kCases) {
    uint16_t ch = 0;
    int r = DecodeHostChar(c.bytes, c.codePage, ch);
    SCOPED_TRACE(CharsetName(c.codePage) + " " + testing::PrintToString(c.bytes));
    EXPECT_EQ(r, c.result);
    if (r == kDecodeDone || r == kDecodeBadLast) {
      EXPECT_EQ(ch, c.ch);
    }
  }
}

TEST_F(XlateTest, RandomHostBytesEndEveryCharacter) {
  // Outside input: no host code page asks for more bytes without end, whatever arrives.
  const struct { uint32_t cp; std::size_t longest; } kPages[] = {
      {kCharsetIso, 1}, {kCharsetNone, 1}, {kCharsetCccii, 4}, {kCharsetUtf8, 4}, {kCharsetUsmarc, 2},
      {kCharsetOem, 1}, {0x150000, 1},     {kCharsetCustom, 1}, {932, 2},          {936, 2},
      {949, 2},         {950, 2},          {1361, 2},           {1252, 1},         {kCharsetT160E, 10}};
  uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<char>((seed >> 16) & 0xFF);
  };
  for (const auto& page : kPages) {
    for (int i = 0; i < 3000; ++i) {
      // T.160E sequences are ESC [ digits ; digits _: give it those bytes mostly.
      std::string bytes = page.cp == kCharsetT160E ? "\x1b[" : "";
      uint16_t ch = 0;
      int r = kDecodeMore;
      while (r == kDecodeMore && bytes.size() < 16) {
        char b = next();
        bytes += page.cp == kCharsetT160E && (b & 0x80) ? static_cast<char>('0' + (b & 7)) : b;
        r = DecodeHostChar(bytes, page.cp, ch);
      }
      ASSERT_NE(r, kDecodeMore) << CharsetName(page.cp) << " " << testing::PrintToString(bytes);
      ASSERT_LE(bytes.size(), page.longest + (page.cp == kCharsetT160E ? 1 : 0)) << CharsetName(page.cp);
    }
  }
}

TEST_F(XlateTest, EuroCharDecodesToTheEuroSign) {
  S::EuroChar.set('\x80');
  uint16_t ch = 0;
  EXPECT_EQ(DecodeHostChar("\x80", 1252, ch), kDecodeDone);
  EXPECT_EQ(ch, 0x20AC);
  EXPECT_EQ(DecodeHostChar("\x80", kCharsetNone, ch), kDecodeDone);
}

struct EncodeCase {
  uint32_t codePage;
  uint16_t ch;
  std::string bytes;
};

TEST_F(XlateTest, EncodeHostCharTable) {
  const EncodeCase kCases[] = {
      {kCharsetUtf8, 'A', "A"},
      {kCharsetUtf8, 0xE9, "\xc3\xa9"},
      {kCharsetUtf8, 0x20AC, "\xe2\x82\xac"},
      {kCharsetUtf8, 0xD800, "?"},
      {0x150000, 0x0410, "\xb0"},
      {0x150000, 'z', "z"},
      {0x150000, 0x4E00, "?"},
      {kCharsetIso, 0xE9, "\xe9"},
      {kCharsetIso, 0x20AC, "?"},
      {kCharsetIso8859_15, 0x20AC, "\xa4"},
      {kCharsetUsmarc, 0xE9, "\xe2" "e"},
      {kCharsetUsmarc, 0x0141, "\xa1"},
      {kCharsetUsmarc, 0x4E00, "?"},
      {kCharsetUsmarc, 'q', "q"},
      {kCharsetCccii, 0x4E00, "\xc0" "0F0"},
      {kCharsetCccii, 0xE9, "\x82"},
      {kCharsetCccii, 0x4E8C, "\xc0" "0Fm"},
      {kCharsetCccii, 0x2603, "?"},
      {1251, 0x0410, "\xc0"},
      {1252, 0x20AC, "\x80"},
      {1252, 0x0410, "?"},
      {kCharsetOem, 0xE9, "\x82"},
      {kCharsetNone, 0xE9, "\xe9"},
      {kCharsetNone, 0x20AC, "?"},
      {kCharsetDec, 'x', "x"},
  };
  for (const EncodeCase& c : kCases)
    EXPECT_EQ(EncodeHostChar(c.ch, c.codePage), c.bytes) << CharsetName(c.codePage) << " U+" << std::hex << c.ch;
}

TEST_F(XlateTest, Utf8RoundTripsEveryBmpCharacter) {
  for (uint32_t c = 1; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes = EncodeHostChar(static_cast<uint16_t>(c), kCharsetUtf8);
    uint16_t ch = 0;
    int r = kDecodeSingle;
    for (std::size_t n = 1; n <= bytes.size(); ++n) r = DecodeHostChar(bytes.substr(0, n), kCharsetUtf8, ch);
    if (c < 0x80) {
      ASSERT_EQ(r, kDecodeSingle) << c;
    } else {
      ASSERT_EQ(r, kDecodeDone) << c;
      ASSERT_EQ(ch, c);
    }
  }
}

// The decoder against UTF-8's definition: every scalar value in its shortest form is taken
// whole, a byte at a time; surrogates, longer forms and values past U+10FFFF are refused at
// the first byte that makes them so.
TEST_F(XlateTest, Utf8DecoderTakesExactlyTheWellFormedSequences) {
  auto encode = [](uint32_t c, int length) {
    std::string s;
    if (length == 1) return std::string(1, static_cast<char>(c));
    static constexpr uint8_t kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int i = length - 1; i > 0; --i) s.insert(s.begin(), static_cast<char>(0x80 | ((c >> (6 * (length - 1 - i))) & 0x3F)));
    s.insert(s.begin(), static_cast<char>(kLead[length] | (c >> (6 * (length - 1)))));
    return s;
  };
  // The step at which a sequence is refused, or 0 when it is taken whole.
  auto refusedAt = [](const std::string& s, uint32_t& code) {
    Utf8Decoder d;
    for (std::size_t i = 0; i < s.size(); ++i) {
      d.Step(static_cast<uint8_t>(s[i]));
      if (d.state == kUtf8Reject) return static_cast<int>(i) + 1;
      if ((d.state == kUtf8Accept) != (i + 1 == s.size())) return -1;
    }
    code = d.code;
    return 0;
  };
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    const int shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    uint32_t code = 0;
    ASSERT_EQ(refusedAt(encode(c, shortest), code), surrogate ? 2 : 0) << std::hex << c;
    if (!surrogate) {
      ASSERT_EQ(code, c);
    }
    // A longer form: refused at its lead byte (C0, C1) or at the byte after it.
    if (shortest < 4) {
      ASSERT_GT(refusedAt(encode(c, shortest + 1), code), 0) << std::hex << c;
    }
  }
  uint32_t code = 0;
  EXPECT_EQ(refusedAt("\xf4\x90\x80\x80", code), 2);  // U+110000
  EXPECT_EQ(refusedAt("\xf5\x80\x80\x80", code), 1);
  EXPECT_EQ(refusedAt("\x80", code), 1);
  EXPECT_EQ(refusedAt("\xc3\x41", code), 2);
}

// ---- .uni files ----

class UniFileTest : public XlateTest {
 protected:
  void SetUp() override {
    XlateTest::SetUp();
    setenv("ORVEX_DATA_DIR", dir.path().c_str(), 1);
  }
  testutil::TempDir dir;
};

TEST_F(UniFileTest, AMapEntryThatIsNoCharacterDecodesAsTheReplacement) {
  testutil::WriteFile(dir / "custom.uni", "3\nA1 0000\nA2 D83D\nA3 0041\n");
  const struct {
    const char* bytes;
    uint16_t ch;
  } cases[] = {{"\xA1", 0xFFFD}, {"\xA2", 0xFFFD}, {"\xA3", 0x0041}};
  for (const auto& c : cases) {
    uint16_t ch = 0;
    EXPECT_EQ(DecodeHostChar(c.bytes, kCharsetCustom, ch), kDecodeDone) << c.bytes;
    EXPECT_EQ(ch, c.ch) << c.bytes;
  }
}

TEST_F(UniFileTest, ReadsCommentsCountsAndFirstMatches) {
  testutil::WriteFile(dir / "custom.uni",
                      "# a custom table\n"
                      "\n"
                      "  5   # five pairs\n"
                      "A1 0410   # first A1 wins\n"
                      "A1 0411\n"
                      "nonsense\n"
                      "ZZ 0412\n"
                      "A2\t0410\n"         // a second code for the same character
                      "A3 1F600\n"         // beyond 16 bits: refused
                      "A4 0413   \n"
                      "A5 0414\n"
                      "A6 0415\n");        // past the count
  UniTable t;
  UniLoadTable(t, "custom.uni");
  EXPECT_EQ(t.pairs.size(), 5u);
  EXPECT_EQ(UniLookupCode(t, 0xA1), 0x0410);
  EXPECT_EQ(UniLookupCode(t, 0xA4), 0x0413);
  EXPECT_EQ(UniLookupCode(t, 0xA5), 0x0414);
  EXPECT_EQ(UniLookupCode(t, 0xA6), kUniNone);
  uint32_t code = 0;
  ASSERT_TRUE(UniLookupChar(t, 0x0410, code));
  EXPECT_EQ(code, 0xA1u);
  EXPECT_FALSE(UniLookupChar(t, 0x0412, code));

  uint16_t ch = 0;
  EXPECT_EQ(DecodeHostChar("\xa1", kCharsetCustom, ch), kDecodeDone);
  EXPECT_EQ(ch, 0x0410);
  EXPECT_EQ(EncodeHostChar(0x0413, kCharsetCustom), "\xa4");
}

TEST_F(UniFileTest, MissingFileFailsEveryLookUp) {
  uint16_t ch = 0;
  EXPECT_EQ(DecodeHostChar("\xb0", 0x150000, ch), kDecodeDone);
  EXPECT_EQ(ch, kReplacementChar);
  EXPECT_EQ(EncodeHostChar(0x0410, 0x150000), "?");
  UniTable t;
  UniLoadTable(t, "i-8859-5.uni");
  EXPECT_TRUE(t.loaded);
  EXPECT_TRUE(t.pairs.empty());
}

TEST_F(UniFileTest, CcciiSearchesTheOtherLayers) {
  // Keys are the mapped code bytes: '0' = 33 (0x21), '1' = 0x22, 'F' = 48 (0x30), '6' = 0x27,
  // 'c' = 0x47, 's' = 0x57.
  testutil::WriteFile(dir / "cccii.uni", "4\n273021 4E8C\n5D3022 4E94\n273023 0000\n2D3024 DC00\n");
  uint16_t ch = 0;
  EXPECT_EQ(DecodeHostChar("\xc0" "0F0", kCharsetCccii, ch), kDecodeDone);  // 0x21: found 6 higher
  EXPECT_EQ(ch, 0x4E8C);
  EXPECT_EQ(DecodeHostChar("\xc0" "sF0", kCharsetCccii, ch), kDecodeDone);  // 0x57: found 48 lower
  EXPECT_EQ(ch, 0x4E8C);
  EXPECT_EQ(DecodeHostChar("\xc0" "sF1", kCharsetCccii, ch), kDecodeDone);  // 0x57: found 6 higher
  EXPECT_EQ(ch, 0x4E94);
  EXPECT_EQ(DecodeHostChar("\xc0" "cF1", kCharsetCccii, ch), kDecodeDone);  // 0x5D is 0x16 above 0x47
  EXPECT_EQ(ch, 0xFFFD);
  EXPECT_EQ(DecodeHostChar("\xc0" "<F0", kCharsetCccii, ch), kDecodeDone);  // '<' maps above 0x68
  EXPECT_EQ(ch, 0xFFFD);
  // An entry found in another layer that is no character shows as the replacement too.
  for (const char* code : {"\xc0" "0F2", "\xc0" "0F3"}) {
    EXPECT_EQ(DecodeHostChar(code, kCharsetCccii, ch), kDecodeDone);
    EXPECT_EQ(ch, 0xFFFD) << code;
  }
}

TEST_F(XlateTest, ShippedTablesMatchTheCharmaps) {
  const struct { uint32_t value; const char* charmap; } kParts[] = {
      {0x120000, "ISO-8859-2"}, {0x130000, "ISO-8859-3"}, {0x140000, "ISO-8859-4"},
      {0x150000, "ISO-8859-5"}, {0x160000, "ISO-8859-6"}, {0x170000, "ISO-8859-7"},
      {0x180000, "ISO-8859-8"}, {0x190000, "ISO-8859-9"}, {0x1B0000, "ISO-8859-15"}};
  for (const auto& part : kParts) {
    std::map<int, uint32_t> map = Charmap(part.charmap);
    for (int b = 0x80; b < 256; ++b) {
      uint16_t ch = 0;
      ASSERT_EQ(DecodeHostChar(std::string(1, static_cast<char>(b)), part.value, ch), kDecodeDone);
      auto it = map.find(b);
      EXPECT_EQ(ch, it == map.end() ? 0xFFFD : it->second) << part.charmap << " byte " << b;
      if (it != map.end()) {
        EXPECT_EQ(EncodeHostChar(ch, part.value), std::string(1, static_cast<char>(b))) << part.charmap;
      }
    }
  }
}

// Host text decoded character by character as the receive path does: more bytes while the
// decoder asks for them, a single byte as itself.
std::u16string DecodeHostText(const std::string& bytes, uint32_t codePage) {
  std::u16string out;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t n = 1;
    uint16_t ch = 0;
    int r = DecodeHostChar(bytes.substr(at, n), codePage, ch);
    while (r == kDecodeMore && at + n < bytes.size()) r = DecodeHostChar(bytes.substr(at, ++n), codePage, ch);
    out += r == kDecodeSingle ? static_cast<char16_t>(static_cast<uint8_t>(bytes[at])) : static_cast<char16_t>(ch);
    at += r == kDecodeSingle ? 1 : n;
  }
  return out;
}

std::u16string FromUtf8(const std::string& utf8) {
  std::u16string out;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t n = 1;
    uint16_t ch = 0;
    while (DecodeHostChar(utf8.substr(at, n), kCharsetUtf8, ch) == kDecodeMore) ++n;
    out += n == 1 ? static_cast<char16_t>(utf8[at]) : static_cast<char16_t>(ch);
    at += n;
  }
  return out;
}

TEST_F(XlateTest, MarcLinesReadAsYazReadsThem) {
  if (testutil::RunCapture("command -v yaz-iconv").empty()) GTEST_SKIP() << "skipped: yaz (scripts/install-deps)";
  testutil::TempDir dir;
  // A catalogue line: ASCII, ANSEL letters, diacritics before their base letters (yaz leaves
  // them apart; the map holds the composed characters).
  const std::string marc = "Dvo\xe9rak, Anton\xe2in; \xa1\xe2od\xe2z; Bj\xa2rn; Espa\xe4na \xc3 Cura\xf0" "cao; G\xe8ottingen";
  testutil::WriteFile(dir / "line.mrc", marc);
  const std::string yaz = testutil::RunCapture("yaz-iconv -f marc8 -t utf8 " + dir / "line.mrc" +
                                               " | python3 -c 'import sys, unicodedata; "
                                               "sys.stdout.write(unicodedata.normalize(\"NFC\", sys.stdin.read()))'");
  const std::u16string want = FromUtf8(yaz);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(DecodeHostText(marc, kCharsetUsmarc), want);
  // Typed back, each character is sent as the host wrote it.
  std::string sent;
  for (char16_t c : want) sent += EncodeHostChar(c, kCharsetUsmarc);
  EXPECT_EQ(sent, marc);

  // The CJK set of MARC-8 (ESC $ 1) carries the CCCII codes; CCCII sends them as 0xC0 and
  // three printable bytes ('0' stands for 0x21, '1' for 0x22, 'F' for 0x30, 'a' for 0x45, 'm' for 0x51, 'w' for 0x5B).
  testutil::WriteFile(dir / "cjk.mrc", std::string("\x1b$1") + "\x21\x30\x21\x21\x30\x51\x22\x45\x5B" + "\x1b(B");
  const std::u16string cjk = FromUtf8(testutil::RunCapture("yaz-iconv -f marc8 -t utf8 " + dir / "cjk.mrc"));
  ASSERT_EQ(cjk.size(), 3u);
  EXPECT_EQ(DecodeHostText("\xc0" "0F0" "\xc0" "0Fm" "\xc0" "1aw", kCharsetCccii), cjk);
}

// ---- Names ----

TEST_F(XlateTest, CharsetNames) {
  const struct { const char* name; int64_t value; } kNames[] = {
      {"ISO", 0},          {"ISO-8859-1", 0},        {"NONE", 0x10000},   {"T160E", 0x20000},
      {"CCCII", 0x30000},  {"UTF8", 0x40000},        {"DEC", 0x50000},    {"USMARC", 0x60000},
      {"OEM", 0x70000},    {"ISO-8859-2", 0x120000}, {"ISO-8859-9", 0x190000},
      {"CUSTOM", 0x1A0000}, {"ISO-8859-15", 0x1B0000}, {"CP-1251", 1251}, {"CP-932", 932},
      {"CP-9999", -1},     {"CP-", -1},              {"CP-12a", -1},      {"utf8", -1},
      {"ISO-8859-10", -1}, {"", -1},                 {"CP-0", -1},        {"CP-65536", -1}};
  for (const auto& n : kNames) EXPECT_EQ(CharsetFromName(n.name), n.value) << n.name;
  EXPECT_EQ(CharsetName(0x1B0000), "ISO-8859-15");
  EXPECT_EQ(CharsetName(1251), "CP-1251");
  EXPECT_EQ(CharsetName(0), "ISO");
  EXPECT_EQ(CharsetName(0x80000), "");   // ids 8-17 have no name
  EXPECT_EQ(CharsetName(0x1C0000), "");  // above 27
  for (uint32_t id = 0; id <= 27; ++id) {
    ShortStr name = CharsetName(id << 16);
    if (!name.empty()) {
      EXPECT_EQ(CharsetFromName(name), static_cast<int64_t>(id << 16)) << name;
    }
  }
}

}  // namespace
