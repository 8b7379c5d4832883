// The in-band host function channel: reads a function line the host sends and runs it
// through the interpreter, confined while the download folder is locked.
#include "hostfunc.h"

#include "KEYS.h"
#include "TERMCAP.h"
#include "comm_io.h"
#include "functions.h"
#include "hostquery.h"
#include "keyfuncs.h"
#include "platform/core/loop.h"
#include "progctl.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
HostChannelHooksRecord HostChannelHooks;

namespace {

constexpr uint8_t kGS = 0x1D, kUS = 0x1F, kDC3 = 0x13;
constexpr std::size_t kHostLineMax = 255;

int NextChannelByte() {
  bool strip = !(TermState.table && TermState.table->EightBitData);
  bool skipNul = S::IgnoreNul.on();
  if (HostChannelHooks.getByte) return HostChannelHooks.getByte(strip, skipNul);
  int b = CommGetChar(strip, skipNul);
  return b == kCommNone ? -1 : b;
}

// Reads the line up to its terminator. False when the deadline passed or the user aborted
// first: nothing runs then.
bool ReadHostLine(ShortStr& line, uint8_t& terminator, bool& tooLong) {
  TickDeadline deadline = TickDeadline::After(kHostLineTicks);
  line.clear();
  tooLong = false;
  for (;;) {
    int b = NextChannelByte();
    bool terminal = b == kGS || b == kUS || b == kDC3;
    if (b >= 0 && b != 255 && !terminal) {
      if (!S::ReceiveQuiet.on()) ScreenWriteChar(static_cast<uint8_t>(b));
      // A line longer than a function line can be is dropped whole at its terminator,
      // never run with a tail that could read as a different function.
      if (line.size() < kHostLineMax)
        line += static_cast<char>(b);
      else
        tooLong = true;
    }
    Services.pollKeyboard(false);
    if (UserAbort || deadline.Passed()) return false;
    if (terminal) {
      terminator = static_cast<uint8_t>(b);
      return true;
    }
    if (b < 0) plat::PumpWait(10);
  }
}

// Runs the host's line (one too long runs as nothing) as a host line: the host keys are
// confined while it runs when the host is.
void RunConfinedLine(const ShortStr& line, bool tooLong) {
  HostLineScope hostLine;
  SetHostKeyConfinement(HostConfined());
  if (tooLong) {
    FunctionStatus = FunctionStatusRecord{};
  } else {
    ExecFunctionLine(line, 0);
  }
}

}  // namespace

void ResetHostFunctions() {
  ClearHostLines();
  ResetHostQueries();
  HostChannelHooks = HostChannelHooksRecord{};
  SetHostKeyConfinement(false);
}

bool HostFunctionLeadIn(int token) {
  bool enabled = (token == kTokenFsLeadIn && S::HostFunctions147.on()) ||
                 (token == kTokenDc1LeadIn && S::HostFunctions70.on());
  if (enabled) RunHostFunction();
  return enabled;
}

void RunHostFunction() {
  ShortStr line;
  uint8_t terminator = 0;
  bool tooLong = false;
  if (!ReadHostLine(line, terminator, tooLong)) return;
  if (terminator == kDC3) CommResumeOutput();
  ScreenSaveCursor();
  ScreenSetCursorVisible(true);
  ScreenSetStatusLineWriting(true);
  ScreenSetAttributeSelector(4);
  RunConfinedLine(line, tooLong);
  SetHostKeyConfinement(HostConfined());
  if (!FunctionStatus.recognised) ShowError(ResString(607));
  ScreenRestoreCursor();
}
