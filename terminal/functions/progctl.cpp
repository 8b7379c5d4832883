// Waiting, timing, macros and program control.
#include "progctl.h"

#include <cmath>
#include <termios.h>

#include "KEYS.h"
#include "args.h"
#include "capture.h"
#include "comm_io.h"
#include "platform/core/loop.h"
#include "platform/sound/sound.h"
#include "resstr.h"
#include "screen.h"
#include "settingsfuncs.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
std::function<void(int&, int&, int&)> TimeOfDayHook;

namespace {

constexpr int kStatusColumnClock = 40;
constexpr int kAttrStatusText = 5;
constexpr int kCR = 13;
// Between polls the long waits sleep until the next event, at most this long.
constexpr int kIdleWaitMs = 20;

// Ticks for a count of units of the tick clock's 18.2 per second, to the nearest tick.
uint64_t RoundTicks(double ticks) { return ticks <= 0 ? 0 : static_cast<uint64_t>(std::llround(ticks)); }

void WaitForFunction(FuncCall& call) {
  ShortStr text = NextArgWord(call);
  ShortStr seconds = NextArgWord(call);
  if (ArgumentBad(call)) return;
  // The whole line is checked before anything is armed: a bad seconds word leaves the
  // previous wait as it was.
  int32_t n = 0;
  if (!seconds.empty() && !WholeWordNumber(seconds, n)) {
    MarkArgumentBad(call);
    return;
  }
  SetWaitFor(UpperShortStr(text), seconds.empty() ? TickDeadline{} : TickDeadline::After(RoundTicks(n * 18.2)));
}

void SleepFunction(FuncCall& call) {
  int32_t h = NextSignedInt(call);
  int32_t m = NextSignedInt(call);
  int32_t s = NextSignedInt(call);
  SleepUntil(h, m, s);
}

// CALL and INVOKE: one character, or NUL and a scan code.
void PlayKeyFunction(FuncCall& call, bool nested) {
  ShortStr word = NextArgWord(call);
  if (ArgumentBad(call)) return;
  int key;
  if (word.size() == 1)
    key = static_cast<uint8_t>(word[0]);
  else if (word.size() == 2 && word[0] == 0)
    key = 256 + static_cast<uint8_t>(word[1]);
  else {
    MarkArgumentBad(call);
    return;
  }
  StartMacro(key, nested);
}

void Add128Function() {
  ScreenRestoreCursor();
  int k = FuncKeyPrompt(true);
  if (!SessionEnding()) SetPendingSendText(std::string(1, static_cast<char>(k)));
}

void PlaySoundFunction(FuncCall& call) {
  ShortStr file = RestOfLine(call);
  if (file.empty()) return;
  // A missing or unplayable file is no error of the function: nothing sounds.
  plat::PlaySound(plat::ResolveDosPath(file), plat::SND_FILENAME | plat::SND_SYNC);
}

// STAY ends the program without closing the line: a serial line must keep its modem
// signals up when the descriptor closes at exit.
void KeepLineForStay() {
  FlushCaptureLine();
  int fd = CommState.serialHandle;
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(fd, TCSANOW, &t);
  }
}

void ExitFunction(uint8_t state) {
  if (!Services.confirmExitSaves(true)) return;
  if (state == 3) KeepLineForStay();
  SetRunState(state);
}

void StopFunction(FuncCall& call) {
  // With an argument STOP sets the stop bits.
  std::size_t saved = call.pos;
  ShortStr word = NextArgWord(call);
  call.pos = saved;
  if (!word.empty())
    StopBitsFunction(call);  // the call's code is STOP's
  else
    ExitFunction(1);
}

void ShowClock(int h, int m, int s) {
  ScreenSaveCursor();
  ScreenSetStatusLineWriting(true);
  ScreenGoto(ScreenStatusRow(), kStatusColumnClock);
  ScreenWriteString(IntToShortStrWidth(h, 2) + ":" + IntToShortStrPadded(m, 2, true) + ":" +
                    IntToShortStrPadded(s, 2, true));
  ScreenRestoreCursor();
  ScreenIdle();
}

}  // namespace

void ResetProgramControl() {
  SetWaitFor({}, TickDeadline{});
  TimeOfDayHook = nullptr;
}

void TimeOfDayNow(int& hour, int& minute, int& second) {
  if (TimeOfDayHook) {
    TimeOfDayHook(hour, minute, second);
    return;
  }
  int hundredths = 0;
  DosGetTime(hour, minute, second, hundredths);
}

void MatchWaitForText(uint8_t received) {
  const std::string& text = WaitForMatch;
  if (text.empty() || UpperShortStr(std::string(1, static_cast<char>(received))).back() != text.back()) return;
  if (text.size() >= static_cast<std::size_t>(kRingSize)) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = static_cast<char>(RingHistoryByte(static_cast<int>(i) + 1));
    if (UpperShortStr(std::string(1, c))[0] != text[text.size() - 1 - i]) return;
  }
  EndWaitFor();
  RequestStatusRefresh();
}

void WaitFunction(const ShortStr& word) {
  int32_t n = 0;
  if (!WholeWordNumber(word, n)) {
    ShowError(ResString(607));
    return;
  }
  if (n > 50) RequestStatusRefresh();
  TickDeadline deadline = TickDeadline::After(RoundTicks(n * 1.8));
  for (;;) {
    Services.pollKeyboard(false);
    if (UserAbort || deadline.Passed()) return;
    plat::PumpWait(kIdleWaitMs);
  }
}

void SleepUntil(int hour, int minute, int second) {
  int lastSecond = -1;
  for (;;) {
    Services.pollKeyboard(false);
    int h = 0, m = 0, s = 0;
    TimeOfDayNow(h, m, s);
    if (UserAbort) return;
    // The hour must match: a time already past in this hour ends at once, an earlier hour
    // waits for the next day.
    if (h == hour && m * 60 + s >= minute * 60 + second) return;
    if (s != lastSecond) {
      ShowClock(h, m, s);
      lastSecond = s;
    }
    plat::PumpWait(kIdleWaitMs);
  }
}

int FuncKeyPrompt(bool add128) {
  ScreenSaveCursor();
  ScreenSetStatusLineWriting(true);
  ScreenGoto(ScreenStatusRow(), 1);
  ScreenSetAttributeSelector(kAttrStatusText);
  ScreenClearToEol();
  ScreenWriteString(ResString(919));
  ScreenGoto(ScreenStatusRow(), ScreenCursorColumn() - 2);
  int c = KeyReadChar();
  RequestStatusRefresh();
  if (SessionEnding()) {  // no key came: nothing goes to the host
    ScreenRestoreCursor();
    return 0;
  }
  ScreenWriteString(std::string(1, static_cast<char>(c)));
  ScreenRestoreCursor();
  if (add128) return (c + 128) % 256;
  if (c == kCR) return 128;
  SendToHost(std::string{'\x02', static_cast<char>(c)}, 3);
  return kCR;
}

namespace {

const FuncHandlerEntry kControlHandlers[] = {
    {FuncCode::kWait,
     [](FuncCall& call) {
       ShortStr word = NextArgWord(call);
       if (!ArgumentBad(call)) WaitFunction(word);
     }},
    {FuncCode::kWaitfor, WaitForFunction},
    {FuncCode::kWf, WaitForFunction},
    {FuncCode::kSleep, SleepFunction},
    {FuncCode::kCall, [](FuncCall& call) { PlayKeyFunction(call, true); }},
    {FuncCode::kInvoke, [](FuncCall& call) { PlayKeyFunction(call, false); }},
    {FuncCode::kAdd128, [](FuncCall&) { Add128Function(); }},
    {FuncCode::kPlaysound, PlaySoundFunction},
    {FuncCode::kEnd, [](FuncCall&) { ExitFunction(1); }},
    {FuncCode::kCpm, [](FuncCall&) { ExitFunction(1); }},
    {FuncCode::kStop, StopFunction},
    {FuncCode::kDropout, [](FuncCall&) { ExitFunction(2); }},
    {FuncCode::kStay, [](FuncCall&) { ExitFunction(3); }},
    {FuncCode::kStayG, [](FuncCall&) { ExitFunction(3); }},
};

}  // namespace

std::span<const FuncHandlerEntry> ControlHandlers() { return kControlHandlers; }
