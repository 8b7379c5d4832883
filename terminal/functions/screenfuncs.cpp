// Screen, window and display functions: the handler of their keywords and the decisions
// made on the way to the screen services, the window and the clipboard.
#include "screenfuncs.h"

#include <algorithm>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "TERMCAP.h"
#include "args.h"
#include "lineedit.h"
#include "resstr.h"
#include "screen.h"
#include "screensvc.h"
#include "services.h"
#include "state.h"
#include "textscreen.h"
#include "transmit.h"
#include "vars.h"

namespace {

constexpr std::size_t kScreenModeMax = 10, kWindowTitleMax = 80;
constexpr int kMenuFieldMax = 255;

void Invalid() { FunctionStatus.recognised = false; }

template <class Field>
void SwitchSetting(FuncCall& call, const Field& field) {
  uint8_t flag = field.get();
  SetSwitchArg(call, flag);
  field.set(flag);
}

// ---- Drawing ----

void FillFunction(FuncCall& call) {
  ScreenLeaveLocalMode();
  ScreenRect r;
  if (!NextCoordinates(call, r)) {
    Invalid();
    return;
  }
  FunctionStatus.recognised = FillScreenRect(r, NextArgWord(call));
}

void BoxFunction(FuncCall& call) {
  ScreenLeaveLocalMode();
  ScreenRect r;
  NextCoordinates(call, r);
  FunctionStatus.recognised = DrawBoxFrame(r, NextArgWord(call));
}

void WindowOpenFunction(FuncCall& call) {
  ScreenLeaveLocalMode();
  ScreenRect r;
  NextCoordinates(call, r);
  const ShortStr word1 = NextArgWord(call);
  const ShortStr word2 = NextArgWord(call);
  FunctionStatus.recognised = WindowFunction(r, word1, word2) != 0;
}

// SETCOLOR sets the attribute selector and the one FILL, BOX and WINDOW draw with.
void SetColorFunction(FuncCall& call) {
  const ShortStr word = NextArgWord(call);
  uint8_t selector = 255;
  if (word.empty() || word == "NORMAL") {
    selector = TermState.table != nullptr && TermState.table->AnsiAttributes ? 0 : 254;
  } else if (word.back() == 'H') {
    ScreenSetLiteralAttribute(static_cast<uint8_t>(HexTextToInt(std::string_view(word).substr(0, 2))));
  } else {
    int32_t n = 0;
    if (!WholeWordNumber(word, n)) {
      Invalid();
      return;
    }
    ScreenSetLiteralAttribute(static_cast<uint8_t>(n & 0xFF));
  }
  ScreenSetDrawingSelector(selector);
}

// MENUBAR: a highlight bar over menu items already on the screen; the chosen item's text
// goes to the host.
void MenuBarFunction(FuncCall& call) {
  ScreenLeaveLocalMode();
  ScreenRestoreCursor();
  ScreenRect r;
  if (!NextCoordinates(call, r)) {
    Invalid();
    return;
  }
  const int32_t a = NextSignedInt(call), b = NextSignedInt(call);
  int32_t c = NextSignedInt(call), d = NextSignedInt(call), e = NextSignedInt(call);
  if (!WaitForHostReady()) {
    Invalid();
    return;
  }
  if (TakeBellRequest()) RingBell(S::BellPitch.get());
  RequestStatusRefresh();
  if (r.Left > r.Right || r.Top > r.Bottom || b < a) {
    Invalid();
    return;
  }
  if (a == 0 || b == 0 || a < r.Left)
    e = 1;
  else if (e < 1)
    e = 2;
  // The item offset and length are clamped to what a row can hold.
  c = std::clamp(c, 0, kMenuFieldMax);
  d = std::clamp(d, 0, kMenuFieldMax);
  if (d == 0) d = std::max(r.Right - r.Left - c + 1, 0);
  const int64_t rightEdge = std::max<int64_t>(b, int64_t{r.Left} + int64_t{e - 1} * (int64_t{r.Right} - r.Left));
  if (rightEdge > ScreenModel.windowColumns) {
    Invalid();
    return;
  }
  PutText(ScreenStatusRow(), 1, ResString(922), kAttrTitle);
  ScreenClearToEol();
  if (!PushScreenRect({r.Left, static_cast<int32_t>(rightEdge), r.Top, r.Bottom})) {
    ShowError(ResString(601));
    ScreenRestoreCursor();
    return;
  }
  PickArea area;
  area.first = r;
  area.secondLeft = a;
  area.secondRight = b;
  area.columns = e;
  area.maxLength = kMenuFieldMax;
  area.returnCount = d;
  area.offset = c;
  ShortStr answer;
  PickFromScreen(area, answer);
  SetHostReply(answer == "\x1b" ? ShortStr() : answer);
  PopScreenRect();
  ScreenRestoreCursor();
}

// ---- Screen size, view and window ----

void PanFunction(FuncCall& call) {
  const ShortStr word = NextArgWord(call);
  ScreenLeaveLocalMode();
  const ScreenState& m = ScreenModel;
  int32_t column = 0;
  if (IsKeywordAbbrev(word, "RIGHT"))
    SetPanColumn(m.ringWidth - m.windowColumns, false);
  else if (IsKeywordAbbrev(word, "LEFT"))
    SetPanColumn(0, false);
  else if (WholeWordNumber(word, column))
    SetPanColumn(column, false);
  else
    Invalid();
}

void WidthFunction(FuncCall& call) {
  const ShortStr word = NextArgWord(call);
  if (word == "80" || word == "132")
    ReflowScrollback(word == "80" ? 80 : 132);
  else
    Invalid();
}

void ScreenModeFunction(FuncCall& call) {
  const ShortStr text = NextArgWord(call);
  if (SetScreenSizeText(text) || text.empty())
    S::ScreenMode.set(Cut(text, kScreenModeMax));
  else
    Invalid();
}

void FontFunction(FuncCall& call) {
  const ShortStr word1 = NextArgWord(call), word2 = NextArgWord(call), word3 = NextArgWord(call);
  if (!CrtFontCommand(word1, word2, word3)) {
    Invalid();
    return;
  }
  if (CrtState.columns <= 80) {
    S::FontHeight80.set(CrtState.fontHeight);
    S::FontWidth80.set(CrtState.cellWidth);
    S::BoldFont80.set(CrtState.bold);
  } else {
    S::FontHeight132.set(CrtState.fontHeight);
    S::FontWidth132.set(CrtState.cellWidth);
    S::BoldFont132.set(CrtState.bold);
  }
}

// CURSOR [BLINK] ON|OFF and STATUS [LINE] ON|OFF: the leading word is optional.
ShortStr WordAfterOptional(FuncCall& call, std::string_view optional) {
  ShortStr word = NextArgWord(call);
  if (IsKeywordAbbrev(word, optional)) word = NextArgWord(call);
  return word;
}

void CursorFunction(FuncCall& call) {
  const ShortStr word = WordAfterOptional(call, "BLINK");
  if (word.empty() || word == "ON")
    ScreenSetSteadyCursor(false);
  else if (IsKeywordAbbrev(word, "OFF"))
    ScreenSetSteadyCursor(true);
  else
    Invalid();
}

void StatusFunction(FuncCall& call) {
  const ShortStr word = WordAfterOptional(call, "LINE");
  if (word.empty() || word == "ON")
    S::StatusLine.set(1);
  else if (IsKeywordAbbrev(word, "OFF"))
    S::StatusLine.set(0);
  else
    Invalid();
}

void JumpFunction(FuncCall& call) {
  const ShortStr word = NextArgWord(call);
  if (IsKeywordAbbrev(word, "MEDIUM"))
    S::ScrollSpeed.set(50);
  else if (IsKeywordAbbrev(word, "OFF"))
    S::ScrollSpeed.set(0);
  else if (word.empty() || IsKeywordAbbrev(word, "FAST"))
    S::ScrollSpeed.set(100);
  else
    Invalid();
}

void TitleFunction(FuncCall& call) {
  S::WindowTitle.set(Cut(ExpandArgVariables(call, RestOfLine(call)), kWindowTitleMax));
  CrtSetTitle();
}

// ---- Background picture ----

template <class Field>
void ReadFour(FuncCall& call, const Field& field) {
  for (int i = 0; i < 4; ++i) field.set(i, static_cast<int16_t>(NextSignedInt(call)));
}

void ReadBrightnessContrast(FuncCall& call) {
  const int32_t brightness = NextSignedInt(call), contrast = NextSignedInt(call);
  if (brightness != 0) S::BitmapBrightness.set(brightness);
  if (contrast != 0) S::BitmapContrast.set(contrast);
}

void BmpFunction(FuncCall& call) {
  const ShortStr file = NextArgWord(call);
  ScreenLeaveLocalMode();
  S::BackgroundBitmap.set(file);
  if (MoreArguments(call)) {
    ReadFour(call, S::BitmapWindowRect);
    if (MoreArguments(call)) {
      ReadFour(call, S::BitmapSourceRect);
      ReadBrightnessContrast(call);
    }
  }
  CrtLoadBackground();
}

void BmpAdjustFunction(FuncCall& call) {
  ScreenLeaveLocalMode();
  ReadBrightnessContrast(call);
  CrtAdjustPalette(S::BitmapContrast.get(), S::BitmapBrightness.get());
  CrtInvalidateAll();
}

template <class Field>
void BmpRectFunction(FuncCall& call, const Field& field) {
  ScreenLeaveLocalMode();
  ReadFour(call, field);
  CrtInvalidateAll();
}

// ---- Clipboard and messages ----

void ClipFunction(FuncCall& call) {
  ScreenRect r{1, ScreenModel.windowColumns, 1, ScreenModel.emuRows};
  NextCoordinates(call, r);
  FunctionHooks.copyToClipboard(r);
}

// ---- The keywords ----
const FuncHandlerEntry kScreenHandlers[] = {
    {FuncCode::kFill, FillFunction},
    {FuncCode::kBox, BoxFunction},
    {FuncCode::kWindow, WindowOpenFunction},
    {FuncCode::kWindowclose,
     [](FuncCall&) {
       ScreenLeaveLocalMode();
       PopScreenRect();
     }},
    {FuncCode::kSetcolor, SetColorFunction},
    {FuncCode::kMenubar, MenuBarFunction},
    {FuncCode::kPan, PanFunction},
    {FuncCode::kWidth, WidthFunction},
    {FuncCode::kScreenmode, ScreenModeFunction},
    {FuncCode::kFont, FontFunction},
    {FuncCode::kCursor, CursorFunction},
    {FuncCode::kStatus, StatusFunction},
    {FuncCode::kGauge, [](FuncCall& call) { SwitchSetting(call, S::Gauge); }},
    {FuncCode::kScroll, [](FuncCall& call) { SwitchSetting(call, S::ScrollOnClear); }},
    {FuncCode::kJump, JumpFunction},
    {FuncCode::kTitle, TitleFunction},
    {FuncCode::kTrackWindow, [](FuncCall& call) { SwitchSetting(call, S::TrackWindow); }},
    {FuncCode::kBmp, BmpFunction},
    {FuncCode::kBmpClose,
     [](FuncCall&) {
       S::BackgroundBitmap.set("");
       CrtLoadBackground();
     }},
    {FuncCode::kBmpAdjust, BmpAdjustFunction},
    {FuncCode::kBmpView, [](FuncCall& call) { BmpRectFunction(call, S::BitmapSourceRect); }},
    {FuncCode::kBmpWindow, [](FuncCall& call) { BmpRectFunction(call, S::BitmapWindowRect); }},
    {FuncCode::kClip, ClipFunction},
    {FuncCode::kPaste, [](FuncCall&) { FunctionHooks.pasteFromClipboard(); }},
    {FuncCode::kMessage, [](FuncCall& call) { Services.programMessage(RestOfLine(call), MB_OK); }},
    {FuncCode::kVersion, [](FuncCall&) { Services.programMessage(ResString(923) + kProgramVersion, MB_OK); }},
    {FuncCode::kKeep, [](FuncCall& call) { ScreenTextOut(call, false, true); }},
    {FuncCode::kKeepN, [](FuncCall& call) { ScreenTextOut(call, false, false); }},
    {FuncCode::kPrint, [](FuncCall& call) { ScreenTextOut(call, true, true); }},
    {FuncCode::kPrintN, [](FuncCall& call) { ScreenTextOut(call, true, false); }},
    {FuncCode::kSend, SendScreenRow},
    {FuncCode::kPick, PickFields},
};

}  // namespace

std::span<const FuncHandlerEntry> ScreenHandlers() { return kScreenHandlers; }
