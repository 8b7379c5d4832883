// The in-band host function channel, the query functions that answer the host, and the
// confinement of host lines while the download folder is locked.
#include "hostfunc.h"

#include "KEYS.h"
#include "TERMCAP.h"
#include "comm_io.h"
#include "functions.h"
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

plat::DosSearch gFindSearch;       // the FIND/S search, continued by FINDNEXT/S
constexpr uint8_t kGS = 0x1D, kUS = 0x1F, kDC3 = 0x13;
constexpr std::size_t kHostLineMax = 255;
constexpr std::size_t kPendingSendMax = 132;
constexpr const char* kVersionNumber = "12.0";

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

ShortStr ZeroPadded(long long v, int width) { return IntToShortStrPadded(v, width, true); }

ShortStr FoundEntryText(int result, const plat::DosFindEntry& e) {
  if (result != 0) return "\\\\";
  ShortStr name = LowerShortStr(e.name);
  if (e.attr & plat::kAttrDirectory) name += '\\';
  return Cut(name);
}

void SetPendingSend(const ShortStr& text) { PendingSendText = Cut(text + '\r', kPendingSendMax); }

}  // namespace

void ResetHostFunctions() {
  HostLineDepth = 0;
  gFindSearch.Clear();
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
  ScreenModel.cursorVisible = true;
  ScreenModel.StatusLineWriting = true;
  ScreenModel.AttributeSelector = 4;
  ++HostLineDepth;
  SetHostKeyConfinement(HostConfined());
  if (tooLong) {
    FunctionStatus = FunctionStatusRecord{};
  } else {
    ExecFunctionLine(line, 0);
  }
  --HostLineDepth;
  SetHostKeyConfinement(HostConfined());
  if (!FunctionStatus.recognised) ShowError(ResString(607));
  ScreenRestoreCursor();
}

// ---- Confinement ----
bool HostLineRefused(uint32_t code) {
  if (!HostConfined()) return false;
  switch (code) {
    case kFnDownloadDir: case kFnDownloadLock: case kFnHexPatch: case kFnDefaults:
    case kFnRun: case kFnRunN: case kFnLaunch: case kFnWinStart: case kFnWinPrint: case kFnClone:
      HostReply = "01";
      return true;
    case kFnRunS:
      HostReply = "-5";  // access denied, in RUN/S's form of a start failure
      return true;
    default:
      return false;
  }
}

// ---- Query functions ----
void RunQueryFunction(uint32_t code) {
  switch (code) {
    case 69:  // VERSION/S
      HostReply = kVersionNumber;
      break;
    case 165:  // HOSTNAME/S
      HostReply = S::HostName.get();
      break;
    case 113:  // DELAY/S
      HostReply = IntToShortStrWidth(S::CharDelay.get(), 6) + IntToShortStrWidth(S::LineDelay.get(), 6);
      break;
    case 150: {  // ENV/S
      ShortStr rest = FuncLine.substr(std::min(FuncPos - 1, FuncLine.size()));
      rest.erase(0, std::min(rest.find_first_not_of(' '), rest.size()));
      HostReply = ExpandArgVariables(Cut("${" + rest + "}"));
      break;
    }
    case 109: {  // FIND/S
      ShortStr pattern = ExpandArgVariables(NextArgWord());
      if (ArgumentBad()) return;
      plat::DosFindEntry e;
      int result = plat::DosFindFirst(pattern, plat::kAttrAnyFile, gFindSearch, e);
      HostReply = FoundEntryText(result, e);
      break;
    }
    case 110: {  // FINDNEXT/S
      plat::DosFindEntry e;
      HostReply = FoundEntryText(gFindSearch.open ? plat::DosFindNext(gFindSearch, e) : 18, e);
      break;
    }
    case 93:  // SCREENMODE/S
      HostReply = "C00" + ZeroPadded(ScreenModel.screenRows, 3) + ZeroPadded(ScreenModel.windowColumns, 3) +
                  ZeroPadded(S::Columns.get(), 3) + S::ScreenMode.get();
      break;
    case 79: {  // TIME
      int h = 0, m = 0, s = 0;
      TimeOfDayNow(h, m, s);
      HostReply = ZeroPadded(h, 2) + ":" + ZeroPadded(m, 2) + ":" + ZeroPadded(s, 2);
      break;
    }
    case 184:  // PASSWORD/S
      SetPendingSend(UnscramblePassword(S::Password.get()));
      break;
    case 186:  // USERNAME/S
      SetPendingSend(S::UserName.get());
      break;
    default:
      break;
  }
}
