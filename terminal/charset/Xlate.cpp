// Character sets and host code pages.
#include "Xlate.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>

#include "vars.h"

namespace {
#include "Xlate_tables.inc"

// One iconv conversion from a code page to UTF-16 and back, with the single-byte table.
struct CodePageCache {
  bool valid = false;
  iconv_t toUnicode = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUnicode = reinterpret_cast<iconv_t>(-1);
  std::array<uint16_t, 256> single{};  // U+FFFD for bytes the page does not define alone
  ~CodePageCache() {
    if (toUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(toUnicode);
    if (fromUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUnicode);
  }
};

// ---- Unit state ----
std::map<uint32_t, std::unique_ptr<CodePageCache>> gCodePages;
// The page asked for last: text asks for the same page byte after byte.
uint32_t gLastPageAsked = 0;
CodePageCache* gLastPage = nullptr;
std::map<std::string, UniTable> gUniTables;
}  // namespace

void ResetXlate() {
  gCodePages.clear();
  gLastPage = nullptr;
  gUniTables.clear();
}

// ---- National replacement sets ----

const uint8_t kNationalPositions[12] = {0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                                        0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// Row 0 in the ANSI set, row 1 in the OEM set (code page 437). The degree sign of the
// French, Italian and Spanish rows is 0xB0 in the ANSI set (0xBA is the masculine ordinal;
// the OEM rows and the ISO 646 sets have the degree sign).
static constexpr uint8_t kNationalSets[kNationalSetCount][2][12] = {
    {{0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E},
     {0x23, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E}},  // INTERNATIONAL
    {{0xA3, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E},
     {0x9C, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E}},  // UK
    {{0x23, 0x40, 0xC4, 0xD6, 0xC5, 0xDC, 0x5F, 0xE9, 0xE4, 0xF6, 0xE5, 0xFC},
     {0x23, 0x40, 0x8E, 0x99, 0x8F, 0x9A, 0x5F, 0x82, 0x84, 0x94, 0x86, 0x81}},  // FINNISH
    {{0xA3, 0xE0, 0xB0, 0xE7, 0xA7, 0x5E, 0x5F, 0x60, 0xE9, 0xF9, 0xE8, 0xA8},
     {0x9C, 0x85, 0xF8, 0x87, 0x15, 0x5E, 0x5F, 0x60, 0x82, 0x97, 0x8A, 0x22}},  // FRENCH
    {{0x23, 0xE0, 0xE2, 0xE7, 0xEA, 0xEE, 0x5F, 0xF4, 0xE9, 0xF9, 0xE8, 0xFB},
     {0x23, 0x85, 0x83, 0x87, 0x88, 0x8C, 0x5F, 0x93, 0x82, 0x97, 0x8A, 0x96}},  // CANADIAN
    {{0x23, 0xA7, 0xC4, 0xD6, 0xDC, 0x5E, 0x5F, 0x60, 0xE4, 0xF6, 0xFC, 0xDF},
     {0x23, 0x15, 0x8E, 0x99, 0x9A, 0x5E, 0x5F, 0x60, 0x84, 0x94, 0x81, 0xE1}},  // GERMAN
    {{0xA3, 0xA7, 0xB0, 0xE7, 0xE9, 0x5E, 0x5F, 0xF9, 0xE0, 0xF2, 0xE8, 0xEC},
     {0x9C, 0x15, 0xF8, 0x87, 0x82, 0x5E, 0x5F, 0x97, 0x85, 0x95, 0x8A, 0x8D}},  // ITALIAN
    {{0x23, 0xC9, 0xC4, 0xD6, 0xC5, 0xDC, 0x5F, 0xE9, 0xE4, 0xF6, 0xE5, 0xFC},
     {0x23, 0x90, 0x8E, 0x99, 0x8F, 0x9A, 0x5F, 0x82, 0x84, 0x94, 0x86, 0x81}},  // SWEDISH
    {{0xA3, 0xA7, 0xA1, 0xD1, 0xBF, 0x5E, 0x5F, 0x60, 0xB0, 0xF1, 0xE7, 0x7E},
     {0x9C, 0x15, 0xAD, 0xA5, 0xA8, 0x5E, 0x5F, 0x60, 0xF8, 0xA4, 0x87, 0x7E}},  // SPANISH
    {{0x23, 0x40, 0xC6, 0xD8, 0xC5, 0x5E, 0x5F, 0x60, 0xE6, 0xF8, 0xE5, 0x7E},
     {0x23, 0x40, 0x92, 0xED, 0x8F, 0x5E, 0x5F, 0x60, 0x91, 0xED, 0x86, 0x7E}},  // NORWEGIAN
    {{0xF9, 0xE0, 0xE9, 0xE7, 0xEA, 0xEE, 0xE8, 0xF4, 0xE4, 0xF6, 0xFC, 0xFB},
     {0x97, 0x85, 0x82, 0x87, 0x88, 0x8C, 0x8A, 0x93, 0x84, 0x94, 0x81, 0x96}},  // SWISS
};

static int ValidSet(int set) { return set >= 0 && set < kNationalSetCount ? set : 0; }

static int NationalPositionOf(uint8_t b) {
  for (int i = 0; i < 12; ++i)
    if (kNationalPositions[i] == b) return i;
  return -1;
}

uint8_t NationalChar(int set, int row, int position) {
  if (position < 0 || position >= 12) return 0;
  return kNationalSets[ValidSet(set)][row == 1 ? 1 : 0][position];
}

void XlateNational(uint8_t* bytes, std::size_t count, int set, bool oem) {
  set = ValidSet(set);
  for (std::size_t i = 0; i < count; ++i) {
    int p = NationalPositionOf(bytes[i]);
    if (p < 0) continue;
    uint8_t ansi = kNationalSets[set][0][p];
    bytes[i] = oem ? AnsiToOemByte(ansi) : ansi;
  }
}

void XlateNational(std::string& bytes, int set, bool oem) {
  XlateNational(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), set, oem);
}

void XlateNationalOut(std::string& bytes, int kind, int set) {
  set = ValidSet(set);
  const uint8_t* row = kNationalSets[set][kind == kKindOem ? 1 : 0];
  for (char& c : bytes) {
    for (int p = 0; p < 12; ++p) {
      if (static_cast<uint8_t>(c) == row[p]) {
        c = static_cast<char>(kNationalPositions[p]);
        break;
      }
    }
  }
}

// ---- ANSI and OEM ----

uint8_t OemToAnsiByte(uint8_t b) { return kOemToAnsi[b]; }
uint8_t AnsiToOemByte(uint8_t b) { return kAnsiToOem[b]; }

void ConvertOemAnsi(uint8_t* bytes, std::size_t count, int sourceKind, int targetKind) {
  const uint8_t* table = sourceKind == kKindOem && targetKind == kKindAnsi   ? kOemToAnsi
                         : sourceKind == kKindAnsi && targetKind == kKindOem ? kAnsiToOem
                                                                             : nullptr;
  if (!table) return;
  for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void ConvertOemAnsi(std::string& bytes, int sourceKind, int targetKind) {
  ConvertOemAnsi(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), sourceKind, targetKind);
}

// ---- Windows code pages ----
namespace {

// The iconv name of a Windows code page.
std::string IconvName(uint32_t cp) {
  switch (cp) {
    case 65001: return "UTF-8";
    case 20127: return "ANSI_X3.4-1968";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 10000: return "MACINTOSH";
    case 1361: return "JOHAB";
    default: break;
  }
  if (cp >= 28591 && cp <= 28605) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

// Converts in through cd into UTF-16 (native order); false when iconv refuses it.
bool IconvToUtf16(iconv_t cd, std::string_view in, std::u16string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char16_t buffer[8];
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = reinterpret_cast<char*>(buffer);
  std::size_t dstLeft = sizeof buffer;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0)
    return false;
  out.assign(buffer, (sizeof buffer - dstLeft) / sizeof(char16_t));
  return true;
}

const char* kUtf16Native = "UTF-16LE";

CodePageCache* CodePage(uint32_t cp) {
  if (cp == 0) cp = kAnsiCodePage;
  if (cp == 1) cp = kOemCodePage;
  if (gLastPage && cp == gLastPageAsked) return gLastPage;
  auto it = gCodePages.find(cp);
  if (it != gCodePages.end()) {
    gLastPageAsked = cp;
    gLastPage = it->second.get();
    return gLastPage;
  }
  auto cache = std::make_unique<CodePageCache>();
  if ((cp & 0xFFFF) != 0 && cp <= 0xFFFF) {
    std::string name = IconvName(cp);
    cache->toUnicode = iconv_open(kUtf16Native, name.c_str());
    cache->fromUnicode = iconv_open(name.c_str(), kUtf16Native);
    cache->valid = cache->toUnicode != reinterpret_cast<iconv_t>(-1) &&
                   cache->fromUnicode != reinterpret_cast<iconv_t>(-1);
  }
  for (int b = 0; b < 256; ++b) {
    cache->single[b] = kReplacementChar;
    std::u16string u;
    char byte = static_cast<char>(b);
    if (cp == kOemCodePage) cache->single[b] = kCp437ToUnicode[b];
    else if (cp == kAnsiCodePage) cache->single[b] = kCp1252ToUnicode[b];
    else if (cache->valid && IconvToUtf16(cache->toUnicode, std::string_view(&byte, 1), u) && u.size() == 1)
      cache->single[b] = static_cast<uint16_t>(u[0]);
  }
  if (cp == kOemCodePage || cp == kAnsiCodePage) cache->valid = true;
  if (!cache->valid) {
    // Pages iconv does not know are not kept: names typed or sent by a host cannot grow the
    // cache. One shared record answers for all of them.
    static CodePageCache unknown;
    unknown.single.fill(kReplacementChar);
    return &unknown;
  }
  CodePageCache* raw = cache.get();
  gCodePages.emplace(cp, std::move(cache));
  return raw;
}

}  // namespace

bool IsValidCodePage(uint32_t codePage) {
  if ((codePage & 0xFFFF) == 0 || codePage > 0xFFFF) return false;
  return CodePage(codePage)->valid;
}

bool IsDbcsLeadByte(uint32_t codePage, uint8_t b) {
  switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
  }
}

uint16_t CodePageChar(uint32_t codePage, uint8_t b) { return CodePage(codePage)->single[b]; }

std::u16string CodePageToUnicode(std::string_view bytes, uint32_t codePage) {
  CodePageCache* page = CodePage(codePage);
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (IsDbcsLeadByte(codePage, b) && i + 1 < bytes.size()) {
      std::u16string pair;
      if (page->valid && IconvToUtf16(page->toUnicode, bytes.substr(i, 2), pair) && pair.size() == 1) {
        out += pair;
        ++i;
        continue;
      }
    }
    out += static_cast<char16_t>(page->single[b]);
  }
  return out;
}

ShortStr UnicodeToCodePage(uint16_t ch, uint32_t codePage) {
  if (codePage == 0 || codePage == kAnsiCodePage || codePage == 1 || codePage == kOemCodePage) {
    const uint16_t* table = (codePage == 0 || codePage == kAnsiCodePage) ? kCp1252ToUnicode : kCp437ToUnicode;
    if (ch < 0x80) return ShortStr(1, static_cast<char>(ch));
    for (int b = 0x80; b < 256; ++b)
      if (table[b] == ch) return ShortStr(1, static_cast<char>(b));
    return "?";
  }
  CodePageCache* page = CodePage(codePage);
  if (!page->valid || (ch >= 0xD800 && ch <= 0xDFFF)) return "?";
  iconv(page->fromUnicode, nullptr, nullptr, nullptr, nullptr);
  char16_t in = static_cast<char16_t>(ch);
  char* src = reinterpret_cast<char*>(&in);
  std::size_t srcLeft = sizeof in;
  char out[8];
  char* dst = out;
  std::size_t dstLeft = sizeof out;
  if (iconv(page->fromUnicode, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
    return "?";
  std::size_t n = sizeof out - dstLeft;
  if (n == 0 || n > 2) return "?";  // a Windows code page gives at most two bytes
  return ShortStr(out, n);
}

// ---- .uni mapping files ----

std::string UniDataFolder() { return ReadEnvironmentPaths().programFolder; }

namespace {

// A hexadecimal number of at most 8 digits; false for anything else.
bool ParseHex(std::string_view text, uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    unsigned digit = HexCharToNibble(c);
    if (digit > 15) return false;
    value = value * 16 + digit;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

void UniLoadTable(UniTable& table, const std::string& fileName) {
  table = UniTable{};
  table.loaded = true;
  std::ifstream in(UniDataFolder() + fileName, std::ios::binary);
  if (!in) return;  // every look-up then fails
  std::string raw;
  long long wanted = -1;
  while (std::getline(in, raw)) {
    std::string_view line = raw;
    line = TrimBlanks(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (wanted < 0) {
      wanted = std::strtoll(std::string(line).c_str(), nullptr, 10);
      if (wanted <= 0) return;
      continue;
    }
    std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) continue;
    uint32_t code = 0, ch = 0;
    // A field that is no hexadecimal number, or a character beyond 16 bits, is refused.
    if (!ParseHex(line.substr(0, blank), code) || !ParseHex(TrimBlanks(line.substr(blank)), ch) || ch > 0xFFFF)
      continue;
    table.pairs.push_back({code, static_cast<uint16_t>(ch)});
    table.byCode.emplace(code, static_cast<uint16_t>(ch));  // the first pair of a code wins
    table.byChar.emplace(static_cast<uint16_t>(ch), code);
    if (static_cast<long long>(table.pairs.size()) >= wanted) break;
  }
}

uint16_t UniLookupCode(const UniTable& table, uint32_t code) {
  auto it = table.byCode.find(code);
  return it == table.byCode.end() ? kUniNone : it->second;
}

bool UniLookupChar(const UniTable& table, uint16_t ch, uint32_t& code) {
  auto it = table.byChar.find(ch);
  if (it == table.byChar.end()) return false;
  code = it->second;
  return true;
}

// ---- Host code pages ----
namespace {

uint32_t CharsetIdOf(uint32_t value) { return value >> 16; }
bool IsWindowsCodePage(uint32_t value) { return (value & 0xFFFF) != 0; }

// The .uni file of a table-driven set ("" for others).
std::string UniFileFor(uint32_t value) {
  if (IsWindowsCodePage(value)) return {};
  uint32_t id = CharsetIdOf(value);
  if (id >= 18 && id <= 25) return "i-8859-" + std::to_string(id - 16) + ".uni";
  switch (id) {
    case 2: return "t160e.uni";
    case 3: return "cccii.uni";
    case 6: return "usmarc.uni";
    case 26: return "custom.uni";
    case 27: return "i-885915.uni";
    default: return {};
  }
}

const UniTable& TableFor(const std::string& file) {
  UniTable& t = gUniTables[file];
  if (!t.loaded) UniLoadTable(t, file);
  return t;
}

bool IsByteTableSet(uint32_t value) {
  uint32_t id = CharsetIdOf(value);
  return !IsWindowsCodePage(value) && ((id >= 18 && id <= 27));
}

// A code without an entry, or an entry that is no character (NUL, half a surrogate pair),
// decodes to the replacement character: a host character never becomes a control cell.
uint16_t Found(uint16_t ch) {
  return ch == kUniNone || ch == 0 || (ch >= 0xD800 && ch <= 0xDFFF) ? kReplacementChar : ch;
}

// CCCII code bytes travel as printable characters; the key uses their mapped values.
uint32_t CcciiMapByte(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0' + 33;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 43;
  if (c >= 'a' && c <= 'z') return c - 'a' + 69;
  return static_cast<uint32_t>(c - 65) & 0xFF;
}

uint8_t CcciiUnmapByte(uint32_t v) {
  if (v >= 33 && v <= 42) return static_cast<uint8_t>('0' + v - 33);
  if (v >= 43 && v <= 68) return static_cast<uint8_t>('A' + v - 43);
  if (v >= 69 && v <= 94) return static_cast<uint8_t>('a' + v - 69);
  return static_cast<uint8_t>(v + 65);
}

// A CCCII code without an entry is looked for in the other layers of the same character:
// the first byte 6, 12, ... lower (down to 0x21), then 6, 12, ... higher (up to 0x68).
uint16_t CcciiLookup(uint32_t b1, uint32_t b2, uint32_t b3) {
  const UniTable& t = TableFor("cccii.uni");
  auto at = [&](uint32_t first) { return UniLookupCode(t, (first << 16) | (b2 << 8) | b3); };
  uint16_t ch = at(b1);
  if (ch != kUniNone || b1 > 0x68) return Found(ch);
  for (int32_t f = static_cast<int32_t>(b1) - 6; f >= 0x21; f -= 6)
    if ((ch = at(static_cast<uint32_t>(f))) != kUniNone) return Found(ch);
  for (uint32_t f = b1 + 6; f <= 0x68; f += 6)
    if ((ch = at(f)) != kUniNone) return Found(ch);
  return kReplacementChar;
}

// ESC [ n ; m _ with n and m of at most three digits: ten bytes at the most.
constexpr std::size_t kT160ELongest = 10;

int DecodeT160E(std::string_view s, uint16_t& ch) {
  if (s[0] != 0x1B || s.size() > kT160ELongest) return kDecodeSingle;
  char last = s.back();
  if (s.size() < 2 || s[1] == '[') {
    if ((last >= '0' && last <= '9') || last == ';' || last == '[') return kDecodeMore;
    if (last == '_' && s.size() > 2) {
      // ESC [ n ; m _ with n and m below 256.
      std::size_t semi = s.find(';', 2);
      if (semi == std::string_view::npos) return kDecodeSingle;
      uint32_t n = 0, m = 0;
      std::string_view a = s.substr(2, semi - 2), b = s.substr(semi + 1, s.size() - semi - 2);
      if (a.empty() || b.empty() || a.size() > 3 || b.size() > 3 || !IsAllDigits(a) || !IsAllDigits(b))
        return kDecodeSingle;
      n = std::strtoul(std::string(a).c_str(), nullptr, 10);
      m = std::strtoul(std::string(b).c_str(), nullptr, 10);
      if (n > 255 || m > 255) return kDecodeSingle;
      ch = Found(UniLookupCode(TableFor("t160e.uni"), n * 256 + m));
      return kDecodeDone;
    }
  }
  return kDecodeSingle;
}

int DecodeCccii(std::string_view s, uint16_t& ch) {
  uint8_t b1 = static_cast<uint8_t>(s[0]);
  if (b1 == 0xC0) {
    if (s.size() < 4) return kDecodeMore;
    ch = CcciiLookup(CcciiMapByte(static_cast<uint8_t>(s[1])), CcciiMapByte(static_cast<uint8_t>(s[2])),
                     CcciiMapByte(static_cast<uint8_t>(s[3])));
    return kDecodeDone;
  }
  if (b1 < 0x80) return kDecodeSingle;
  ch = kCp437ToUnicode[b1];
  return kDecodeDone;
}

// UTF-8 through the decoder's states: a lead byte that cannot begin a character is U+FFFD
// on its own; a byte that breaks a sequence gives U+FFFD for what came before it and is read
// again; characters beyond 16 bits show as U+FFFD.
int DecodeUtf8(std::string_view s, uint16_t& ch) {
  if (static_cast<uint8_t>(s[0]) < 0x80) return kDecodeSingle;
  Utf8Decoder d;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const uint8_t state = d.Step(static_cast<uint8_t>(s[i]));
    if (state == kUtf8Reject) {
      ch = kReplacementChar;
      return i > 0 && i == s.size() - 1 ? kDecodeBadLast : kDecodeDone;
    }
    if (state == kUtf8Accept) {
      ch = d.code > 0xFFFF ? kReplacementChar : static_cast<uint16_t>(d.code);
      return kDecodeDone;
    }
  }
  return kDecodeMore;
}

int DecodeUsmarc(std::string_view s, uint16_t& ch) {
  uint8_t b1 = static_cast<uint8_t>(s[0]);
  if (b1 < 0x80) return kDecodeSingle;
  const UniTable& t = TableFor("usmarc.uni");
  if (b1 <= 0xDF) {
    ch = Found(UniLookupCode(t, b1));
    return kDecodeDone;
  }
  if (s.size() < 2) return kDecodeMore;
  ch = Found(UniLookupCode(t, b1 * 256u + static_cast<uint8_t>(s[1])));
  return kDecodeDone;
}

int DecodeWindows(std::string_view s, uint32_t cp, uint16_t& ch) {
  uint8_t b1 = static_cast<uint8_t>(s[0]);
  if (!IsWindowsCodePage(cp) || !IsDbcsLeadByte(cp, b1)) return kDecodeSingle;
  if (s.size() < 2) return kDecodeMore;
  std::u16string u = CodePageToUnicode(s.substr(0, 2), cp);
  if (u.size() == 1) {
    ch = static_cast<uint16_t>(u[0]);
    return kDecodeDone;
  }
  // Not a pair of this page: a second byte below 0x80 is read again on its own.
  ch = kReplacementChar;
  return static_cast<uint8_t>(s[1]) < 0x80 ? kDecodeBadLast : kDecodeDone;
}

}  // namespace

namespace {

// Byte classes of the decoder: 0 ASCII, 1 80-8F, 2 90-9F, 3 A0-BF, 4 never in UTF-8 (C0, C1,
// F5-FF), 5 C2-DF, 6 E0, 7 E1-EC and EE-EF, 8 ED, 9 F0, 10 F1-F3, 11 F4.
constexpr int kUtf8Classes = 12;
constexpr std::array<uint8_t, 256> MakeUtf8Classes() {
  std::array<uint8_t, 256> c{};
  for (int b = 0; b < 256; ++b) {
    c[b] = b < 0x80 ? 0 : b < 0x90 ? 1 : b < 0xA0 ? 2 : b < 0xC0 ? 3 : b < 0xC2 ? 4 : b < 0xE0 ? 5 : b == 0xE0 ? 6
         : b == 0xED ? 8 : b < 0xF0 ? 7 : b == 0xF0 ? 9 : b < 0xF4 ? 10 : b == 0xF4 ? 11 : 4;
  }
  return c;
}
constexpr std::array<uint8_t, 256> kUtf8Class = MakeUtf8Classes();

// States past the two named ones: how many continuation bytes are owed, and the narrower
// range the first of them must lie in after E0, ED, F0 and F4.
enum : uint8_t { kOwe1 = 2, kOwe2, kOwe2AfterE0, kOwe2AfterED, kOwe3, kOwe3AfterF0, kOwe3AfterF4, kUtf8States };

// The decoder's edges: from a state, on the classes first..last, to the next state. The
// edges from kUtf8Accept hold from kUtf8Reject too (either begins a new character); every
// edge not listed leads to kUtf8Reject.
struct Utf8Edge {
  uint8_t from, first, last, to;
};
constexpr Utf8Edge kUtf8Edges[] = {
    {kUtf8Accept, 0, 0, kUtf8Accept}, {kUtf8Accept, 5, 5, kOwe1},        {kUtf8Accept, 6, 6, kOwe2AfterE0},
    {kUtf8Accept, 7, 7, kOwe2},       {kUtf8Accept, 8, 8, kOwe2AfterED}, {kUtf8Accept, 9, 9, kOwe3AfterF0},
    {kUtf8Accept, 10, 10, kOwe3},     {kUtf8Accept, 11, 11, kOwe3AfterF4},
    {kOwe1, 1, 3, kUtf8Accept},       {kOwe2, 1, 3, kOwe1},              {kOwe3, 1, 3, kOwe2},
    {kOwe2AfterE0, 3, 3, kOwe1},      {kOwe2AfterED, 1, 2, kOwe1},       {kOwe3AfterF0, 2, 3, kOwe2},
    {kOwe3AfterF4, 1, 1, kOwe2},
};

// The next state of every state and class, one look-up a byte.
constexpr std::array<uint8_t, kUtf8States * kUtf8Classes> MakeUtf8Steps() {
  std::array<uint8_t, kUtf8States * kUtf8Classes> t{};
  for (auto& s : t) s = kUtf8Reject;
  for (const Utf8Edge& e : kUtf8Edges) {
    for (int cls = e.first; cls <= e.last; ++cls) {
      t[static_cast<std::size_t>(e.from * kUtf8Classes + cls)] = e.to;
      if (e.from == kUtf8Accept) t[static_cast<std::size_t>(kUtf8Reject * kUtf8Classes + cls)] = e.to;
    }
  }
  return t;
}
constexpr std::array<uint8_t, kUtf8States * kUtf8Classes> kUtf8Steps = MakeUtf8Steps();

// The bits a lead byte gives the character, by class.
constexpr uint8_t kUtf8LeadBits[kUtf8Classes] = {0x7F, 0, 0, 0, 0, 0x1F, 0x0F, 0x0F, 0x0F, 0x07, 0x07, 0x07};

}  // namespace

uint8_t Utf8Decoder::Step(uint8_t b) {
  const uint8_t cls = kUtf8Class[b];
  const bool starts = state == kUtf8Accept || state == kUtf8Reject;
  code = starts ? (b & kUtf8LeadBits[cls]) : (code << 6) | (b & 0x3Fu);
  state = kUtf8Steps[static_cast<std::size_t>(state * kUtf8Classes + cls)];
  return state;
}

int DecodeHostChar(std::string_view bytes, uint32_t codePage, uint16_t& ch) {
  if (bytes.empty()) return kDecodeSingle;
  uint8_t b1 = static_cast<uint8_t>(bytes[0]);
  char euro = S::EuroChar.get();
  if (euro != 0 && bytes.size() == 1 && bytes[0] == euro) {
    ch = 0x20AC;
    return kDecodeDone;
  }
  if (IsWindowsCodePage(codePage)) return DecodeWindows(bytes, codePage, ch);
  if (codePage == kCharsetIso) {
    if (b1 < 0x80) return kDecodeSingle;
    ch = b1;  // ISO 8859-1 is the first 256 characters
    return kDecodeDone;
  }
  if (IsByteTableSet(codePage)) {
    if (b1 < 0x80) return kDecodeSingle;
    ch = Found(UniLookupCode(TableFor(UniFileFor(codePage)), b1));
    return kDecodeDone;
  }
  switch (codePage) {
    case kCharsetT160E: return DecodeT160E(bytes, ch);
    case kCharsetCccii: return DecodeCccii(bytes, ch);
    case kCharsetUtf8: return DecodeUtf8(bytes, ch);
    case kCharsetUsmarc: return DecodeUsmarc(bytes, ch);
    default: return kDecodeSingle;  // NONE, DEC, OEM and unnamed ids
  }
}

namespace {

ShortStr EncodeUtf8(uint16_t c) {
  if (c < 0x80) return ShortStr(1, static_cast<char>(c));
  if (c >= 0xD800 && c <= 0xDFFF) return "?";  // half of a pair is no character
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
}

ShortStr EncodeCccii(uint16_t c) {
  if (c < 0x80) return ShortStr(1, static_cast<char>(c));
  uint32_t key = 0;
  if (UniLookupChar(TableFor("cccii.uni"), c, key))
    return {static_cast<char>(0xC0), static_cast<char>(CcciiUnmapByte((key >> 16) & 0xFF)),
            static_cast<char>(CcciiUnmapByte((key >> 8) & 0xFF)), static_cast<char>(CcciiUnmapByte(key & 0xFF))};
  return UnicodeToCodePage(c, kOemCodePage);
}

ShortStr EncodeUsmarc(uint16_t c) {
  if (c < 0x80) return ShortStr(1, static_cast<char>(c));
  uint32_t key = 0;
  if (!UniLookupChar(TableFor("usmarc.uni"), c, key) || key > 0xFFFF) return "?";
  if (key < 256) return ShortStr(1, static_cast<char>(key));
  return {static_cast<char>(key >> 8), static_cast<char>(key & 0xFF)};
}

}  // namespace

bool TypedTextGoesAsUtf8() {
  return S::HostCharsetMode.get() == 13 && S::ConvertTyped.on() && S::HostCodePage.get() == kCharsetUtf8;
}

ShortStr EncodeHostChar(uint16_t ch, uint32_t codePage) {
  if (IsWindowsCodePage(codePage)) return UnicodeToCodePage(ch, codePage);
  if (codePage == kCharsetIso) return ch < 0x100 ? ShortStr(1, static_cast<char>(ch)) : ShortStr("?");
  if (IsByteTableSet(codePage)) {
    if (ch < 0x80) return ShortStr(1, static_cast<char>(ch));
    uint32_t code = 0;
    if (UniLookupChar(TableFor(UniFileFor(codePage)), ch, code) && code <= 0xFF)
      return ShortStr(1, static_cast<char>(code));
    return "?";
  }
  switch (codePage) {
    case kCharsetCccii: return EncodeCccii(ch);
    case kCharsetUtf8: return EncodeUtf8(ch);
    case kCharsetUsmarc: return EncodeUsmarc(ch);
    case kCharsetOem: return UnicodeToCodePage(ch, kOemCodePage);
    default:
      // NONE, T160E, DEC: the character's own byte; nothing sensible beyond one byte.
      return ch < 0x100 ? ShortStr(1, static_cast<char>(ch)) : ShortStr("?");
  }
}

// ---- Names ----
namespace {
// Names of ids 0..27 (ids 8-17 have none).
constexpr const char* kCharsetNames[28] = {
    "ISO", "NONE", "T160E", "CCCII", "UTF8", "DEC", "USMARC", "OEM", "", "", "", "", "", "", "",
    "", "", "", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
    "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "CUSTOM", "ISO-8859-15"};
}  // namespace

int64_t CharsetFromName(std::string_view name) {
  if (name == "ISO-8859-1") return kCharsetIso;
  for (uint32_t id = 0; id < 28; ++id)
    if (kCharsetNames[id][0] != 0 && name == kCharsetNames[id]) return static_cast<int64_t>(id) << 16;
  if (name.size() > 3 && name.substr(0, 3) == "CP-") {
    std::string_view digits = name.substr(3);
    if (digits.size() > 5 || !IsAllDigits(digits)) return -1;
    uint32_t cp = static_cast<uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 10));
    return IsValidCodePage(cp) ? static_cast<int64_t>(cp) : -1;
  }
  return -1;
}

ShortStr CharsetName(uint32_t value) {
  if (IsWindowsCodePage(value)) return "CP-" + std::to_string(value);
  uint32_t id = CharsetIdOf(value);
  return id < 28 ? ShortStr(kCharsetNames[id]) : ShortStr();
}
