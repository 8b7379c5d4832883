// Character sets and host code pages: the 7-bit national replacement sets, the ANSI/OEM
// conversion, host code pages (Windows code pages and the pseudo code pages for sets that
// have no Windows conversion) with their decoders and encoders, the .uni mapping files,
// and the names the CHARSET function uses.
//
// On Linux "ANSI" is code page 1252 and "OEM" is code page 437 throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "helpers.h"

// Character-set kinds of a text.
enum CharsetKind : int { kKindAnsi = 0, kKindOem = 1, kKindHost = 3 };

constexpr uint32_t kAnsiCodePage = 1252;
constexpr uint32_t kOemCodePage = 437;

// ---- National replacement sets ----
constexpr int kNationalSetCount = 11;  // INTERNATIONAL, UK, FINNISH, ... SWISS
// The twelve ASCII positions a national set replaces: # @ [ \ ] ^ _ ` { | } ~
extern const uint8_t kNationalPositions[12];
// Row 0 ANSI, row 1 OEM of set (0..10); out-of-range sets read as set 0.
uint8_t NationalChar(int set, int row, int position);
// Host text: each of the twelve ASCII positions becomes the set's character (ANSI, or
// converted to OEM when oem is set).
void XlateNational(std::string& bytes, int set, bool oem);
void XlateNational(uint8_t* bytes, std::size_t count, int set, bool oem);
// Text for the host: each of the set's characters (OEM row for kind 1, else ANSI row)
// becomes the ASCII character of its position.
void XlateNationalOut(std::string& bytes, int kind, int set);

// ---- ANSI and OEM ----
// OEM -> ANSI when source 1 and target 0, ANSI -> OEM when source 0 and target 1; else
// unchanged.
void ConvertOemAnsi(std::string& bytes, int sourceKind, int targetKind);
void ConvertOemAnsi(uint8_t* bytes, std::size_t count, int sourceKind, int targetKind);
uint8_t OemToAnsiByte(uint8_t b);
uint8_t AnsiToOemByte(uint8_t b);

// ---- Windows code pages (built on iconv; 256-entry tables built once per page) ----
bool IsValidCodePage(uint32_t codePage);
// A lead byte of a double-byte page (932, 936, 949, 950, 1361).
bool IsDbcsLeadByte(uint32_t codePage, uint8_t b);
// One byte of a single-byte page (0 = ANSI, 1 = OEM); 0xFFFD when the page has none.
// Code page 437 gives the PC glyphs for 0x01-0x1F and 0x7F.
uint16_t CodePageChar(uint32_t codePage, uint8_t b);
// The MultiByteToWideChar of a text (double-byte pairs kept together; an undecodable byte
// gives U+FFFD).
std::u16string CodePageToUnicode(std::string_view bytes, uint32_t codePage);
// WideCharToMultiByte of one character ("?" when the page has no such character).
ShortStr UnicodeToCodePage(uint16_t ch, uint32_t codePage);

// ---- Host code pages ----
// A value whose low 16 bits are not 0 is a Windows code page; otherwise the high word is
// one of these ids.
enum CharsetId : uint32_t {
  kCharsetIso = 0x00000, kCharsetNone = 0x10000, kCharsetT160E = 0x20000,
  kCharsetCccii = 0x30000, kCharsetUtf8 = 0x40000, kCharsetDec = 0x50000,
  kCharsetUsmarc = 0x60000, kCharsetOem = 0x70000,
  kCharsetIso8859_2 = 0x120000, kCharsetIso8859_9 = 0x190000,
  kCharsetCustom = 0x1A0000, kCharsetIso8859_15 = 0x1B0000,
};

// What a host character decodes to: the result of DecodeHostChar.
enum DecodeResult : int {
  kDecodeDone = 0,     // ch holds the character
  kDecodeSingle = 1,   // a plain single byte: left to the caller's own translation
  kDecodeMore = 2,     // call again with one more byte
  kDecodeBadLast = 3,  // ch is U+FFFD for a broken sequence; the last byte does not belong
                       // to it and is to be handled again on its own
};
// A character that cannot be shown (bad sequence, no table entry).
constexpr uint16_t kReplacementChar = 0xFFFD;

// UTF-8 a byte at a time: one table look-up a byte gives the next state. Only well-formed
// sequences reach kUtf8Accept (no overlong forms, no surrogates, nothing past U+10FFFF);
// kUtf8Reject says the byte just given cannot stand where it stands. Either state starts
// the next character with the following byte.
enum Utf8State : uint8_t { kUtf8Accept = 0, kUtf8Reject = 1 };
struct Utf8Decoder {
  uint8_t state = kUtf8Accept;
  uint32_t code = 0;  // the character so far; whole once the state is kUtf8Accept
  uint8_t Step(uint8_t b);
};

// bytes: every byte of one host character gathered so far (call again with one more while
// the answer is kDecodeMore).
int DecodeHostChar(std::string_view bytes, uint32_t codePage, uint16_t& ch);
// The bytes that send ch to the host in that code page ("?" when the set has no such
// character).
ShortStr EncodeHostChar(uint16_t ch, uint32_t codePage);

// Typed characters go to the host as UTF-8: the host code page is in force (character-set
// mode 13), typed characters are converted to it (ConvertTyped) and it is UTF8.
bool TypedTextGoesAsUtf8();

// A host code page value for a CHARSET name (upper case); -1 when not recognised.
int64_t CharsetFromName(std::string_view name);
// The name of a value ("CP-1251", "ISO-8859-15"); empty for unknown ids.
ShortStr CharsetName(uint32_t value);

// ---- .uni mapping files ----
struct UniPair {
  uint32_t code;  // in the host's set
  uint16_t ch;    // Unicode
};
struct UniTable {
  bool loaded = false;   // read (or tried) once
  std::vector<UniPair> pairs;  // in file order: the first match wins
  // Hash indexes both ways holding the first pair of each code and character.
  std::unordered_map<uint32_t, uint16_t> byCode;
  std::unordered_map<uint16_t, uint32_t> byChar;
};
constexpr uint16_t kUniNone = 0xFFFF;
// Reads a .uni file from the data folder (a missing file leaves the table empty).
void UniLoadTable(UniTable& table, const std::string& fileName);
uint16_t UniLookupCode(const UniTable& table, uint32_t code);  // kUniNone when absent
bool UniLookupChar(const UniTable& table, uint16_t ch, uint32_t& code);

// The folder the .uni files are read from ($ORVEX_DATA_DIR, else the install's data).
std::string UniDataFolder();

// Drops every loaded .uni table and cached code page (tests, a changed data folder).
void ResetXlate();
