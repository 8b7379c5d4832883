// The function interpreter: finds the keyword of a function line (its full name or a
// unique abbreviation), applies the case rule, and runs the keyword's handler; plus the
// argument routines and the ${...} expansion every handler shares.
#include "functions.h"

#include <array>
#include <climits>

#include "COMMWS.h"
#include "hostfunc.h"
#include "keyfuncs.h"
#include "progctl.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"

// ---- Unit state ----
FunctionStatusRecord FunctionStatus;
int DefineKeyCode = 0;
ShortStr FuncLine;
std::size_t FuncPos = 1;
int FuncDefineKey = 0;
FunctionHooksRecord FunctionHooks;

namespace {

bool gArgumentBad = false;

const KeywordEntry kKeywords[kKeywordCount] = {
    {"", 0},
#include "functions.inc"
    {"~~~~~~~~~~~~~", 0},
};

// Keywords whose lines keep their case (a non-empty abbreviation of one of them does too).
constexpr const char* kCaseKeepers[] = {
    "PRINTER-SETUP", "WRITE", "KSEND", "KRECEIVE", "KCOMMAND", "RUN", "RUN/N", "RUN/S",
    "INVOKE", "CALL", "WAITFOR", "WF", "LAUNCH", "TITLE", "MESSAGE", "ANSWERBACK",
    "ZSEND", "ZRECEIVE", "ENVIRONMENT", "PASSWORD", "USERNAME", "WINSTART",
};

using Handler = void (*)(uint32_t code);

// Which unit handles each action code; null for the refused keywords and unused codes.
std::array<Handler, kCodeNotFound + 1> BuildHandlerTable() {
  std::array<Handler, kCodeNotFound + 1> t{};
  auto put = [&t](Handler h, std::initializer_list<uint32_t> codes) {
    for (uint32_t c : codes) t[c] = h;
  };
  put(RunSettingsFunction,
      {122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 170, 1, 199, 198, 77, 3, 2, 72, 5,
       154, 157, 6, 65, 7, 66, 153, 10, 13, 59, 134, 176, 152, 151, 18, 20, 177, 167, 112, 22, 114,
       24, 25, 103, 101, 102, 61, 28, 104, 74, 30, 31, 56, 32, 33, 57, 34, 196, 91, 35, 174, 36, 38,
       39, 135, 195, 156, 95, 40, 197, 42, 137, 111, 45, 47, 62, 171, 76, 51, 99, 145, 81, 52, 63,
       54, 166, 55, 94, 78, 173, 149});
  put(RunQueryFunction, {113, 150, 109, 110, 165, 184, 93, 79, 186, 69});
  put(RunEditorFunction, {98});
  put(RunTextUtilityFunction, {4, 8, 21, 23, 27, 46, 53});
  put(RunFileFunction, {29, 201, 140, 141, 14, 15, 67, 16, 107, 136, 142, 143, 159, 43, 60, 82, 193, 168, 169});
  put(RunFtpFunction, {189, 190, 191, 192});
  put(RunScreenFunction, {161, 162, 160, 163, 164, 85, 147, 83, 84, 121, 19, 144, 26, 105, 89, 155, 70, 148,
                          64, 37, 106, 49, 75, 119, 88, 90, 146, 172, 68, 71, 86, 87});
  put(RunControlFunction, {194, 118, 9, 92, 17, 117, 158, 73, 96, 108, 50, 58, 115, 116});
  put(RunKeyFunction, {11, 12, 187, 188, 175, 100, 183, 41, 48, 185});
  return t;
}

const std::array<Handler, kCodeNotFound + 1> kHandlers = BuildHandlerTable();

bool KeepsCase(const ShortStr& word) {
  if (word == "DEFINE") return true;
  for (const char* k : kCaseKeepers)
    if (IsKeywordAbbrev(word, k)) return true;
  if (IsKeywordAbbrev(word, "TERMNAME") && word != "TERM") return true;
  return word.compare(0, 3, "FTP") == 0 || word.compare(0, 3, "DDE") == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Byte order with a shorter text that begins a longer one sorting first.
int CompareBytes(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool BeginsWith(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.compare(0, word.size(), word) == 0;
}

// The value of one ${NAME}.
ShortStr VariableValue(const ShortStr& name) {
  if (name == "KVT_IP") return LocalIpText;
  if (name == "KVT_USERNAME") return S::UserName.get();
  if (name == "KVT_PASSWORD") return UnscramblePassword(S::Password.get());
  if (name == "KVT_HOSTNAME") {
    ShortStr host = S::HostName.get();
    return host.substr(0, host.find(':'));
  }
  if (name == "KVT_LAST_RECD")
    return Cut(FunctionHooks.lastReceivedFile());
  return DosGetEnv(name);
}

}  // namespace

void ResetFunctions() {
  FunctionStatus = FunctionStatusRecord{};
  DefineKeyCode = 0;
  FuncLine.clear();
  FuncPos = 1;
  FuncDefineKey = 0;
  gArgumentBad = false;
}

const KeywordEntry& KeywordAt(int index) {
  if (index < 0 || index >= kKeywordCount) index = kCodeNotFound;
  return kKeywords[index];
}

// The floor (entry 0) and ceiling (entry 202) let every keyword be tested against both
// neighbours: a word selects entry i when it begins i but neither neighbour.
int FindKeyword(std::string_view word) {
  if (word.empty()) return kCodeNotFound;
  for (int i = 1; i < kKeywordCount - 1; ++i) {
    std::string_view name = kKeywords[i].name;
    if (CompareBytes(word, name.substr(0, word.size())) < 0) break;
    bool unique = CompareBytes(word, kKeywords[i - 1].name) > 0 && BeginsWith(name, word) &&
                  !BeginsWith(kKeywords[i + 1].name, word);
    if (unique || word == name) return i;
  }
  return kCodeNotFound;
}

bool IsStatusReplyCode(uint32_t code) {
  for (int i = 1; i < kKeywordCount - 1; ++i) {
    std::string_view name = kKeywords[i].name;
    if (kKeywords[i].code == code && name.size() > 2 && name.substr(name.size() - 2) == "/S") return true;
  }
  return false;
}

bool HasHandler(uint32_t code) { return code < kHandlers.size() && kHandlers[code] != nullptr; }

void MarkArgumentBad() {
  gArgumentBad = true;
  FunctionStatus.recognised = false;
}

bool ArgumentBad() { return gArgumentBad; }

void ExecFunctionLine(const std::string& line, int defineKey) {
  FuncDefineKey = defineKey;
  FuncLine = Cut(line);
  FuncPos = 1;
  FunctionStatus = FunctionStatusRecord{};
  ShortStr word = UpperShortStr(NextArgWord());
  gArgumentBad = false;  // an over-long first word is simply no keyword
  if (!KeepsCase(word)) FuncLine = UpperShortStr(FuncLine);
  if (word.empty()) {
    FunctionStatus.recognised = true;
    return;
  }
  int index = FindKeyword(word);
  if (index == static_cast<int>(kCodeNotFound)) return;
  uint32_t code = kKeywords[index].code;
  FunctionStatus.code = code;
  FunctionStatus.keyword = kKeywords[index].name;
  if (!HasHandler(code)) return;
  FunctionStatus.recognised = true;
  if (HostLineRefused(code)) return;
  kHandlers[code](code);
  if (gArgumentBad) {
    FunctionStatus.recognised = false;
    if (IsStatusReplyCode(code)) HostReply = "01";
  }
}

// ---- Arguments ----
ShortStr NextArgWord() {
  const std::size_t n = FuncLine.size();
  while (FuncPos <= n && FuncLine[FuncPos - 1] == ' ') ++FuncPos;
  if (FuncPos > n) return {};
  std::size_t start, end;
  if (FuncLine[FuncPos - 1] == '"') {
    start = FuncPos;  // 0-based index of the character after the quote
    std::size_t close = FuncLine.find('"', start);
    end = close == std::string::npos ? n : close;
    FuncPos = close == std::string::npos ? n + 1 : close + 2;
  } else {
    start = FuncPos - 1;
    std::size_t blank = FuncLine.find(' ', start);
    end = blank == std::string::npos ? n : blank;
    FuncPos = end + 1;
  }
  if (end - start > kArgWordMax) MarkArgumentBad();
  return FuncLine.substr(start, end - start < kArgWordMax ? end - start : kArgWordMax);
}

ShortStr RestOfLine() {
  if (FuncPos > FuncLine.size()) return {};
  return FuncLine.substr(FuncPos);  // skips the one blank after the keyword
}

bool IsKeywordAbbrev(std::string_view word, std::string_view keyword) {
  return !word.empty() && BeginsWith(keyword, word);
}

void SetSwitchArg(uint8_t& flag) {
  ShortStr word = UpperShortStr(NextArgWord());
  if (word == "OFF" || word == "OF")
    flag = 0;
  else if (word.empty() || word == "ON")
    flag = 1;
  else if (IsKeywordAbbrev(word, "TOGGLE") || IsKeywordAbbrev(word, "SWITCH"))
    flag ^= 1;
  else
    MarkArgumentBad();
}

int32_t ParseSignedInt(const ShortStr& line, std::size_t& pos) {
  const std::size_t n = line.size();
  if (pos > n || pos == 0) return 0;
  bool negative = false;
  while (pos <= n && !IsDigit(line[pos - 1])) {
    if (line[pos - 1] == '-') negative = true;
    ++pos;
  }
  if (pos > n) return 0;
  int64_t value = 0;
  for (; pos <= n && IsDigit(line[pos - 1]); ++pos)
    if (value <= INT32_MAX) value = value * 10 + (line[pos - 1] - '0');
  // Saturate: a number too large for 32 bits becomes the limit, never a wrapped value.
  if (negative) return value > static_cast<int64_t>(INT32_MAX) + 1 ? INT32_MIN : static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

bool ParseCoordinates(const ShortStr& line, std::size_t& pos, ScreenRect& rect) {
  const std::size_t n = line.size();
  // While the status line is written, the cursor saved before that output counts.
  const bool saved = ScreenModel.StatusLineWriting;
  const int cursorColumn = saved ? ScreenModel.saved.column : ScreenCursorColumn();
  const int cursorRow = saved ? ScreenModel.saved.row : ScreenCursorRow();
  int32_t* values[4] = {&rect.Left, &rect.Right, &rect.Top, &rect.Bottom};
  for (int i = 0; i < 4; ++i) {
    while (pos <= n && line[pos - 1] == ' ') ++pos;
    if (pos > n) return false;
    bool relative = line[pos - 1] == '.';
    if (relative) ++pos;
    int64_t v = pos > n || line[pos - 1] == ' ' ? 0 : ParseSignedInt(line, pos);
    if (relative) v += i < 2 ? cursorColumn : cursorRow;
    *values[i] = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  }
  return true;
}

ShortStr NextBlankWord(const ShortStr& line, std::size_t& pos) {
  const std::size_t n = line.size();
  if (pos == 0) pos = 1;
  while (pos <= n && line[pos - 1] == ' ') ++pos;
  std::size_t start = pos - 1;
  while (pos <= n && line[pos - 1] != ' ') ++pos;
  return start < n ? line.substr(start, pos - 1 - start) : ShortStr{};
}

ShortStr NumberText4(int n) { return Cut(std::to_string(n), 4); }

bool WholeWordNumber(std::string_view word, int32_t& value) {
  std::size_t i = 0;
  while (i < word.size() && word[i] == ' ') ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  bool hex = i < word.size() && word[i] == '$';
  if (hex) ++i;
  if (i >= word.size()) return false;
  int64_t v = 0;
  for (; i < word.size(); ++i) {
    char c = word[i];
    int digit;
    if (IsDigit(c))
      digit = c - '0';
    else if (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
      digit = (c | 0x20) - 'a' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + digit;
    if (v > (hex ? int64_t{UINT32_MAX} : int64_t{INT32_MAX} + 1)) return false;
  }
  if (hex) v = static_cast<int32_t>(static_cast<uint32_t>(v));  // $FFFFFFFF is -1, as 32 bits read
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

ShortStr ExpandArgVariables(const ShortStr& text) {
  std::string out = text;
  std::size_t i = 0;
  while (i + 1 < out.size()) {
    if (out[i] != '$' || out[i + 1] != '{') {
      ++i;
      continue;
    }
    std::size_t close = out.find('}', i + 2);
    if (close == std::string::npos) {
      ++i;
      continue;
    }
    ShortStr value = VariableValue(UpperShortStr(out.substr(i + 2, close - i - 2)));
    out.replace(i, close - i + 1, value);
    i += value.size();  // a value that holds a reference is not expanded again
  }
  if (out.size() > kShortMax) {
    MarkArgumentBad();
    out.resize(kShortMax);
  }
  return out;
}
