// The HELP screen: an overview of the local functions with the current value of each
// setting marked, and a FUNCTION prompt whose functions run with the overview in view.
#include <array>
#include <initializer_list>

#include "KEYS.h"
#include "TERMCAP.h"
#include "capture.h"
#include "functions.h"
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
constexpr std::array<uint32_t, 36> kShownCodes = {38, 29, 83, 90, 91, 104, 81, 75, 76, 49, 2, 19,
                                                  71, 51, 74, 6, 32, 35, 52, 5, 42, 77, 62, 99,
                                                  3, 10, 50, 34, 36, 114, 13, 61, 22, 28, 1, 18};
// Functions after which the screen ends because they drew the whole screen anew.
constexpr std::array<uint32_t, 12> kRedrawCodes = {8, 16, 21, 23, 27, 46, 49, 53, 60, 71, 82, 99};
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
  for (uint32_t code : kRedrawCodes)
    if (FunctionStatus.code == code) return true;
  return false;
}

// The settings a function touched are shown again.
void ShowTouchedSettings(uint32_t code) {
  if (code == 30) {  // NO
    HelpSettingsShow(2);
    HelpSettingsShow(28);
  } else if (code >= 122 && code <= 133) {  // 7E1 to 8O2
    HelpSettingsShow(10);
    HelpSettingsShow(50);
    HelpSettingsShow(34);
  } else if (code == 36) {
    HelpSettingsShow(36);
    HelpSettingsShow(114);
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
  for (uint32_t code : kShownCodes) HelpSettingsShow(code);
}

void ShowCounters() {
  Number(22, 15, kFreeMemory, 8);
  Number(22, 42, kFreeMemory, 8);
  const std::size_t held = 255 * CaptureState.Queue.size() + CaptureState.CurrentBlock.size();
  PutText(22, 69, IntToShortStr(static_cast<long long>(held)), kAttrNormal);
  ScreenClearToEol();
}

}  // namespace

void HelpSettingsShow(uint32_t code) {
  switch (code) {
    case 1: OnOff(21, 26, S::AutoLinefeed.on()); return;
    case 2: ShowBeep(); return;
    case 3: ShowBaud(); return;
    case 5: ShowCapture(); return;
    case 6: case 31: case 56: case 65: NameField(14, 7, 30, InputFile.name, "<filename>"); return;
    case 7: case 32: case 33: case 57: case 66: NameField(14, 51, 67, OutputFile.name, "<filename>"); return;
    case 10: MarkChoice(19, 28, 34, S::DataBits.get(), {{5, 28, 28}, {6, 30, 30}, {7, 32, 32}, {8, 34, 34}}); return;
    case 13: Number(20, 24, S::CharDelay.get(), 5); return;
    case 18: case 20: MarkChoice(21, 38, 54, S::FullDuplex.on(), {{1, 38, 45}, {0, 47, 54}}); return;
    case 19: OnOff(10, 57, S::Gauge.on()); return;
    case 22: case 24: case 25: case 47: case 54: case 55: case 63: ShowHostType(); return;
    case 28: OnOff(21, 6, !S::KeyboardUnlocked.on()); return;
    case 29: ValueToRowEnd(2, 45, DosGetDir()); return;
    case 34: ShowParity(); return;
    case 35: OnOff(15, 10, NcrMode); return;
    case 36: Number(20, 6, S::ComPort.get(), 2); return;
    case 38: NameField(2, 29, 38, S::PrinterName.get(), ""); return;
    case 42: OnOff(16, 58, S::ReceiveQuiet.on()); return;
    case 49:
      if (S::ScreenMode.empty()) {
        PutText(9, 62, "<x>", kAttrNormal);
        ScreenClearToEol();
      } else {
        ValueToRowEnd(9, 62, S::ScreenMode.get());
      }
      return;
    case 50: ShowStopBits(); return;
    case 51: ShowTab(); return;
    case 52: OnOff(16, 10, TransmitActive); return;
    case 61: Number(20, 49, S::LineDelay.get(), 5); return;
    case 71: MarkChoice(10, 73, 78, ScreenModel.ringWidth > 80, {{0, 73, 74}, {1, 76, 78}}); return;
    case 74: OnOff(13, 9, MonitorMode); return;
    case 75: OnOff(9, 8, S::ScrollOnClear.on()); return;
    case 76: MarkChoice(9, 26, 36, S::SyncMode.get(), {{0, 29, 31}, {1, 26, 27}, {2, 33, 36}}); return;
    case 77: Number(18, 11, S::BackspaceCode.get(), 3); return;
    case 81: Number(8, 74, HostPromptState.PromptTimeout, 5); return;
    case 90: OnOff(8, 33, S::StatusLine.on()); return;
    case 99: ValueToRowEnd(18, 66, S::TermName.get()); return;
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
      FunctionStatus = {true, 21, "HELP"};
      return;
    }
    if (!SameTextNoCase(answer, "HELP")) {
      ExecNestedFunctionLine(answer, DefineKeyCode);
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
