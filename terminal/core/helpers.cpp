// Shared helpers: texts, numbers, the tick clock, DOS-style files and process start.
#include "helpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "services.h"
#include "state.h"
#include "platform/core/clock.h"
#include "platform/core/doserror.h"
#include "platform/core/process.h"
#include "platform/core/replacefile.h"

// ---- Unit state ----
uint16_t DosError = 0;
uint16_t DosExitCode = 0;
int WaitedProcess = 0;
void SetWaitedProcess(int pid) { WaitedProcess = pid; }
plat::DosSearch DosSearchRecord;

namespace {
std::vector<std::string> gParams;  // parameter 0 is the program
uint64_t gDelayLoopsPerMs = 0;
}  // namespace

void ResetHelpers() {
  DosError = 0;
  DosExitCode = 0;
  WaitedProcess = 0;
  DosSearchRecord.Clear();
}

// ---- Heap texts ----
void AssignHeapText(std::string& text, std::string_view value) { text.assign(value); }
void AppendHeapPChar(std::string& text, std::string_view value) { text.append(value); }

// ---- Numbers and hexadecimal ----
char HexDigitChar(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

ShortStr ByteToHexText(uint8_t b) { return {HexDigitChar(b >> 4), HexDigitChar(b)}; }

unsigned HexCharToNibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  // Letters of either case; anything else gives the same formula's value, unchecked.
  return static_cast<unsigned>((c | 0x20) - 'a' + 10) & 0xFF;
}

uint32_t HexTextToInt(std::string_view s) {
  uint32_t v = 0;
  for (char c : s) v = v * 16 + HexCharToNibble(c);
  return v;
}

ShortStr BytesToHexText(const uint8_t* bytes, std::size_t count) {
  ShortStr out;
  for (std::size_t i = count; i-- > 0;) out += ByteToHexText(bytes[i]);
  return Cut(out, 8);
}

ShortStr IntToShortStr(long long v) { return Cut(std::to_string(v), 10); }

ShortStr IntToShortStrWidth(long long v, int width) {
  std::string s = std::to_string(v);
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, width - s.size(), ' ');
  return Cut(s, 10);
}

ShortStr IntToShortStrPadded(long long v, int width, bool zeros) {
  std::string s = std::to_string(v);
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, width - s.size(), ' ');
  if (zeros)
    for (char& c : s)
      if (c == ' ') c = '0';
  return s;
}

ShortStr RealToTrimmedText(double v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  std::string s = buf;
  if (s.find('.') != std::string::npos)
    while (s.size() > 1 && s.back() == '0') s.pop_back();
  while (s.size() > 1 && s.front() == ' ') s.erase(0, 1);
  return s;
}

ShortStr RealToHexText(double v) {
  double whole = std::trunc(v);
  double frac = v - whole;
  uint32_t ip = static_cast<uint32_t>(static_cast<int64_t>(whole));
  uint32_t fp = static_cast<uint32_t>(std::trunc(std::fabs(frac) * 268435456.0));  // × 2^28
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X.%07X", ip, fp);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  while (s.size() > 2 && s.front() == '0') s.erase(0, 1);
  return s;
}

// ---- Text ----
void AppendCountedBytes(std::string_view source, std::string& dest, std::size_t declaredSize) {
  if (dest.size() >= declaredSize) return;
  dest.append(source.substr(0, declaredSize - dest.size()));
}

static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

ShortStr UpperShortStr(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

ShortStr LowerShortStr(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool IsAllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool SamePrefixNoCase(std::string_view a, std::string_view b, std::size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SamePrefixNoCase(a, b, a.size());
}

void PadWithSpaces(std::string& s, std::size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
}

void ShortStrToFixedField(std::string_view s, uint8_t* field, std::size_t maxChars, std::size_t fieldBytes) {
  std::fill(field, field + fieldBytes, 0);
  if (fieldBytes == 0) return;
  std::size_t n = std::min({s.size(), maxChars, fieldBytes - 1, kShortMax});
  field[0] = static_cast<uint8_t>(n);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), field + 1);
}

// ---- Command-line parameters ----
void SetProgramParameters(std::vector<std::string> params) { gParams = std::move(params); }
int ParamCount() { return gParams.empty() ? 0 : static_cast<int>(gParams.size()) - 1; }
std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(gParams.size())) return {};
  return gParams[static_cast<std::size_t>(index)];
}

ShortStr ReadQuotedParam(int& index, std::size_t max) {
  std::string p = ParamStr(index);
  if (p.empty() || p[0] != '"') return Cut(p, max);
  std::string out = p.substr(1);
  if (!out.empty() && out.back() == '"' && p.size() > 1) {
    out.pop_back();
    return Cut(out, max);
  }
  while (index < ParamCount()) {
    ++index;
    std::string next = ParamStr(index);
    out += ' ';
    if (!next.empty() && next.back() == '"') {
      out += next.substr(0, next.size() - 1);
      break;
    }
    out += next;
  }
  return Cut(out, max);
}

// ---- Byte runs ----
std::size_t FirstMismatchPos(const uint8_t* a, const uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i + 1;
  return n + 1;
}

std::size_t ScanForByte(const uint8_t* run, std::size_t n, uint8_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (run[i] == value) return i;
  return n;
}

std::size_t SkipEqualBytes(const uint8_t* run, std::size_t n, uint8_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (run[i] != value) return i;
  return n;
}

std::size_t SkipEqualWords(const uint16_t* run, std::size_t n, uint16_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (run[i] != value) return i;
  return n;
}

std::size_t LengthWithoutTrailingByte(const uint8_t* run, std::size_t n, uint8_t value) {
  while (n > 0 && run[n - 1] == value) --n;
  return n;
}

std::size_t LengthWithoutTrailingWord(const uint16_t* run, std::size_t n, uint16_t value) {
  while (n > 0 && run[n - 1] == value) --n;
  return n;
}

int CompareByteRuns(const uint8_t* a, const uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// ---- Tick clock ----
uint64_t MonotonicTicks() { return plat::MonotonicMs() / kMsPerTick; }

uint32_t DosTicks() { return static_cast<uint32_t>(MonotonicTicks() % kTicksPerDay); }

TickDeadline TickDeadline::After(uint64_t ticks) { return TickDeadline{true, MonotonicTicks() + ticks}; }

bool TickDeadline::Passed() const { return armed && MonotonicTicks() > due; }

int TickDeadline::MsLeft() const {
  if (!armed) return -1;
  const uint64_t passedAt = (due + 1) * kMsPerTick, now = plat::MonotonicMs();
  return now >= passedAt ? 0 : static_cast<int>(std::min<uint64_t>(passedAt - now, INT_MAX));
}

int NearerWait(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

int MsToNextTick() { return static_cast<int>(kMsPerTick - plat::MonotonicMs() % kMsPerTick); }

uint32_t TickDeadline::DayTicks() const { return static_cast<uint32_t>(due % kTicksPerDay); }

bool TickDeadlinePassed(uint32_t d) {
  uint32_t now = DosTicks();
  if (d > 786431) return now > d;
  return now < 1507328 && now > d;
}

void CalibrateDelay() {
  // Busy pauses below one tick are measured against the monotonic clock instead of a
  // calibrated loop count: the result is the same pause on any machine speed.
  gDelayLoopsPerMs = 1;
  WaitedProcess = 0;
}

static void BusyWaitMicros(uint64_t micros) {
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t elapsed = static_cast<uint64_t>(now.tv_sec - start.tv_sec) * 1000000u +
                       static_cast<uint64_t>((now.tv_nsec - start.tv_nsec) / 1000);
    if (elapsed >= micros) return;
  }
}

void DosDelay(uint16_t ms) { BusyWaitMicros(uint64_t{ms} * 1000); }
void DosDelayFine(uint16_t hundredthsOfMs) { BusyWaitMicros(uint64_t{hundredthsOfMs} * 10); }

// ---- Files, time and processes ----
bool PlainFileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(plat::ResolveDosPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CanOpenReadWrite(const std::string& name) {
  std::string native = plat::ResolveDosPath(name);
  // A file without write permission is read-only even for a user who could override it.
  struct stat st{};
  if (stat(native.c_str(), &st) == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) return false;
  int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int LocalUtcOffsetMinutes() {
  time_t now = time(nullptr);
  struct tm local{};
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

bool DosProcessRunning(int pid) { return pid > 0 && plat::ProcessRunning(pid); }

namespace {

// The program in a terminal window: its file is looked up first (".BAT" as a direct start
// tries it), so one that cannot start opens no window. False when the file is not found or
// no terminal program could be started: the caller then starts the program directly, which
// gives the start error.
bool DosExecInConsole(std::vector<std::string> argv, bool wait, plat::ConsolePrompt prompt) {
  std::string file = plat::FindProgram(argv[0]);
  if (file.empty()) file = plat::FindProgram(argv[0] + ".BAT");
  if (file.empty()) return false;
  argv[0] = file;
  plat::ConsoleRun run;
  if (plat::SpawnInConsole(argv, prompt, wait ? &run : nullptr).pid <= 0) return false;
  DosError = 0;
  WaitedProcess = wait ? run.terminal : 0;
  if (!wait) return true;
  Services.waitingTitle(true);
  // The end of the session (SIGTERM) does not wait for a window the user left open.
  const bool abortedBefore = UserAbort;
  const int code = plat::WaitConsolePumping(run, [abortedBefore] { return !abortedBefore && UserAbort; });
  WaitedProcess = 0;
  Services.waitingTitle(false);
  // The terminal program failed before the program could run: a start failure.
  if (code < 0) DosError = static_cast<uint16_t>(plat::DosErrorFromErrno(EIO));
  DosExitCode = static_cast<uint16_t>(code < 0 ? 0 : code);
  return true;
}

}  // namespace

// Waits for a started program with the loop running. The end of the session (SIGTERM) ends
// the program as the desktop would: SIGTERM, and SIGKILL when it is still there a second on.
static int WaitForProgram(pid_t pid) {
  constexpr int kSliceMs = 250;
  int code = -1;
  while (code < 0 && !SessionEnding()) code = plat::WaitProcessFor(pid, kSliceMs);
  for (int signal : {SIGTERM, SIGKILL}) {
    if (code >= 0) break;
    kill(pid, signal);
    code = plat::WaitProcessFor(pid, 1000);
  }
  return code;
}

bool DosExec(const std::string& program, const std::string& parameters, bool wait,
             std::optional<plat::ConsolePrompt> console) {
  std::vector<std::string> argv = plat::SplitCommandLine(parameters);
  argv.insert(argv.begin(), program);
  if (console && DosExecInConsole(argv, wait, *console)) return true;
  plat::SpawnResult r = plat::SpawnProcess(argv);
  if (r.pid <= 0 && r.error == ENOENT) {
    argv[0] = program + ".BAT";
    r = plat::SpawnProcess(argv);
  }
  if (r.pid <= 0) {
    DosError = static_cast<uint16_t>(plat::DosErrorFromErrno(r.error ? r.error : EIO));
    return false;
  }
  DosError = 0;
  if (!wait) {
    WaitedProcess = 0;
    return false;
  }
  WaitedProcess = r.pid;
  Services.waitingTitle(true);
  int code = WaitForProgram(r.pid);
  DosExitCode = static_cast<uint16_t>(code < 0 ? 0 : code);
  WaitedProcess = 0;
  Services.waitingTitle(false);
  return false;
}

ShortStr DosGetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? Cut(v) : ShortStr{};
}

ShortStr DosFExpand(const std::string& name) {
  std::string native = plat::ResolveDosPath(name);
  if (!native.empty() && native[0] == '/') return Cut(native);
  std::string dir = DosGetDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return Cut(dir + native);
}

void DosFSplit(const std::string& path, std::string& dir, std::string& name, std::string& ext) {
  std::size_t slash = path.find_last_of("\\/:");
  dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string rest = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = rest.rfind('.');
  if (dot == std::string::npos) {
    name = rest;
    ext.clear();
  } else {
    name = rest.substr(0, dot);
    ext = rest.substr(dot);
  }
}

std::string DosGetDir() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

int DosFindFirst(const std::string& mask, uint8_t attributes, plat::DosFindEntry& out) {
  DosError = static_cast<uint16_t>(plat::DosFindFirst(mask, attributes, DosSearchRecord, out));
  return DosError;
}

int DosFindNext(plat::DosFindEntry& out) {
  DosError = static_cast<uint16_t>(plat::DosFindNext(DosSearchRecord, out));
  return DosError;
}

void DosCloseSearch() { DosSearchRecord.Clear(); }

void DosGetTime(int& hour, int& minute, int& second, int& hundredths) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  struct tm t{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &t);
  hour = t.tm_hour;
  minute = t.tm_min;
  second = t.tm_sec;
  hundredths = static_cast<int>(tv.tv_usec / 10000);
}

void DosGetDate(int& year, int& month, int& day, int& dayOfWeek) {
  time_t now = time(nullptr);
  struct tm t{};
  localtime_r(&now, &t);
  year = t.tm_year + 1900;
  month = t.tm_mon + 1;
  day = t.tm_mday;
  dayOfWeek = t.tm_wday;
}

bool DosGetFTime(const std::string& path, uint32_t& packed) {
  struct stat st{};
  if (stat(plat::ResolveDosPath(path).c_str(), &st) != 0) return false;
  struct tm t{};
  localtime_r(&st.st_mtime, &t);
  packed = DosPackTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return true;
}

bool DosSetFTime(const std::string& path, uint32_t packed) {
  int y, mo, d, h, mi, s;
  DosUnpackTime(packed, y, mo, d, h, mi, s);
  const time_t when = static_cast<time_t>(plat::MakeLocalTime(y, mo, d, h, mi, s));
  if (when == static_cast<time_t>(-1)) return false;
  timespec times[2] = {{when, 0}, {when, 0}};
  return utimensat(AT_FDCWD, plat::ResolveDosPath(path).c_str(), times, 0) == 0;
}

static std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

EnvironmentPaths ReadEnvironmentPaths() {
  EnvironmentPaths p;
  p.comspec = Cut(DosGetEnv("SHELL"), 128);
  p.path = Cut(DosGetEnv("PATH"), 128);
  std::string data = DosGetEnv("ORVEX_DATA_DIR");
  if (data.empty()) {
    struct stat st{};
    std::string installed = ORVEX_SOURCE_DATA_DIR "/data";
    // An installed copy reads its data beside the binary's prefix; a build tree reads the
    // source's data folder.
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = 0;
      std::string bin(exe);
      std::string prefix = bin.substr(0, bin.find_last_of('/'));
      prefix = prefix.substr(0, prefix.find_last_of('/'));
      std::string shared = prefix + "/share/orvexwin";
      if (stat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) installed = shared;
    }
    data = installed;
  }
  p.programFolder = Cut(WithSlash(data), 255);
  if (p.programFolder.empty()) p.programFolder = WithSlash(DosGetDir());
  return p;
}

std::string ConfigFolder() {
  std::string dir = DosGetEnv("ORVEX_CONFIG_DIR");
  if (dir.empty()) {
    std::string xdg = DosGetEnv("XDG_CONFIG_HOME");
    if (xdg.empty()) {
      std::string home = DosGetEnv("HOME");
      xdg = (home.empty() ? std::string(".") : home) + "/.config";
    }
    mkdir(xdg.c_str(), 0700);
    dir = xdg + "/orvexwin";
  }
  mkdir(dir.c_str(), 0700);
  return WithSlash(dir);
}

namespace {
constexpr const char* kTempPrefix = ".orvex-";
constexpr std::size_t kTempSuffixLength = 6;  // mkstemp's XXXXXX
constexpr time_t kStaleTempSeconds = 60;
}  // namespace

int RemoveStaleTempFiles(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const std::string prefix = kTempPrefix;
  const time_t now = time(nullptr);
  int removed = 0;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st{};
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_uid != geteuid() || now - st.st_mtime < kStaleTempSeconds) continue;
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

std::string PrinterFolder() {
  std::string dir = DosGetEnv("ORVEX_PRINT_DIR");
  if (dir.empty()) dir = ConfigFolder() + "print";
  mkdir(dir.c_str(), 0700);
  return WithSlash(dir);
}

bool PrinterNameAllowed(std::string_view name) {
  if (name.empty()) return false;
  std::string upper = UpperShortStr(name);
  if (upper.back() == ':') upper.pop_back();
  const bool numbered = upper.size() == 4 && (upper.compare(0, 3, "LPT") == 0 || upper.compare(0, 3, "COM") == 0) &&
                        upper[3] >= '1' && upper[3] <= '9';
  if (numbered || upper == "PRN" || upper == "NUL") return true;
  if (name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 32;
  });
}

int WriteFileAtomically(const std::string& path, const void* data, std::size_t size, unsigned mode, bool keepMode) {
  plat::ReplacementFile file(path);
  if (file.fd() < 0) return file.error();
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    ssize_t w = ::write(file.fd(), p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  struct stat st{};
  mode_t finalMode = keepMode && stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode;
  return file.Commit(finalMode) ? 0 : file.error();
}
