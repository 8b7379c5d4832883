// The shared vocabulary of the emulator: short texts, numbers, the 55 ms tick clock with
// its deadlines, DOS-style files, dates and process start.
//
// Texts are byte strings (std::string, one byte a character, Windows ANSI unless said
// otherwise). A short text holds at most 255 characters; Cut() gives the declared-size form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/console.h"
#include "platform/core/dospath.h"

using ShortStr = std::string;
constexpr std::size_t kShortMax = 255;

// The text cut to n characters (every assignment into a declared size does this).
inline std::string Cut(std::string_view s, std::size_t n = kShortMax) {
  return std::string(s.substr(0, n));
}

// ---- Optional heap texts (empty = absent) ----
void AssignHeapText(std::string& text, std::string_view value);
void AppendHeapPChar(std::string& text, std::string_view value);

// ---- Numbers and hexadecimal ----
char HexDigitChar(unsigned v);
ShortStr ByteToHexText(uint8_t b);
unsigned HexCharToNibble(char c);
uint32_t HexTextToInt(std::string_view s);
ShortStr BytesToHexText(const uint8_t* bytes, std::size_t count);
ShortStr IntToShortStr(long long v);
ShortStr IntToShortStrWidth(long long v, int width);
ShortStr IntToShortStrPadded(long long v, int width, bool zeros);
ShortStr RealToTrimmedText(double v, int width, int decimals);
ShortStr RealToHexText(double v);
inline long long SmallerInt(long long a, long long b) { return a < b ? a : b; }
inline long long LargerInt(long long a, long long b) { return a > b ? a : b; }

// ---- Text ----
void AppendCountedBytes(std::string_view source, std::string& dest, std::size_t declaredSize);
ShortStr UpperShortStr(std::string_view s);
ShortStr LowerShortStr(std::string_view s);
bool IsAllDigits(std::string_view s);
bool SameTextNoCase(std::string_view a, std::string_view b);
bool SamePrefixNoCase(std::string_view a, std::string_view b, std::size_t n);
void PadWithSpaces(std::string& s, std::size_t n);
// Zero-fills the field, then stores the text (cut to maxChars) as a length-prefixed text.
void ShortStrToFixedField(std::string_view s, uint8_t* field, std::size_t maxChars, std::size_t fieldBytes);

// Command-line parameters (index 1..n; parameter 0 is the program).
void SetProgramParameters(std::vector<std::string> params);
int ParamCount();
std::string ParamStr(int index);
// Reads parameter index; a parameter beginning with a double quote is joined with the
// following ones (one blank between) up to the one ending with a quote. Advances index to
// the last parameter used.
ShortStr ReadQuotedParam(int& index, std::size_t max);

// ---- Byte runs ----
std::size_t FirstMismatchPos(const uint8_t* a, const uint8_t* b, std::size_t n);
std::size_t ScanForByte(const uint8_t* run, std::size_t n, uint8_t value);
std::size_t SkipEqualBytes(const uint8_t* run, std::size_t n, uint8_t value);
std::size_t SkipEqualWords(const uint16_t* run, std::size_t n, uint16_t value);
std::size_t LengthWithoutTrailingByte(const uint8_t* run, std::size_t n, uint8_t value);
std::size_t LengthWithoutTrailingWord(const uint16_t* run, std::size_t n, uint16_t value);
int CompareByteRuns(const uint8_t* a, const uint8_t* b, std::size_t n);

// ---- Tick clock ----
// 55 ms ticks; one "day" is 1573040 ticks and the counter wraps there.
constexpr uint32_t kTicksPerDay = 1573040;
constexpr uint64_t kMsPerTick = 55;
uint32_t DosTicks();
// Ticks since the clock's start, never wrapping (what deadlines are kept on).
uint64_t MonotonicTicks();
inline uint32_t SecondsToTicks(uint32_t s) { return s * 18; }
inline uint32_t TenthsToTicks(uint32_t t) { return t * 18 / 10; }

// A time-out: an armed flag and a monotonic instant, so a deadline never misfires across
// the day wrap and no computed value can be mistaken for "unarmed".
struct TickDeadline {
  bool armed = false;
  uint64_t due = 0;  // in MonotonicTicks

  static TickDeadline After(uint64_t ticks);
  void Arm(uint64_t ticks) { *this = After(ticks); }
  void Disarm() { armed = false; }
  bool Passed() const;             // armed and reached
  bool ArmedAndPassed() const { return armed && Passed(); }
  // Milliseconds until Passed() turns true (0 when it has), -1 when unarmed: what a wait
  // for this deadline may sleep.
  int MsLeft() const;
  // The day-wrapped tick value the deadline stands for (what users and files see).
  uint32_t DayTicks() const;
};

// The shorter of two waits in milliseconds, where -1 is "no limit".
int NearerWait(int a, int b);
// Milliseconds until MonotonicTicks() next changes.
int MsToNextTick();

// The legacy test of a day-wrapped deadline value against DosTicks, kept for values that
// arrive from outside as plain tick numbers.
bool TickDeadlinePassed(uint32_t deadline);

// Busy-wait pauses: n milliseconds, or n hundredths of a millisecond.
void DosDelay(uint16_t ms);
void DosDelayFine(uint16_t hundredthsOfMs);
void CalibrateDelay();

// ---- Files, time and processes ----
extern uint16_t DosError;     // 0 success, 18 no more files, else the error of a failed start
extern uint16_t DosExitCode;  // exit code of the last program started with waiting
extern int WaitedProcess;     // pid of the program started with waiting, 0 = none
void SetWaitedProcess(int pid);

// A regular file of that (DOS-style) name exists.
bool PlainFileExists(const std::string& name);
bool CanOpenReadWrite(const std::string& name);
int LocalUtcOffsetMinutes();
bool DosProcessRunning(int pid);
// Starts program with parameters (split like a typed command line, no shell); on "not
// found" tries program + ".BAT" once. With wait, pumps messages until it ends. With a
// console rule, the program gets a terminal window of its own, which asks for Enter by
// that rule before it closes (a missing program opens no window; with no terminal program
// set up it starts as without). True when it ran in a window of its own.
bool DosExec(const std::string& program, const std::string& parameters, bool wait,
             std::optional<plat::ConsolePrompt> console = std::nullopt);
ShortStr DosGetEnv(const std::string& name);
ShortStr DosFExpand(const std::string& name);
void DosFSplit(const std::string& path, std::string& dir, std::string& name, std::string& ext);
std::string DosGetDir();
extern plat::DosSearch DosSearchRecord;  // the shared search record
int DosFindFirst(const std::string& mask, uint8_t attributes, plat::DosFindEntry& out);
int DosFindNext(plat::DosFindEntry& out);
void DosCloseSearch();
void DosGetTime(int& hour, int& minute, int& second, int& hundredths);
void DosGetDate(int& year, int& month, int& day, int& dayOfWeek);
inline uint32_t DosPackTime(int y, int mo, int d, int h, int mi, int s) {
  return plat::PackDosTime(y, mo, d, h, mi, s);
}
inline void DosUnpackTime(uint32_t p, int& y, int& mo, int& d, int& h, int& mi, int& s) {
  plat::UnpackDosTime(p, y, mo, d, h, mi, s);
}
bool DosGetFTime(const std::string& path, uint32_t& packed);
bool DosSetFTime(const std::string& path, uint32_t packed);
inline int ComPortCount() { return 16; }

struct EnvironmentPaths {
  std::string comspec;        // the user's shell ($SHELL), at most 128
  std::string programFolder;  // the install's data folder, with a trailing separator
  std::string path;           // $PATH, at most 128
};
// The data folder the program ships its files in ($ORVEX_DATA_DIR, else the install's).
EnvironmentPaths ReadEnvironmentPaths();
// The user's config folder for files the program writes ($ORVEX_CONFIG_DIR, else
// $XDG_CONFIG_HOME/orvexwin, else ~/.config/orvexwin); created on first use.
std::string ConfigFolder();
// The folder a printer name that is a plain file name writes into ($ORVEX_PRINT_DIR, else
// the config folder's "print" folder); created on first use.
std::string PrinterFolder();
// A printer name is a DOS device (PRN, NUL, LPT1-LPT9, COM1-COM9, a ':' after it allowed)
// or a bare name: a printer queue, else a file in the printer folder. A drive, a folder,
// a leading '.' or a control character is refused, so that no printer name reaches a file
// outside the printer folder.
bool PrinterNameAllowed(std::string_view name);

// Writes bytes to path through a temporary file, fsync and rename, so a failed write never
// loses the old file. mode applies to a new file, and to an existing one too unless
// keepMode (files holding an obscured password are always 0600). Returns errno (0 on success).
int WriteFileAtomically(const std::string& path, const void* data, std::size_t size, unsigned mode = 0644,
                        bool keepMode = true);
// Removes what saves killed half-way left behind in a folder: temporary files of the pattern
// WriteFileAtomically uses, older than a minute (a running copy may be saving right now).
// Returns how many were removed.
int RemoveStaleTempFiles(const std::string& folder);

void ResetHelpers();
