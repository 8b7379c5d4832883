// Sixel pictures and soft fonts: sixel strings as tables with pixel probes on the drawing
// surface, the window painting the picture while it is open, whole host streams through
// the executor, img2sixel pictures compared with their source, and DECDLD strings with
// the glyph bitmaps they leave in the window.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "MyWinCrt.h"
#include "TERMCAP.h"
#include "platform/gui/display.h"
#include "receive_harness.h"
#include "test_util.h"
#include "winbgi.h"

namespace {

constexpr uint32_t kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

void PutSixel(std::string_view bytes) {
  for (char c : bytes) SixelPutByte(static_cast<uint8_t>(c));
}

struct Probe {
  int x, y;
  uint32_t color;
};

struct SixelCase {
  const char* name;
  const char* data;
  std::vector<Probe> probes;
  int x, y;  // the position afterwards
};

class SixelSurface : public recvtest::Terminal {
 protected:
  void SetUp() override {
    recvtest::Terminal::SetUp();
    setenv("ORVEX_DISPLAY", "headless", 1);
    plat::ResetDisplay();
    plat::SetHeadlessPainting(true);  // these tests look at the pixels and the cursor
  }
  void TearDown() override {
    ResetWinbgi();
    ResetCrtWindow();
    plat::ResetDisplay();
    recvtest::Terminal::TearDown();
  }
  // The window's whole client area painted by its own paint routine.
  std::vector<uint32_t> PaintWindow(int& width, int& height) {
    const plat::DisplayWindow* w = plat::CurrentDisplay().Window(CrtWindowHandle());
    width = w->width;
    height = w->height;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);  // anything the paint leaves out shows grey
    cairo_paint(cr);
    CrtPaint(cr, {0, 0, width, height});
    cairo_destroy(cr);
    cairo_surface_flush(s);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width * height));
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[static_cast<std::size_t>(y * width + x)] =
            *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * stride + x * 4) & 0xFFFFFF;
    cairo_surface_destroy(s);
    return pixels;
  }
};

TEST_F(SixelSurface, SixelStrings) {
  const SixelCase kCases[] = {
      {"red block", "#1;2;100;0;0#1~~~~", {{0, 0, kRed}, {3, 5, kRed}, {4, 0, kBlack}, {0, 6, kBlack}}, 4, 0},
      {"solid run", "#1;2;0;100;0#1!10~", {{0, 0, kGreen}, {9, 5, kGreen}, {10, 0, kBlack}, {9, 6, kBlack}}, 10, 0},
      {"repeated pattern", "#2;2;0;0;100#2!3A", {{0, 1, kBlue}, {2, 1, kBlue}, {0, 0, kBlack}, {3, 1, kBlack}, {1, 2, kBlack}}, 3, 0},
      {"solid heights", "#1;2;100;100;100#1!2@!2B!2F!2N!2^",
       {{0, 0, kWhite}, {0, 1, kBlack}, {2, 1, kWhite}, {2, 2, kBlack}, {9, 4, kWhite}, {9, 5, kBlack}}, 10, 0},
      {"next band", "#1;2;100;0;0#1~~-~", {{0, 6, kRed}, {0, 11, kRed}, {1, 6, kBlack}}, 1, 6},
      {"carriage return", "#1;2;100;0;0#1??$~", {{0, 0, kRed}, {1, 0, kBlack}}, 1, 0},
      {"skip repeat", "#1;2;100;0;0#1!5?~", {{5, 0, kRed}, {4, 0, kBlack}}, 6, 0},
      {"no colour defined is black", "~~~~!20~", {{0, 0, kBlack}, {15, 3, kBlack}}, 24, 0},
      {"components above 100 clamp", "#3;2;300;0;9999999999999#3~", {{0, 0, 0xFF00FF}}, 1, 0},
      {"colours above 15 ignored", "#1;2;100;0;0#1#16;2;0;100;0#16~", {{0, 0, kRed}}, 1, 0},
      {"HLS red", "#4;1;120;50;100#4~", {{0, 0, kRed}}, 1, 0},
      {"HLS green", "#4;1;240;50;100#4~", {{0, 0, kGreen}}, 1, 0},
      {"HLS blue", "#4;1;0;50;100#4~", {{0, 0, kBlue}}, 1, 0},
      {"HLS white", "#4;1;0;100;0#4~", {{0, 0, kWhite}}, 1, 0},
      {"raster attributes end", "\"1;1;64;64#1;2;100;0;0#1~", {{0, 0, kRed}}, 1, 0},
      {"stray bytes do not swallow data", "#1;2;100;0;0#1\r\n~ ~", {{0, 0, kRed}, {1, 5, kRed}}, 2, 0},
      {"repeat capped at the width", "#1;2;100;0;0#1!99999999999999999999~~",
       {{0, 0, kRed}, {639, 5, kRed}}, 640, 0},
      {"repeat from the right edge", "#1;2;100;0;0#1!630?!50~", {{639, 0, kRed}, {629, 0, kBlack}}, 640, 0},
      {"columns past the edge are clipped", "#1;2;100;0;0#1!639?~~~~", {{639, 0, kRed}}, 640, 0},
  };
  for (const SixelCase& c : kCases) {
    ResetWinbgi();
    ASSERT_TRUE(SixelBegin()) << c.name;
    PutSixel(c.data);
    for (const Probe& p : c.probes)
      EXPECT_EQ(BgiPixel(p.x, p.y), p.color) << c.name << " at " << p.x << "," << p.y;
    EXPECT_EQ(SixelState.x, c.x) << c.name;
    EXPECT_EQ(SixelState.y, c.y) << c.name;
  }
}

TEST_F(SixelSurface, BandsBelowTheSurfaceDrawNothing) {
  ASSERT_TRUE(SixelBegin());
  PutSixel("#1;2;100;0;0#1");
  for (int i = 0; i < 100; ++i) PutSixel("-");
  EXPECT_EQ(SixelState.y, kBgiHeight);
  PutSixel("!640~~~");
  for (int x : {0, 320, 639}) EXPECT_EQ(BgiPixel(x, kBgiHeight - 1), kBlack);
  BgiPutPixel(-1, -1);
  BgiPutPixel(kBgiWidth, 0);
  BgiBar(-100000, -100000, 100000, 100000);  // clipped to the surface, not refused
  EXPECT_EQ(BgiPixel(0, 0), kRed);
  EXPECT_EQ(BgiPixel(639, 479), kRed);
}

TEST_F(SixelSurface, ClosedSurfaceDropsDataAndEndForgetsThePartialCommand) {
  PutSixel("#1;2;100;0;0#1~");
  EXPECT_FALSE(SixelPictureOpen());
  EXPECT_EQ(BgiPixel(0, 0), kBlack);
  ASSERT_TRUE(SixelBegin());
  PutSixel("#1;2;100;0;0#1!12");
  SixelEnd();
  EXPECT_TRUE(SixelState.command.empty());
  EXPECT_FALSE(SixelPictureOpen());
  ASSERT_TRUE(SixelBegin());
  EXPECT_EQ(BgiPixel(0, 0), kBlack);  // a fresh surface
  PutSixel("~");                      // the colour chosen before stays
  EXPECT_EQ(BgiPixel(0, 0), kRed);
  SixelReset();
  EXPECT_EQ(BgiPixel(0, 0), kBlack);
  EXPECT_EQ(SixelState.x, 0);
}

TEST_F(SixelSurface, WindowPaintsThePictureWhileOpenAndTheTextAfter) {
  CrtCreateWindow();
  const uint8_t text[] = {'X', 'X', 'X', 'X'};
  CrtWriteText(text, 0x70, 4, 1252, 0, 0);  // black on light grey
  int w = 0, h = 0;
  const std::vector<uint32_t> textScreen = PaintWindow(w, h);
  CrtToggleBlockCursor();
  ASSERT_TRUE(CrtState.blockCursorShown);
  CrtToggleBlockCursor();
  ASSERT_TRUE(SixelBegin());
  PutSixel("#1;2;100;0;0#1!20~");
  CrtToggleBlockCursor();  // the blinking cursor stays off the picture
  EXPECT_FALSE(CrtState.blockCursorShown);
  std::vector<uint32_t> px = PaintWindow(w, h);
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; };
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_EQ(at(19, 5), kRed);
  EXPECT_EQ(at(20, 0), kBlack);
  // The text cells lie under the picture: nothing of them shows.
  EXPECT_EQ(at(CrtState.leftMargin + 2, CrtState.topMargin + 2), kBlack);
  if (w > kBgiWidth) {
    EXPECT_EQ(at(w - 1, 0), kBlack);  // the client area beyond the surface is black
  }
  // The live window got the same picture through its invalidated pixels.
  CrtUpdateWindow();
  cairo_surface_t* live = plat::CurrentDisplay().BackBuffer(CrtWindowHandle());
  cairo_surface_flush(live);
  const uint32_t livePixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(live) + 4 * 10) & 0xFFFFFF;
  EXPECT_EQ(livePixel, kRed);
  SixelEnd();
  EXPECT_TRUE(PaintWindow(w, h) == textScreen);
}

// ---- whole host streams ----

TEST_F(SixelSurface, HostStreamDrawsRedBlockAndTextClosesThePicture) {
  Feed("\x1b[?38h\x1bPq#1;2;100;0;0#1~~~~\x1b\\");
  ASSERT_TRUE(SixelPictureOpen());
  EXPECT_EQ(BgiPixel(0, 0), kRed);
  EXPECT_EQ(BgiPixel(3, 5), kRed);
  EXPECT_EQ(BgiPixel(4, 0), kBlack);
  EXPECT_EQ(TermState.GLMode, TermState.SavedGLMode);  // ST ended the sixel string
  Feed("AB");
  EXPECT_FALSE(SixelPictureOpen());
  EXPECT_EQ(Row(1), "AB");
}

TEST_F(SixelSurface, SixelStringWithoutOpenSurfaceDrawsNothing) {
  Feed("\x1bPq#1;2;100;0;0#1~~~~\x1b\\");
  EXPECT_FALSE(SixelPictureOpen());
  Feed("\x1b[?38h");
  ASSERT_TRUE(SixelPictureOpen());
  EXPECT_EQ(BgiPixel(0, 0), kBlack);
}

// A sixel string ends at ST (7-bit or 8-bit), CAN, SUB or the ESC of the next sequence,
// and each gives the GL set back; controls inside the data neither draw nor move the cursor.
TEST_F(SixelSurface, SixelStringEndsEveryWayAndGivesTheGlSetBack) {
  const struct {
    const char* name;
    std::string stream;
  } kCases[] = {
      {"7-bit ST", "\x1bPq#1;2;100;0;0#1~~\r\n~~\x1b\\"},
      {"8-bit string and ST", "\x90q#1;2;100;0;0#1~~\r\n~~\x9c"},
      {"CAN", "\x1bPq#1;2;100;0;0#1~~\r\n~~\x18"},
      {"SUB", "\x1bPq#1;2;100;0;0#1~~\r\n~~\x1a"},
      {"the next sequence", "\x1bPq#1;2;100;0;0#1~~\r\n~~\x1b[H"},
  };
  for (const auto& c : kCases) {
    Feed("\x1b[?38h" + c.stream);
    ASSERT_TRUE(SixelPictureOpen()) << c.name;
    EXPECT_EQ(BgiPixel(3, 5), kRed) << c.name;
    EXPECT_EQ(BgiPixel(4, 0), kBlack) << c.name;
    EXPECT_EQ(TermState.GLMode, 0) << c.name;
    EXPECT_FALSE(ControlStringOpen()) << c.name;
    EXPECT_EQ(Cursor(), std::make_pair(1, 1)) << c.name;
    Feed("\x1b[?38l");
  }
}

// img2sixel's picture of a PPM of four coloured quarters lands on the surface with each
// pixel within the rounding of its percent colours.
TEST_F(SixelSurface, Img2sixelPictureMatchesItsSource) {
  ASSERT_EQ(access("/usr/bin/img2sixel", X_OK), 0) << "img2sixel missing (libsixel-bin: scripts/install-deps)";
  testutil::TempDir dir;
  const int w = 20, h = 14;
  auto source = [&](int x, int y) -> uint32_t {
    if (y < 6) return x < 8 ? kRed : kGreen;
    return x < 8 ? kBlue : (x < 15 ? kWhite : 0xFFFF00);
  };
  const std::string ppm = dir.path() + "/quarters.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = source(x, y);
        out.put(static_cast<char>(c >> 16)).put(static_cast<char>(c >> 8)).put(static_cast<char>(c));
      }
  }
  FILE* p = popen(("/usr/bin/img2sixel -p 16 " + ppm).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string sixel;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) sixel.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(sixel.rfind("\x1bP", 0), 0u) << sixel;
  Feed("\x1b[?38h" + sixel);
  ASSERT_TRUE(SixelPictureOpen());
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 12) return false;
    return true;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      EXPECT_TRUE(near(BgiPixel(x, y), source(x, y))) << x << "," << y << ": " << std::hex << BgiPixel(x, y);
  EXPECT_EQ(BgiPixel(w, 0), kBlack);
  EXPECT_EQ(BgiPixel(0, h + 6), kBlack);
}

// ---- soft fonts ----

struct FontCase {
  const char* name;
  const char* stream;  // from ESC P on
  int code, width, height;
  std::vector<uint8_t> firstColumnRows;  // rows whose leftmost pixel is ink
};

class SoftFont : public SixelSurface {
 protected:
  static const CrtGlyph& Glyph(int code) { return CrtState.userGlyphs[static_cast<std::size_t>(code - 0x20)]; }
};

TEST_F(SoftFont, DecdldStrings) {
  const FontCase kCases[] = {
      {"narrow and 16 high", "\x1bP1;1;1;2;0;2;0{ @~~\x1b\\", 0x21, 5, 16, {0, 1, 2, 3, 4, 5}},
      {"defaults", "\x1bP0;0;1;0{ @~/@\x1b\\", 0x20, 7, 10, {0, 1, 2, 3, 4, 5, 6}},
      {"width 10", "\x1bP0;2;1;10;0;2;18{ @?/?/~\x1b\\", 0x22, 10, 18, {12, 13, 14, 15, 16, 17}},
      {"height clamped to 18", "\x1bP0;3;1;6;0;2;99{ @~/~/~/~\x1b\\", 0x23, 6, 18,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"last code of the table", "\x1bP0;95;1;3;0;2;8{ @~;~;~\x1b\\", 0x7F, 6, 8, {0, 1, 2, 3, 4, 5}},
  };
  for (const FontCase& c : kCases) {
    ResetCrtWindow();
    CrtCreateWindow();
    Feed(c.stream);
    const CrtGlyph& g = Glyph(c.code);
    ASSERT_TRUE(g.Defined()) << c.name;
    EXPECT_EQ(g.width, c.width) << c.name;
    EXPECT_EQ(g.height, c.height) << c.name;
    for (int y = 0; y < g.height; ++y) {
      const bool ink = std::find(c.firstColumnRows.begin(), c.firstColumnRows.end(), y) != c.firstColumnRows.end();
      EXPECT_EQ(g.Pixel(0, y), ink) << c.name << " row " << y;
      EXPECT_FALSE(g.Pixel(c.width - 1, y) && c.width > 2) << c.name << " row " << y;
    }
    EXPECT_EQ(TermState.SoftFontName, " @") << c.name;
  }
}

TEST_F(SoftFont, GlyphColumnsAndCodesBeyondTheTableHaveNoEffect) {
  CrtCreateWindow();
  // Nine columns (the ninth is beyond the 8 that take ink), four bands, then codes past 0x7F.
  Feed("\x1bP0;94;1;10;0;2;18{ @@@@@@@@@~/?/?/?/~;~;~;~\x1b\\");
  const CrtGlyph& g = CrtState.userGlyphs[0x7E - 0x20];
  ASSERT_TRUE(g.Defined());
  for (int x = 0; x < 8; ++x) EXPECT_TRUE(g.Pixel(x, 0)) << x;
  EXPECT_FALSE(g.Pixel(8, 0));
  for (int y = 1; y < 18; ++y) EXPECT_FALSE(g.Pixel(0, y)) << y;
  EXPECT_TRUE(CrtState.userGlyphs[0x7F - 0x20].Defined());
  Feed("\x1bP0;200;1;3{ @~;~\x1b\\");  // every code past the table: nothing defined, no harm
  Feed("\x1bP0;4294967295;1;99999999999999{ @~;~\x1b\\");
  EXPECT_FALSE(CrtState.userGlyphs[0].Defined());
}

TEST_F(SoftFont, EraseKeepsTheBoxDrawingGlyphsAndTheTerminatorReachesTheExecutor) {
  CrtCreateWindow();
  ASSERT_TRUE(CrtState.builtinGlyphs[0x02].Defined());
  Feed("\x1bP0;1;1;2{ @~;~\x1b\\");
  EXPECT_TRUE(Glyph(0x21).Defined());
  EXPECT_TRUE(Glyph(0x22).Defined());
  Feed("\x1bP0;5;2;2{ @~\x1b\\AB");
  EXPECT_FALSE(Glyph(0x21).Defined());
  EXPECT_TRUE(Glyph(0x25).Defined());
  EXPECT_TRUE(CrtState.builtinGlyphs[0x02].Defined());  // line drawing still draws
  EXPECT_EQ(Row(1), "AB");  // ESC \ ended the string; the text after it is text
}

TEST_F(SoftFont, CanEndsTheLoadAndItsString) {
  CrtCreateWindow();
  Feed("\x1bP0;1;1;2{ @~;~\x18" "AB");
  EXPECT_TRUE(Glyph(0x21).Defined());
  EXPECT_TRUE(Glyph(0x22).Defined());  // the glyph with data is defined at the end
  EXPECT_EQ(Row(1), "AB");
}

TEST_F(SoftFont, DesignatedSoftFontWritesGlyphCharacters) {
  CrtCreateWindow();
  Feed("\x1bP0;1;1;2{ @~~~~~\x1b\\\x1b( @!");
  EXPECT_EQ(TermState.SoftFontName, " @");
  EXPECT_EQ(CrtCellChar(0, 0), 0xE721);
  ASSERT_TRUE(Glyph(0x21).Defined());
  int w = 0, h = 0;
  const std::vector<uint32_t> px = PaintWindow(w, h);
  // The glyph's ink covers the cell's left part in the text colour.
  const uint32_t text = CrtCellColorsOf(CrtCellAttr(0, 0)).text;
  EXPECT_EQ(px[static_cast<std::size_t>((CrtState.topMargin + 1) * w + CrtState.leftMargin)], text);
}

TEST_F(SoftFont, AbortKeyEndsTheLoadKeepingTheGlyphsSoFar) {
  CrtCreateWindow();
  int polls = 0;
  Services.pollKeyboard = [&](bool) {
    if (++polls == 6) UserAbort = true;
  };
  Feed("\x1bP0;1;1;2{ @~;~;~;~;~;~;~;~\x1b\\");
  EXPECT_TRUE(Glyph(0x21).Defined());
  EXPECT_FALSE(Glyph(0x28).Defined());
  EXPECT_EQ(Row(1), "");  // the rest of the string is not shown
  UserAbort = false;
}

TEST(SoftFontNumbers, WidthAndHeight) {
  const std::pair<int32_t, int> kWidths[] = {{0, 7}, {1, 7}, {2, 5}, {3, 6}, {4, 7}, {5, 5}, {10, 10}, {11, 7}, {-3, 7}};
  for (auto [pcmw, width] : kWidths) EXPECT_EQ(SoftFontWidth(pcmw), width) << pcmw;
  const std::pair<const char*, int> kHeights[] = {
      {"\x1bP1;1;1;2;0;2{", 10}, {"\x1bP1;1;1;2;0;2;0{", 16}, {"\x1bP1;1;1;2;0;2;12{", 12},
      {"\x1bP1;1;1;2;0;2;30{", 18}, {"\x1bP;;;;;;{", 16}, {"\x1bP1;1;1;2;0;2;99999999999999999999{", 18}};
  for (auto [seq, height] : kHeights) EXPECT_EQ(SoftFontHeight(seq), height) << seq + 2;
}

}  // namespace
