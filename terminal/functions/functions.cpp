// The function interpreter: finds the keyword of a function line (its full name or a
// unique abbreviation), applies the case rule, and runs the keyword's handler with the line
// as a call of its own.
#include "functions.h"

#include <array>
#include <span>

#include "filefuncs.h"
#include "ftpfuncs.h"
#include "hostquery.h"
#include "keyfuncs.h"
#include "lineedit.h"
#include "printfuncs.h"
#include "progctl.h"
#include "screenfuncs.h"
#include "settingsfuncs.h"
#include "state.h"
#include "textutils.h"
#include "transfer_funcs.h"

namespace {

const KeywordEntry kKeywords[kKeywordCount] = {
    {"", FuncCode::kNone},
#include "functions.inc"
    {"~~~~~~~~~~~~~", FuncCode::kNone},
};

// Keywords whose lines keep their case (a non-empty abbreviation of one of them does too).
constexpr const char* kCaseKeepers[] = {
    "PRINTER-SETUP", "WRITE", "KSEND", "KRECEIVE", "KCOMMAND", "RUN", "RUN/N", "RUN/S",
    "INVOKE", "CALL", "WAITFOR", "WF", "LAUNCH", "TITLE", "MESSAGE", "ANSWERBACK",
    "ZSEND", "ZRECEIVE", "ENVIRONMENT", "PASSWORD", "USERNAME", "WINSTART",
};

using Handler = FuncHandler;

// The handler of each action code, from the tables of the handler families; null for the
// refused keywords and unused codes.
std::array<Handler, kFuncCodeCount> BuildHandlerTable() {
  std::array<Handler, kFuncCodeCount> t{};
  for (std::span<const FuncHandlerEntry> family : {ScreenHandlers(), KeyHandlers(), FileHandlers(), FtpHandlers(),
                                                   QueryHandlers(), TextUtilityHandlers(), EditorHandlers(),
                                                   ControlHandlers(), SettingsHandlers(), PrintHandlers(),
                                                   TransferHandlers()})
    for (const FuncHandlerEntry& e : family) t[static_cast<uint32_t>(e.code)] = e.run;
  return t;
}

const std::array<Handler, kFuncCodeCount> kHandlers = BuildHandlerTable();

bool KeepsCase(const ShortStr& word) {
  if (word == "DEFINE") return true;
  for (const char* k : kCaseKeepers)
    if (IsKeywordAbbrev(word, k)) return true;
  if (IsKeywordAbbrev(word, "TERMNAME") && word != "TERM") return true;
  return word.compare(0, 3, "FTP") == 0 || word.compare(0, 3, "DDE") == 0;
}

// Byte order with a shorter text that begins a longer one sorting first.
int CompareBytes(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A confined host line may not change the lock, save the settings or start programs: the
// refusal is answered ("01", or "-5" for RUN/S) and the line counts as recognised.
bool HostLineRefused(FuncCode code) {
  if (!HostConfined()) return false;
  switch (code) {
    case FuncCode::kDownloadDir: case FuncCode::kDownloadLock: case FuncCode::kHexpatch: case FuncCode::kDefaults:
    case FuncCode::kRun: case FuncCode::kRunN: case FuncCode::kLaunch: case FuncCode::kWinstart:
    case FuncCode::kWinprint: case FuncCode::kClone:
      SetHostReply("01");
      return true;
    case FuncCode::kRunS:
      SetHostReply("-5");  // access denied, in RUN/S's form of a start failure
      return true;
    default:
      return false;
  }
}

}  // namespace

void ResetFunctions() { ResetFunctionArguments(); }

const KeywordEntry& KeywordAt(int index) {
  if (index < 0 || index >= kKeywordCount) index = kKeywordNotFound;
  return kKeywords[index];
}

// The floor (entry 0) and ceiling (entry 202) let every keyword be tested against both
// neighbours: a word selects entry i when it begins i but neither neighbour.
int FindKeyword(std::string_view word) {
  if (word.empty()) return kKeywordNotFound;
  for (int i = 1; i < kKeywordCount - 1; ++i) {
    std::string_view name = kKeywords[i].name;
    if (CompareBytes(word, name.substr(0, word.size())) < 0) break;
    bool unique = CompareBytes(word, kKeywords[i - 1].name) > 0 && BeginsWith(name, word) &&
                  !BeginsWith(kKeywords[i + 1].name, word);
    if (unique || word == name) return i;
  }
  return kKeywordNotFound;
}

bool IsStatusReplyCode(FuncCode code) {
  for (int i = 1; i < kKeywordCount - 1; ++i) {
    std::string_view name = kKeywords[i].name;
    if (kKeywords[i].code == code && name.size() > 2 && name.substr(name.size() - 2) == "/S") return true;
  }
  return false;
}

bool HasHandler(FuncCode code) {
  const auto i = static_cast<uint32_t>(code);
  return i < kHandlers.size() && kHandlers[i] != nullptr;
}

FuncCall ReadFuncCall(const std::string& line, int defineKey, ShortStr& word) {
  FuncCall call;
  call.defineKey = defineKey;
  call.line = Cut(line);
  word = UpperShortStr(NextArgWord(call));
  call.bad = false;  // an over-long first word is simply no keyword
  if (!KeepsCase(word)) call.line = UpperShortStr(call.line);
  return call;
}

void ExecFunctionLine(const std::string& line, int defineKey) {
  FunctionStatus = FunctionStatusRecord{};
  ShortStr word;
  FuncCall call = ReadFuncCall(line, defineKey, word);
  if (word.empty()) {
    FunctionStatus.recognised = true;
    return;
  }
  int index = FindKeyword(word);
  if (index == kKeywordNotFound) return;
  FuncCode code = kKeywords[index].code;
  call.code = code;
  FunctionStatus.code = code;
  FunctionStatus.keyword = kKeywords[index].name;
  if (!HasHandler(code)) return;
  FunctionStatus.recognised = true;
  if (HostLineRefused(code)) return;
  kHandlers[static_cast<uint32_t>(code)](call);
  if (call.bad) {
    FunctionStatus.recognised = false;
    if (IsStatusReplyCode(code)) SetHostReply("01");
  }
}
