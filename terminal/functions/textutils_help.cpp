// The HELP screen: an overview of the local functions with the current value of each
// setting marked, and a FUNCTION prompt whose functions run with the overview in view.
#include <array>
#include <initializer_list>

#include "KEYS.h"
#include "TERMCAP.h"
#include "args.h"
#include "capture.h"
#include "hostprompt.h"
#include "lineedit.h"
#include "receive.h"
#include "resstr.h"
#include "screen.h"
#include "services.h"
#include "state.h"
#include "textscreen.h"
#include "textutils.h"
#include "transmit.h"
#include "vars.h"

namespace {

constexpr std::array<const char*, 22> kHelpText = {
    "HELP SCREEN",
    "LOCAL FUNCTIONS     Printer             Log",
    "Calc      Keys      Stop      End       Defaults             Interpret",
    "Delete[/n] <filename>         Review    Printer-setup",
    "Dir <path>          Print [<text>]      Read <keyfile>       Rename <old> <new>",
    "Save <keyfile>      Type <filename>     Define x <text>      Help [<command>]",
    "OPERATING ENVIRONMENT",
    "                    Status line on/off                           Timeout <x>",
    "Scroll on/off       Sync on/off/fast              Screenmode",
    "Beep on/off/slow    Beep idle on/off    Color     Gauge on/off    Width 80/132",
    "Tab on/off          Tab character x     Tab nn",
    "FILE TRANSFER",
    "Monitor on/off                Keep[/n] [<x1> <x2> <y1> <y2>]",
    "Openi <filename>              Closei    Openo[/n] <filename>       Closeo",
    "Play NCR on/off               Pick <x1> <x2> <y1> <y2> <type>      Retransmit",
    "Transmit on/off     Capture on/long/off    Receive quiet on/off    Purge",
    "COMMUNICATION PARAMETERS",
    "Backspace nnn    Break                                      Term",
    "Baud <nnn>       Data bits 5/6/7/8   Stop bits 1/1.5/2      Parity even/odd/off",
    "Port             Delay <nnn>         Line delay <nnn>       IMOS/IRX/ITX/RMCOS/",
    "Lock on/off      Auto-LF on/off      Full dup/Half dup      UNIX/VRX/TTY",
    "Free memory =            Largest piece =            Received data =",
};
constexpr std::array<int, 4> kRuledRows = {1, 7, 12, 17};
// The settings the screen shows when it opens, in this order.
constexpr std::array<FuncCode, 36> kShownCodes = {
    FuncCode::kPrinter, FuncCode::kCd,        FuncCode::kCursor,  FuncCode::kStatus,   FuncCode::kPitch,
    FuncCode::kMode132, FuncCode::kTimeout,   FuncCode::kScroll,  FuncCode::kSync,     FuncCode::kScreenmode,
    FuncCode::kBeep,    FuncCode::kGauge,     FuncCode::kWidth,   FuncCode::kTab,      FuncCode::kMonitor,
    FuncCode::kClosei,  FuncCode::kOpeno,     FuncCode::kPlay,    FuncCode::kTransmit, FuncCode::kCapture,
    FuncCode::kReceive, FuncCode::kBackspace, FuncCode::kRtsMode, FuncCode::kTerm,     FuncCode::kBaud,
    FuncCode::kData,    FuncCode::kStop,      FuncCode::kParity,  FuncCode::kPort,     FuncCode::kIrq,
    FuncCode::kDelay,   FuncCode::kLine,      FuncCode::kImos,    FuncCode::kLock,     FuncCode::kAutoLf,
    FuncCode::kFull};
// Functions after which the screen ends because they drew the whole screen anew.
constexpr std::array<FuncCode, 12> kRedrawCodes = {
    FuncCode::kColor,      FuncCode::kDir,  FuncCode::kHelp, FuncCode::kInterpret, FuncCode::kKeys, FuncCode::kReview,
    FuncCode::kScreenmode, FuncCode::kType, FuncCode::kRun,  FuncCode::kWidth,     FuncCode::kRunN, FuncCode::kTerm};
constexpr int kFreeMemory = 65520;

void Reset(int row, int first, int last) { MarkCells(row, first, last, kAttrNormal); }
void Mark(int row, int first, int last) { MarkCells(row, first, last, kAttrTitle); }

// The words of a setting's choice: the span of the word for each value.
struct Choice {
  int value, first, last;
};

// Resets the span of all the words, then marks the word of the value (none when no word has it).
void MarkChoice(int row, int first, int last, int value, std::initializer_list<Choice> words) {
  Reset(row, first, last);
  for (const Choice& w : words)
    if (w.value == value) {
      Mark(row, w.first, w.last);
      return;
    }
}

// "on/off" at a column: the word for the value is marked.
void OnOff(int row, int column, bool on) {
  MarkChoice(row, column, column + 5, on, {{1, column, column + 1}, {0, column + 3, column + 5}});
}

// A value written into the text and marked.
void MarkedValue(int row, int column, const ShortStr& text) {
  PutText(row, column, text, kAttrNormal);
  Mark(row, column, column + static_cast<int>(text.size()) - 1);
}

// A name in a field: marked, or the placeholder unmarked; blanks up to the field's end.
void NameField(int row, int column, int last, const ShortStr& name, const ShortStr& placeholder) {
  const auto width = static_cast<std::size_t>(last - column + 1);
  PutText(row, column, std::string(width, ' '), kAttrNormal);
  if (name.empty())
    PutText(row, column, placeholder, kAttrNormal);
  else
    MarkedValue(row, column, Cut(name, width));
}

// A value from a column with the rest of the row cleared.
void ValueToRowEnd(int row, int column, const ShortStr& text) {
  PutText(row, column, Cut(text, static_cast<std::size_t>(std::max(ScreenModel.windowColumns - column + 1, 0))),
          kAttrNormal);
  Mark(row, column, column + static_cast<int>(text.size()) - 1);
  ScreenClearToEol();
}

void Number(int row, int column, long long value, int width) {
  PutText(row, column, IntToShortStrWidth(value, width), kAttrNormal);
}

void ShowBeep() {
  MarkChoice(10, 6, 16, S::BeepMode.get(), {{0, 9, 11}, {1, 6, 7}, {2, 13, 16}});
  OnOff(10, 31, S::BeepIdle.on());
}

void ShowBaud() {
  const unsigned stored = S::Baud.get();
  const unsigned shown = stored == 1152 || stored == 1280 || stored == 2560 ? stored * 100 : stored;
  MarkedValue(19, 6, IntToShortStrWidth(shown, 6));
}

void ShowCapture() {
  const int shown = CaptureMode != 1 ? 0 : (CaptureState.CaptureLong ? 1 : 2);
  MarkChoice(16, 29, 39, shown, {{0, 37, 39}, {1, 32, 35}, {2, 29, 30}});  // off, long, on
}

void ShowHostType() {
  // IMOS (0 and 2 shown as IMOS too), IRX, ITX, RMCOS on row 20; VRX, UNIX, TTY on row 21.
  int type = S::HostType.get();
  if (type == 0 || type == 2) type = 1;
  MarkChoice(20, 61, 78, type, {{1, 61, 64}, {3, 66, 68}, {4, 70, 72}, {6, 74, 78}});
  MarkChoice(21, 61, 72, type, {{7, 61, 64}, {5, 66, 68}, {8, 70, 72}});
}

void ShowParity() {
  const char parity = static_cast<char>(S::Parity.get() & ~0x20);  // either case
  MarkChoice(19, 68, 79, parity, {{'E', 68, 71}, {'O', 73, 75}, {'N', 77, 79}});
}

void ShowStopBits() { MarkChoice(19, 48, 54, S::StopBits.get(), {{1, 48, 48}, {2, 54, 54}, {3, 50, 52}}); }

void ShowTab() {
  OnOff(11, 5, !S::TabAsIs.on());
  MarkedValue(11, 35, ShortStr(1, S::TabFillChar.get()));
  ScreenGoto(11, 44);
  for (std::size_t i = 0; i < 10; ++i)
    if (const int stop = S::TabStops.get(i); stop != 0) {
      const int column = ScreenCursorColumn();
      const ShortStr text = IntToShortStrWidth(stop, 3);
      if (column + 2 > ScreenModel.windowColumns) break;
      MarkedValue(11, column, text);
    }
  ScreenClearToEol();
}

bool EndsHelpScreen() {
  if (RunState != 0) return true;
  if (!FunctionStatus.recognised) return false;
  if (!ScreenModel.LocalScreenMode) return true;
  for (FuncCode code : kRedrawCodes)
    if (FunctionStatus.code == code) return true;
  return false;
}

// The settings a function touched are shown again.
void ShowTouchedSettings(FuncCode code) {
  if (code == FuncCode::kNo) {
    HelpSettingsShow(FuncCode::kBeep);
    HelpSettingsShow(FuncCode::kLock);
  } else if (code >= FuncCode::k7E1 && code <= FuncCode::k8O2) {
    HelpSettingsShow(FuncCode::kData);
    HelpSettingsShow(FuncCode::kStop);
    HelpSettingsShow(FuncCode::kParity);
  } else if (code == FuncCode::kPort) {
    HelpSettingsShow(FuncCode::kPort);
    HelpSettingsShow(FuncCode::kIrq);
  } else {
    HelpSettingsShow(code);
  }
}

void DrawHelpScreen() {
  ScreenClear();
  const int width = ScreenModel.windowColumns;
  for (std::size_t i = 0; i < kHelpText.size(); ++i) PutText(static_cast<int>(i) + 1, 1, kHelpText[i], kAttrNormal);
  for (int row : kRuledRows) {
    const int from = static_cast<int>(std::string_view(kHelpText[static_cast<std::size_t>(row - 1)]).size()) + 1;
    if (from <= width) PutText(row, from, std::string(static_cast<std::size_t>(width - from + 1), '-'), kAttrNormal);
  }
  PutText(1, 41, std::string(kProductTitle) + ResString(923) + kProgramVersion, kAttrTitle);
  PutText(23, 1, "FOR A LIST OF SPECIAL KEYS, TYPE \"KEYS\"", kAttrTitle);
  for (FuncCode code : kShownCodes) HelpSettingsShow(code);
}

void ShowCounters() {
  Number(22, 15, kFreeMemory, 8);
  Number(22, 42, kFreeMemory, 8);
  const std::size_t held = 255 * CaptureState.Queue.size() + CaptureState.CurrentBlock.size();
  PutText(22, 69, IntToShortStr(static_cast<long long>(held)), kAttrNormal);
  ScreenClearToEol();
}

}  // namespace

void HelpSettingsShow(FuncCode code) {
  switch (code) {
    case FuncCode::kAutoLf: OnOff(21, 26, S::AutoLinefeed.on()); return;
    case FuncCode::kBeep: ShowBeep(); return;
    case FuncCode::kBaud: ShowBaud(); return;
    case FuncCode::kCapture: ShowCapture(); return;
    case FuncCode::kClosei: case FuncCode::kOpeni: case FuncCode::kOpeniS: case FuncCode::kCloseiS:
      NameField(14, 7, 30, InputFile.name, "<filename>"); return;
    case FuncCode::kCloseo: case FuncCode::kOpeno: case FuncCode::kOpenoN: case FuncCode::kOpenoS:
    case FuncCode::kCloseoS: NameField(14, 51, 67, OutputFile.name, "<filename>"); return;
    case FuncCode::kData:
      MarkChoice(19, 28, 34, S::DataBits.get(), {{5, 28, 28}, {6, 30, 30}, {7, 32, 32}, {8, 34, 34}}); return;
    case FuncCode::kDelay: Number(20, 24, S::CharDelay.get(), 5); return;
    case FuncCode::kFull: case FuncCode::kHalf:
      MarkChoice(21, 38, 54, S::FullDuplex.on(), {{1, 38, 45}, {0, 47, 54}}); return;
    case FuncCode::kGauge: OnOff(10, 57, S::Gauge.on()); return;
    case FuncCode::kImos: case FuncCode::kIrx: case FuncCode::kItx: case FuncCode::kRmcos:
    case FuncCode::kUnix: case FuncCode::kVrx: case FuncCode::kTty: ShowHostType(); return;
    case FuncCode::kLock: OnOff(21, 6, !S::KeyboardUnlocked.on()); return;
    case FuncCode::kCd: ValueToRowEnd(2, 45, DosGetDir()); return;
    case FuncCode::kParity: ShowParity(); return;
    case FuncCode::kPlay: OnOff(15, 10, NcrMode); return;
    case FuncCode::kPort: Number(20, 6, S::ComPort.get(), 2); return;
    case FuncCode::kPrinter: NameField(2, 29, 38, S::PrinterName.get(), ""); return;
    case FuncCode::kReceive: OnOff(16, 58, S::ReceiveQuiet.on()); return;
    case FuncCode::kScreenmode:
      if (S::ScreenMode.empty()) {
        PutText(9, 62, "<x>", kAttrNormal);
        ScreenClearToEol();
      } else {
        ValueToRowEnd(9, 62, S::ScreenMode.get());
      }
      return;
    case FuncCode::kStop: ShowStopBits(); return;
    case FuncCode::kTab: ShowTab(); return;
    case FuncCode::kTransmit: OnOff(16, 10, TransmitActive); return;
    case FuncCode::kLine: Number(20, 49, S::LineDelay.get(), 5); return;
    case FuncCode::kWidth: MarkChoice(10, 73, 78, ScreenModel.ringWidth > 80, {{0, 73, 74}, {1, 76, 78}}); return;
    case FuncCode::kMonitor: OnOff(13, 9, MonitorMode); return;
    case FuncCode::kScroll: OnOff(9, 8, S::ScrollOnClear.on()); return;
    case FuncCode::kSync: MarkChoice(9, 26, 36, S::SyncMode.get(), {{0, 29, 31}, {1, 26, 27}, {2, 33, 36}}); return;
    case FuncCode::kBackspace: Number(18, 11, S::BackspaceCode.get(), 3); return;
    case FuncCode::kTimeout: Number(8, 74, HostPromptState.PromptTimeout, 5); return;
    case FuncCode::kStatus: OnOff(8, 33, S::StatusLine.on()); return;
    case FuncCode::kTerm: ValueToRowEnd(18, 66, S::TermName.get()); return;
    default: return;
  }
}

void HelpScreen() {
  LocalDisplay display;
  DrawHelpScreen();
  for (;;) {
    const unsigned displays = LocalDisplayCount;
    ShowCounters();
    PutText(24, 1, "ENTER A FUNCTION, OR ENTER TO RETURN: ", kAttrNormal);
    PutText(ScreenStatusRow(), 1, ResString(926), kAttrTitle);
    ScreenClearToEol();
    ShortStr answer;
    EditLine(true, true, ScreenModel.windowColumns, answer);
    if (answer == "\x1b") answer.clear();
    if (answer.empty()) {
      // HELP itself was understood; a line that was not has had its message already.
      FunctionStatus = {true, FuncCode::kHelp, "HELP"};
      return;
    }
    if (!SameTextNoCase(answer, "HELP")) {
      FunctionHooks.runNestedLine(answer, DefineKeyCode);
      if (!FunctionStatus.recognised) ShowError(ResString(607));
      if (FunctionStatus.keyword == "RESET" && display.row > ScreenModel.emuRows) {
        display.row = 1;
        display.column = 1;
      }
    }
    if (EndsHelpScreen()) return;
    // A display opened meanwhile (the help index of Alt-H) drew over the screen.
    if (LocalDisplayCount != displays)
      DrawHelpScreen();
    else
      ShowTouchedSettings(FunctionStatus.code);
  }
}
