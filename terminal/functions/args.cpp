// The function call as a value and the argument readers every handler shares: words,
// numbers, switches, coordinates, the ${...} expansion and the bad-argument mark.
#include "args.h"

#include <climits>
#include <utility>

#include "COMMWS.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
FunctionStatusRecord FunctionStatus;
int DefineKeyCode = 0;
FunctionHooksRecord FunctionHooks;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

void ResetFunctionArguments() {
  FunctionStatus = FunctionStatusRecord{};
  DefineKeyCode = 0;
}

void ClearDefineKey() { DefineKeyCode = 0; }

void SetFunctionHooks(FunctionHooksRecord hooks) { FunctionHooks = std::move(hooks); }

bool BeginsWith(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.compare(0, word.size(), word) == 0;
}

void MarkArgumentBad(FuncCall& call) {
  call.bad = true;
  FunctionStatus.recognised = false;
}

bool ArgumentBad(const FuncCall& call) { return call.bad; }

void SetRecognised(FuncCall& call, bool ok) {
  if (!ok) MarkArgumentBad(call);
}

void LeaveLocalScreen() {
  if (ScreenModel.LocalScreenMode) ScreenLeaveLocalMode();
}

ShortStr NextArgWord(FuncCall& call) {
  const std::size_t n = call.line.size();
  while (call.pos <= n && call.line[call.pos - 1] == ' ') ++call.pos;
  if (call.pos > n) return {};
  std::size_t start, end;
  if (call.line[call.pos - 1] == '"') {
    start = call.pos;  // 0-based index of the character after the quote
    std::size_t close = call.line.find('"', start);
    end = close == std::string::npos ? n : close;
    call.pos = close == std::string::npos ? n + 1 : close + 2;
  } else {
    start = call.pos - 1;
    std::size_t blank = call.line.find(' ', start);
    end = blank == std::string::npos ? n : blank;
    call.pos = end + 1;
  }
  if (end - start > kArgWordMax) MarkArgumentBad(call);
  return call.line.substr(start, end - start < kArgWordMax ? end - start : kArgWordMax);
}

bool MoreArguments(FuncCall& call) {
  while (call.pos <= call.line.size() && call.line[call.pos - 1] == ' ') ++call.pos;
  return call.pos <= call.line.size();
}

ShortStr RestOfLine(const FuncCall& call) {
  if (call.pos > call.line.size()) return {};
  return call.line.substr(call.pos);  // skips the one blank after the keyword
}

ShortStr RestAfterBlanks(const FuncCall& call) {
  std::size_t i = call.pos == 0 ? 0 : call.pos - 1;
  while (i < call.line.size() && call.line[i] == ' ') ++i;
  return i < call.line.size() ? call.line.substr(i) : ShortStr{};
}

bool IsKeywordAbbrev(std::string_view word, std::string_view keyword) {
  return !word.empty() && BeginsWith(keyword, word);
}

void SetSwitchArg(FuncCall& call, uint8_t& flag) {
  ShortStr word = UpperShortStr(NextArgWord(call));
  if (word == "OFF" || word == "OF")
    flag = 0;
  else if (word.empty() || word == "ON")
    flag = 1;
  else if (IsKeywordAbbrev(word, "TOGGLE") || IsKeywordAbbrev(word, "SWITCH"))
    flag ^= 1;
  else
    MarkArgumentBad(call);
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

int32_t NextSignedInt(FuncCall& call) { return ParseSignedInt(call.line, call.pos); }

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

bool NextCoordinates(FuncCall& call, ScreenRect& rect) { return ParseCoordinates(call.line, call.pos, rect); }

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

ShortStr ExpandVariables(const ShortStr& text, bool& cut) {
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
  cut = out.size() > kShortMax;
  if (cut) out.resize(kShortMax);
  return out;
}

ShortStr ExpandArgVariables(FuncCall& call, const ShortStr& text) {
  bool cut = false;
  ShortStr out = ExpandVariables(text, cut);
  if (cut) MarkArgumentBad(call);
  return out;
}

