// Terminal definitions on the screen model: the screen side of a type selection, printable
// bytes written through the character-set slots, and the autowrap rule after output.
#include "TERMCAP.h"
#include "screen.h"
#include "screensvc.h"
#include "transmit.h"
#include "vars.h"

void SetLinePieceAttribute(uint8_t selector) { ScreenModel.AttributeSelector = selector; }

void ApplyTypeToScreen(const TerminalTypeEntry& type) {
  ScreenState& m = ScreenModel;
  bool scoLike = type.EmulationCode == kEmulationSco || type.EmulationCode == kEmulationAt386;
  if (!type.table->AnsiAttributes) {
    m.AttributeSelector = 254;  // the attribute comes from the screen's fields
  } else if (scoLike) {
    m.AttributeSelector = 255;
    m.saved.selector = 255;
    m.LiteralAttribute = ScreenColors[0];
  } else {
    m.AttributeSelector = 0;
  }
  m.fieldAttribute = 1;
  HostPromptState.EchoSuppressed = false;
  m.fieldMode = 0;
  m.fieldAttrMode = 0;

  if (scoLike) {
    // 80 columns and 25 emulation rows with the status row below them.
    if (m.screenRows < 26) SetScreenSizeText("80x25");
  } else {
    m.emuRows = m.screenRows > 1 ? m.screenRows - 1 : 1;
  }
  m.regionTop = 1;
  m.regionBottom = m.emuRows;
  m.localRegionBottom = m.emuRows;
  m.originMode = false;
  m.insertMode = false;
  BuildBannerLine();
  if (Sink().Exists()) ScreenRedraw();
}

void CheckAutowrap() {
  ScreenState& m = ScreenModel;
  if (m.column <= S::Columns.get() || m.StatusLineWriting) return;
  switch (TermState.Autowrap) {
    case 0:
      if (TermcapHook.flushCaptureLine) TermcapHook.flushCaptureLine(false);
      m.column = 1;
      ScreenLineFeed();
      break;
    case 1:
      m.column -= 1;  // the last column is overwritten
      ScreenCursorMoved();
      break;
    default:
      break;  // deferred: the next printable character wraps first
  }
}

void WriteTranslatedChar(uint8_t b, int count, bool capture) {
  // The count reaches here from host parameters (repeat): at most a byte's worth.
  if (count <= 0) return;
  if (count > 255) count = 255;
  TermStateRecord& ts = TermState;
  if (ts.GLMode == 9) {
    if (TermcapHook.sixelPutByte && ScreenHook.sixelOpen && ScreenHook.sixelOpen())
      for (int i = 0; i < count; ++i) TermcapHook.sixelPutByte(b);
    return;
  }
  TranslatedChar t = b >= 0x80 ? TranslateCharset(static_cast<uint8_t>(b - 0x80), ts.GRMode, DisplayCharForm)
                                : TranslateCharset(b, ts.GLMode, DisplayCharForm);
  ShortStr run(static_cast<std::size_t>(count), static_cast<char>(t.byte));
  int column = ScreenModel.column;
  ScreenWriteText(run, t.codePage);
  if (capture && TermcapHook.captureAt) TermcapHook.captureAt(column, run);
  CheckAutowrap();
  if (ts.SingleShift) {
    ts.SingleShift = false;
    ts.GLMode = ts.CharsetSlots[0];
  }
}
