// Support of the Zmodem units: the status word and its texts, the CRC tables, the calendar
// (day numbers from 1900-01-01), path texts and checked allocations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.h"

// ---- The status word: class x 10000 + code; 0 is good ----
// Class 1 marks a code that was reported through the port's error handler.
constexpr uint16_t kZsErrorClass = 10000;
enum : uint16_t {
  kZsOk = 0,
  kZsFileNotFound = 2,
  kZsAccessDenied = 5,
  kZsNoMemory = 8,
  kZsDiskFull = 101,
  kZsFileNotOpen = 103,
  kZsBlockShort = 2920,
  kZsBufferFull = 2921,  // no room for a new character (a send the line refused)
  kZsNoChars = 2922,
  kZsTimeout = 2923,
  kZsStringShort = 2924,
  kZsStringLong = 2925,
  kZsUserAbort = 2926,
  kZsOutOfRange = 8901,
  kZsProgramming = 8904,
  kZsNoDevice = 8905,
  kZsBufferedOnly = 8910,
  kZsCancel = 9902,
  kZsNoDirectory = 9905,
  kZsNoMatch = 9906,
  kZsLongPacket = 9907,
  kZsEndOfFile = 9908,
  kZsRenamed = 9910,
  kZsExists = 9911,
  kZsBadCrc = 9915,
  kZsNoMask = 9916,
  kZsTooManyErrors = 9920,
  kZsNoEndMarker = 9921,
  kZsGotCrcE = 9925,
  kZsGotCrcW = 9926,
  kZsGotCrcQ = 9927,
  kZsGotCrcG = 9928,
  kZsGarbage = 9929,
  kZsSkip = 9930,
  kZsBadPosition = 9931,
  kZsNotExist = 9932,
  kZsNoOverwrite = 9933,
  kZsNoHandshake = 9934,
  kZsNoFilesToReceive = 9935,
  kZsPortTooSmall = 9936,  // a buffered port whose output buffer cannot hold a subpacket
  kZsGotHeader = 9937,     // engine-internal: a header was received
  kZsNoHeader = 9938,      // engine-internal: no header yet
};

extern uint16_t StatusWord;
inline uint16_t GetStatusWord() { return StatusWord; }
inline void SetStatusWord(uint16_t status) { StatusWord = status; }
// The code without its class.
inline uint16_t StatusCode(uint16_t status) { return status % kZsErrorClass; }

// The text of a status (its class ignored); "Unknown error code " + the number otherwise.
ShortStr StatusCodeText(uint16_t status);
ShortStr StatusNumberText(uint16_t status);

// ---- CRCs ----
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[i] = crc;
  }
  return t;
}
// CRC-16/XMODEM (polynomial 0x1021, not reflected) with the byte entering at the low end:
// a CRC over data is finished by feeding two zero bytes.
inline constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();
// The reflected CRC-32 (polynomial 0xEDB88320); start value and final complement are the caller's.
inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();
// Tables for eight bytes at a time: row k is the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Slices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = MakeCrc32Table();
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
inline constexpr std::array<std::array<uint32_t, 256>, 8> kCrc32Slices = MakeCrc32Slices();

inline uint16_t Crc16Step(uint8_t b, uint16_t crc) {
  return static_cast<uint16_t>(kCrc16Table[crc >> 8] ^ static_cast<uint16_t>(crc << 8) ^ b);
}
inline uint32_t Crc32Step(uint8_t b, uint32_t crc) { return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }
uint16_t Crc16Block(const uint8_t* bytes, std::size_t n, uint16_t crc);
uint32_t Crc32Block(const uint8_t* bytes, std::size_t n, uint32_t crc);

// ---- Calendar: days counted from 1900-01-01 = 0, years 1900..2078 ----
constexpr uint16_t kBadDayNumber = 0xFFFF;
bool IsLeapYear(int year);
int DaysInMonth(int month, int year);
bool IsValidDate(int day, int month, int year);
uint16_t DayNumberOf(int day, int month, int year);
// The inverse; kBadDayNumber (or any number past 2078) gives zeros.
void DayMonthYearOf(uint16_t number, int& day, int& month, int& year);
int32_t HmsToSeconds(int hours, int minutes, int seconds);
void SecondsToHms(int32_t seconds, int& hours, int& minutes, int& secondsOut);

// A day number and a second of that day.
struct DateTimeRecord {
  uint16_t day = 0;
  int32_t second = 0;
};
// Adds days and seconds; seconds beyond a day carry, negative ones borrow whole days.
void AddToDateTime(DateTimeRecord& record, int32_t days, int32_t seconds);
// to - from as days and seconds (0..86399), the seconds borrowing 86400 from the days.
void DateTimeDiff(const DateTimeRecord& from, const DateTimeRecord& to, int32_t& days, int32_t& seconds);

// ---- Paths: both '\' and '/' separate, as everywhere in the program ----
// Appends a backslash unless the text is empty or ends with ':' or a separator.
ShortStr AddBackslash(std::string_view path);
// The part before the last ':' or separator; a drive root (C:\) keeps its separator.
ShortStr DirectoryOfPath(std::string_view path);

// ---- Memory and small tests ----
// Sizes block to n zeroed bytes; false (block left empty) when memory runs out.
bool GetMemChecked(std::vector<uint8_t>& block, std::size_t n);
void FreeMemChecked(std::vector<uint8_t>& block);
inline bool InRange(long long value, long long low, long long high) { return value >= low && value <= high; }
inline bool FlagSet(unsigned word, unsigned flag) { return (word & flag) == flag; }

void ResetApMisc();
