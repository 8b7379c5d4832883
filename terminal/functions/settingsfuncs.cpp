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
bool NextNumberIn(int32_t lo, int32_t hi, int32_t& value) {
  ShortStr word = NextArgWord();
  if (!ArgumentBad() && WholeWordNumber(word, value) && value >= lo && value <= hi) return true;
  MarkArgumentBad();
  return false;
}

// ON/OFF/TOGGLE of a value another unit keeps: now is its value, set takes the new one.
template <class Set>
void SwitchValue(uint8_t now, const Set& set) {
  SetSwitchArg(now);
  if (!ArgumentBad()) set(now);
}

template <class Field>
void SwitchSetting(const Field& field) {
  SwitchValue(field.get(), [&field](uint8_t flag) { field.set(flag); });
}

void SwitchFlag(bool now, void (*set)(bool on)) {
  SwitchValue(now, [set](uint8_t flag) { set(flag != 0); });
}

// ---- Line parameters ----

void BaudFunction(FuncCall& call) {
  int32_t n = 0;
  if (!NextNumberIn(0, INT32_MAX, n)) return;
  // Above 16 bits only the three rates the field keeps divided by 100 fit.
  if (n > 0xFFFF && n != 115200 && n != 128000 && n != 256000) {
    MarkArgumentBad();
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
ShortStr WordAfterBits() {
  ShortStr word = NextArgWord();
  return IsKeywordAbbrev(word, "BITS") ? NextArgWord() : word;
}

void ParityFunction(FuncCall& call) {
  ShortStr word = NextArgWord();
  char parity = word == "EVEN" ? 'E' : word == "ODD" ? 'O' : word == "OFF" ? 'N' : 0;
  LineWordFunction(parity != 0, [parity] { S::Parity.set(parity); });
}

void DataFunction(FuncCall& call) {
  ShortStr word = WordAfterBits();
  LineWordFunction(word.size() == 1 && word[0] >= '5' && word[0] <= '8', [&word] { S::DataBits.set(word[0] - '0'); });
}

void StopBitsFunction(FuncCall& call) {
  ShortStr word = WordAfterBits();
  int code = word == "1" ? 1 : word == "2" ? 2 : word == "1.5" ? 3 : 0;
  LineWordFunction(code != 0, [code] { S::StopBits.set(code); });
}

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
  if (!NextNumberIn(1, ComPortCount(), n)) return;
  if (n != S::ComPort.get()) CommClose();
  S::ComPort.set(static_cast<unsigned>(n));
  S::Irq.set(n % 2 == 1 ? 4 : 3);
  Reopen();
}

void IrqFunction(FuncCall& call) {
  int32_t n = 0;
  if (!NextNumberIn(1, 15, n) || n == 8 || n == 9) {
    MarkArgumentBad();
    return;
  }
  if (n != S::Irq.get()) CommClose();
  S::Irq.set(n);
  Reopen();
}

void CommTypeFunction(FuncCall& call) {
  ShortStr word = NextArgWord();
  uint8_t type = word == "SERIAL" ? kCommSerial : word == "WINSOCK" ? kCommWinsock : 0;
  if (type == 0) {
    MarkArgumentBad();
    return;
  }
  if (type == S::CommType.get()) return;
  CommClose();
  S::CommType.set(type);
  Reopen();
}

void RtsModeFunction(FuncCall& call) {
  ShortStr word = NextArgWord();
  if (word.size() != 1 || word[0] < '0' || word[0] > '2') {
    MarkArgumentBad();
    return;
  }
  S::RtsMode.set(static_cast<unsigned>(word[0] - '0'));
}

void CharDelayFunction(FuncCall& call) {
  int32_t n = 0;
  if (NextNumberIn(0, 0xFFFF, n)) S::CharDelay.set(static_cast<unsigned>(n));
}

void LineDelayFunction(FuncCall& call) {
  std::size_t before = CurrentCall().pos;
  if (!IsKeywordAbbrev(NextArgWord(), "DELAY")) CurrentCall().pos = before;
  int32_t n = 0;
  if (NextNumberIn(0, 0xFFFF, n)) S::LineDelay.set(static_cast<unsigned>(n));
}

// POLL 1, 2 or 3: plain receive, asking first how many bytes wait, or a zero-time select.
// Other numbers are taken as they come; the connection layer reads plainly for any mode it
// does not know.
void PollFunction(FuncCall& call) {
  const int32_t n = NextSignedInt();
  SetNetworkReadMode(static_cast<uint8_t>(n - 1));
}

void DialFunction(FuncCall& call) {
  LeaveLocalScreen();
  ShortStr number = NextArgWord();
  ShortStr wait = Cut(NextArgWord(), kWaitWordMax);
  ShortStr retries = NextArgWord();
  if (!ArgumentBad()) DialModem(number, wait, retries);
}

void AuxFunction(FuncCall& call) {
  FunctionHooks.closeAuxPort();
  SwitchSetting(S::AuxInput);
}

// ---- Host type and terminal ----

void TermFunction(FuncCall& call) {
  LeaveLocalScreen();
  ScreenRestoreCursor();
  ShortStr name = NextArgWord();
  if (!ArgumentBad() && SelectTerminalType(name))
    S::TermName.set(Cut(name, kTermNameMax));
  else
    MarkArgumentBad();
}

void AnswerbackFunction(FuncCall& call) {
  ShortStr text = Cut(RestAfterBlanks(), kAnswerbackMax);
  for (char& c : text)
    if (c == '|') c = '\r';
  S::Answerback.set(text);
}

void DuplexFunction(FuncCall& call, bool full) {
  ShortStr word = NextArgWord();
  SetRecognised(word.empty() || IsKeywordAbbrev(word, "DUP"));
  if (!ArgumentBad()) S::FullDuplex.set(full ? 1 : 0);
}

// The keyboard lock is kept inverted: locked means KeyboardUnlocked 0.
void LockFunction(FuncCall& call) {
  uint8_t locked = S::KeyboardUnlocked.on() ? 0 : 1;
  SetSwitchArg(locked);
  if (ArgumentBad()) return;
  S::KeyboardUnlocked.set(locked ? 0 : 1);
  if (!locked) EndPromptWait();
}

void NoFunction(FuncCall& call) {
  ShortStr word = NextArgWord();
  if (IsKeywordAbbrev(word, "LOCK")) {
    S::KeyboardUnlocked.set(1);
    return;
  }
  if (!IsKeywordAbbrev(word, "BEEP")) {
    MarkArgumentBad();
    return;
  }
  ShortStr what = NextArgWord();
  if (what.empty())
    S::BeepMode.set(0);
  else if (IsKeywordAbbrev(what, "IDLE"))
    S::BeepIdle.set(0);
  else
    MarkArgumentBad();
}

// BEEP and SYNC words: "ON" or nothing 1, "OFF" 0 (for SYNC any prefix of it), a prefix
// of the third word 2; -1 for any other word.
int OnOffOrThird(const ShortStr& word, bool offByPrefix, std::string_view third) {
  if (word.empty() || word == "ON") return 1;
  if (offByPrefix ? IsKeywordAbbrev(word, "OFF") : word == "OFF") return 0;
  return IsKeywordAbbrev(word, third) ? 2 : -1;
}

void BeepFunction(FuncCall& call) {
  ShortStr word = NextArgWord();
  if (int mode = OnOffOrThird(word, false, "SLOW"); mode >= 0)
    S::BeepMode.set(static_cast<unsigned>(mode));
  else if (IsKeywordAbbrev(word, "IDLE"))
    SwitchSetting(S::BeepIdle);
  else
    MarkArgumentBad();
}

void MonitorFunction(FuncCall& call) {
  SwitchFlag(MonitorMode, SetMonitorMode);
  if (ArgumentBad()) return;
  ScreenSetDrawingSelector(0);
}

void SyncFunction(FuncCall& call) {
  int mode = OnOffOrThird(NextArgWord(), true, "FAST");
  SetRecognised(mode >= 0);
  if (!ArgumentBad()) S::SyncMode.set(static_cast<unsigned>(mode));
}

void BackspaceFunction(FuncCall& call) {
  auto code = static_cast<uint8_t>(NextSignedInt());
  SetRecognised(code != 0);
  if (!ArgumentBad()) S::BackspaceCode.set(code);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Mode132Function(FuncCall& call) {
  ShortStr word = UpperShortStr(NextArgWord());
  const int high = word.size() == 2 ? HexDigit(word[0]) : -1;
  const int low = word.size() == 2 ? HexDigit(word[1]) : -1;
  SetRecognised(high >= 0 && low >= 0);
  if (!ArgumentBad()) S::Mode132.set(static_cast<unsigned>(high * 16 + low));
}

// TAB ON / OFF / CHARACTER [c], or up to ten stops read from the scan position, so an
// abbreviated keyword reads them as well as the full one.
void TabFunction(FuncCall& call) {
  const std::size_t stopsFrom = CurrentCall().pos;
  ShortStr word = NextArgWord();
  if (word == "ON") {
    S::TabAsIs.set(0);
  } else if (word == "OFF") {
    S::TabAsIs.set(1);
  } else if (IsKeywordAbbrev(word, "CHARACTER")) {
    ShortStr fill = NextArgWord();
    S::TabFillChar.set(fill.empty() ? ' ' : fill[0]);
  } else if (word.empty()) {
    ShowError(ResString(620));
  } else {
    std::size_t pos = stopsFrom;
    for (std::size_t i = 0; i < kTabStopCount; ++i)
      S::TabStops.set(i, static_cast<uint8_t>(ParseSignedInt(CurrentCall().line, pos)));
  }
}

// The right-hand set of the active terminal state takes the new host charset mode.
void SetHostCharsetMode(uint8_t mode) {
  S::HostCharsetMode.set(mode);
  SetRightHandCharset(mode);
}

void CharsetFunction(FuncCall& call) {
  ShortStr name = NextArgWord();
  if (int set = NationalSetIndex(name); set >= 0) {
    S::NationalCharset.set(static_cast<unsigned>(set));
    SetLeftHandNational(static_cast<uint8_t>(set));
    return;
  }
  const int64_t value = CharsetFromName(name);
  if (value < 0 || value == kCharsetNone) {
    MarkArgumentBad();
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
  ShortStr name = NextArgWord();
  if (int set = NationalSetIndex(name); set >= 0) {
    S::PassthroughNational.set(static_cast<unsigned>(set));
    return;
  }
  const int64_t value = CharsetFromName(name);
  if (value < 0 || value == kCharsetIso || value == kCharsetDec || value == kCharsetOem) {
    MarkArgumentBad();
    return;
  }
  S::PassthroughCodePage.set(static_cast<uint32_t>(value));
}

// IMOS, IRX, ITX, VRX, RMCOS, UNIX and TTY: the host type's number.
template <unsigned kHostType>
void HostTypeFunction(FuncCall& call) {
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
    {FuncCode::kReconnect, [](FuncCall&) { SwitchSetting(S::Reconnect); }},
    {FuncCode::kPoll, PollFunction},
    {FuncCode::kDial, DialFunction},
    {FuncCode::kHangup,
     [](FuncCall&) {
       LeaveLocalScreen();
       HangupModem();
     }},
    {FuncCode::kAux, AuxFunction},
    {FuncCode::kAuxSetup,
     [](FuncCall&) {
       FunctionHooks.closeAuxPort();
       SetRecognised(FunctionHooks.askPortSettings(true));
     }},
    {FuncCode::kRawSetup, [](FuncCall&) { SetRecognised(FunctionHooks.askPortSettings(false)); }},
    // ---- Host type, terminal behaviour and character sets ----
    {FuncCode::kImos, HostTypeFunction<1>},
    {FuncCode::kIrx, HostTypeFunction<3>},
    {FuncCode::kItx, HostTypeFunction<4>},
    {FuncCode::kVrx, HostTypeFunction<5>},
    {FuncCode::kRmcos, HostTypeFunction<6>},
    {FuncCode::kUnix, HostTypeFunction<7>},
    {FuncCode::kTty, HostTypeFunction<8>},
    {FuncCode::kTerm, TermFunction},
    {FuncCode::kReset, [](FuncCall&) { SetRecognised(SelectTerminalType(S::TermName.get())); }},
    {FuncCode::kTermname, [](FuncCall&) { S::TermNames.set(Cut(NextArgWord(), kTermNamesMax)); }},
    {FuncCode::kEnvironment, [](FuncCall&) { S::Environment.set(RestAfterBlanks()); }},
    {FuncCode::kAnswerback, AnswerbackFunction},
    {FuncCode::kFull, [](FuncCall& call) { DuplexFunction(call, true); }},
    {FuncCode::kHalf, [](FuncCall& call) { DuplexFunction(call, false); }},
    {FuncCode::kAutoLf, [](FuncCall&) { SwitchSetting(S::AutoLinefeed); }},
    {FuncCode::kLock, LockFunction},
    {FuncCode::kNo, NoFunction},
    {FuncCode::kBeep, BeepFunction},
    {FuncCode::kPitch, [](FuncCall&) { S::BellPitch.set(NextSignedInt()); }},
    {FuncCode::kIgnull, [](FuncCall&) { SwitchSetting(S::IgnoreNul); }},
    {FuncCode::kPropogate, [](FuncCall&) { SwitchSetting(S::Propogate); }},
    {FuncCode::kUppercase, [](FuncCall&) { SwitchSetting(S::UpperCase); }},
    {FuncCode::kHold, [](FuncCall&) { SwitchFlag(ScreenModel.holdFlag, ScreenSetHold); }},
    {FuncCode::kScrollLock, [](FuncCall&) { SwitchSetting(S::ScrollLockIsHold); }},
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

void RunSettingsFunction(FuncCall& call) { StopBitsFunction(call); }
