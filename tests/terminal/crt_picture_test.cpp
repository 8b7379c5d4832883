// The window's background picture: the colour adjustment and the placement arithmetic as
// tables, then pixels of the window's back buffer with pictures that netpbm and ImageMagick
// make at test time (true-colour BMP, palette BMP, GIF), a received GIF shown through the
// output file's close, and the right-button drag that adjusts the colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "MyWinCrt.h"
#include "crt_fixture.h"
#include "platform/gui/display.h"
#include "screen.h"
#include "test_util.h"
#include "transmit.h"
#include "vars.h"

namespace {

// The expected values follow value * contrast / 1000 plus (brightness - 1000) * 256 / 2000, both
// truncating towards zero, with the sum clamped to 0..255. For 100 at 1500/1500 that is 150 + 64 =
// 214.
TEST(CrtAdjustComponent, ContrastAndBrightnessPerMille) {
  struct Case {
    int value, contrast, brightness, expected;
  };
  const Case cases[] = {
      {200, 1000, 1000, 200},  // unchanged
      {201, 500, 1000, 100},   // halved, truncating
      {255, 500, 1000, 127},
      {100, 1000, 2000, 228},  // +128
      {200, 1000, 2000, 255},  // clamped high
      {100, 1000, 0, 0},       // -128, clamped low
      {200, 1000, 0, 72},
      {255, 999, 1000, 254},   // 254.745 truncates
      {0, 1000, 1008, 1},      // 2048 / 2000
      {10, 1000, 992, 9},      // -2048 / 2000 truncates towards zero
      {100, 1500, 1500, 214},  // 150 + 64
      {100, 0, 1000, 0},
      {100, -1000, 1000, 0},   // a negative contrast stays at 0
      {255, 32767, 32767, 255},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CrtAdjustComponent(c.value, c.contrast, c.brightness), c.expected)
        << c.value << " " << c.contrast << " " << c.brightness;
}

// The same arithmetic applied in place to a whole palette: at contrast 500 the entry 10, 100, 250
// becomes 5, 50, 125, and 255 truncates to 127. The fourth field stays 0.
TEST(CrtAdjustComponent, PaletteEntriesAllAdjusted) {
  LogPalette palette;
  palette.entries = {{10, 100, 250, 0}, {255, 0, 128, 0}};
  CrtAdjustEntries(palette, 500, 1000);
  EXPECT_EQ(palette.entries[0], (PaletteEntry{5, 50, 125, 0}));
  EXPECT_EQ(palette.entries[1], (PaletteEntry{127, 0, 64, 0}));
}

// A 100 x 50 picture in a 640 x 400 client area with margins 15, 20 and an 80 x 25 grid of
// 8 x 12 cells.
CrtPictureLayout Layout(CrtPictureRect window, CrtPictureRect source, int scrollX = 0, int scrollY = 0) {
  // Rectangles are given as left, top, right, bottom. A 0 for right or bottom leaves that side to
  // the picture's own size, and the scroll offsets are in pixels, so 80 means ten columns of 8.
  return {.window = window, .source = source, .pictureWidth = 100, .pictureHeight = 50,
          .scrollX = scrollX, .scrollY = scrollY, .gridWidth = 640, .gridHeight = 300,
          .clientRight = 640, .clientBottom = 400, .leftMargin = 15, .topMargin = 20};
}

// Far edges are inclusive: an unscaled picture of 100 pixels from 15 ends at 114, and its source
// runs 0..99. The cases stretch a direction when the target's far edge is -1, or when target and
// source both name a far edge; otherwise the picture is cut, not scaled.
TEST(CrtPlacePicture, TargetAndSourceRectangles) {
  struct Case {
    const char* what;
    CrtPictureLayout layout;
    CrtPicturePlace expected;
  };
  const CrtPicturePlace none;
  // For the target of 1000 pixels, the right edge is cut at 15 + 640 = 655, so 0.64 of the source
  // remains and its last column is 63. Scrolling the 640 pixel stretch by 80 skips an eighth of
  // 100 columns, which truncates to 12.
  const Case cases[] = {
      {"all 0: unscaled at the text area's corner, cut at the picture",
       Layout({0, 0, 0, 0}, {0, 0, 0, 0}), {true, {15, 20, 114, 69}, {0, 0, 99, 49}}},
      {"right -1 stretches across the text width", Layout({0, 0, -1, 0}, {0, 0, 0, 0}),
       {true, {15, 20, 655, 69}, {0, 0, 99, 49}}},
      {"stretched and scrolled ten columns: the source's left edge moves by the scale",
       Layout({0, 0, -1, 0}, {0, 0, 0, 0}, 80), {true, {15, 20, 575, 69}, {12, 0, 99, 49}}},
      {"stretched past the client's right edge: the source shrinks by the scale",
       Layout({0, 0, 1000, 0}, {0, 0, 99, 0}), {true, {15, 20, 655, 69}, {0, 0, 63, 49}}},
      {"stretched target scrolled out of view", Layout({0, 0, 100, 0}, {0, 0, 50, 0}, 200), none},
      {"plain target scrolled out of view vertically", Layout({0, 0, 0, 40}, {0, 0, 0, 0}, 0, 60), none},
      {"plain at 200, 100, scrolled five columns", Layout({200, 100, 0, 0}, {0, 0, 0, 0}, 40),
       {true, {175, 120, 274, 169}, {0, 0, 99, 49}}},
      {"plain scrolled past the picture's left edge", Layout({0, 0, 0, 0}, {0, 0, 0, 0}, 30),
       {true, {15, 20, 84, 69}, {30, 0, 99, 49}}},
      {"a shown part from 10, 5", Layout({0, 0, 0, 0}, {10, 5, 0, 0}), {true, {15, 20, 104, 64}, {10, 5, 99, 49}}},
      {"a shown part beyond the picture", Layout({0, 0, 0, 0}, {120, 0, 0, 0}), none},
      {"stretch with a target of one column", Layout({50, 0, 50, 0}, {0, 0, 99, 0}), none},
      // Right left of left (bottom above top) draws nothing instead of dividing by zero.
      {"stretch with right one left of left", Layout({50, 0, 49, 0}, {0, 0, 99, 0}), none},
      {"stretch with right far left of left", Layout({50, 0, 10, 0}, {0, 0, 99, 0}), none},
      {"stretch with bottom above top", Layout({0, 30, 0, 29}, {0, 0, 0, 49}), none},
      {"plain with right left of left", Layout({50, 0, 40, 0}, {0, 0, 0, 0}), none},
  };
  for (const Case& c : cases) {
    const CrtPicturePlace got = CrtPlacePicture(c.layout);
    EXPECT_EQ(got.drawn, c.expected.drawn) << c.what;
    // The rectangles mean something only when both sides draw; a mismatch in the flag has already
    // been reported above.
    if (!got.drawn || !c.expected.drawn) continue;
    EXPECT_EQ(got.target, c.expected.target) << c.what;
    EXPECT_EQ(got.source, c.expected.source) << c.what;
  }
}

// ---- pixels ----

constexpr int kPictureWidth = 64, kPictureHeight = 32;
// Blocks of 16 x 16 pixels in eight colours, four across and two down.
constexpr uint32_t kBlockColors[8] = {0xC83228, 0x28C832, 0x3228C8, 0xB4B43C,
                                      0x6E1E82, 0x10A0A0, 0xF0F0F0, 0x505050};
// Picks the block by column and row: (40, 20) gives 2 + 4 * 1 = 6, which is 0xF0F0F0. Coordinates
// must stay inside the picture, since x = 64 would silently land in the next row of blocks and y =
// 32 would index past the array.
uint32_t SourceColor(int x, int y) { return kBlockColors[x / 16 + 4 * (y / 16)]; }

// Selects the converter and the file extension in MakePicture; the pixels are the same for each
// kind, so one set of expected colours serves them all.
enum class Kind { TrueColorBmp, PaletteBmp, Gif };

// A test makes a picture file in the fixture's directory, sets any rectangles, calls Show to load
// it, and then reads pixels back. Reading paints first, so state changed by hand has to be
// invalidated before the next read.
class CrtPictureTest : public CrtFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first, because the window and the temporary directory used below build
    // on its state.
    CrtFixture::SetUp();
    CrtCreateWindow();
    // The picture shows through cells in the normal attribute, so blank normal cells leave it
    // uncovered for the pixel checks.
    CrtClearScreen();  // every cell blank in the normal attribute
  }

  // The block picture written as a PPM and converted by the tool for its kind.
  std::string MakePicture(Kind kind) {
    const std::string ppm = dir.path() + "/blocks.ppm";
    // Header of a binary PPM: width, height and the largest component value, followed by raw
    // bytes.
    std::string bytes = "P6\n" + std::to_string(kPictureWidth) + " " + std::to_string(kPictureHeight) + "\n255\n";
    // Rows run top to bottom with three bytes a pixel in the order red, green, blue, so the body
    // is 64 * 32 * 3 = 6144 bytes.
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x)
        for (int shift : {16, 8, 0}) bytes += static_cast<char>((SourceColor(x, y) >> shift) & 0xFF);
    testutil::WriteFile(ppm, bytes);
    std::string out, command;
    switch (kind) {
      case Kind::TrueColorBmp:
        out = dir.path() + "/blocks24.bmp";
        command = "ppmtobmp -bpp=24 " + ppm + " > " + out;
        break;
      case Kind::PaletteBmp:
        out = dir.path() + "/blocks8.bmp";
        // The BMP3: prefix fixes the output format, and the palette type asks for indexed pixels
        // instead of true colour.
        command = "/usr/bin/convert " + ppm + " -type Palette BMP3:" + out;
        break;
      case Kind::Gif:
        out = dir.path() + "/blocks.gif";
        command = "ppmtogif " + ppm + " > " + out;
        break;
    }
    // EXPECT is used because ASSERT cannot return from a function with a result. A missing tool
    // therefore fails the test here, and the path is still returned. The tool's messages are
    // dropped, but its exit status is kept.
    EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command << " (scripts/install-deps)";
    return out;
  }

  // The settings are stored before the load so that it sees the new values. The defaults of 1000
  // undo an adjustment left by an earlier call. The window and source rectangles are not touched,
  // so tests set them beforehand. An empty name removes the picture.
  void Show(const std::string& file, int contrast = 1000, int brightness = 1000) {
    S::BackgroundBitmap.set(file);
    S::BitmapContrast.set(contrast);
    S::BitmapBrightness.set(brightness);
    CrtLoadBackground();
  }

  // A pixel of the window's back buffer once the pending paint is done.
  uint32_t Pixel(int x, int y) {
    CrtUpdateWindow();
    cairo_surface_t* s = plat::CurrentDisplay().BackBuffer(CrtWindowHandle());
    // Cairo requires a flush before the pixel memory is read directly, or drawing still pending
    // could be missed.
    cairo_surface_flush(s);
    // Rows are a stride apart in bytes, which may exceed width * 4, so the row address must not be
    // computed from the width.
    const uint8_t* row = cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
    // The top byte holds alpha or nothing, so it is masked off to compare with plain RGB values.
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // Paints and flushes once for the whole buffer, then collects it row by row, so two results can
  // be compared index by index.
  std::vector<uint32_t> AllPixels() {
    CrtUpdateWindow();
    cairo_surface_t* s = plat::CurrentDisplay().BackBuffer(CrtWindowHandle());
    cairo_surface_flush(s);
    std::vector<uint32_t> all;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y) {
      const uint8_t* row = cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
      for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
        all.push_back(reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF);
    }
    return all;
  }
  static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // A size mismatch counts as one difference, so buffers of unequal size can never compare as
    // equal even if their common part matches.
    int n = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
  }
  // The client pixel of picture pixel (x, y) when it is shown unscaled at the corner.
  uint32_t PicturePixel(int x, int y) { return Pixel(CrtState.leftMargin + x, CrtState.topMargin + y); }
  // Attribute entry 0 is the normal one; its background is what shows where no picture is drawn.
  uint32_t Background() const { return CrtCellColorsOf(ScreenColors[0]).background; }
  uint8_t Normal() const { return ScreenColors[0]; }
  int ClientWidth() const { return plat::CurrentDisplay().Window(CrtWindowHandle())->width; }
  int ClientHeight() const { return plat::CurrentDisplay().Window(CrtWindowHandle())->height; }
  // Whether any pixel of the client area shows a colour of the picture.
  bool PictureVisible() {
    // Exact colours are compared, so this works only for a picture shown at 1000/1000, and it
    // relies on the window's own colours differing from the eight block colours.
    for (uint32_t p : AllPixels())
      for (uint32_t c : kBlockColors)
        if (p == c) return true;
    return false;
  }
};

// Applies f to each component and packs them again: halving turns 0xC83228 into 0x641914. f must
// return 0..255, or its bits would spill into the neighbouring component.
uint32_t Adjusted(uint32_t rgb, const std::function<int(int)>& f) {
  return static_cast<uint32_t>(f((rgb >> 16) & 0xFF)) << 16 | static_cast<uint32_t>(f((rgb >> 8) & 0xFF)) << 8 |
         static_cast<uint32_t>(f(rgb & 0xFF));
}

TEST_F(CrtPictureTest, EveryKindOfPictureShownAndAdjusted) {
  struct Adjustment {
    int contrast, brightness;
    std::function<int(int)> component;
  };
  // The lambdas restate the expected effect in plain arithmetic, independent of the code under
  // test. They clamp themselves, as Adjusted needs.
  const Adjustment adjustments[] = {
      {1000, 1000, [](int v) { return v; }},
      {500, 1000, [](int v) { return v / 2; }},
      {1000, 2000, [](int v) { return std::min(v + 128, 255); }},
      {1000, 0, [](int v) { return std::max(v - 128, 0); }},
  };
  for (Kind kind : {Kind::TrueColorBmp, Kind::PaletteBmp, Kind::Gif}) {
    const std::string file = MakePicture(kind);
    for (const Adjustment& a : adjustments) {
      Show(file, a.contrast, a.brightness);
      // Without a loaded picture the pixel checks below would only add noise, so the test stops
      // here.
      ASSERT_TRUE(CrtPictureLoaded()) << file;
      for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
          // Samples lie well inside a block, for example (55, 25) for the last one.
          const int x = bx * 16 + 7, y = by * 16 + 9;
          EXPECT_EQ(PicturePixel(x, y), Adjusted(SourceColor(x, y), a.component))
              << file << " " << a.contrast << "/" << a.brightness << " at " << x << "," << y;
        }
      // The corners of the picture and just past them.
      EXPECT_EQ(PicturePixel(kPictureWidth - 1, kPictureHeight - 1),
                Adjusted(SourceColor(kPictureWidth - 1, kPictureHeight - 1), a.component));
      // Columns run 0..63, so 64 is the first one past the picture. The background there is
      // expected unadjusted at each setting.
      EXPECT_EQ(PicturePixel(kPictureWidth, 5), Background()) << file;
      EXPECT_EQ(PicturePixel(5, kPictureHeight), Background()) << file;
      EXPECT_EQ(Pixel(2, 2), Background()) << "the margin stays the background colour";
    }
  }
}

TEST_F(CrtPictureTest, TextOverThePictureKeepsItsOwnBackgroundOnlyWhenNotNormal) {
  Show(MakePicture(Kind::TrueColorBmp));
  // Flipping bit 0x40 changes the background part of the attribute, so this cell has a background
  // of its own.
  const uint8_t other = static_cast<uint8_t>(Normal() ^ 0x40);
  CrtPutCell(u'X', Normal(), 0, 0);
  CrtPutCell(u'X', other, 1, 0);
  std::set<uint32_t> normalCell, otherCell;
  for (int y = 0; y < CrtState.cellHeight; ++y)
    for (int x = 0; x < CrtState.cellWidth; ++x) {
      normalCell.insert(PicturePixel(x, y));
      otherCell.insert(PicturePixel(CrtState.cellWidth + x, y));
    }
  EXPECT_TRUE(normalCell.count(SourceColor(0, 0))) << "the picture shows around the letter";
  EXPECT_FALSE(normalCell.count(Background()));
  EXPECT_TRUE(otherCell.count(CrtCellColorsOf(other).background));
  EXPECT_FALSE(otherCell.count(SourceColor(CrtState.cellWidth, 0))) << "a coloured cell hides the picture";
}

TEST_F(CrtPictureTest, StretchedAcrossTheTextWidth) {
  // Index 2 is the right edge. It is set before Show so that the load and the paint see it.
  S::BitmapWindowRect.set(2, -1);
  Show(MakePicture(Kind::PaletteBmp));
  // The text may be wider than the client area; the smaller of the two is where the visible
  // stretch ends.
  const int textRight = std::min(CrtState.columns * CrtState.cellWidth, ClientWidth() - CrtState.leftMargin);
  EXPECT_EQ(PicturePixel(3, 5), SourceColor(0, 5));
  EXPECT_EQ(PicturePixel(textRight - 3, 5), SourceColor(kPictureWidth - 1, 5));
  // Forty pixels right of the middle is clear of the block boundary at source column 32. With a
  // width of 640, pixel 360 maps to column 36, the same block as the expected 37.
  EXPECT_EQ(PicturePixel(textRight / 2 + 40, 20), SourceColor(kPictureWidth / 2 + 5, 20));
  EXPECT_EQ(PicturePixel(5, kPictureHeight + 2), Background()) << "unstretched downwards";
}

TEST_F(CrtPictureTest, ScrollingMovesThePictureAndScrollsItOutOfView) {
  S::BitmapWindowRect.set(3, 30);  // the target ends 30 pixels down the text area
  Show(MakePicture(Kind::Gif));
  EXPECT_TRUE(PictureVisible());
  CrtState.originX = 2;  // two columns scrolled: the picture moves left with the text
  // Writing the origin directly schedules no paint, so the window has to be invalidated before
  // pixels are read.
  CrtInvalidateAll();
  const int shift = 2 * CrtState.cellWidth;
  // Columns 31 and 33 lie on either side of a block boundary, so the pair pins the shift to within
  // a pixel. With 8 pixel cells they appear at 15 and 17.
  EXPECT_EQ(PicturePixel(32 - shift + 1, 3), SourceColor(33, 3));
  EXPECT_EQ(PicturePixel(32 - shift - 1, 3), SourceColor(31, 3));
  CrtState.originX = 0;
  CrtState.originY = 5;  // five rows down: past the target's bottom
  CrtInvalidateAll();
  EXPECT_FALSE(PictureVisible());
  EXPECT_EQ(PicturePixel(5, 5), Background());
}

TEST_F(CrtPictureTest, InvertedTargetDrawsNothing) {
  for (int16_t right : {9, 10}) {  // right one left of left, and equal to it
    S::BitmapWindowRect.set(0, 10);
    S::BitmapWindowRect.set(2, right);
    // Naming the source's right edge as well selects stretching, the path that has to divide by
    // the target's extent.
    S::BitmapSourceRect.set(2, 63);
    Show(MakePicture(Kind::TrueColorBmp));
    // The picture does load; it is the placement that leaves it undrawn.
    EXPECT_TRUE(CrtPictureLoaded());
    EXPECT_FALSE(PictureVisible()) << right;
  }
}

TEST_F(CrtPictureTest, RemovedOrUnreadablePictureLeavesTheBackground) {
  Show(MakePicture(Kind::TrueColorBmp));
  EXPECT_TRUE(PictureVisible());
  Show("");
  EXPECT_FALSE(CrtPictureLoaded());
  EXPECT_FALSE(PictureVisible());
  EXPECT_EQ(PicturePixel(5, 5), Background());
  // One file has the BMP signature without a usable header, the other ends one byte into the GIF
  // screen descriptor.
  for (const std::string& bytes : {std::string("BM not a picture"), std::string("GIF89a\x01")}) {
    const std::string file = dir.path() + (bytes[0] == 'B' ? "/bad.bmp" : "/bad.gif");
    testutil::WriteFile(file, bytes);
    Show(file);
    EXPECT_FALSE(CrtPictureLoaded()) << file;
    CrtPutCell(u'A', Normal(), 0, 0);
    // The pixel belongs to the blank cell beside the letter, showing that cells still paint
    // normally after a failed load.
    EXPECT_EQ(PicturePixel(CrtState.cellWidth + 2, 2), Background());
  }
  Show(dir.path() + "/missing.bmp");
  EXPECT_FALSE(CrtPictureLoaded());
}

// A letter written and blanked again leaves the picture exactly as before, stretched or not.
TEST_F(CrtPictureTest, RepaintedCellsLeaveNoTrace) {
  const std::string file = MakePicture(Kind::PaletteBmp);
  for (int16_t right : {0, -1}) {
    S::BitmapWindowRect.set(2, right);
    Show(file);
    const std::vector<uint32_t> before = AllPixels();
    for (int column = 0; column < 12; ++column) CrtPutCell(u'W', Normal(), column, 1);
    // Guards the comparison below: if the letters changed no pixels, finding no trace of them
    // would prove nothing.
    EXPECT_GT(Differing(AllPixels(), before), 0);
    for (int column = 0; column < 12; ++column) CrtPutCell(u' ', Normal(), column, 1);
    // Single cells are repainted here, so a stretched picture must give the same pixels piece by
    // piece as in one full paint.
    EXPECT_EQ(Differing(AllPixels(), before), 0) << right;
  }
}

// Text rows that scroll over the picture leave it where it is: the rows are painted again,
// not moved in the back buffer with the picture under them.
TEST_F(CrtPictureTest, ScrollingTextLeavesThePictureInPlace) {
  Show(MakePicture(Kind::TrueColorBmp));
  const std::vector<uint32_t> before = AllPixels();
  // The rows are blank, so scrolling them should alter nothing; a difference could only come from
  // the picture having moved. The shifts accumulate against the same reference.
  for (int shift : {-1, 1, -3}) {
    CrtScrollRows(0, 10, shift);
    EXPECT_EQ(Differing(AllPixels(), before), 0) << shift;
  }
}

TEST_F(CrtPictureTest, ReceivedGifBecomesTheBackground) {
  const std::string picture = testutil::ReadFile(MakePicture(Kind::Gif));
  for (uint8_t show : {0, 1}) {
    S::ShowReceivedPictures.set(show);
    // Clears the previous picture, so that one found loaded afterwards must come from the received
    // file.
    S::BackgroundBitmap.set("");
    CrtLoadBackground();
    const std::string target = dir.path() + "/RECEIVED" + std::to_string(show) + ".GIF";
    OpenOutputFile(target, 1);
    ASSERT_TRUE(OutputFileOpen());
    ASSERT_TRUE(WriteOutputBytes(picture));
    CloseOutputFile(1);
    // The bytes on disk must match whether or not the picture is shown.
    EXPECT_EQ(testutil::ReadFile(target), picture);
    EXPECT_EQ(CrtPictureLoaded(), show == 1);
    EXPECT_EQ(PictureVisible(), show == 1);
    if (show) {
      EXPECT_EQ(PicturePixel(40, 20), SourceColor(40, 20));
    }
  }
}

TEST_F(CrtPictureTest, RightDragAdjustsThePicture) {
  // Mode 4 makes a right-button drag set contrast from the horizontal and brightness from the
  // vertical position.
  S::RightDragMode.set(4);
  Show(MakePicture(Kind::TrueColorBmp));
  // The middle of the client area: contrast 500, brightness 1000 (a few per mille off for
  // an odd height, which moves no component).
  const int x = (ClientWidth() + 1) / 2, y = ClientHeight() / 2;
  // The position is packed as in Windows messages, y in the high word and x in the low one.
  CrtWindowProc(CrtWindowHandle(), plat::WM_MOUSEMOVE, plat::MK_RBUTTON, static_cast<intptr_t>(y << 16 | x));
  EXPECT_EQ(S::BitmapContrast.get(), 500);
  // An error of 7 per mille is harmless: 7 * 256 / 2000 truncates to 0, so the halved colours
  // below still match exactly.
  EXPECT_NEAR(S::BitmapBrightness.get(), 1000, 7);
  EXPECT_EQ(PicturePixel(7, 9), Adjusted(SourceColor(7, 9), [](int v) { return v / 2; }));
}

TEST_F(CrtPictureTest, PaletteMessagesChangeNothingOnATrueColourDisplay) {
  Show(MakePicture(Kind::PaletteBmp));
  EXPECT_EQ(CrtWindowProc(CrtWindowHandle(), plat::WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_EQ(CrtWindowProc(CrtWindowHandle(), plat::WM_PALETTECHANGED, 1, 0), 0);
  // Reading the pixel paints whatever the two messages left pending, so a disturbed palette
  // picture would show up here.
  EXPECT_EQ(PicturePixel(7, 9), SourceColor(7, 9));
}

}  // namespace
