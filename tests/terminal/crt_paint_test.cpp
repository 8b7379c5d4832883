// The terminal window's cells, colours, fonts and view on the headless display: colour
// modes against the blink phase, the charset table, the FONT command's words, the fit and
// scroll-range arithmetic, and pixels probed on an image surface the window paints.
#include <gtest/gtest.h>

#include <cairo.h>
#include <set>

#include "MyWinCrt.h"
#include "TERMCAP.h"
#include "receive_harness.h"
#include "crt_fixture.h"
#include "platform/core/loop.h"
#include "screen.h"
#include "screendump.h"
#include "test_util.h"
#include "vars.h"

using namespace plat;

namespace {

class CrtWindowTest : public CrtFixture {
 protected:
  void SetUp() override {
    CrtFixture::SetUp();
    CrtCreateWindow();
  }
  void TearDown() override {
    if (surface) cairo_surface_destroy(surface);
    CrtFixture::TearDown();
  }
  // Paints the whole window onto a fresh image surface.
  void Render() {
    const DisplayWindow* w = CurrentDisplay().Window(CrtWindowHandle());
    if (surface) cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w->width, w->height);
    cairo_t* cr = cairo_create(surface);
    CrtPaint(cr, {0, 0, w->width, w->height});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  uint32_t Pixel(int x, int y) const {
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  }
  // The pixels where the window's back buffer differs from a fresh paint of the whole window.
  int DiffersFromLive() {
    Render();
    cairo_surface_t* live = CurrentDisplay().BackBuffer(CrtWindowHandle());
    cairo_surface_flush(live);
    const auto* data = cairo_image_surface_get_data(live);
    const int stride = cairo_image_surface_get_stride(live);
    int differing = 0;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
        differing += (*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF) != Pixel(x, y);
    return differing;
  }
  int CellLeft(int column) const { return CrtState.leftMargin + column * CrtState.cellWidth; }
  int CellTop(int row) const { return CrtState.topMargin + row * CrtState.cellHeight; }
  // The colours found inside a cell.
  std::set<uint32_t> CellColors(int column, int row, int cellWidths = 1) const {
    std::set<uint32_t> colors;
    for (int y = CellTop(row); y < CellTop(row) + CrtState.cellHeight; ++y)
      for (int x = CellLeft(column); x < CellLeft(column) + cellWidths * CrtState.cellWidth; ++x)
        colors.insert(Pixel(x, y));
    return colors;
  }
  cairo_surface_t* surface = nullptr;
};

uint32_t Pal(int i) { return CrtState.palette[i]; }

TEST_F(CrtWindowTest, ColourModesAgainstBlinkPhase) {
  struct Case {
    uint8_t mode, attr;
    bool hidden;
    int text, background;
    bool underlined;
  } cases[] = {
      {3, 0x8F, true, 0, 0, false},    // black on black while hidden
      {3, 0x9F, false, 15, 1, false},  // white on blue while shown
      {3, 0x9F, true, 1, 1, false},    // blue on blue while hidden
      {2, 0x1F, false, 15, 9, false},  // bright background
      {2, 0x0F, false, 15, 0, false},
      {2, 0x9F, true, 9, 9, false},
      {0, 0x9F, false, 15, 9, true},   // mode 0: bit 7 underlines, background ignores it
      {0, 0x9F, true, 15, 9, true},
      {1, 0x9F, false, 15, 1, true},
      {1, 0x8E, false, 14, 0, true},
      {4, 0x9F, false, 15, 9, false},  // 16 backgrounds
      {4, 0xF0, true, 0, 15, false},
      {5, 0x80, false, 0, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " attr " << std::hex << int(c.attr));
    CrtSetColorMode(c.mode);
    CrtState.blinkPhase = c.hidden;
    const CrtCellColors colors = CrtCellColorsOf(c.attr);
    EXPECT_EQ(colors.text, Pal(c.text));
    EXPECT_EQ(colors.background, Pal(c.background));
    EXPECT_EQ(colors.underlined, c.underlined);
  }
}

TEST_F(CrtWindowTest, CharsetToCodePageTable) {
  const std::pair<int, int> table[] = {{0, 1252},   {128, 932},  {129, 949},  {134, 936}, {136, 950},
                                       {161, 1253}, {162, 1254}, {177, 1255}, {178, 1256}, {186, 1257},
                                       {204, 1251}, {222, 874},  {238, 1250}, {1, 0},     {255, 0}};
  for (auto [charset, page] : table) EXPECT_EQ(CharsetToCodePage(charset), page) << charset;
}

TEST_F(CrtWindowTest, FontWordGrammar) {
  EXPECT_TRUE(CrtFontCommand("16", "", ""));
  EXPECT_EQ(CrtState.normalFont.height, 16);
  EXPECT_EQ(CrtState.normalFont.width, 0);
  const int cellWidth = CrtState.cellWidth, fontHeight = CrtState.fontHeight;
  // Nothing changes for a line with a bad word anywhere in it.
  for (const char* bad : {"16X8X2", "1Z", "16X", "12XA"}) {
    EXPECT_FALSE(CrtFontCommand("20", "BOLD", bad)) << bad;
    EXPECT_EQ(CrtState.cellWidth, cellWidth);
    EXPECT_EQ(CrtState.fontHeight, fontHeight);
    EXPECT_FALSE(CrtState.bold);
  }
  EXPECT_TRUE(CrtFontCommand("20x10", "bold", ""));
  EXPECT_EQ(CrtState.cellWidth, 10);
  EXPECT_TRUE(CrtState.bold);
  EXPECT_TRUE(CrtFontCommand("0X0", "", ""));  // raised to 1
  EXPECT_GE(CrtState.cellWidth, 1);
  EXPECT_GE(CrtState.cellHeight, 1);
  EXPECT_TRUE(CrtFontCommand("DejaVu Sans Mono", "14", ""));
  EXPECT_EQ(S::ScreenFontFace.get(), "DEJAVU SANS MONO");
}

TEST_F(CrtWindowTest, LargerAndSmallerStopAtTheEnds) {
  S::ScreenFontFace.set("terminal");
  CrtBuildFontSizeList();
  ASSERT_FALSE(FontSizeList.entries.empty());
  for (std::size_t i = 1; i < FontSizeList.entries.size(); ++i) {
    const auto& a = FontSizeList.entries[i - 1];
    const auto& b = FontSizeList.entries[i];
    EXPECT_LT(a.height * 256 + a.width, b.height * 256 + b.width);
  }
  EXPECT_LE(FontSizeList.entries.size(), 20u);
  for (int i = 0; i < 25; ++i) CrtFontCommand("LARGER", "", "");
  const int largest = CrtState.normalFont.height;
  CrtFontCommand("LARGER", "", "");
  EXPECT_EQ(CrtState.normalFont.height, largest);
  EXPECT_EQ(largest, FontSizeList.entries.back().height);
  for (int i = 0; i < 25; ++i) CrtFontCommand("SMALLER", "", "");
  EXPECT_EQ(CrtState.normalFont.height, FontSizeList.entries.front().height);
}

TEST_F(CrtWindowTest, ScrollRangeArithmetic) {
  CrtState.cellWidth = 8;
  CrtState.cellHeight = 16;
  CrtState.leftMargin = CrtState.topMargin = 4;
  CrtState.columns = 80;
  CrtState.rows = 25;
  CrtState.scrollBarShown[0] = CrtState.scrollBarShown[1] = false;
  struct Case {
    int width, height;
    bool hBar, vBar;
    int maxX, maxY;
  } cases[] = {
      {648, 408, false, false, 0, 0},   // fits exactly
      {400, 408, true, true, 34, 2},     // too narrow: a horizontal bar costs rows too
      {648, 200, false, true, 3, 15},   // too low: the vertical bar costs columns, which then need a bar
      {2000, 2000, false, false, 0, 0},
      {8, 8, true, true, 80, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const CrtFit fit = CrtScrollRangesFor(c.width, c.height, 17, 17);
    EXPECT_EQ(fit.horizontalBar, c.hBar || fit.maxOriginX > 0);
    EXPECT_EQ(fit.verticalBar, c.vBar);
    EXPECT_EQ(fit.maxOriginX, c.maxX);
    EXPECT_EQ(fit.maxOriginY, c.maxY);
  }
}

TEST_F(CrtWindowTest, FitDropsTheMarginOnANarrowScreen) {
  setenv("ORVEX_SCREEN_SIZE", "100x2000", 1);
  CrtFontCommand("16x8", "", "");  // 640 pixels of text on a 100-pixel screen: does not fit either way
  const DisplayWindow* w = CurrentDisplay().Window(CrtWindowHandle());
  EXPECT_EQ(w->width, 80 * 8 + 2 * CrtState.leftMargin);
  setenv("ORVEX_SCREEN_SIZE", "642x2000", 1);  // the text fits, the margins do not
  CrtFitWindow();
  EXPECT_EQ(CrtState.leftMargin, 0);
  EXPECT_EQ(w->width, 640);
  unsetenv("ORVEX_SCREEN_SIZE");
}

TEST_F(CrtWindowTest, RestoreRefusedOnlyWhileMaximised) {
  S::WindowStyle.set(S::WindowStyle.get() & ~0x00010000u);
  CrtState.maximized = true;
  CrtSysCommand(0xF120);
  EXPECT_TRUE(CrtState.maximized);
  CrtState.maximized = false;
  CurrentDisplay().StateChanged(CrtWindowHandle(), false, true);  // minimised
  CrtSysCommand(0xF120);
  EXPECT_FALSE(CurrentDisplay().Window(CrtWindowHandle())->minimized);
}

// A move by the user alone (no resize) is remembered for the column mode when TrackWindow
// is set, and the next window starts there.
TEST_F(CrtWindowTest, AMovedWindowIsRememberedAndReused) {
  const struct {
    bool track;
    int left, top;
  } cases[] = {{true, 200, 150}, {false, -32768, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    S::TrackWindow.set(c.track);
    S::WindowRect80.set(0, -32768);
    S::WindowRect80.set(1, -32768);
    const int width = CurrentDisplay().Window(CrtWindowHandle())->width;
    CurrentDisplay().WindowPlaced(CrtWindowHandle(), 200, 150);
    CrtPumpMessages();
    EXPECT_EQ(S::WindowRect80.get(0), c.left);
    EXPECT_EQ(S::WindowRect80.get(1), c.top);
    EXPECT_EQ(CurrentDisplay().Window(CrtWindowHandle())->width, width);
    CurrentDisplay().WindowPlaced(CrtWindowHandle(), 0, 0);  // back, for the next case
    CrtPumpMessages();
  }
  S::TrackWindow.set(true);
  CurrentDisplay().WindowPlaced(CrtWindowHandle(), 120, 90);
  CrtPumpMessages();
  ResetCrtWindow();
  CrtCreateWindow();
  EXPECT_EQ(CurrentDisplay().Window(CrtWindowHandle())->x, 120);
  EXPECT_EQ(CurrentDisplay().Window(CrtWindowHandle())->y, 90);
}

TEST_F(CrtWindowTest, TitleFollowsTheConnection) {
  CrtSetTitle();
  EXPECT_EQ(CrtState.title, "OrvexWin  -  NOT CONNECTED");
  S::WindowTitle.set("My host");
  CrtSetTitle();
  EXPECT_EQ(CurrentDisplay().Window(CrtWindowHandle())->title, "My host");
}

TEST_F(CrtWindowTest, InProcessRequests) {
  EXPECT_EQ(CrtCommRequest(42, 0), -1);
  EXPECT_TRUE(CrtLineClaimed());
  EXPECT_EQ(CrtCommRequest(99, 0), 1);
  EXPECT_FALSE(CrtLineClaimed());
}

// ---- cells ----

TEST_F(CrtWindowTest, WritersAreClippedByTheCellLayer) {
  const ScreenCell cells[3] = {MakeCell(7, 'a'), MakeCell(7, 'b'), MakeCell(7, 'c')};
  CrtWriteCells(cells, 78, 0, 3);  // would pass the last column: refused whole
  EXPECT_EQ(CrtCellChar(78, 0), u' ');
  CrtFillCells('x', 7, 500, 70, 0);
  CrtFillCells('x', 7, 5, -3, 999);
  CrtPutCell('y', 7, -1, -1);
  EXPECT_EQ(CrtCellChar(79, 0), u'x');
  EXPECT_EQ(CrtCellChar(0, 1), u' ');
  EXPECT_EQ(CrtCellChar(500, 500), 0);
  ScreenCell out[2];
  CrtReadCells(1, 80, 8, out);
  EXPECT_EQ(CellChar(out[0]), u'x');
  EXPECT_EQ(out[1], 0u);
}

TEST_F(CrtWindowTest, ConsoleOutput) {
  const std::string text = "ab\x08" "c\rline2\x07";
  CrtWriteBuf(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
  EXPECT_EQ(CrtReadRowText(1, 1, 3, false), "ac ");
  EXPECT_EQ(CrtReadRowText(2, 1, 5, false), "line2");
  EXPECT_EQ(CrtState.cursorY, 1);
  for (int i = 0; i < 30; ++i) CrtWriteChar('\r');
  EXPECT_EQ(CrtState.cursorY, 24);
}

TEST_F(CrtWindowTest, ScreenDumpTrimsRows) {
  CrtWriteText(reinterpret_cast<const uint8_t*>("hi \xe9"), 7, 4, 1252, 0, 2);
  const uint8_t box[] = {0xB3};
  CrtWriteText(box, 7, 1, 437, 1, 0);  // the OEM vertical line becomes the window's own glyph
  EXPECT_EQ(CrtCellChar(0, 1), 0xE602);
  const std::string dump = ScreenDumpText();
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "  hi \xc3\xa9");
  EXPECT_EQ(dump.substr(dump.find('\n') + 1, 4), "\xe2\x94\x82\n");
}

// ---- pixels ----

TEST_F(CrtWindowTest, BoxGlyphsPaintTheirStrokes) {
  // Through the code page: U+2502 (437: 0xB3), U+2500 (0xC4), U+253C (0xC5), U+2550 (0xCD).
  const uint8_t bytes[] = {0xB3, 0xC4, 0xC5, 0xCD};
  CrtWriteText(bytes, 0x07, 4, 437, 0, 0);
  EXPECT_EQ(CrtCellChar(0, 0), 0xE602);
  EXPECT_EQ(CrtCellChar(1, 0), 0xE600);
  EXPECT_EQ(CrtCellChar(2, 0), 0xE63C);
  EXPECT_EQ(CrtCellChar(3, 0), 0x2550);  // no built-in glyph: stays a character
  Render();
  const uint32_t fg = Pal(7), bg = Pal(0);
  const int cw = CrtState.cellWidth, ch = CrtState.cellHeight;
  const int strokeX = 3 * cw / 8, strokeY = 8 * ch / 18;
  // The vertical line: the stroke column in the text colour top to bottom, the corners blank.
  EXPECT_EQ(Pixel(CellLeft(0) + strokeX, CellTop(0)), fg);
  EXPECT_EQ(Pixel(CellLeft(0) + strokeX, CellTop(0) + ch - 1), fg);
  EXPECT_EQ(Pixel(CellLeft(0), CellTop(0)), bg);
  // The horizontal line: the stroke row across the cell.
  EXPECT_EQ(Pixel(CellLeft(1), CellTop(0) + strokeY), fg);
  EXPECT_EQ(Pixel(CellLeft(1) + cw - 1, CellTop(0) + strokeY), fg);
  EXPECT_EQ(Pixel(CellLeft(1) + cw - 1, CellTop(0)), bg);
  // The cross has both.
  EXPECT_EQ(Pixel(CellLeft(2) + strokeX, CellTop(0)), fg);
  EXPECT_EQ(Pixel(CellLeft(2), CellTop(0) + strokeY), fg);
}

TEST_F(CrtWindowTest, UndefinedSoftFontGlyphPaintsAnInvertedQuestionMark) {
  const uint8_t b[] = {0x41};
  CrtWriteText(b, 0x07, 1, 999, 0, 0);
  EXPECT_EQ(CrtCellChar(0, 0), 0xE741);
  Render();
  EXPECT_GT(CellColors(0, 0).count(Pal(7)) + CellColors(0, 0).size(), 1u);  // something is drawn
  const uint8_t bits[2] = {0xFF, 0xFF};
  CrtDefineGlyph(0x41, 8, 2, bits);  // a solid glyph fills its cell with the text colour
  Render();
  EXPECT_EQ(CellColors(0, 0), std::set<uint32_t>{Pal(7)});
}

TEST_F(CrtWindowTest, WideAndZeroWidthCells) {
  CrtSetColorMode(3);
  ScreenCell cells[4] = {MakeCell(0x1F, 0x4E00), MakeCell(0x2F, 'x'), MakeCell(0x4F, 0x200B), MakeCell(0x3F, 'y')};
  CrtWriteCells(cells, 0, 0, 4);
  const std::vector<int> widths = CrtRowCellWidths(0);
  EXPECT_EQ(widths[0], 2 * CrtState.cellWidth);
  EXPECT_EQ(widths[2], 0);
  Render();
  // The CJK cell covers two cell widths in its background; x follows at the third cell, and
  // the zero-width cell leaves no trace before y.
  EXPECT_EQ(Pixel(CellLeft(1) + 1, CellTop(0) + 1), Pal(1));
  EXPECT_EQ(Pixel(CellLeft(2) + 1, CellTop(0) + 1), Pal(2));
  EXPECT_EQ(Pixel(CellLeft(3) + 1, CellTop(0) + 1), Pal(3));
  EXPECT_TRUE(CellColors(1, 0, 2).size() > 1);  // the CJK glyph itself is drawn
}

TEST_F(CrtWindowTest, BlinkHiddenTextVanishes) {
  CrtSetColorMode(3);
  ScreenCell cells[3] = {MakeCell(0x9F, 'W'), MakeCell(0x9F, 'W'), MakeCell(0x1F, 'W')};
  CrtWriteCells(cells, 0, 0, 3);
  CrtState.blinkPhase = false;
  Render();
  EXPECT_GT(CellColors(0, 0).size(), 1u);
  CrtBlinkRedraw();  // hidden phase
  EXPECT_TRUE(CrtState.blinkPhase);
  Render();
  EXPECT_EQ(CellColors(0, 0), std::set<uint32_t>{Pal(1)});
  EXPECT_EQ(CellColors(1, 0), std::set<uint32_t>{Pal(1)});
  EXPECT_GT(CellColors(2, 0).size(), 1u);  // not blinking: still drawn
}

TEST_F(CrtWindowTest, PaintingAtOnceAndLaterGiveTheSamePicture) {
  ScreenCell cells[5] = {MakeCell(0x1E, 'H'), MakeCell(0x1E, 'e'), MakeCell(0x4F, 0xE602), MakeCell(0x70, 'l'),
                         MakeCell(0x70, 'o')};
  CrtWriteCells(cells, 10, 3, 5);
  CrtPaintRun(3, 10, 15);
  Render();
  cairo_surface_t* live = CurrentDisplay().BackBuffer(CrtWindowHandle());
  cairo_surface_flush(live);
  for (int y = CellTop(3); y < CellTop(4); ++y)
    for (int x = CellLeft(10); x < CellLeft(15); ++x) {
      const auto* data = cairo_image_surface_get_data(live);
      const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(live) + x * 4);
      ASSERT_EQ(p & 0xFFFFFF, Pixel(x, y)) << x << "," << y;
    }
}

TEST_F(CrtWindowTest, AHeadlessRunPaintsNothingAndPresentsNothing) {
  plat::SetHeadlessPainting(false);
  const unsigned before = CurrentDisplay().Window(CrtWindowHandle())->presented;
  ScreenCell cells[2] = {MakeCell(0x1E, 'H'), MakeCell(0x1E, 'e')};
  CrtWriteCells(cells, 10, 3, 2);
  CrtPaintRun(3, 10, 12);
  CrtInvalidateAll();
  CrtUpdateWindow();
  CrtPumpMessages();
  EXPECT_EQ(CurrentDisplay().Window(CrtWindowHandle())->presented, before);
  EXPECT_EQ(CrtCellChar(10, 3), u'H');  // the cells themselves are kept
}

// An area wider and taller than the grid paints the grid's cells and the background beyond
// them, however the row's cells are coloured.
TEST_F(CrtWindowTest, AnAreaPastTheGridPaintsTheBackgroundBeyondIt) {
  for (int row = 0; row < 25; ++row) CrtFillCells(u'x', 0x07, 80, 0, row);
  const DisplayWindow* w = CurrentDisplay().Window(CrtWindowHandle());
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w->width + 64, w->height + 64);
  cairo_t* cr = cairo_create(surface);
  CrtPaint(cr, {0, 0, w->width + 64, w->height + 64});
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const uint32_t background = CrtCellColorsOf(ScreenColors[0]).background;
  for (int row : {0, 12, 24}) {
    EXPECT_EQ(Pixel(CellLeft(80) + 1, CellTop(row) + 1), background) << row;
    EXPECT_EQ(Pixel(CrtState.leftMargin - 1, CellTop(row) + 1), background) << row;
    EXPECT_EQ(Pixel(CellLeft(79), CellTop(row)), Pal(0)) << row;
  }
}

// The margins and the blank cells show the normal attribute's background: when it changes they
// are painted again, whatever part of the window the next change touches.
TEST_F(CrtWindowTest, MarginsFollowTheNormalColour) {
  for (uint8_t normal : {uint8_t{0x17}, uint8_t{0x70}, uint8_t{0x4F}}) {
    SCOPED_TRACE(int(normal));
    ScreenColors[0] = normal;
    CrtPutCell(u'z', 0x07, 3, 3);
    CrtUpdateWindow();
    EXPECT_EQ(DiffersFromLive(), 0);
    EXPECT_EQ(Pixel(1, CellTop(0) + 1), CrtCellColorsOf(normal).background);
  }
}

// A normal attribute of 0 paints as 0x70 without changing the colour table; blank cells written
// in it show that background.
TEST_F(CrtWindowTest, ANormalAttributeOfZeroPaintsAsBlackOnWhite) {
  ScreenColors[0] = 0;
  CrtFillCells(u' ', 0, 80, 0, 2);
  CrtPutCell(u'W', 0, 5, 2);
  CrtUpdateWindow();
  EXPECT_EQ(ScreenColors[0], 0);
  EXPECT_EQ(DiffersFromLive(), 0);
  EXPECT_EQ(ScreenColors[0], 0);
  const uint32_t white = CrtCellColorsOf(0x70).background;
  EXPECT_EQ(Pixel(1, CellTop(2) + 1), white);
  EXPECT_EQ(CellColors(10, 2), std::set<uint32_t>{white});
  EXPECT_EQ(CellColors(5, 2).count(CrtCellColorsOf(0x70).text), 1u);  // the letter shows
}

}  // namespace

namespace {

// Whatever a cell holds, painting never fails and never hands the shaper a control
// character or half a surrogate pair: such cells paint as blanks, and the text after them
// is drawn.
TEST_F(CrtWindowTest, CellsThatAreNoTextPaintAsBlanksAndTheRestIsDrawn) {
  const struct {
    const char* name;
    std::vector<uint16_t> chars;
    int drawnColumn;  // a cell whose glyph must be drawn, -1 none
  } cases[] = {
      {"NUL first, text after", {0x0000, 'X', 'X'}, 1},
      {"text, then NUL", {'X', 0x0000}, 0},
      {"C0 and C1 controls", {0x0007, 0x001B, 0x0085, 0x009F, 'X'}, 4},
      {"lone high surrogate", {0xD83D, 'X'}, 1},
      {"lone low surrogate", {0xDE00, 'X'}, 1},
      {"pair then text", {0xD83D, 0xDE00, 'X'}, 2},
      {"non-characters", {0xFFFE, 0xFFFF, 'X'}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrtClearScreen();
    std::vector<ScreenCell> cells;
    for (uint16_t ch : c.chars) cells.push_back(MakeCell(0x07, ch));
    CrtWriteCells(cells.data(), 0, 0, static_cast<int>(cells.size()));
    Render();
    // (A surrogate cell is two cells wide, so the text after one starts a cell further.)
    if (c.drawnColumn >= 0) {
      EXPECT_GT(CellColors(c.drawnColumn, 0, 3).size(), 1u) << "nothing drawn";
    }
    for (int column = 0; column < static_cast<int>(c.chars.size()); ++column) {
      const uint16_t ch = c.chars[static_cast<std::size_t>(column)];
      const bool surrogate = ch >= 0xD800 && ch <= 0xDFFF;
      if (column != c.drawnColumn && ch != 'X' && !surrogate) {
        EXPECT_EQ(CellColors(column, 0).size(), 1u) << "column " << column << " is not blank";
      }
    }
  }
}

}  // namespace

namespace {

// The shortest hostile inputs: a GR byte 0x80 after a locking shift or on a type whose GR
// set keeps bytes as they are became a NUL cell, which the shaper could not take. Every
// type draws them, in the window, and the text after them shows.
TEST_F(CrtWindowTest, AGrByteOfZeroInEveryTypePaints) {
  const char* kTypes[] = {"N7900", "N7901", "VIEWPOINT", "VT100",  "VT220",  "ORVEX", "ORVEXWIN",
                          "SCOANSI", "AT386", "WYSE50",   "C332",   "WYSE60", "TV965"};
  const char* kInputs[] = {"\x1b~A\x80", "A\x80", "\x1bnA\x80", "\x1b}A\x80", "\x0e\x80\x0f", "\x1b|A\x80", "\x80" "A"};
  for (const char* type : kTypes)
    for (const char* const& input : kInputs) {
      SCOPED_TRACE(std::string(type) + " input " + std::to_string(&input - kInputs));
      S::TermName.set(type);
      InitScreenBuffer(0);
      ASSERT_TRUE(SelectTerminalType(type));
      ScreenClear();
      recvtest::FeedRing(std::string(input) + "XY");
      for (int column = 0; column < 8; ++column) EXPECT_NE(CrtCellChar(column, 0), 0) << "column " << column;
      Render();
      EXPECT_GT(CellColors(0, 0, 8).size(), 1u);  // the text is drawn
    }
}

}  // namespace

namespace {

// The thin caret's lowest pixel row lies in the row below its cell. Text written under the
// caret is painted before the caret moves on: the caret's old place must be painted too, or
// a line of its pixels stays in the row below once the caret has gone.
TEST_F(CrtWindowTest, AMovedCaretLeavesNoPixelsBehind) {
  S::BlockCursor.set(0);
  S::CursorOn.set(0);
  CrtState.focus = true;
  struct Move {
    int fromColumn, fromRow, toColumn, toRow;
  };
  for (const Move& m : {Move{5, 3, 6, 3}, Move{5, 3, 0, 4}, Move{79, 10, 0, 11}, Move{2, 0, 2, 5}}) {
    SCOPED_TRACE(std::to_string(m.fromColumn) + "," + std::to_string(m.fromRow));
    const ScreenCell light = MakeCell(0x70, ' ');  // the row below on a light ground shows a dark line
    CrtWriteCells(&light, m.fromColumn, m.fromRow + 1, 1);
    CrtSetCursor(m.fromColumn, m.fromRow);
    CrtPumpMessages();
    ASSERT_TRUE(CrtState.blockCursorShown);
    const ScreenCell cell = MakeCell(0x07, 'A');
    CrtWriteCells(&cell, m.fromColumn, m.fromRow, 1);  // the host writes where the caret stands
    CrtSetCursor(m.toColumn, m.toRow);
    CrtPumpMessages();
    CrtHideCursorAndUpdate();
    EXPECT_EQ(DiffersFromLive(), 0);
  }
}

}  // namespace

namespace {

// Scrolls move the painted rows within the back buffer and paint only what they uncover:
// after every step the window holds the same picture as a paint of the whole window, with
// the cursor shown or not, the thin caret or the block, whole-screen and region scrolls
// either way, one line at a time and several before a paint.
TEST_F(CrtWindowTest, ScrolledRowsMatchAWholePaint) {
  struct Case {
    const char* name;
    std::string setup, step;
  };
  const Case cases[] = {
      {"screen", "\x1b[24;1H", "\r\nline \x1b[31mred\x1b[0m"},
      {"top region", "\x1b[1;10r\x1b[10;1H", "\r\ntop \x1b[7minverse\x1b[0m"},
      {"bottom region", "\x1b[14;23r\x1b[23;1H", "\r\nbottom _____"},
      {"reverse index", "\x1b[5;12r\x1b[5;1H", "\x1bMdown\r"},
      {"several", "\x1b[3;20r\x1b[20;1H", "\r\na\r\nb\r\nc"},
  };
  for (bool block : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (block ? " block" : " caret"));
      S::TermName.set("VT220");
      InitScreenBuffer(0);
      ASSERT_TRUE(SelectTerminalType("VT220"));
      S::BlockCursor.set(block ? 1 : 0);
      S::CursorOn.set(0);
      CrtState.focus = true;
      ScreenClear();
      recvtest::FeedRing("\x1b[42mground\x1b[0m\r\n" + c.setup);
      for (int i = 0; i < 6; ++i) {
        recvtest::FeedRing(c.step + std::to_string(i));
        CrtPumpMessages();
        ASSERT_TRUE(CrtState.blockCursorShown);
        CrtHideCursorAndUpdate();  // a paint of the window has no cursor
        ASSERT_EQ(DiffersFromLive(), 0) << "step " << i;
        CrtToggleBlockCursor();  // shown again: the next scroll moves it with the rows
      }
      recvtest::FeedRing("\x1b[r");
    }
}

}  // namespace
