// Printable bytes through the character-set slots onto the screen model, and the autowrap
// rule after output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TERMCAP.h"
#include "comm_io.h"
#include "screen.h"
#include "screensvc.h"
#include "vars.h"
#include "termcap_feed.h"

namespace {

class TermcapScreenTest : public termcap_test::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    InitScreenBuffer(0);
    DisplayCharForm = 2;
  }

  static std::u16string Row(int row, int from, int count) {
    std::vector<ScreenCell> cells(static_cast<std::size_t>(count));
    ScreenReadCells(row, from, count, cells.data());
    std::u16string out;
    for (ScreenCell c : cells) out += static_cast<char16_t>(CellChar(c));
    return out;
  }
};

// The window draws box pieces with its own glyphs (U+E600 + the low byte).
char16_t Box(char16_t ch) { return HasBuiltinGlyph(ch) ? static_cast<char16_t>(0xE600 + (ch & 0xFF)) : ch; }

TEST_F(TermcapScreenTest, LineDrawingThroughGlAndSingleShift) {
  Select("VT220");
  ScreenGoto(1, 1);
  TermState.GLMode = 2;  // G0 designated as line drawing
  WriteTranslatedChar('q', 3, false);
  WriteTranslatedChar('x', 1, false);
  EXPECT_EQ(Row(1, 1, 4), (std::u16string{Box(u'\u2500'), Box(u'\u2500'), Box(u'\u2500'), Box(u'\u2502')}));
  EXPECT_EQ(ScreenCursorColumn(), 5);

  // A single shift to G2 lasts one character.
  TermState.CharsetSlots[0] = 0;
  TermState.CharsetSlots[2] = 8;
  TermState.GLMode = 8;
  TermState.SingleShift = true;
  WriteTranslatedChar(0x69, 1, false);  // G2 mode 8: 0x69 + 0x80 = e acute in the ANSI set
  WriteTranslatedChar(0x69, 1, false);
  EXPECT_EQ(Row(1, 5, 2), u"\u00e9i");
  EXPECT_FALSE(TermState.SingleShift);
  EXPECT_EQ(TermState.GLMode, 0);
}

TEST_F(TermcapScreenTest, HighBytesUseGr) {
  Select("VT220");  // GR = G2 = mode 8 (ANSI upper half)
  ScreenGoto(2, 1);
  WriteTranslatedChar(0xE9, 1, false);
  EXPECT_EQ(Row(2, 1, 1), u"\u00e9");
  Select("WYSE60");  // GR mode 6: the OEM upper half
  ScreenGoto(2, 1);
  WriteTranslatedChar(0x82, 1, false);       // 0x82 - 0x80 + 0x80 in code page 437: e acute
  EXPECT_EQ(Row(2, 1, 1), u"\u00e9");
}

TEST_F(TermcapScreenTest, CaptureGetsTheBytesAtTheirColumn) {
  Select("VT220");
  int column = 0;
  std::string captured;
  TermcapHook.captureAt = [&](int c, std::string_view bytes) {
    column = c;
    captured = bytes;
  };
  ScreenGoto(3, 7);
  WriteTranslatedChar('A', 2, true);
  EXPECT_EQ(column, 7);
  EXPECT_EQ(captured, "AA");
  WriteTranslatedChar('B', 1, false);
  EXPECT_EQ(captured, "AA");
}

TEST_F(TermcapScreenTest, RepeatCountIsBounded) {
  Select("VT220");
  ScreenGoto(1, 1);
  WriteTranslatedChar('x', 1 << 30, false);  // a host's repeat count: never a huge write
  WriteTranslatedChar('x', -5, false);
  EXPECT_LE(ScreenCursorRow(), ScreenModel.emuRows);
}

TEST_F(TermcapScreenTest, SixelDataGoesToTheSurfaceOnlyWhileOpen) {
  Select("VT220");
  std::string bytes;
  bool open = false;
  TermcapHook.sixelPutByte = [&](uint8_t b) { bytes += static_cast<char>(b); };
  ScreenHook.sixelOpen = [&] { return open; };
  TermState.GLMode = 9;
  WriteTranslatedChar('~', 2, false);
  EXPECT_EQ(bytes, "");
  open = true;
  WriteTranslatedChar('~', 2, false);
  EXPECT_EQ(bytes, "~~");
}

struct AutowrapCase {
  uint8_t mode;
  int row, column;  // after writing one character in the last column of row 5
  bool flushed;
};

TEST_F(TermcapScreenTest, AutowrapModes) {
  const AutowrapCase kCases[] = {{0, 6, 1, true}, {1, 5, 80, false}, {2, 5, 81, false}};
  for (const AutowrapCase& c : kCases) {
    Select("VT220");
    TermState.Autowrap = c.mode;
    bool flushed = false;
    TermcapHook.flushCaptureLine = [&](bool lineEnd) { flushed = !lineEnd; };
    ScreenGoto(5, 80);
    WriteTranslatedChar('Z', 1, false);
    EXPECT_EQ(ScreenCursorRow(), c.row) << "mode " << int(c.mode);
    EXPECT_EQ(ScreenCursorColumn(), c.column) << "mode " << int(c.mode);
    EXPECT_EQ(flushed, c.flushed) << "mode " << int(c.mode);
    EXPECT_EQ(Row(5, 80, 1), u"Z");
  }
}

TEST_F(TermcapScreenTest, SelectionResetsScreenModes) {
  ScreenModel.originMode = true;
  ScreenModel.insertMode = true;
  ScreenModel.fieldMode = 2;
  ScreenModel.regionTop = 5;
  Select("TV965");
  EXPECT_FALSE(ScreenModel.originMode);
  EXPECT_FALSE(ScreenModel.insertMode);
  EXPECT_EQ(ScreenModel.fieldMode, 0);
  EXPECT_EQ(ScreenModel.fieldAttribute, 1);
  EXPECT_EQ(ScreenModel.regionTop, 1);
  EXPECT_EQ(ScreenModel.regionBottom, ScreenModel.emuRows);
  EXPECT_EQ(ScreenModel.emuRows, ScreenModel.screenRows - 1);
  EXPECT_FALSE(ScreenModel.statusMessage.empty());  // the banner line was rebuilt
}

}  // namespace
