// The settings functions. Each changes its field of the settings record and, where the
// field is live, applies it at once: the line is reopened or its parameters re-applied,
// the terminal state takes a new character set.
#include "settingsfuncs.h"

#include <array>
#include <string_view>

#include "TERMCAP.h"
#include "Xlate.h"
#include "args.h"
#include "comm_io.h"
#include "hostprompt.h"
#include "modem.h"
#include "printfuncs.h"
#include "receive.h"
#include "resstr.h"
#include "screen.h"
#include "services.h"
#include "transfer_funcs.h"
#include "vars.h"

namespace {

constexpr std::array<std::string_view, kNationalSetCount> kNationalSetNames = {
    "INTERNATIONAL", "UK", "FINNISH", "FRENCH", "CANADIAN", "GERMAN",
    "ITALIAN", "SWEDISH", "SPANISH", "NORWEGIAN", "SWISS"};

constexpr std::size_t kTermNameMax = 20;
constexpr std::size_t kTermNamesMax = 60;
constexpr std::size_t kAnswerbackMax = 30;
constexpr std::size_t kTabStopCount = 10;
constexpr std::size_t kWaitWordMax = 6;
// Host charset modes of the right-hand set.
constexpr uint8_t kModeOem = 6, kModeIso = 8, kModeCodePage = 13, kModeDec = 15;

// ---- Shared steps ----

void ShowInvalidFunction() { ShowError(ResString(607)); }

// The line opened anew; an error is shown, the new setting stays stored.
void Reopen() {
  if (int code = CommOpen(true)) ShowError(CommErrorText(code));
}

// The serial parameters applied to the open port (nothing for a network line).
void Reapply() {
  if (int code = CommOpen(false)) ShowError(CommErrorText(code));
}

// The next word as a whole number within lo..hi; else a bad argument.
bool NextNumberIn(FuncCall& call, int32_t lo, int32_t hi, int32_t& value) {
  ShortStr word = NextArgWord(call);
  if (!ArgumentBad(call) && WholeWordNumber(word, value) && value >= lo && value <= hi) return true;
  MarkArgumentBad(call);
  return false;
}

// ON/OFF/TOGGLE of a value another unit keeps: now is its value, set takes the new one.
template <class Set>
void SwitchValue(FuncCall& call, uint8_t now, const Set& set) {
  SetSwitchArg(call, now);
  if (!ArgumentBad(call)) set(now);
}

template <class Field>
void SwitchSetting(FuncCall& call, const Field& field) {
  SwitchValue(call, field.get(), [&field](uint8_t flag) { field.set(flag); });
}

void SwitchFlag(FuncCall& call, bool now, void (*set)(bool on)) {
  SwitchValue(call, now, [set](uint8_t flag) { set(flag != 0); });
}

// ---- Line parameters ----

void BaudFunction(FuncCall& call) {
  int32_t n = 0;
  if (!NextNumberIn(call, 0, INT32_MAX, n)) return;
  // Above 16 bits only the three rates the field keeps divided by 100 fit.
  if (n > 0xFFFF && n != 115200 && n != 128000 && n != 256000) {
    MarkArgumentBad(call);
    return;
  }
  S::Baud.set(LineSpeedToSetting(static_cast<uint32_t>(n)));
  Reapply();
}

// PARITY, DATA and STOP say "INVALID FUNCTION" themselves and change nothing for a bad
// word; a good one is stored and re-applied.
template <class Store>
void LineWordFunction(bool good, const Store& store) {
  if (!good) {
    ShowInvalidFunction();
    return;
  }
  store();
  Reapply();
}

// The word after an optional BITS (any prefix of it).
ShortStr WordAfterBits(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  return IsKeywordAbbrev(word, "BITS") ? NextArgWord(call) : word;
}

void ParityFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  char parity = word == "EVEN" ? 'E' : word == "ODD" ? 'O' : word == "OFF" ? 'N' : 0;
  LineWordFunction(parity != 0, [parity] { S::Parity.set(parity); });
}

void DataFunction(FuncCall& call) {
  ShortStr word = WordAfterBits(call);
  LineWordFunction(word.size() == 1 && word[0] >= '5' && word[0] <= '8', [&word] { S::DataBits.set(word[0] - '0'); });
}

}  // namespace

void StopBitsFunction(FuncCall& call) {
  ShortStr word = WordAfterBits(call);
  int code = word == "1" ? 1 : word == "2" ? 2 : word == "1.5" ? 3 : 0;
  LineWordFunction(code != 0, [code] { S::StopBits.set(code); });
}

namespace {

// 7E1 ... 8O2: data bits, parity and stop bits from the keyword's three characters.
void FrameFunction(FuncCall& call) {
  const std::string& k = FunctionStatus.keyword;
  S::DataBits.set(k[0] == '8' ? 8 : 7);
  S::Parity.set(k[1]);
  S::StopBits.set(k[2] == '1' ? 1 : 2);
  Reapply();
}

void PortFunction(FuncCall& call) {
  int32_t n = 0;
  if (!NextNumberIn(call, 1, ComPortCount(), n)) return;
  if (n != S::ComPort.get()) CommClose();
  S::ComPort.set(static_cast<unsigned>(n));
  S::Irq.set(n % 2 == 1 ? 4 : 3);
  Reopen();
}

void IrqFunction(FuncCall& call) {
  int32_t n = 0;
  if (!NextNumberIn(call, 1, 15, n) || n == 8 || n == 9) {
    MarkArgumentBad(call);
    return;
  }
  if (n != S::Irq.get()) CommClose();
  S::Irq.set(n);
  Reopen();
}

void CommTypeFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  uint8_t type = word == "SERIAL" ? kCommSerial : word == "WINSOCK" ? kCommWinsock : 0;
  if (type == 0) {
    MarkArgumentBad(call);
    return;
  }
  if (type == S::CommType.get()) return;
  CommClose();
  S::CommType.set(type);
  Reopen();
}

void RtsModeFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  if (word.size() != 1 || word[0] < '0' || word[0] > '2') {
    MarkArgumentBad(call);
    return;
  }
  S::RtsMode.set(static_cast<unsigned>(word[0] - '0'));
}

void CharDelayFunction(FuncCall& call) {
  int32_t n = 0;
  if (NextNumberIn(call, 0, 0xFFFF, n)) S::CharDelay.set(static_cast<unsigned>(n));
}

void LineDelayFunction(FuncCall& call) {
  std::size_t before = call.pos;
  if (!IsKeywordAbbrev(NextArgWord(call), "DELAY")) call.pos = before;
  int32_t n = 0;
  if (NextNumberIn(call, 0, 0xFFFF, n)) S::LineDelay.set(static_cast<unsigned>(n));
}

// POLL 1, 2 or 3: plain receive, asking first how many bytes wait, or a zero-time select.
// Other numbers are taken as they come; the connection layer reads plainly for any mode it
// does not know.
void PollFunction(FuncCall& call) {
  const int32_t n = NextSignedInt(call);
  SetNetworkReadMode(static_cast<uint8_t>(n - 1));
}

void DialFunction(FuncCall& call) {
  LeaveLocalScreen();
  ShortStr number = NextArgWord(call);
  ShortStr wait = Cut(NextArgWord(call), kWaitWordMax);
  ShortStr retries = NextArgWord(call);
  if (!ArgumentBad(call)) DialModem(number, wait, retries);
}

void AuxFunction(FuncCall& call) {
  FunctionHooks.closeAuxPort();
  SwitchSetting(call, S::AuxInput);
}

// ---- Host type and terminal ----

void TermFunction(FuncCall& call) {
  LeaveLocalScreen();
  ScreenRestoreCursor();
  ShortStr name = NextArgWord(call);
  if (!ArgumentBad(call) && SelectTerminalType(name))
    S::TermName.set(Cut(name, kTermNameMax));
  else
    MarkArgumentBad(call);
}

void AnswerbackFunction(FuncCall& call) {
  ShortStr text = Cut(RestAfterBlanks(call), kAnswerbackMax);
  for (char& c : text)
    if (c == '|') c = '\r';
  S::Answerback.set(text);
}

void DuplexFunction(FuncCall& call, bool full) {
  ShortStr word = NextArgWord(call);
  SetRecognised(call, word.empty() || IsKeywordAbbrev(word, "DUP"));
  if (!ArgumentBad(call)) S::FullDuplex.set(full ? 1 : 0);
}

// The keyboard lock is kept inverted: locked means KeyboardUnlocked 0.
void LockFunction(FuncCall& call) {
  uint8_t locked = S::KeyboardUnlocked.on() ? 0 : 1;
  SetSwitchArg(call, locked);
  if (ArgumentBad(call)) return;
  S::KeyboardUnlocked.set(locked ? 0 : 1);
  if (!locked) EndPromptWait();
}

void NoFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  if (IsKeywordAbbrev(word, "LOCK")) {
    S::KeyboardUnlocked.set(1);
    return;
  }
  if (!IsKeywordAbbrev(word, "BEEP")) {
    MarkArgumentBad(call);
    return;
  }
  ShortStr what = NextArgWord(call);
  if (what.empty())
    S::BeepMode.set(0);
  else if (IsKeywordAbbrev(what, "IDLE"))
    S::BeepIdle.set(0);
  else
    MarkArgumentBad(call);
}

// BEEP and SYNC words: "ON" or nothing 1, "OFF" 0 (for SYNC any prefix of it), a prefix
// of the third word 2; -1 for any other word.
int OnOffOrThird(const ShortStr& word, bool offByPrefix, std::string_view third) {
  if (word.empty() || word == "ON") return 1;
  if (offByPrefix ? IsKeywordAbbrev(word, "OFF") : word == "OFF") return 0;
  return IsKeywordAbbrev(word, third) ? 2 : -1;
}

void BeepFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  if (int mode = OnOffOrThird(word, false, "SLOW"); mode >= 0)
    S::BeepMode.set(static_cast<unsigned>(mode));
  else if (IsKeywordAbbrev(word, "IDLE"))
    SwitchSetting(call, S::BeepIdle);
  else
    MarkArgumentBad(call);
}

void MonitorFunction(FuncCall& call) {
  SwitchFlag(call, MonitorMode, SetMonitorMode);
  if (ArgumentBad(call)) return;
  ScreenSetDrawingSelector(0);
}

void SyncFunction(FuncCall& call) {
  int mode = OnOffOrThird(NextArgWord(call), true, "FAST");
  SetRecognised(call, mode >= 0);
  if (!ArgumentBad(call)) S::SyncMode.set(static_cast<unsigned>(mode));
}

void BackspaceFunction(FuncCall& call) {
  auto code = static_cast<uint8_t>(NextSignedInt(call));
  SetRecognised(call, code != 0);
  if (!ArgumentBad(call)) S::BackspaceCode.set(code);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Mode132Function(FuncCall& call) {
  ShortStr word = UpperShortStr(NextArgWord(call));
  const int high = word.size() == 2 ? HexDigit(word[0]) : -1;
  const int low = word.size() == 2 ? HexDigit(word[1]) : -1;
  SetRecognised(call, high >= 0 && low >= 0);
  if (!ArgumentBad(call)) S::Mode132.set(static_cast<unsigned>(high * 16 + low));
}

// TAB ON / OFF / CHARACTER [c], or up to ten stops read from the scan position, so an
// abbreviated keyword reads them as well as the full one.
void TabFunction(FuncCall& call) {
  const std::size_t stopsFrom = call.pos;
  ShortStr word = NextArgWord(call);
  if (word == "ON") {
    S::TabAsIs.set(0);
  } else if (word == "OFF") {
    S::TabAsIs.set(1);
  } else if (IsKeywordAbbrev(word, "CHARACTER")) {
    ShortStr fill = NextArgWord(call);
    S::TabFillChar.set(fill.empty() ? ' ' : fill[0]);
  } else if (word.empty()) {
    ShowError(ResString(620));
  } else {
    std::size_t pos = stopsFrom;
    for (std::size_t i = 0; i < kTabStopCount; ++i)
      S::TabStops.set(i, static_cast<uint8_t>(ParseSignedInt(call.line, pos)));
  }
}

// The right-hand set of the active terminal state takes the new host charset mode.
void SetHostCharsetMode(uint8_t mode) {
  S::HostCharsetMode.set(mode);
  SetRightHandCharset(mode);
}

void CharsetFunction(FuncCall& call) {
  ShortStr name = NextArgWord(call);
  if (int set = NationalSetIndex(name); set >= 0) {
    S::NationalCharset.set(static_cast<unsigned>(set));
    SetLeftHandNational(static_cast<uint8_t>(set));
    return;
  }
  const int64_t value = CharsetFromName(name);
  if (value < 0 || value == kCharsetNone) {
    MarkArgumentBad(call);
    return;
  }
  if (value == kCharsetIso)
    SetHostCharsetMode(kModeIso);
  else if (value == kCharsetDec)
    SetHostCharsetMode(kModeDec);
  else if (value == kCharsetOem)
    SetHostCharsetMode(kModeOem);
  else {
    S::HostCodePage.set(static_cast<uint32_t>(value));
    SetHostCharsetMode(kModeCodePage);
  }
}

void PassthroughCharsetFunction(FuncCall& call) {
  ShortStr name = NextArgWord(call);
  if (int set = NationalSetIndex(name); set >= 0) {
    S::PassthroughNational.set(static_cast<unsigned>(set));
    return;
  }
  const int64_t value = CharsetFromName(name);
  if (value < 0 || value == kCharsetIso || value == kCharsetDec || value == kCharsetOem) {
    MarkArgumentBad(call);
    return;
  }
  S::PassthroughCodePage.set(static_cast<uint32_t>(value));
}

// IMOS, IRX, ITX, VRX, RMCOS, UNIX and TTY: the host type's number.
template <unsigned kHostType>
void HostTypeFunction(FuncCall&) {
  S::HostType.set(kHostType);
}

const FuncHandlerEntry kSettingsHandlers[] = {
    // ---- Line parameters ----
    {FuncCode::k7E1, FrameFunction},
    {FuncCode::k7N1, FrameFunction},
    {FuncCode::k7O1, FrameFunction},
    {FuncCode::k7E2, FrameFunction},
    {FuncCode::k7N2, FrameFunction},
    {FuncCode::k7O2, FrameFunction},
    {FuncCode::k8E1, FrameFunction},
    {FuncCode::k8N1, FrameFunction},
    {FuncCode::k8O1, FrameFunction},
    {FuncCode::k8E2, FrameFunction},
    {FuncCode::k8N2, FrameFunction},
    {FuncCode::k8O2, FrameFunction},
    {FuncCode::kBaud, BaudFunction},
    {FuncCode::kParity, ParityFunction},
    {FuncCode::kData, DataFunction},
    {FuncCode::kPort, PortFunction},
    {FuncCode::kIrq, IrqFunction},
    {FuncCode::kCommtype, CommTypeFunction},
    {FuncCode::kRtsMode, RtsModeFunction},
    {FuncCode::kDelay, CharDelayFunction},
    {FuncCode::kLine, LineDelayFunction},
    {FuncCode::kBreak, [](FuncCall&) { CommSendBreak(); }},
    {FuncCode::kReconnect, [](FuncCall& call) { SwitchSetting(call, S::Reconnect); }},
    {FuncCode::kPoll, PollFunction},
    {FuncCode::kDial, DialFunction},
    {FuncCode::kHangup,
     [](FuncCall&) {
       LeaveLocalScreen();
       HangupModem();
     }},
    {FuncCode::kAux, AuxFunction},
    {FuncCode::kAuxSetup,
     [](FuncCall& call) {
       FunctionHooks.closeAuxPort();
       SetRecognised(call, FunctionHooks.askPortSettings(true));
     }},
    {FuncCode::kRawSetup, [](FuncCall& call) { SetRecognised(call, FunctionHooks.askPortSettings(false)); }},
    // ---- Host type, terminal behaviour and character sets ----
    {FuncCode::kImos, HostTypeFunction<1>},
    {FuncCode::kIrx, HostTypeFunction<3>},
    {FuncCode::kItx, HostTypeFunction<4>},
    {FuncCode::kVrx, HostTypeFunction<5>},
    {FuncCode::kRmcos, HostTypeFunction<6>},
    {FuncCode::kUnix, HostTypeFunction<7>},
    {FuncCode::kTty, HostTypeFunction<8>},
    {FuncCode::kTerm, TermFunction},
    {FuncCode::kReset, [](FuncCall& call) { SetRecognised(call, SelectTerminalType(S::TermName.get())); }},
    {FuncCode::kTermname, [](FuncCall& call) { S::TermNames.set(Cut(NextArgWord(call), kTermNamesMax)); }},
    {FuncCode::kEnvironment, [](FuncCall& call) { S::Environment.set(RestAfterBlanks(call)); }},
    {FuncCode::kAnswerback, AnswerbackFunction},
    {FuncCode::kFull, [](FuncCall& call) { DuplexFunction(call, true); }},
    {FuncCode::kHalf, [](FuncCall& call) { DuplexFunction(call, false); }},
    {FuncCode::kAutoLf, [](FuncCall& call) { SwitchSetting(call, S::AutoLinefeed); }},
    {FuncCode::kLock, LockFunction},
    {FuncCode::kNo, NoFunction},
    {FuncCode::kBeep, BeepFunction},
    {FuncCode::kPitch, [](FuncCall& call) { S::BellPitch.set(NextSignedInt(call)); }},
    {FuncCode::kIgnull, [](FuncCall& call) { SwitchSetting(call, S::IgnoreNul); }},
    {FuncCode::kPropogate, [](FuncCall& call) { SwitchSetting(call, S::Propogate); }},
    {FuncCode::kUppercase, [](FuncCall& call) { SwitchSetting(call, S::UpperCase); }},
    {FuncCode::kHold, [](FuncCall& call) { SwitchFlag(call, ScreenModel.holdFlag, ScreenSetHold); }},
    {FuncCode::kScrollLock, [](FuncCall& call) { SwitchSetting(call, S::ScrollLockIsHold); }},
    {FuncCode::kMonitor, MonitorFunction},
    {FuncCode::kSync, SyncFunction},
    {FuncCode::kBackspace, BackspaceFunction},
    {FuncCode::kMode132, Mode132Function},
    {FuncCode::kTab, TabFunction},
    {FuncCode::kCharset, CharsetFunction},
    {FuncCode::kPassthruCp, PassthroughCharsetFunction},
};

}  // namespace

int NationalSetIndex(const ShortStr& name) {
  for (std::size_t i = 0; i < kNationalSetNames.size(); ++i)
    if (name == kNationalSetNames[i]) return static_cast<int>(i);
  return -1;
}

std::span<const FuncHandlerEntry> SettingsHandlers() { return kSettingsHandlers; }

