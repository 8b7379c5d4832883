// The BMP and GIF readers, the packed DIB they give, drawing it, device bitmaps and
// palettes. Files are built by the tests (dib_support.h) or by ImageMagick; netpbm's
// bmptopnm and giftopnm say what the pixels must be.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <set>

#include "dib.h"
#include "dib_support.h"
#include "links.h"
#include "test_util.h"

namespace {

using dibtest::BmpForm;
using dibtest::GifForm;
using dibtest::Picture;

DibHandle ReadBmpBytes(const std::string& bytes) {
  std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  DibHandle dib = DibReadBmpFile(f);
  std::fclose(f);
  return dib;
}

DibHandle ReadGifBytes(const std::string& bytes) {
  std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  DibHandle dib = GifReadImageFile(f);
  std::fclose(f);
  return dib;
}

// The DIB's pixels as 0xRRGGBB, top row first, through its device bitmap.
std::vector<uint32_t> Pixels(const PackedDib& dib, const LogPalette* palette = nullptr) {
  DeviceBitmap bmp = DibToBitmap(&dib, palette);
  EXPECT_TRUE(bmp);
  std::vector<uint32_t> out;
  if (!bmp) return out;
  cairo_surface_flush(bmp.get());
  const int w = cairo_image_surface_get_width(bmp.get()), h = cairo_image_surface_get_height(bmp.get());
  const int stride = cairo_image_surface_get_stride(bmp.get());
  const uint8_t* data = cairo_image_surface_get_data(bmp.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
  return out;
}

std::vector<uint32_t> Expected(const Picture& p, bool indexed) {
  std::vector<uint32_t> out;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) out.push_back(p.Rgb(x, y, indexed));
  return out;
}

// 5-bit channels widened as the reader does: the bits repeated.
uint32_t As555(uint32_t rgb) {
  auto widen = [](uint32_t v) { v &= 0xF8; return v | v >> 5; };
  return widen(rgb >> 16) << 16 | widen(rgb >> 8) << 8 | widen(rgb);
}
// ... and a 6-bit green.
uint32_t As565(uint32_t rgb) {
  const uint32_t g = rgb >> 8 & 0xFC;
  return (As555(rgb) & 0xFF00FF) | (g | g >> 6) << 8;
}

class DibTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits(); }
};

// ---- BMP ----

struct BmpCase {
  const char* name;
  BmpForm form;
  unsigned colors;                          // of the picture (0: true colour)
  uint32_t (*shown)(uint32_t) = nullptr;    // what the reader makes of a true colour
};

constexpr std::array<uint32_t, 3> kMasks565 = {0xF800, 0x07E0, 0x001F}, kMasks555 = {0x7C00, 0x03E0, 0x001F};

TEST_F(DibTest, BmpFormsReadTheirPixels) {
  const BmpCase cases[] = {
      {"1 bit", {.bitCount = 1}, 2},
      {"4 bit", {.bitCount = 4}, 16},
      {"8 bit", {.bitCount = 8}, 256},
      {"8 bit, 5 colours used", {.bitCount = 8, .clrUsed = 5}, 5},
      {"16 bit", {.bitCount = 16}, 0, As555},
      {"24 bit", {.bitCount = 24}, 0},
      {"32 bit", {.bitCount = 32}, 0},
      {"bare DIB", {.bitCount = 4, .fileHeader = false}, 16},
      {"bare 24 bit", {.bitCount = 24, .fileHeader = false}, 0},
      {"OS/2 4 bit", {.bitCount = 4, .coreHeader = true}, 16},
      {"OS/2 8 bit bare", {.bitCount = 8, .fileHeader = false, .coreHeader = true}, 256},
      {"OS/2 24 bit", {.bitCount = 24, .coreHeader = true}, 0},
      {"top-down 8 bit", {.bitCount = 8, .topDown = true}, 256},
      {"top-down 24 bit", {.bitCount = 24, .topDown = true}, 0},
      {"image size field lies (huge)", {.bitCount = 8, .sizeImage = 0x7FFFFFFF}, 256},
      {"image size field lies (small)", {.bitCount = 24, .sizeImage = 3}, 0},
      {"RLE8", {.bitCount = 8, .compression = 1}, 256},
      {"RLE8, 7 colours used", {.bitCount = 8, .clrUsed = 7, .compression = 1}, 7},
      {"RLE8 bare", {.bitCount = 8, .fileHeader = false, .compression = 1}, 256},
      {"RLE4", {.bitCount = 4, .compression = 2}, 16},
      {"RLE4, 3 colours used", {.bitCount = 4, .clrUsed = 3, .compression = 2}, 3},
      {"bit fields 5-6-5", {.bitCount = 16, .compression = 3, .masks = kMasks565}, 0, As565},
      {"bit fields 5-5-5 bare", {.bitCount = 16, .fileHeader = false, .compression = 3, .masks = kMasks555}, 0, As555},
      {"bit fields 32, blue green red order", {.bitCount = 32, .compression = 3, .masks = {0xFF00, 0xFF0000, 0xFF000000}}, 0},
      {"bit fields 32 in a 124-byte header",
       {.bitCount = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}, .headerSize = 124}, 0},
      {"bit fields 5-6-5 in a 56-byte header, top-down",
       {.bitCount = 16, .topDown = true, .compression = 3, .masks = kMasks565, .headerSize = 56}, 0, As565},
      {"bit fields 10-bit channels", {.bitCount = 32, .compression = 3, .masks = {0x3FF00000, 0xFFC00, 0x3FF}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int width : {1, 13, 32}) {
      Picture p = dibtest::Pattern(width, 7, c.colors);
      // Runs for the run-length coder on the left half, stretches that differ on the right.
      if (c.form.compression == 1 || c.form.compression == 2)
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < width / 2; ++x) p.pixels[static_cast<std::size_t>(y * width + x)] = p.At(x / 3 * 3, y);
      DibHandle dib = ReadBmpBytes(dibtest::MakeBmp(p, c.form));
      ASSERT_TRUE(dib);
      BitmapInfoHeader h = dib->Header();
      const unsigned bitCount = c.form.compression == 3 ? 32 : c.form.bitCount;  // bit fields come out as 32 bits
      EXPECT_EQ(h.biSize, 40u);
      EXPECT_EQ(h.biWidth, width);
      EXPECT_EQ(h.biHeight, 7);
      EXPECT_EQ(h.biBitCount, bitCount);
      EXPECT_EQ(h.biCompression, 0u);
      EXPECT_EQ(h.biSizeImage, DibRowSize(width, bitCount) * 7);
      EXPECT_EQ(dib->block.size(), 40 + DibPaletteSize(h) + h.biSizeImage);
      std::vector<uint32_t> want = Expected(p, c.colors != 0);
      if (c.shown)
        for (auto& v : want) v = c.shown(v);
      EXPECT_EQ(Pixels(*dib), want);
    }
  }
}

TEST_F(DibTest, CoreHeaderBecomesFullHeaderWithFourByteEntries) {
  Picture p = dibtest::Pattern(5, 3, 16);
  DibHandle dib = ReadBmpBytes(dibtest::MakeBmp(p, {.bitCount = 4, .coreHeader = true}));
  ASSERT_TRUE(dib);
  BitmapInfoHeader h = dib->Header();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 4);
  EXPECT_EQ(h.biCompression, 0u);
  EXPECT_EQ(h.biClrUsed, 16u);
  EXPECT_EQ(DibPaletteSize(h), 64u);
  for (unsigned i = 0; i < 16; ++i) {
    const uint8_t* q = dib->ColorTable() + i * 4;
    EXPECT_EQ((uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0]), p.colors[i]) << i;
    EXPECT_EQ(q[3], 0);
  }
}

TEST_F(DibTest, HeaderOnlyReadLeavesTheFileAtThePixels) {
  Picture p = dibtest::Pattern(6, 2, 2);
  for (bool fileHeader : {true, false}) {
    std::string bytes = "xyz" + dibtest::MakeBmp(p, {.bitCount = 1, .fileHeader = fileHeader});
    std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    std::fseek(f, 3, SEEK_SET);  // the picture starts inside a larger file
    DibHandle dib = DibReadBmp(f);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->block.size(), 40u + 8u);
    EXPECT_EQ(std::ftell(f), static_cast<long>(bytes.size() - 8));
    std::fclose(f);
  }
}

TEST_F(DibTest, UsedColourCountIsCappedByTheBitCount) {
  // 300 colours claimed on 4 bits: only 16 entries are a colour table.
  Picture p = dibtest::Pattern(4, 2, 16);
  DibHandle dib = ReadBmpBytes(dibtest::MakeBmp(p, {.bitCount = 4, .clrUsed = 300, .tableEntries = 16}));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->Header().biClrUsed, 16u);
  EXPECT_EQ(Pixels(*dib), Expected(p, true));
  // A huge count on 8 bits would ask for gigabytes: 256 at most.
  Picture q = dibtest::Pattern(4, 2, 256);
  dib = ReadBmpBytes(dibtest::MakeBmp(q, {.bitCount = 8, .clrUsed = 0xFFFFFFF0, .tableEntries = 256}));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->Header().biClrUsed, 256u);
  EXPECT_EQ(Pixels(*dib), Expected(q, true));
  // A colour table on a true-colour picture is kept (at most 256 entries) and skipped.
  Picture t = dibtest::Pattern(3, 3, 0);
  dib = ReadBmpBytes(dibtest::MakeBmp(t, {.bitCount = 24, .fileHeader = false, .clrUsed = 4, .tableEntries = 4}));
  ASSERT_TRUE(dib);
  EXPECT_EQ(Pixels(*dib), Expected(t, false));
}

// Patches a little-endian field of a valid file.
std::string Patched(std::string bytes, std::size_t at, uint32_t value, int size = 4) {
  for (int i = 0; i < size; ++i) bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value >> (8 * i));
  return bytes;
}

TEST_F(DibTest, HostileBmpFieldsGiveNoPicture) {
  const std::string good = dibtest::MakeBmp(dibtest::Pattern(9, 4, 256), {.bitCount = 8});
  ASSERT_TRUE(ReadBmpBytes(good));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"header size 108", Patched(good, 14, 108)},
      {"header size 0", Patched(good, 14, 0)},
      {"width 0", Patched(good, 18, 0)},
      {"negative width", Patched(good, 18, 0xFFFFFFF7)},
      {"width past the cap", Patched(good, 18, kDibMaxSide + 1)},
      {"height 0", Patched(good, 22, 0)},
      {"height INT_MIN", Patched(good, 22, 0x80000000)},
      {"height past the cap", Patched(good, 22, kDibMaxSide + 1)},
      {"image past the byte cap", Patched(Patched(good, 18, kDibMaxSide), 22, kDibMaxSide)},
      {"bit count 7", Patched(good, 28, 7, 2)},
      {"bit count 0", Patched(good, 28, 0, 2)},
      {"RLE8 on 4 bits", Patched(Patched(good, 28, 4, 2), 30, 1)},
      {"RLE4 on 8 bits", Patched(good, 30, 2)},
      {"bit fields on 8 bits", Patched(good, 30, 3)},
      {"bit fields on 24 bits", Patched(Patched(good, 28, 24, 2), 30, 3)},
      {"JPEG", Patched(good, 30, 4)},
      {"PNG", Patched(good, 30, 5)},
      {"alpha bit fields", Patched(Patched(good, 28, 32, 2), 30, 6)},
      {"top-down RLE8", Patched(Patched(good, 30, 1), 22, static_cast<uint32_t>(-4))},
      {"RLE8 without any pixel data", Patched(good, 30, 1).substr(0, good.size() - 12 * 4)},
      {"OS/2 2.x header: 3 is Huffman", Patched(Patched(Patched(good, 14, 64), 28, 16, 2), 30, 3)},
      {"pixel offset past the end", Patched(good, 10, 0x7FFFFFF0)},
      {"pixel offset at the end", Patched(good, 10, static_cast<uint32_t>(good.size()))},
      {"empty", ""},
      {"only BM", "BM"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ReadBmpBytes(c.bytes)) << c.name;
}

// Run-length streams written by hand: rows are given top first, one hexadecimal colour
// index a pixel (0 where the stream drew nothing). Runs and deltas that leave the picture are
// cut at its edges; a stream that stops early ends the picture.
TEST_F(DibTest, RunLengthStreamsStayInsideThePicture) {
  struct Case {
    const char* name;
    unsigned bits;
    std::string stream;
    std::vector<std::string> rows;
  };
  auto b = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s += static_cast<char>(v);
    return s;
  };
  const Case cases[] = {
      {"runs, lines, absolute", 8, b({3, 1, 2, 2, 0, 0, 5, 3, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1}),
       {"12345", "33333", "11122"}},
      {"delta", 8, b({2, 1, 0, 2, 2, 1, 1, 2, 0, 1}), {"00000", "00002", "11000"}},
      {"run past the right edge", 8, b({7, 4, 0, 0, 2, 5, 0, 1}), {"00000", "55000", "44444"}},
      {"absolute past the right edge", 8, b({0, 7, 1, 2, 3, 4, 5, 6, 7, 0, 2, 8, 0, 0, 1, 9}),
       {"00000", "90000", "12345"}},
      {"end of picture early", 8, b({5, 1, 0, 1, 5, 2}), {"00000", "00000", "11111"}},
      {"lines past the top", 8, b({0, 0, 0, 0, 0, 0, 0, 0, 5, 9}), {"00000", "00000", "00000"}},
      {"delta past the top and right", 8, b({1, 6, 0, 2, 255, 255, 5, 9}), {"00000", "00000", "60000"}},
      {"delta that stays right of the edge", 8, b({0, 2, 200, 1, 3, 7, 0, 0, 1, 8}), {"80000", "00000", "00000"}},
      {"stops inside an absolute stretch", 8, b({0, 5, 1, 2}), {"00000", "00000", "12000"}},
      {"stops inside a delta", 8, b({2, 3, 0, 2, 1}), {"00000", "00000", "33000"}},
      {"an odd byte at the end", 8, b({2, 3, 5}), {"00000", "00000", "33000"}},
      {"RLE4 run alternates its two colours", 4, b({5, 0x12, 0, 1}), {"00000", "00000", "12121"}},
      {"RLE4 absolute, three then a run", 4, b({0, 3, 0x12, 0x30, 2, 0x45, 0, 1}), {"00000", "00000", "12345"}},
      {"RLE4 absolute, five and padding", 4, b({0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 1, 0xFF}),
       {"00000", "f0000", "12345"}},
      {"RLE4 stops inside an absolute stretch", 4, b({0, 5, 0x12}), {"00000", "00000", "12000"}},
  };
  Picture palette = dibtest::Pattern(5, 3, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BmpForm form{.bitCount = c.bits, .compression = c.bits == 8 ? 1u : 2u, .rawPixels = c.stream};
    for (bool fileHeader : {true, false}) {
      BmpForm f = form;
      f.fileHeader = fileHeader;
      f.clrUsed = 16;
      DibHandle dib = ReadBmpBytes(dibtest::MakeBmp(palette, f));
      ASSERT_TRUE(dib);
      std::vector<uint32_t> want;
      for (const std::string& row : c.rows)
        for (char d : row) want.push_back(palette.colors[static_cast<std::size_t>(std::stoi(std::string(1, d), nullptr, 16))]);
      EXPECT_EQ(Pixels(*dib), want);
    }
  }
}

TEST_F(DibTest, TruncatedRunLengthFilesKeepWhatArrived) {
  for (unsigned bits : {8u, 4u}) {
    SCOPED_TRACE(bits);
    Picture p = dibtest::Pattern(11, 6, 16);
    const BmpForm form{.bitCount = bits, .compression = bits == 8 ? 1u : 2u};
    const std::string good = dibtest::MakeBmp(p, form);
    const std::size_t pixelsAt = good.size() - dibtest::RleRows(p, bits).size();
    DibHandle whole = ReadBmpBytes(good);
    ASSERT_TRUE(whole);
    const std::vector<uint32_t> all = Pixels(*whole);
    EXPECT_EQ(all, Expected(p, true));
    for (std::size_t n = 0; n < good.size(); ++n) {
      DibHandle dib = ReadBmpBytes(good.substr(0, n));
      ASSERT_EQ(dib != nullptr, n > pixelsAt) << n;
      if (!dib) continue;
      // Each pixel is the picture's own or, where the stream had not reached it, colour 0.
      const std::vector<uint32_t> got = Pixels(*dib);
      ASSERT_EQ(got.size(), all.size());
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(got[i] == all[i] || got[i] == p.colors[0]) << n << " " << i;
      // Only the end-of-picture mark missing: the whole picture.
      if (n + 2 >= good.size()) {
        EXPECT_EQ(got, all) << n;
      }
    }
  }
}

TEST_F(DibTest, TruncatedBmpAndGifFilesFailAtEveryLength) {
  for (const BmpForm& form : {BmpForm{.bitCount = 8}, BmpForm{.bitCount = 4, .coreHeader = true},
                              BmpForm{.bitCount = 24, .fileHeader = false}}) {
    const std::string good = dibtest::MakeBmp(dibtest::Pattern(5, 3, form.bitCount == 24 ? 0 : 16), form);
    ASSERT_TRUE(ReadBmpBytes(good));
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(ReadBmpBytes(good.substr(0, n))) << n;
  }
  const std::string gif = dibtest::MakeGif(dibtest::Pattern(11, 9, 7), {.extensions = true});
  ASSERT_TRUE(ReadGifBytes(gif));
  // Everything up to the end code is needed; the trailer and the last block end are not.
  for (std::size_t n = 0; n + 2 < gif.size(); ++n) EXPECT_FALSE(ReadGifBytes(gif.substr(0, n))) << n;
}

// ---- GIF ----

struct GifCase {
  const char* name;
  GifForm form;
  unsigned colors;
  int width, height;
};

TEST_F(DibTest, GifFormsReadTheFirstImage) {
  const GifCase cases[] = {
      {"plain", {}, 4, 10, 6},
      {"two colours", {}, 2, 17, 5},
      {"256 colours", {}, 256, 40, 30},
      {"local colour table", {.localTable = true}, 16, 9, 9},
      {"extensions before the image", {.extensions = true}, 8, 12, 4},
      {"interlaced", {.interlaced = true}, 8, 7, 21},
      {"interlaced, one row", {.interlaced = true}, 8, 5, 1},
      {"interlaced, three rows", {.interlaced = true}, 8, 5, 3},
      {"second image ignored", {.secondImage = true}, 4, 6, 6},
      {"all of it", {.localTable = true, .interlaced = true, .extensions = true, .secondImage = true}, 32, 33, 17},
      {"code size 8 for 4 colours", {.minCodeSize = 8}, 4, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p = dibtest::Pattern(c.width, c.height, c.colors);
    DibHandle dib = ReadGifBytes(dibtest::MakeGif(p, c.form));
    ASSERT_TRUE(dib);
    BitmapInfoHeader h = dib->Header();
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(dib->block.size(), 40u + 1024u + DibRowSize(c.width, 8) * static_cast<uint32_t>(c.height));
    EXPECT_EQ(Pixels(*dib), Expected(p, true));
  }
}

TEST_F(DibTest, GifFillingTheCodeTableKeepsDecodingAtTwelveBits) {
  // Noise-like pixels define a code nearly every step: far more than 4096 codes, no clear.
  Picture p = dibtest::Pattern(300, 200, 256);
  uint32_t seed = 7;
  for (auto& v : p.pixels) {
    seed = seed * 1103515245 + 12345;
    v = (seed >> 16) % 256;
  }
  const std::string data = dibtest::LzwEncode(dibtest::RowsInFileOrder(p, false), 8);
  ASSERT_GT(data.size() * 8 / 12, 4096u);
  DibHandle dib = ReadGifBytes(dibtest::MakeGif(p, {}));
  ASSERT_TRUE(dib);
  EXPECT_EQ(Pixels(*dib), Expected(p, true));
}

std::string GifWithCodes(const std::vector<int>& codes, int minCodeSize, int width = 4, int height = 1) {
  std::string data;
  uint32_t acc = 0;
  int bits = 0;
  // The code width follows the decoder's table as the codes define entries.
  const int clear = 1 << minCodeSize;
  int codeWidth = minCodeSize + 1, next = clear + 2;
  bool previous = false;
  for (int c : codes) {
    acc |= static_cast<uint32_t>(c) << bits;
    bits += codeWidth;
    while (bits >= 8) data += static_cast<char>(acc & 0xFF), acc >>= 8, bits -= 8;
    if (c == clear) {
      codeWidth = minCodeSize + 1, next = clear + 2, previous = false;
    } else if (c != clear + 1) {
      if (previous && ++next >= (1 << codeWidth) && codeWidth < 12) ++codeWidth;
      previous = true;
    }
  }
  if (bits) data += static_cast<char>(acc);
  std::string s = "GIF87a";
  dibtest::Put16(s, static_cast<unsigned>(width));
  dibtest::Put16(s, static_cast<unsigned>(height));
  // Four colours: black, then three of 0x404040.
  s += std::string("\x81\0\0", 3) + std::string(3, '\0') + std::string(9, '\x40') + ",";
  dibtest::Put16(s, 0);
  dibtest::Put16(s, 0);
  dibtest::Put16(s, static_cast<unsigned>(width));
  dibtest::Put16(s, static_cast<unsigned>(height));
  s += '\0';
  s += static_cast<char>(minCodeSize);
  return s + dibtest::SubBlocks(data) + ";";
}

TEST_F(DibTest, GifCodeStreamsAreChecked) {
  // Minimum code size 2: clear 4, end 5, first free 6.
  EXPECT_TRUE(ReadGifBytes(GifWithCodes({4, 1, 2, 6, 5}, 2)));        // 1 2 1 2
  EXPECT_TRUE(ReadGifBytes(GifWithCodes({4, 1, 6, 5}, 2)));           // KwKwK: 1 1 1
  EXPECT_FALSE(ReadGifBytes(GifWithCodes({4, 7, 5}, 2)));             // above next code
  EXPECT_FALSE(ReadGifBytes(GifWithCodes({4, 6, 5}, 2)));             // next code without a previous one
  EXPECT_FALSE(ReadGifBytes(GifWithCodes({4, 1, 4, 6, 5}, 2)));       // ... also right after a clear
  EXPECT_FALSE(ReadGifBytes(GifWithCodes({4, 1, 2}, 2)));             // no end code
  EXPECT_TRUE(ReadGifBytes(GifWithCodes({4, 1, 2, 3, 0, 1, 2, 5}, 2)));  // extra pixels dropped
  DibHandle few = ReadGifBytes(GifWithCodes({4, 3, 3, 3, 3, 5}, 2, 4, 2));  // a row missing: left 0
  ASSERT_TRUE(few);
  EXPECT_EQ(Pixels(*few), (std::vector<uint32_t>{0x404040, 0x404040, 0x404040, 0x404040, 0, 0, 0, 0}));
  for (int size : {0, 1, 9, 12}) EXPECT_FALSE(ReadGifBytes(GifWithCodes({4, 5}, size))) << size;
}

TEST_F(DibTest, HostileGifHeadersGiveNoPicture) {
  const std::string good = GifWithCodes({4, 1, 5}, 2, 1, 1);
  ASSERT_TRUE(ReadGifBytes(good));
  const std::size_t image = 13 + 12;  // the image descriptor's ','
  EXPECT_FALSE(ReadGifBytes("GIX" + good.substr(3)));
  EXPECT_FALSE(ReadGifBytes(Patched(good, image + 5, 0, 2)));                   // width 0
  EXPECT_FALSE(ReadGifBytes(Patched(good, image + 7, 0, 2)));                   // height 0
  EXPECT_FALSE(ReadGifBytes(Patched(good, image + 5, kDibMaxSide + 1, 2)));     // too wide
  EXPECT_FALSE(ReadGifBytes(Patched(Patched(good, image + 5, 9000, 2), image + 7, 9000, 2)));  // too many bytes
  // Header, colour table and trailer: no image, no picture.
  EXPECT_FALSE(ReadGifBytes(good.substr(0, image) + ";"));
  // An unknown block type ends the reading.
  EXPECT_FALSE(ReadGifBytes(good.substr(0, image) + "x" + good.substr(image)));
  // An extension whose sub-blocks run off the end.
  EXPECT_FALSE(ReadGifBytes(good.substr(0, image) + "!\xFE\x20zz"));
  // The version is not looked at.
  EXPECT_TRUE(ReadGifBytes("GIF00z" + good.substr(6)));
}

// ---- Files by name ----

TEST_F(DibTest, OpenChoosesTheReaderByExtension) {
  testutil::TempDir dir;
  const std::string gif = dibtest::MakeGif(dibtest::Pattern(3, 3, 4), {});
  const std::string bmp = dibtest::MakeBmp(dibtest::Pattern(3, 3, 16), {.bitCount = 4});
  for (const char* name : {"a.gif", "b.GIF", "c.GiF"}) {
    testutil::WriteFile(dir / name, gif);
    EXPECT_TRUE(DibOpen(dir / name)) << name;
    EXPECT_TRUE(GifReadImage(dir / name)) << name;
  }
  testutil::WriteFile(dir / "gif.bmp", gif);
  EXPECT_FALSE(DibOpen(dir / "gif.bmp"));
  testutil::WriteFile(dir / "bmp.gif", bmp);
  EXPECT_FALSE(DibOpen(dir / "bmp.gif"));
  for (const char* name : {"d.bmp", "e.BMP", "f.dib", "noext"}) {
    testutil::WriteFile(dir / name, bmp);
    EXPECT_TRUE(DibOpen(dir / name)) << name;
  }
  EXPECT_FALSE(DibOpen(dir / "missing.bmp"));
  EXPECT_FALSE(DibOpen(dir / "missing.gif"));
  EXPECT_FALSE(DibOpen(""));
  EXPECT_FALSE(DibOpen(dir.path()));  // a folder
}

// ---- Header, drawing, bitmaps, palettes ----

TEST_F(DibTest, ReadHeaderFillsImageSizeAndColours) {
  BitmapInfoHeader h;
  EXPECT_FALSE(DibReadHeader(nullptr, h));
  DibHandle dib = ReadGifBytes(dibtest::MakeGif(dibtest::Pattern(10, 3, 4), {}));
  ASSERT_TRUE(dib);
  EXPECT_EQ(dib->Header().biSizeImage, 0u);
  ASSERT_TRUE(DibReadHeader(dib.get(), h));
  EXPECT_EQ(h.biSizeImage, 12u * 3u);
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biWidth, 10);
}

TEST_F(DibTest, ColourCountsAndSizes) {
  struct Case {
    uint32_t size, clrUsed;
    uint16_t bits;
    unsigned count, bytes;
  };
  const Case cases[] = {
      {12, 0, 1, 2, 6},     {12, 99, 4, 16, 48},  {12, 0, 8, 256, 768}, {12, 0, 24, 0, 0},
      {40, 0, 1, 2, 8},     {40, 0, 4, 16, 64},   {40, 0, 8, 256, 1024}, {40, 0, 24, 0, 0},
      {40, 7, 8, 7, 28},    {40, 3, 1, 2, 8},     {40, 999, 8, 256, 1024}, {40, 12, 24, 12, 48},
      {40, 999, 32, 256, 1024},
  };
  for (const auto& c : cases) {
    BitmapInfoHeader h;
    h.biSize = c.size;
    h.biClrUsed = c.clrUsed;
    h.biBitCount = c.bits;
    EXPECT_EQ(DibColorCount(h), c.count) << c.size << " " << c.clrUsed << " " << c.bits;
    EXPECT_EQ(DibPaletteSize(h), c.bytes) << c.size << " " << c.clrUsed << " " << c.bits;
  }
  EXPECT_EQ(DibRowSize(1, 1), 4u);
  EXPECT_EQ(DibRowSize(33, 1), 8u);
  EXPECT_EQ(DibRowSize(3, 24), 12u);
  EXPECT_EQ(DibRowSize(5, 8), 8u);
  EXPECT_EQ(DibRowSize(kDibMaxSide, 32), static_cast<uint32_t>(kDibMaxSide) * 4);
}

// A white canvas to draw on, and its pixels.
struct Canvas {
  Canvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  uint32_t At(int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x] & 0xFFFFFF;
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

TEST_F(DibTest, DrawPlacesThePictureAndItsSourcePart) {
  Picture p = dibtest::Pattern(6, 4, 0);
  DibHandle dib = ReadBmpBytes(dibtest::MakeBmp(p, {.bitCount = 24}));
  ASSERT_TRUE(dib);
  {
    Canvas c(20, 20);
    EXPECT_TRUE(DibDraw(c.cr, 3, 5, 6, 4, dib.get(), 0, 0, SRCCOPY));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(c.At(3 + x, 5 + y), p.At(x, y)) << x << "," << y;
    EXPECT_EQ(c.At(2, 5), 0xFFFFFFu);
    EXPECT_EQ(c.At(9, 5), 0xFFFFFFu);
    EXPECT_EQ(c.At(3, 9), 0xFFFFFFu);
  }
  {
    // Source x 2, source y 1 (from the bottom): a 3 x 2 part whose top row is row 1.
    Canvas c(20, 20);
    EXPECT_TRUE(DibDraw(c.cr, 0, 0, 3, 2, dib.get(), 2, 1, SRCCOPY));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(c.At(x, y), p.At(2 + x, 1 + y)) << x << "," << y;
    EXPECT_EQ(c.At(3, 0), 0xFFFFFFu);
  }
  {
    // An area larger than the picture leaves the rest alone.
    Canvas c(20, 20);
    EXPECT_TRUE(DibDraw(c.cr, 0, 0, 10, 10, dib.get(), 0, 0, SRCCOPY));
    EXPECT_EQ(c.At(0, 6), p.At(0, 0));  // the picture's top row lands 6 rows down
    EXPECT_EQ(c.At(0, 5), 0xFFFFFFu);
    EXPECT_EQ(c.At(7, 8), 0xFFFFFFu);
  }
  Canvas c(4, 4);
  EXPECT_FALSE(DibDraw(nullptr, 0, 0, 4, 4, dib.get(), 0, 0, SRCCOPY));
  EXPECT_FALSE(DibDraw(c.cr, 0, 0, 0, 4, dib.get(), 0, 0, SRCCOPY));
  // A header-only DIB (no pixels) is not drawn.
  std::string bytes = dibtest::MakeBmp(p, {.bitCount = 24});
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  DibHandle headerOnly = DibReadBmp(f);
  std::fclose(f);
  ASSERT_TRUE(headerOnly);
  EXPECT_FALSE(DibDraw(c.cr, 0, 0, 4, 4, headerOnly.get(), 0, 0, SRCCOPY));
  EXPECT_FALSE(DibToBitmap(headerOnly.get(), nullptr));
}

TEST_F(DibTest, DrawWithoutPictureFillsByRasterOperation) {
  struct Case {
    uint32_t rop;
    uint32_t inside;
  };
  // The canvas is white; the context's source is set to 0x336699 before the call.
  const Case cases[] = {{BLACKNESS, 0x000000}, {WHITENESS, 0xFFFFFF}, {DSTINVERT, 0x000000},
                        {PATCOPY, 0x336699},   {SRCCOPY, 0xFFFFFF}};
  for (const auto& k : cases) {
    Canvas c(8, 8);
    cairo_set_source_rgb(c.cr, 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0);
    EXPECT_TRUE(DibDraw(c.cr, 2, 2, 3, 3, nullptr, 0, 0, k.rop));
    EXPECT_EQ(c.At(3, 3), k.inside) << std::hex << k.rop;
    EXPECT_EQ(c.At(1, 1), 0xFFFFFFu) << std::hex << k.rop;
    EXPECT_EQ(c.At(5, 5), 0xFFFFFFu) << std::hex << k.rop;
  }
}

TEST_F(DibTest, BitmapTakesColoursFromThePaletteAndPutsThePointerBack) {
  Picture p = dibtest::Pattern(4, 1, 4);
  DibHandle dib = ReadBmpBytes(dibtest::MakeBmp(p, {.bitCount = 8, .clrUsed = 4}));
  ASSERT_TRUE(dib);
  PaletteHandle own = DibCreatePalette(dib.get());
  ASSERT_TRUE(own);
  ASSERT_EQ(own->entries.size(), 4u);
  EXPECT_EQ(own->entries[1], (PaletteEntry{static_cast<uint8_t>(p.colors[1] >> 16),
                                           static_cast<uint8_t>(p.colors[1] >> 8), static_cast<uint8_t>(p.colors[1]), 0}));
  EXPECT_EQ(Pixels(*dib, own.get()), Expected(p, true));
  PaletteHandle changed = DibCopyPalette(own.get());
  changed->entries[p.At(2, 0)] = {0x12, 0x34, 0x56, 0};
  std::vector<uint32_t> want = Expected(p, true);
  want[2] = 0x123456;
  EXPECT_EQ(Pixels(*dib, changed.get()), want);
  EXPECT_EQ(plat::CurrentDisplay().CurrentPointer(), plat::Display::Pointer::Arrow);
  EXPECT_FALSE(DibToBitmap(nullptr, own.get()));
  EXPECT_FALSE(DibCreatePalette(nullptr));
  DibHandle trueColour = ReadBmpBytes(dibtest::MakeBmp(dibtest::Pattern(2, 2, 0), {.bitCount = 24}));
  EXPECT_FALSE(DibCreatePalette(trueColour.get()));
}

TEST_F(DibTest, CopyPaletteIsIndependent) {
  EXPECT_FALSE(DibCopyPalette(nullptr));
  LogPalette empty;
  EXPECT_FALSE(DibCopyPalette(&empty));
  PaletteHandle fixed = CreateFixedPalette();
  PaletteHandle copy = DibCopyPalette(fixed.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->version, 0x300);
  EXPECT_EQ(copy->entries, fixed->entries);
  copy->entries[0].red = 1;
  EXPECT_EQ(fixed->entries[0].red, 0xFC);
}

TEST_F(DibTest, FixedPaletteHas232Colours) {
  PaletteHandle pal = CreateFixedPalette();
  ASSERT_TRUE(pal);
  EXPECT_EQ(pal->version, 0x300);
  ASSERT_EQ(pal->entries.size(), 232u);
  auto rgb = [&](std::size_t i) {
    const PaletteEntry& e = pal->entries[i];
    return uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
  };
  EXPECT_EQ(rgb(0), 0xFCFCFCu);
  EXPECT_EQ(rgb(1), 0xCCFCFCu);
  EXPECT_EQ(rgb(2), 0x9CFCFCu);
  EXPECT_EQ(rgb(6), 0xE4D8FCu);   // second green level, other reds
  EXPECT_EQ(rgb(48), 0xE4F0C0u);  // blue C0 starts with green F0
  EXPECT_EQ(rgb(54), 0xCCCCC0u);  // and five reds for green CC
  EXPECT_EQ(rgb(231), 0x000818u);
  std::map<uint8_t, int> perBlue;
  std::set<uint32_t> distinct;
  for (std::size_t i = 0; i < pal->entries.size(); ++i) {
    ++perBlue[pal->entries[i].blue];
    distinct.insert(rgb(i));
    EXPECT_EQ(pal->entries[i].flags, 0);
  }
  EXPECT_EQ(perBlue, (std::map<uint8_t, int>{{0xFC, 48}, {0xC0, 44}, {0x88, 48}, {0x50, 44}, {0x18, 48}}));
  EXPECT_EQ(distinct.size(), 232u);
}

// ---- Against ImageMagick and netpbm ----

bool HaveTools() {
  return std::system("command -v /usr/bin/convert bmptopnm giftopnm ppmtoppm >/dev/null 2>&1") == 0;
}

// A PPM's pixels (netpbm's raw form) as 0xRRGGBB.
std::vector<uint32_t> PpmPixels(const std::string& ppm, int& width, int& height) {
  std::vector<uint32_t> out;
  int maxval = 0, used = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255) return out;
  const std::size_t at = static_cast<std::size_t>(used) + 1;
  for (std::size_t i = 0; at + i * 3 + 2 < ppm.size() + 0 && out.size() < static_cast<std::size_t>(width * height); ++i)
    out.push_back(uint32_t{static_cast<uint8_t>(ppm[at + i * 3])} << 16 |
                  uint32_t{static_cast<uint8_t>(ppm[at + i * 3 + 1])} << 8 | static_cast<uint8_t>(ppm[at + i * 3 + 2]));
  return out;
}

std::string SourcePpm(int w, int h) {
  std::string s = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s += static_cast<char>(x * 255 / w);
      s += static_cast<char>(y * 255 / h);
      s += static_cast<char>((x + y) * 40);
    }
  return s;
}

TEST_F(DibTest, ImageMagickFilesMatchNetpbm) {
  if (!HaveTools()) GTEST_SKIP() << "skipped: imagemagick, netpbm (scripts/install-deps)";
  testutil::TempDir dir;
  testutil::WriteFile(dir / "src.ppm", SourcePpm(23, 17));
  struct Case {
    const char* file;
    const char* options;
    int bitCount;              // 0: whatever the tool chose
    int fileCompression = -1;  // what the tool must have written (-1: not looked at)
    int slack = 0;             // netpbm widens narrow channels by scaling down, the reader by repeating bits
    // ImageMagick's run-length rows carry the row's padding as one more pixel, which the
    // reader drops and netpbm refuses: ImageMagick's own reader is the reference then.
    bool readBack = false;
  };
  const Case cases[] = {
      {"mono.bmp", "-colors 2 -compress none -type Palette BMP3:", 1},
      {"sixteen.bmp", "-colors 16 -compress none -type Palette BMP3:", 4},
      {"palette.bmp", "-colors 200 -compress none -type Palette BMP3:", 8},
      {"true.bmp", "-type TrueColor BMP3:", 24},
      {"os2.bmp", "-colors 16 -compress none -type Palette BMP2:", 0},
      {"os2true.bmp", "-type TrueColor BMP2:", 0},
      // Today's writers put the longer headers of Windows 95 and 98 (124 bytes here).
      {"v5true.bmp", "-type TrueColor BMP:", 24},
      {"v5palette.bmp", "-colors 16 -compress none -type Palette BMP:", 4},
      {"rle8.bmp", "-colors 200 -type Palette -compress RLE BMP3:", 8, 1, 0, true},
      {"rle8few.bmp", "-colors 5 -type Palette -compress RLE BMP3:", 8, 1, 0, true},
      // Bit fields: 5-6-5 and 32-bit with alpha in the 124-byte header. (BMP3: writes its
      // 16-bit bit-field files without the masks, so they are not used here.)
      {"rgb565.bmp", "-define bmp:subtype=RGB565 BMP:", 32, 3, 4},
      {"argb.bmp", "-alpha set -channel A -evaluate set 50% +channel BMP:", 32, 3},
      {"plain.gif", "-colors 64 GIF:", 8},
      {"interlaced.gif", "-colors 30 -interlace GIF GIF:", 8},
      {"two.gif", "\\( +clone -negate -colors 9 \\) -colors 50 GIF:", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir / c.file;
    std::string cmd = "cd " + dir.path() + " && /usr/bin/convert src.ppm " + c.options + c.file + " 2>&1";
    testutil::RunCapture(cmd);
    const bool gif = std::string(c.file).ends_with(".gif");
    std::string ref = testutil::RunCapture(c.readBack ? "/usr/bin/convert " + path + " -depth 8 ppm:- 2>/dev/null"
                                                      : (gif ? "giftopnm " : "bmptopnm ") + path + " 2>/dev/null | ppmtoppm");
    int w = 0, h = 0;
    std::vector<uint32_t> want = PpmPixels(ref, w, h);
    ASSERT_FALSE(want.empty()) << ref.substr(0, 40);
    if (c.fileCompression >= 0) {
      const std::string written = testutil::ReadFile(path);
      ASSERT_GT(written.size(), 34u);
      EXPECT_EQ(written[30], c.fileCompression);
    }
    DibHandle dib = DibOpen(path);
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->Width(), w);
    EXPECT_EQ(dib->Height(), h);
    if (c.bitCount) {
      EXPECT_EQ(dib->Header().biBitCount, c.bitCount);
    }
    const std::vector<uint32_t> got = Pixels(*dib);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int shift : {0, 8, 16})
        ASSERT_LE(std::abs(static_cast<int>(got[i] >> shift & 0xFF) - static_cast<int>(want[i] >> shift & 0xFF)), c.slack)
            << i << std::hex << " " << got[i] << " " << want[i];
  }
}

TEST_F(DibTest, GiflibFilesMatchNetpbm) {
  if (std::system("command -v gifbuild giftopnm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "skipped: giflib-tools (scripts/install-deps)";
  testutil::TempDir dir;
  // Our own file, taken apart and rebuilt by giflib: its encoder, its block layout.
  Picture p = dibtest::Pattern(19, 11, 16);
  testutil::WriteFile(dir / "ours.gif", dibtest::MakeGif(p, {.localTable = true, .interlaced = true, .extensions = true,
                                                             .secondImage = true}));
  testutil::RunCapture("cd " + dir.path() + " && gifbuild -d ours.gif > ours.txt && gifbuild ours.txt > giflib.gif");
  int w = 0, h = 0;
  std::vector<uint32_t> want = PpmPixels(testutil::RunCapture("giftopnm " + dir / "giflib.gif" + " 2>/dev/null | ppmtoppm"), w, h);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want, Expected(p, true));
  DibHandle dib = DibOpen(dir / "giflib.gif");
  ASSERT_TRUE(dib);
  EXPECT_EQ(Pixels(*dib), want);
}

}  // namespace
