// Start-up, the main loop, the outgoing pump, the keyboard poll, system keys, the two
// prompts of the status row and the orderly shut-down.
#include "term.h"

#include <csignal>
#include <exception>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "KEYS.h"
#include "Kermit.h"
#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "TERMCAP.h"
#include "Xlate.h"
#include "capture.h"
#include "comm_io.h"
#include "functions.h"
#include "keyfuncs.h"
#include "progctl.h"
#include "links.h"
#include "clipboard.h"
#include "lineedit.h"
#include "myprintr.h"
#include "platform/core/loop.h"
#include "receive.h"
#include "resstr.h"
#include "screen.h"
#include "screendump.h"
#include "transmit.h"
#include "vars.h"

namespace {

// Key codes of the system keys.
enum : int {
  kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF5 = 319, kF6 = 320, kF9 = 323, kF10 = 324,
  kAltA = 286, kAltU = 278, kAltM = 306, kAltF = 289, kBreakAlias = 325,
};
constexpr char kCR = '\r', kTAB = '\t', kBEL = 7;
constexpr uint32_t kIdleBellTicks = 1080;

bool gIdleBellArmed = false;
TickDeadline gIdleBell;
uint64_t gLastPumpTick = 0;

struct {
  int state = 0;  // 0 not tried, 1 unavailable, 2 open
  int handle = -1;
} gAuxPort;

int gSignalPipe[2] = {-1, -1};
bool gEndSessionAsked = false;  // SIGTERM came: the session ends
bool gInEndOfSession = false;   // the end-of-session question is open
bool gEndSessionAgain = false;  // a second SIGTERM came before the question was asked

bool ReadyToSend() {
  return HostPromptState.HostReady && !HostPromptState.WaitingForPrompt && WaitForMatch.empty();
}

// After a CR goes out, the keyboard waits for the host's prompt.
void MarkPromptAwaited() {
  AwaitHostPrompt(!S::KeyboardUnlocked.on() && S::HostType.get() == 1);
}

}  // namespace

void ResetMainLoopState() {
  gEndSessionAsked = gInEndOfSession = gEndSessionAgain = false;
  plat::CurrentDisplay().ResumeModal();
  CommResetRing();
  TypeaheadFlush();
  ResetHostPromptState();
  gIdleBellArmed = false;
  SetUserAbort(false);
  SetAutoLoginState(0);
  EndWaitFor();
  SetWaitForDeadline(TickDeadline{});
  SetStatusMessageDeadline(TickDeadline{});
  SetRunTimeDeadline(TickDeadline{});
  gAuxPort.state = 0;
  gAuxPort.handle = -1;
  ResetCapture();
  StopMacro();
  SetMacroState(MacroState::Idle);
  SetHostReply("");
  SetPendingSendText("");
  SetStatusRefreshRequested(S::Gauge.on());
}

// ---- Messages ----
void ShowErrorAtStatusRow(const std::string& text) {
  ScreenSaveCursor();
  ScreenGotoRowCol(ScreenStatusRow(), 1);
  ShowError(text);
  ScreenRestoreCursor();
}

// ---- TAB ----
std::string ExpandTab() {
  if (S::TabAsIs.on()) return std::string(1, kTAB);
  int count = NextTabStop() - ScreenCursorColumn();
  if (count <= 0) return {};
  return std::string(static_cast<std::size_t>(count > 80 ? 80 : count), S::TabFillChar.get());
}

// ---- Prompts ----
void PromptTimedOut() {
  ScreenWriteText(std::string(1, kBEL));
  MarkPromptTimedOut();
  PurgeCaptureQueue();
}

void TransmitKeyPrompt() {
  ScreenSaveCursor();
  ScreenGotoRowCol(ScreenStatusRow(), 1);
  ScreenWriteText("Transmit Key: ");
  int key = KeyReadChar();
  if (key >= 32 && key <= 126 && IsKeyDefined(key)) {
    ScreenWriteText(std::string(1, static_cast<char>(key)));
    StartMacro(key, false);
  } else {
    ScreenGotoRowCol(ScreenStatusRow(), 1);
    RequestStatusRefresh();
    SetMacroState(MacroState::Idle);
  }
  ScreenRestoreCursor();
}

static bool KeywordKeepsStatus() {
  const std::string& k = FunctionStatus.keyword;
  return k == "CALC" || k == "WAITFOR" || k == "WF";
}

void FunctionPrompt(bool flush) {
  ScreenSaveCursor();
  int savedRow = ScreenCursorRow();
  ScreenLeaveLocalMode();
  ScreenGotoRowCol(ScreenStatusRow(), 1);
  ScreenWriteText(ResString(926));
  ScreenClearToEndOfRow();
  if (flush) {
    TypeaheadFlush();
    StopMacro();
  }
  ShortStr line;
  ClearDefineKey();
  EditLine(true, true, ScreenModel.windowColumns, line);
  if (line == "\x1b") line.clear();
  ExecFunctionLine(line, DefineKeyCode);
  if (!FunctionStatus.recognised) ShowError(ResString(607));
  ScreenLeaveLocalMode();
  if (!KeywordKeepsStatus()) RequestStatusRefresh();
  if (FunctionStatus.keyword == "RESET" && savedRow > ScreenLastTextRow())
    ScreenClear();
  else
    ScreenRestoreCursor();
}

// ---- System keys ----
bool HandleSystemKey(int key, bool flush, bool playedByMacro) {
  SetMainLoopPumping(false);
  if (MenuMask != -1 && !(playedByMacro && S::SystemKeys.on())) return false;
  if (KeyCodeMatches(key, kF1)) {
    TypeaheadPut(256 + (key & 0xFF));
  } else if (KeyCodeMatches(key, kF4) || key == kAltU) {
    ReleaseHostWait();
    CommResumeOutput();
  } else if (KeyCodeMatches(key, kF5) || key == kAltM) {
    ScreenSaveCursor();
    if (flush) {
      TypeaheadFlush();
      StopMacro();
    }
    ExecFunctionLine("HELP", 0);
    ScreenLeaveLocalMode();
    RequestStatusRefresh();
    ScreenRestoreCursor();
  } else if (KeyCodeMatches(key, kF6) || key == kAltF) {
    FunctionPrompt(flush);
  } else if (KeyCodeMatches(key, kF9) || key == kAltA) {
    SetTransmitActive(false);
    StopMacro();
    TypeaheadFlush();
    EndWaitFor();
    SetUserAbort(true);
    RequestStatusRefresh();
    SetAutoLoginState(0);
  } else if (KeyCodeMatches(key, kF10) || key == kBreakAlias) {
    BreakKey();
  } else {
    return false;
  }
  return true;
}

// ---- Keyboard ----
static void QueueKey(int key) {
  if (!IsKeyDefined(key)) key = KeyTranslate(key);
  TypeaheadPut(key >= 256 ? 256 + (key & 0xFF) : key);
}

void PollKeyboard(bool calledByPump) {
  SetMainLoopPumping(calledByPump);
  CrtPumpMessages();
  if (KeyReady()) {
    SetAutoLoginState(0);
    int key = KeyRead();
    if (key == 19 || key == 17) {
      TypeaheadPut(key);
      if (key == 17) ScreenReleaseHold();  // Ctrl-Q also ends HOLD
    } else if (key <= 255 || IsKeyDefined(key) || IsTableKey(key)) {
      QueueKey(key);
    } else {
      bool handled = false;
      if (calledByPump || KeyCodeMatches(key, kF9) || key == kAltA) handled = HandleSystemKey(key, true, false);
      if (!handled) QueueKey(key);
    }
  }
  SetMainLoopPumping(false);
}

// ---- The outgoing pump ----
namespace {

void SendOneChar(char c) {
  gIdleBellArmed = false;
  bool ok = c == kTAB ? SendToHost(ExpandTab(), 3) : SendToHost(std::string(1, c), 0);
  if (c == kCR) {
    MarkPromptAwaited();
    DisarmPromptDeadline();
    if (NcrMode)
      ok = SendToHost("\x07\x02", 3) && ok;
    else if (S::AutoLinefeed.on())
      ok = SendToHost("\n", 0) && ok;
  }
  if (!ok) ScreenWriteText("UNABLE TO TRANSMIT");
}

// A typed character above 127 in the host's own code page. The program's own code page
// is the single-byte ANSI one, so no typed character needs a trail byte.
// The code page of typed characters: the keyboard language's (0, unknown, is the ANSI one).
uint32_t KeyboardInputCodePage() {
  return CrtState.inputCodePage > 0 ? static_cast<uint32_t>(CrtState.inputCodePage) : 1252u;
}

// The next typed key: from the ring, else from the keyboard; -1 when none waits.
int NextTypedKey() { return TypeaheadEmpty() ? (KeyReady() ? KeyRead() : -1) : TypeaheadTake(); }

bool SendConvertedTyped(int c) {
  uint16_t ch = 0;
  if (S::ComposeTypedUtf8.on()) {
    std::string bytes(1, static_cast<char>(c));
    int result;
    while ((result = DecodeHostChar(bytes, kCharsetUtf8, ch)) == kDecodeMore) {
      int next = NextTypedKey();
      if (next < 0 || next > 255 || bytes.size() >= 4) return false;
      bytes += static_cast<char>(next);
    }
    if (result != kDecodeDone) return false;
  } else {
    std::u16string wide = CodePageToUnicode(std::string(1, static_cast<char>(c)), KeyboardInputCodePage());
    if (wide.size() != 1 || wide[0] == kReplacementChar) return false;
    ch = wide[0];
  }
  return SendToHost(EncodeHostChar(ch, S::HostCodePage.get()), 3);
}

void DispatchTypedKey(int key);

void SendTypedCharacter(int c) {
  bool convert = c >= 128 && S::HostCharsetMode.get() == 13 && S::ConvertTyped.on() &&
                 S::HostCodePage.get() != KeyboardInputCodePage();
  if (convert && SendConvertedTyped(c)) return;
  SendOneChar(static_cast<char>(c));
}

// For a UTF-8 host the window queues a typed character that the keyboard's code page
// lacks as its UTF-8 bytes, together; such a sequence goes out as it is. Bytes that do not
// make one are characters of the keyboard's code page, and a key taken after them is
// dispatched in its turn. False when c starts no sequence.
bool SendTypedUtf8Sequence(int c) {
  const std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xC2 && c <= 0xDF ? 2
                                                      : 0;
  if (length == 0) return false;
  std::string bytes(1, static_cast<char>(c));
  int next = -1;
  while (bytes.size() < length) {
    next = NextTypedKey();
    if (next < 0x80 || next > 0xBF) break;
    bytes += static_cast<char>(next);
    next = -1;
  }
  if (bytes.size() == length) {
    SendToHost(bytes, 3);
    return true;
  }
  for (char b : bytes) SendTypedCharacter(static_cast<uint8_t>(b));
  if (next >= 0) DispatchTypedKey(next);
  return true;
}

void DispatchTypedKey(int key) {
  if (key == kCR && CurrentMacroState() == MacroState::Paused) {
    SetMacroState(MacroState::Playing);
    return;
  }
  if ((key < 32 || key > 255) && IsKeyDefined(key)) {
    StartMacro(key, false);
    return;
  }
  if (IsTableKey(key)) {
    SendToHost(Cut(KeySequenceFor(key), 20), 0);
    return;
  }
  switch (key) {
    case kF3: {
      int c = FuncKeyPrompt(true);
      if (c) SendOneChar(static_cast<char>(c));
      return;
    }
    case kF2: LocalLineEditor(false); return;
    case kF1:
      if (TypeaheadEmpty())
        TransmitKeyPrompt();
      else
        StartMacro(TypeaheadTake(), false);
      return;
    default: break;
  }
  if (key == 8 || key > 255) {
    SendToHost(KeySequenceFor(key), 3);
    return;
  }
  int c = key;
  if (S::UpperCase.on() && c >= 'a' && c <= 'z') c -= 32;
  if (c == 128 && S::EuroChar.get() != 0) {
    SendToHost(std::string(1, S::EuroChar.get()), 3);
    return;
  }
  if (!S::ComposeTypedUtf8.on() && TypedTextGoesAsUtf8() && SendTypedUtf8Sequence(c)) return;
  SendTypedCharacter(c);
}

// Up to 20 plain keys of a playing macro go out in one piece.
void PumpMacroKeys() {
  std::string run;
  int key = 0;
  bool stopped = false;
  while (run.size() < 20 && NextMacroKey(true, key)) {
    if (key < 256 && key != kTAB && key != kCR) {
      run += static_cast<char>(key);
      continue;
    }
    stopped = true;
    break;
  }
  if (!run.empty()) SendToHost(run, 3);
  if (!stopped) return;
  if (key == kCR) {
    MarkPromptAwaited();
    SendOneChar(kCR);
  } else if (key == kTAB) {
    SendOneChar(kTAB);
  } else if (KeyCodeMatches(key, kF4) || KeyCodeMatches(key, kF6)) {
    HandleSystemKey(key, false, true);
  } else if (KeyCodeMatches(key, kF2)) {
    LocalLineEditor(false);
  } else {
    SendToHost(KeySequenceFor(key), 3);
  }
}

// One item of the ready pass; false when nothing was there (the idle pass follows).
bool PumpOneItem() {
  const HostPromptRecord& hp = HostPromptState;
  if (hp.ResendPending) {
    SetEchoSuppressed(S::ReceiveQuiet.on());
    SendToHost(hp.ResendLine, hp.ResendForm);
    SetResendPending(false);
    SendOneChar(kCR);
    return true;
  }
  if (TransmitActive && InputFileOpen()) {
    SetEchoSuppressed(S::ReceiveQuiet.on());
    char follow = 0;
    bool mustSend = false;
    if (!NextTransmitChunk(follow, mustSend)) SetTransmitActive(false);
    if (mustSend) SendOneChar(follow);
    return true;
  }
  if (!PendingSendText.empty()) {
    SendToHost(PendingSendText, 0);
    SetPendingSendText("");
    return true;
  }
  if (!HostReply.empty()) {
    SetEchoSuppressed(S::ReceiveQuiet.on());
    SendToHost(HostReply, 0);
    SetResendLine(Cut(HostReply), 0);
    SetHostReply("");
    SendOneChar(kCR);
    return true;
  }
  if (PasteBufferPending()) {
    if (SendNextPastedLine()) SendOneChar(kCR);
    return true;
  }
  if (CaptureQueued() && OutputFileOpen()) {
    bool cr = !UserAbort && StoreReceivedBlocks();
    PollKeyboard(true);
    if (UserAbort) {
      SendToHost("XXX", 0);
      cr = true;
      SetUserAbort(false);
      PurgeCaptureQueue();
    }
    if (cr) SendOneChar(kCR);
    return true;
  }
  if (CurrentMacroState() == MacroState::Playing) {
    PumpMacroKeys();
    return true;
  }
  if (S::AuxInput.on() && gAuxPort.state == 0) {
    std::string name = S::AuxPortSettings.portName();
    gAuxPort.state = IsComPortName(name) && OpenComPort(name, gAuxPort.handle, S::AuxPortSettings.data()) ? 2 : 1;
    return true;
  }
  if (S::AuxInput.on() && gAuxPort.state == 2 && ComBytesWaiting(gAuxPort.handle) > 0) {
    std::string byte = ComReadShortStr(gAuxPort.handle, 1, 1);
    if (!byte.empty()) SendOneChar(byte[0]);
    return true;
  }
  if (TypeaheadEmpty()) return false;
  DispatchTypedKey(TypeaheadTake());
  return true;
}

void IdlePass() {
  SetUserAbort(false);
  if (S::BeepIdle.on()) {
    if (gIdleBellArmed && gIdleBell.Passed()) {
      ScreenWriteText(std::string(1, kBEL));
      gIdleBellArmed = false;
    }
    if (!gIdleBellArmed) {
      gIdleBell.Arm(kIdleBellTicks);
      gIdleBellArmed = true;
    }
  }
  if (TakeBellRequest()) RingBell(S::BellPitch.get());
  if (PrintFlushDeadline.ArmedAndPassed() && CaptureMode != 2) FlushPrinter();
}

void WaitingPass() {
  if (!WaitForMatch.empty() && WaitForDeadline.ArmedAndPassed()) EndWaitFor();
  if (PromptDeadlineRanOut()) {
    PromptTimedOut();
    DisarmPromptDeadline();
  }
}

// Every pass: a transient status message that has had its time gives way to the status line.
void ExpireStatusMessage() {
  if (StatusMessageDeadline.ArmedAndPassed()) {
    RequestStatusRefresh();
    SetStatusMessageDeadline(TickDeadline{});
  }
}

// The main loop's receive pass takes host bytes now: not while the screen is held, nor while
// a client in the process owns the line without focus and only a few bytes wait.
bool ReceiveWanted() { return !ScreenHeld() && (!CrtLineClaimed() || CrtHasFocus() || CommCharReady(260)); }

// The nearest armed deadline the quiet passes look after, in ms (-1: none), so the main
// loop sleeps until then instead of waking every tick to look at the clock.
int NearestDeadlineMs() {
  int ms = NearerWait(StatusMessageDeadline.MsLeft(), RunTimeDeadline.MsLeft());
  if (CaptureMode != 2) ms = NearerWait(ms, PrintFlushDeadline.MsLeft());
  if (!WaitForMatch.empty()) ms = NearerWait(ms, WaitForDeadline.MsLeft());
  if (ReadyToSend()) {
    if (S::BeepIdle.on() && gIdleBellArmed) ms = NearerWait(ms, gIdleBell.MsLeft());
  } else if (HostPromptState.PromptTimeout > 0) {
    ms = NearerWait(ms, HostPromptState.PromptDeadline.MsLeft());
  }
  return ms;
}

// Work left for the next tick's idle drawing, or what the loop polls rather than watches:
// while any is there the wait ends at the next tick.
bool TickWorkPending() {
  return StatusRefreshRequested || ScreenIdleWorkPending() || (S::AuxInput.on() && gAuxPort.state == 2) ||
         DosProcessRunning(WaitedProcess) || CrtLineClaimed();
}

// Idle and waiting passes end here: the idle drawing once a tick, else a wait for the next
// message or host bytes, until the next tick while it has work, else until the nearest
// deadline.
void EndQuietPass() {
  ExpireStatusMessage();
  uint64_t now = MonotonicTicks();
  if (now != gLastPumpTick) {
    if (StatusRefreshRequested && !StatusMessageShown) {
      ScreenDrawStatusLine();
      WithdrawStatusRefresh();  // a request is met once: an idle prompt redraws nothing
    }
    ScreenIdleDraw();
    gLastPumpTick = now;
  } else {
    const int limit = TickWorkPending() ? MsToNextTick() : NearestDeadlineMs();
    // The main loop's own wait: a menu opened now is not opened inside a function.
    const MainLoopPumpingScope pumping;
    CrtWaitForEvent(true, ReceiveWanted(), limit);
  }
}

}  // namespace

void PumpOutgoing() {
  ApplyPromptWaitMode();
  PollKeyboard(true);
  if (UserAbort) {
    SetResendPending(false);
    SetHostReply("");
    DiscardPasteBuffer();
  }
  if (!ReadyToSend()) {
    WaitingPass();
    EndQuietPass();
    return;
  }
  if (PumpOneItem()) {
    ExpireStatusMessage();
    gLastPumpTick = MonotonicTicks();
    return;
  }
  IdlePass();
  EndQuietPass();
}

// ---- The main loop ----
static bool MacroWantsF4OrF6() {
  int key = 0;
  if (CurrentMacroState() != MacroState::Playing || !PeekMacroKey(key)) return false;
  return ReadyToSend() && (KeyCodeMatches(key, kF4) || KeyCodeMatches(key, kF6));
}

void MainLoopStep() {
  CommCheckErrors();
  do {
    if (!DosProcessRunning(WaitedProcess)) PumpOutgoing();
    {
      const MainLoopPumpingScope pumping;
      CrtPumpMessages();
    }
    if (!PendingCommand.empty()) {
      ScreenSaveCursor();
      SetStatusMessageShown(true);
      ExecFunctionLine(PendingCommand, 0);
      if (!FunctionStatus.recognised) ShowError(ResString(607));
      SetPendingCommand("");
      ScreenLeaveLocalMode();
      ScreenRestoreCursor();
      SetStatusMessageShown(false);
      if (!KeywordKeepsStatus()) RequestStatusRefresh();
    }
  } while (RunState == 0 && MacroWantsF4OrF6());
  if (ReceiveWanted()) ReceiveIncoming();
  if (RunTimeDeadline.ArmedAndPassed()) SetRunState(4);
}

void EnableAutoLogin() {
  if (S::LoginWizard.on() && S::CommType.get() != 1 && CurrentMacroState() == MacroState::Idle &&
      (!S::UserName.empty() || !S::Password.empty()))
    SetAutoLoginState(1);
}

// ---- The command line ----
namespace {

// "TELNET:" as its own parameter takes the next one; a leading "TELNET://" and one
// trailing "/" go; the text up to the first "@" is the user part.
std::string NormalizeHostText(int& index, std::string& userPart) {
  std::string text = ReadQuotedParam(index, kShortMax);
  if (SameTextNoCase(text, "TELNET:") && index < ParamCount()) {
    ++index;
    text = ReadQuotedParam(index, kShortMax);
  }
  if (SamePrefixNoCase(text, "TELNET://", 9)) text.erase(0, 9);
  if (!text.empty() && text.back() == '/') text.pop_back();
  std::size_t at = text.find('@');
  if (at != std::string::npos) {
    userPart = Cut(text.substr(0, at));
    text.erase(0, at + 1);
  }
  return text;
}

bool FindConfigArgument(int& index, std::string& fileName, std::string& userPart) {
  int probe = index;
  std::string user;
  std::string text = NormalizeHostText(probe, user);
  if (text.empty()) return false;
  std::string folder = ReadEnvironmentPaths().programFolder;
  if (!PlainFileExists(text) && !PlainFileExists("../" + text) && !PlainFileExists(folder + text)) return false;
  fileName = Cut(text, 80);
  if (!user.empty()) userPart = user;
  index = probe;
  return true;
}

void ParseHostArgument(int& index, CommandLine& cl) {
  std::string user;
  std::string host = NormalizeHostText(index, user);
  if (!user.empty()) cl.userPart = user;
  if (index < ParamCount()) {
    std::string next = ParamStr(index + 1);
    if (!next.empty() && IsAllDigits(next)) {
      host += ":" + next;
      ++index;
    }
  }
  cl.hostName = Cut(host);
  cl.hostGiven = true;
}

// Reads the digits of a number; false when the text is not one.
bool ReadNumber(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 18 || !IsAllDigits(text)) return false;
  value = std::stoll(text);
  return true;
}

void ParseSwitch(const std::string& param, int& index, CommandLine& cl) {
  std::string up = UpperShortStr(param);
  char letter = up.size() > 1 ? up[1] : 0;
  if (SamePrefixNoCase(up, "/M:", 3)) {
    long long n = 0;
    cl.memoryBudget = ReadNumber(up.substr(3), n) ? static_cast<uint16_t>(n & 0xFFFF) : 0;
  } else if (SamePrefixNoCase(up, "/H:", 3)) {
    if (param.size() == 3) {
      if (index < ParamCount()) {
        ++index;
        ParseHostArgument(index, cl);
      }
    } else {
      // The host follows the switch in the same parameter.
      std::vector<std::string> saved;
      for (int i = 0; i <= ParamCount(); ++i) saved.push_back(ParamStr(i));
      std::vector<std::string> one = {saved[0], param.substr(3)};
      SetProgramParameters(one);
      int i = 1;
      ParseHostArgument(i, cl);
      SetProgramParameters(saved);
    }
  } else if (letter == 'D' && up.size() > 2) {
    // defined in the second pass
  } else if (letter == 'D' && up.size() == 2) {
    cl.illegal.push_back(up);
  } else if (letter == 'C') {
    cl.chooseFile = true;
  } else if (letter == 'T' && up.size() == 3 && std::string("STNP").find(up[2]) != std::string::npos) {
    cl.commType = static_cast<int>(std::string("STNP").find(up[2])) + 1;
  } else if (letter == 'K') {
    cl.menuName = "SMALLMENU";
    cl.menuMask = 2147483647;
    long long n = 0;
    if (up.size() > 3 && up[2] == ':' && ReadNumber(up.substr(3), n) && n <= 2147483647)
      cl.menuMask = static_cast<int32_t>(n);
  } else {
    cl.illegal.push_back(up);
  }
}

}  // namespace

CommandLine ParseCommandLine() {
  CommandLine cl;
  cl.settingsFile = "ORVEXWIN.DEF";
  for (int i = 1; i <= ParamCount(); ++i) {
    int start = i;
    std::string param = ReadQuotedParam(i, kShortMax);
    std::string up = UpperShortStr(param);
    std::string file, user;
    if (param.size() == 1) {
      if (!cl.haveStartKey) {
        cl.startKey = param[0];
        cl.haveStartKey = true;
      }
      continue;
    }
    if (up == ResString(924)) {
      cl.settingsFile = "NONE";
      cl.settingsStatus = 2;
      cl.settingsGiven = true;
      continue;
    }
    int probe = start;
    if (!param.empty() && FindConfigArgument(probe, file, user)) {
      // An existing file wins over a switch, so absolute paths work.
      cl.settingsFile = file;
      cl.settingsStatus = 2;
      cl.settingsGiven = true;
      if (!user.empty()) cl.userPart = user;
      i = probe;
      continue;
    }
    if (!param.empty() && param[0] == '/') {
      if (param.size() == 3 && up[1] == 'D' && i < ParamCount()) {
        ++i;  // "/Dx" alone: the next parameter is its text, defined in the second pass
        ReadQuotedParam(i, kShortMax);
      }
      ParseSwitch(param, i, cl);
      continue;
    }
    i = start;
    ParseHostArgument(i, cl);
  }
  // Second pass: key definitions.
  for (int i = 1; i <= ParamCount(); ++i) {
    std::string p = ParamStr(i);
    if (p.size() > 2 && p[0] == '/' && (p[1] == 'D' || p[1] == 'd')) {
      int key = static_cast<uint8_t>(p[2]);
      if (p.size() == 3) {
        int next = i + 1;
        cl.keyDefs.emplace_back(key, ReadQuotedParam(next, kShortMax));
        i = next;
      } else {
        cl.keyDefs.emplace_back(key, p.substr(3));
      }
    }
  }
  return cl;
}

// ---- Start-up and shut-down ----
namespace {

void ApplyUserPart(const std::string& userPart) {
  if (userPart.empty()) return;
  std::size_t colon = userPart.find(':');
  if (colon == std::string::npos) {
    S::UserName.set(userPart);
    return;
  }
  S::UserName.set(userPart.substr(0, colon));
  S::Password.set(ScramblePassword(userPart.substr(colon + 1)));
}

// Opens the line; false when the program must end.
bool OpenLineAtStart() {
  int type = S::CommType.get();
  bool open = type == 1 || (type != 0 && !S::HostName.empty() && S::AutoConnect.on());
  if (!open) {
    RunCommSettings();
    return true;
  }
  int code = CommOpen(true);
  if (code == 0) {
    EnableAutoLogin();
    return true;
  }
  ShowProgramMessage(CommErrorText(code));
  bool canRunUnconnected = !HostFromCommandLine && LoadMainMenu(MenuName) &&
                           (S::WindowStyle.get() & 0x00400000u) && (MenuHasItem(591) || MenuHasItem(576));
  if (!canRunUnconnected) CommShutdown();
  return canRunUnconnected;
}

void SelectTerminalAtStart() {
  uint8_t savedTabs[10];
  for (std::size_t i = 0; i < 10; ++i) savedTabs[i] = S::TabStops.get(i);
  if (!SelectTerminalType(S::TermName.get())) {
    S::TermName.set("ORVEX");
    SelectTerminalType("ORVEX");
  }
  if (CurrentTabPreset() != 2)
    for (std::size_t i = 0; i < 10; ++i) S::TabStops.set(i, savedTabs[i]);
}

void LeaveForStay() {
  ScreenEnterLocalMode();
  if (S::CursorOn.on()) CrtSetBlinkingCursor();
}

void ShutDown() {
  FlushCaptureLine();
  if (InputFileOpen()) CloseInputFile(true);
  if (OutputFileOpen()) CloseOutputFile(true);
  EjectPrintJob(true);
  CommClose();
  CommShutdown();
  ClosePrinterDevice();
  CloseAuxPort();
  gAuxPort.state = 0;
  DosCloseSearch();
  CrtClearCells();
}

// SIGTERM ends the program through the orderly shut-down; SIGUSR1 writes the screen dump.
void OnSignal(int sig) {
  char c = static_cast<char>(sig);
  if (gSignalPipe[1] >= 0) (void)!::write(gSignalPipe[1], &c, 1);
}

void InstallSignalHandlers() {
  if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  plat::AddFdWatch(gSignalPipe[0], POLLIN, [](int fd, short) {
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
      if (c == SIGTERM) {
        // The end of the user's session: an open box must not hold the program up; the
        // main loop asks the window whether the session may end (the exit saves). Asked
        // again while that question is open, or before the main loop came to ask it, the
        // program ends without it.
        if (gInEndOfSession && RunState == 0) SetRunState(1);
        else if (gEndSessionAsked) gEndSessionAgain = true;
        gEndSessionAsked = true;
        SetUserAbort(true);  // a long routine (a passthrough print, a transfer) ends first
        plat::CurrentDisplay().CancelModal();
      }
      if (c == SIGUSR1) WriteScreenDump();
    }
    plat::PostMessage(0, plat::WM_NULL);  // ends a wait for messages
  });
}

}  // namespace

bool AuxPortOpen() { return gAuxPort.state == 2; }

// SIGTERM is how the desktop ends the user's session: the window is asked as at the end of
// a session (the exit saves as configured); when it refuses (Cancel), the program goes on.
void EndOfSession() {
  const bool again = gEndSessionAgain;
  gEndSessionAsked = gEndSessionAgain = false;
  gInEndOfSession = true;
  // The boxes were cancelled on the way here; this one asks, unless the end came twice.
  if (!again) plat::CurrentDisplay().ResumeModal();
  const bool mayEnd = CrtState.created ? plat::SendMessage(CrtState.window, plat::WM_QUERYENDSESSION, 0, 0) != 0
                                       : ConfirmExitSaves(true) != 0;
  gInEndOfSession = false;
  if ((mayEnd || again) && RunState == 0) SetRunState(1);
}

void CloseAuxPort() {
  if (gAuxPort.state != 2) return;
  CloseComPort(gAuxPort.handle);
  gAuxPort.state = 0;
  gAuxPort.handle = -1;
}

int TerminalMain() {
  SetSettingsFileName("ORVEXWIN.DEF");
  SetSettingsFileStatus(1);
  SetMenuName("MainMenu");
  SetMenuMask(-1);
  SetHostFromCommandLine(false);

  CommandLine cl = ParseCommandLine();
  for (const std::string& bad : cl.illegal) ShowProgramMessage("Illegal parameter: " + bad);
  SetSettingsFileName(cl.settingsFile);
  SetSettingsFileStatus(cl.settingsStatus);
  SetMenuName(cl.menuName);
  SetMenuMask(cl.menuMask);
  if (cl.hostGiven) {
    S::HostName.set(cl.hostName);
    SetHostFromCommandLine(true);
  }
  if (cl.settingsGiven) CrtSetTitle();

  if (SameTextNoCase(SettingsFileName, "NONE")) {
    SetSettingsFileName("");
    SetSettingsFileStatus(0);
  }
  if (cl.chooseFile) {
    std::string chosen = SettingsFileName;
    if (!ChooseSettingsFile(chosen)) return 0;
    SetSettingsFileName(chosen);
    SetSettingsFileStatus(2);
    CrtSetTitle();
  }
  bool fileGiven = cl.settingsGiven || cl.chooseFile;
  if (!StartupSettings(fileGiven)) return 0;
  RemoveStaleTempFiles(ConfigFolder());
  if (const std::string folder = plat::ResolveDosPath(SettingsFileName); folder.find('/') != std::string::npos)
    RemoveStaleTempFiles(folder.substr(0, folder.find_last_of('/') + 1));
  if (cl.commType) S::CommType.set(static_cast<unsigned>(cl.commType));
  ApplyUserPart(cl.userPart);
  for (const auto& [key, text] : cl.keyDefs) DefineKey(key, text, true);
  if (cl.haveStartKey && IsKeyDefined(static_cast<uint8_t>(cl.startKey)))
    StartMacro(static_cast<uint8_t>(cl.startKey), false);
  SetCrtCheckBreak(false);
  SetRunState(0);

  std::string printer = UpperShortStr(S::PrinterName.get());
  // A stored name that could reach a file outside the printer folder is not opened.
  if (printer != "WPRN" && ((!printer.empty() && !PrinterNameAllowed(printer)) || !OpenPrinterDevice(printer))) {
    ShowProgramMessage(ResString(610) + printer);
    S::PrinterName.set("");
  }
  if (!OpenLineAtStart()) return 0;
  InitScreenBuffer(cl.memoryBudget);
  SelectTerminalAtStart();
  ScreenClear();
  ScreenGotoRowCol(1, ScreenCursorColumn());
  ScreenCursorMoved();
  if (KeyReady()) KeyRead();
  if (uint16_t limit = S::RunTimeLimit.get()) SetRunTimeDeadline(TickDeadline::After(SecondsToTicks(limit)));

  while (RunState == 0) {
    MainLoopStep();
    if (RunState == 4) ConfirmExitSaves(false);
    if (gEndSessionAsked && RunState == 0) EndOfSession();
  }
  CrtClearCells();
  if (RunState == 3) {
    LeaveForStay();
    return 1;
  }
  ShutDown();
  return 0;
}

int ProgramBody(int argc, char** argv) {
  SetProgramParameters(std::vector<std::string>(argv, argv + argc));
  CalibrateDelay();
  ResetSettingsState();
  InstallSignalHandlers();
  // A program ending by a fault clears the terminal window first.
  std::set_terminate([] {
    CrtClearCells();
    std::abort();
  });
  InstallUnitLinks();
  CheckUnitLinks();
  KmInitVariables();
  TerminalMain();
  WriteScreenDump();
  CrtDestroyAndHalt(0);
  return 0;
}
