#include "dib.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHeaderBytes = BitmapInfoHeader::kBytes;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool ReadExact(std::FILE* f, void* buffer, std::size_t n) { return n == 0 || std::fread(buffer, 1, n, f) == n; }

// The colour count a bit count implies when a header names none.
unsigned ImpliedColors(unsigned bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

bool SupportedBitCount(unsigned bits, bool coreHeader) {
  switch (bits) {
    case 1: case 4: case 8: case 24: return true;
    case 16: case 32: return !coreHeader;
    default: return false;
  }
}

// A zero-filled block, or none when memory runs out.
DibHandle NewDib(std::size_t bytes) {
  try {
    auto dib = std::make_unique<PackedDib>();
    dib->block.assign(bytes, 0);
    return dib;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool Enlarge(PackedDib& dib, std::size_t bytes) {
  try {
    dib.block.resize(bytes, 0);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenForReading(const ShortStr& fileName) {
  if (fileName.empty()) return nullptr;
  return FilePtr(std::fopen(plat::ResolveDosPath(fileName).c_str(), "rb"));
}

// ---- BMP ----

// How a BMP file stores its pixels.
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3 };

// What the file's header says of its pixel data beyond the packed DIB's header: the
// compression and bit count as stored, and the channel masks of a bit-field file.
struct BmpPixelForm {
  uint32_t compression = kBiRgb;
  unsigned bitCount = 0;
  uint32_t masks[3] = {};  // red, green, blue
};

// The longer headers of later writers (OS/2 2.x, Windows 95 and 98): their first 40 bytes
// are the 40-byte header; what follows (masks, colour space) is skipped.
bool LaterHeaderSize(uint32_t size) { return size == 52 || size == 56 || size == 64 || size == 108 || size == 124; }

// The info header as the file has it: a 12-byte OS/2 core header widened to 40 bytes
// (its colour table still counts 3 bytes an entry), a 40-byte header as it stands, a
// longer one cut to its first 40 bytes. The channel masks of a bit-field file come from
// the longer Windows headers, or from the 12 bytes behind a 40-byte header.
bool ReadInfoHeader(std::FILE* f, BitmapInfoHeader& h, BmpPixelForm& form) {
  uint8_t bytes[kHeaderBytes] = {};
  if (!ReadExact(f, bytes, 4)) return false;
  uint32_t size = Le32(bytes);
  form = BmpPixelForm{};
  if (size == 12) {
    if (!ReadExact(f, bytes + 4, 8)) return false;
    h = BitmapInfoHeader{};
    h.biSize = 12;
    h.biWidth = Le16(bytes + 4);
    h.biHeight = Le16(bytes + 6);
    h.biPlanes = Le16(bytes + 8);
    h.biBitCount = Le16(bytes + 10);
    form.bitCount = h.biBitCount;
    return true;
  }
  if (size != kHeaderBytes && !LaterHeaderSize(size)) return false;
  if (!ReadExact(f, bytes + 4, kHeaderBytes - 4)) return false;
  h = BitmapInfoHeader::FromBytes(bytes);
  form.compression = h.biCompression;
  form.bitCount = h.biBitCount;
  // OS/2 2.x numbers its own compressions (3 is Huffman there): only Windows headers have bit fields.
  if (size == 64 && form.compression == kBiBitfields) return false;
  uint8_t rest[124 - kHeaderBytes + 12];
  const std::size_t restBytes = size - kHeaderBytes + (size == kHeaderBytes && form.compression == kBiBitfields ? 12 : 0);
  if (!ReadExact(f, rest, restBytes)) return false;
  if (restBytes >= 12)
    for (int i = 0; i < 3; ++i) form.masks[i] = Le32(rest + 4 * i);
  h.biSize = kHeaderBytes;
  return true;
}

// The compressions the reader decodes, each with the one bit count it allows.
bool SupportedForm(const BmpPixelForm& form, bool coreHeader) {
  if (!SupportedBitCount(form.bitCount, coreHeader)) return false;
  switch (form.compression) {
    case kBiRgb: return true;
    case kBiRle8: return form.bitCount == 8;
    case kBiRle4: return form.bitCount == 4;
    case kBiBitfields: return form.bitCount == 16 || form.bitCount == 32;
    default: return false;
  }
}

// Checks the header's fields against what can be drawn and computes the sizes from the
// width, height and bit count alone: the file's image size is never trusted. The header
// then describes the pixels as the reader delivers them: compressed rows decoded, and
// bit-field pixels as 32-bit blue, green, red, 0.
bool SettleBmpHeader(BitmapInfoHeader& h, const BmpPixelForm& form) {
  bool core = h.biSize == 12;
  int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  if (h.biWidth <= 0 || h.biWidth > kDibMaxSide || height == 0 || height > kDibMaxSide) return false;
  if (!SupportedForm(form, core)) return false;
  // Run-length pictures are stored bottom-up only.
  if ((form.compression == kBiRle8 || form.compression == kBiRle4) && h.biHeight < 0) return false;
  if (form.compression == kBiBitfields) h.biBitCount = 32;
  h.biCompression = kBiRgb;
  uint64_t image = static_cast<uint64_t>(DibRowSize(h.biWidth, h.biBitCount)) * static_cast<uint64_t>(height);
  if (image > kDibMaxImageBytes) return false;
  h.biClrUsed = DibColorCount(h);
  h.biSizeImage = static_cast<uint32_t>(image);
  h.biPlanes = 1;
  return true;
}

// Reads up to `limit` bytes, fewer where the file ends.
std::vector<uint8_t> ReadUpTo(std::FILE* f, std::size_t limit) {
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  while (data.size() < limit) {
    const std::size_t n = std::fread(chunk, 1, std::min(sizeof chunk, limit - data.size()), f);
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

// Bottom-up rows of 8 or 4 bits a pixel, written by the run-length decoder. Pixels that
// fall right of the picture are dropped; nothing is written outside the rows.
class RlePixels {
 public:
  RlePixels(uint8_t* bits, unsigned bitCount, int32_t width, int32_t height, uint32_t rowSize)
      : bits_(bits), bitCount_(bitCount), width_(width), height_(height), rowSize_(rowSize) {}
  bool Inside() const { return y_ < height_; }
  // The n pixels of a run (bytes[0] repeated) or of an absolute stretch: one byte each in
  // RLE8; in RLE4 a byte holds two, high nibble first. Only those inside the row are
  // visited, so a long run past the edge costs nothing.
  void Put(const uint8_t* bytes, bool repeat, unsigned n) {
    const int64_t drawn = y_ < height_ ? std::clamp<int64_t>(width_ - x_, 0, n) : 0;
    uint8_t* row = drawn > 0 ? bits_ + static_cast<std::size_t>(y_) * rowSize_ : nullptr;
    for (unsigned i = 0; i < drawn; ++i, ++x_) {
      const uint8_t byte = repeat ? bytes[0] : bytes[bitCount_ == 8 ? i : i / 2];
      const auto ux = static_cast<std::size_t>(x_);
      if (bitCount_ == 8)
        row[ux] = byte;
      else if (ux % 2 == 0)
        row[ux / 2] = static_cast<uint8_t>((i % 2 ? byte << 4 : byte & 0xF0) | (row[ux / 2] & 15));
      else
        row[ux / 2] = static_cast<uint8_t>((row[ux / 2] & 0xF0) | (i % 2 ? byte & 15 : byte >> 4));
    }
    x_ += n - drawn;
  }
  void NextLine() { x_ = 0, ++y_; }
  // A delta moves right and up; a move past the picture's right edge only drops pixels.
  void Move(unsigned right, unsigned up) {
    x_ = std::min<int64_t>(x_ + right, int64_t{width_});
    y_ = std::min<int64_t>(y_ + up, int64_t{height_});
  }

 private:
  uint8_t* bits_;
  unsigned bitCount_;
  int32_t width_, height_;
  uint32_t rowSize_;
  int64_t x_ = 0, y_ = 0;
};

// Decodes an RLE8 or RLE4 stream. Each step takes at least two bytes, so a stream of any
// content ends; its end, the end-of-picture mark or a move past the top row ends the
// picture, and what was not drawn stays colour 0.
void DecodeRle(const std::vector<uint8_t>& data, unsigned bitCount, RlePixels& out) {
  std::size_t at = 0;
  while (at + 2 <= data.size() && out.Inside()) {
    const unsigned count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      out.Put(&data[at - 1], true, count);
      continue;
    }
    if (value == 0) {
      out.NextLine();
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (at + 2 > data.size()) return;
      out.Move(data[at], data[at + 1]);
      at += 2;
    } else {
      // An absolute stretch, padded to a whole number of 16-bit words; a stream that stops
      // inside it gives the pixels it still holds.
      const std::size_t bytes = bitCount == 8 ? value : (value + 1) / 2;
      const std::size_t have = std::min(bytes, data.size() - at);
      out.Put(data.data() + at, false, static_cast<unsigned>(std::min<std::size_t>(value, bitCount == 8 ? have : have * 2)));
      if (have < bytes) return;
      at += bytes + bytes % 2;
    }
  }
}

// A channel of a bit-field pixel as 8 bits: a narrower one repeats its bits (as 5-bit
// channels of plain 16-bit pixels do), a wider one keeps its top 8.
uint8_t MaskedChannel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::bit_width(mask >> shift);
  const uint64_t value = (pixel & mask) >> shift;
  if (width >= 8) return static_cast<uint8_t>(value >> (width - 8));
  uint64_t wide = value;
  int bits = width;
  for (; bits < 8; bits += width) wide = wide << width | value;
  return static_cast<uint8_t>(wide >> (bits - 8));
}

// Bit-field rows (16 or 32 bits a pixel) as 32-bit blue, green, red, 0 rows.
void ConvertBitfieldRows(const uint8_t* in, const BmpPixelForm& form, int32_t width, int32_t height, uint8_t* out) {
  const uint32_t inRow = DibRowSize(width, form.bitCount), outRow = DibRowSize(width, 32);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = in + static_cast<std::size_t>(y) * inRow;
    uint8_t* dst = out + static_cast<std::size_t>(y) * outRow;
    for (int32_t x = 0; x < width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      const uint32_t pixel = form.bitCount == 16 ? Le16(src + ux * 2) : Le32(src + ux * 4);
      dst[ux * 4] = MaskedChannel(pixel, form.masks[2]);
      dst[ux * 4 + 1] = MaskedChannel(pixel, form.masks[1]);
      dst[ux * 4 + 2] = MaskedChannel(pixel, form.masks[0]);
    }
  }
}

// Rows of a top-down file turned to the packed DIB's bottom-up order.
void FlipRows(uint8_t* bits, uint32_t rowSize, int32_t height) {
  std::vector<uint8_t> row(rowSize);
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = bits + static_cast<std::size_t>(top) * rowSize;
    uint8_t* b = bits + static_cast<std::size_t>(bottom) * rowSize;
    std::memcpy(row.data(), a, rowSize);
    std::memcpy(a, b, rowSize);
    std::memcpy(b, row.data(), rowSize);
  }
}

// ---- GIF ----

constexpr int kGifTableSize = 4096;

// Skips a list of data sub-blocks (length byte, that many bytes; length 0 ends it).
bool SkipSubBlocks(std::FILE* f) {
  uint8_t buffer[255];
  for (;;) {
    int n = std::fgetc(f);
    if (n == EOF) return false;
    if (n == 0) return true;
    if (!ReadExact(f, buffer, static_cast<std::size_t>(n))) return false;
  }
}

bool ReadGifColorTable(std::FILE* f, uint8_t flags, std::array<uint8_t, 768>& triples) {
  triples.fill(0);
  return ReadExact(f, triples.data(), 3u << ((flags & 7) + 1));
}

// LZW codes, least significant bit first, out of the image's data sub-blocks.
class GifCodeReader {
 public:
  explicit GifCodeReader(std::FILE* f) : f_(f) {}
  bool Next(int width, int& code) {
    while (count_ < width) {
      int byte = NextByte();
      if (byte < 0) return false;
      bits_ |= static_cast<uint32_t>(byte) << count_;
      count_ += 8;
    }
    code = static_cast<int>(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return true;
  }

 private:
  // A sub-block of length 0 before the end code is as much a failure as the file's end.
  int NextByte() {
    if (left_ == 0) {
      int n = std::fgetc(f_);
      if (n <= 0) return -1;
      left_ = n;
    }
    int c = std::fgetc(f_);
    if (c == EOF) return -1;
    --left_;
    return c;
  }
  std::FILE* f_;
  int left_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// Places decoded pixels row by row into the DIB, in the interlaced order when asked.
class GifRowWriter {
 public:
  GifRowWriter(PackedDib& dib, int width, int height, uint32_t rowSize, bool interlaced)
      : bits_(dib.block.data() + kHeaderBytes + 1024), width_(width), height_(height), rowSize_(rowSize),
        interlaced_(interlaced), row_(static_cast<std::size_t>(width)) {}

  void Put(uint8_t pixel) {
    if (y_ >= height_) return;  // rows beyond the image are dropped
    row_[static_cast<std::size_t>(fill_++)] = pixel;
    if (fill_ < width_) return;
    fill_ = 0;
    std::memcpy(bits_ + static_cast<std::size_t>(height_ - 1 - y_) * rowSize_, row_.data(), row_.size());
    NextRow();
  }

 private:
  void NextRow() {
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    if (!interlaced_) {
      ++y_;
      return;
    }
    y_ += kStep[pass_];
    while (y_ >= height_ && pass_ < 3) y_ = kStart[++pass_];
  }
  uint8_t* bits_;
  int width_, height_;
  uint32_t rowSize_;
  bool interlaced_;
  std::vector<uint8_t> row_;
  int fill_ = 0, y_ = 0, pass_ = 0;
};

// Decodes one image's LZW data into the DIB's pixels; false on bad or truncated data.
bool DecodeGifImage(std::FILE* f, int minCodeSize, GifRowWriter& out) {
  std::vector<uint16_t> prefix(kGifTableSize), stack(kGifTableSize + 1);
  std::vector<uint8_t> suffix(kGifTableSize);
  const int clear = 1 << minCodeSize, end = clear + 1;
  int next = clear + 2, width = minCodeSize + 1, limit = 1 << width;
  int previous = -1;
  uint8_t previousFirst = 0;
  GifCodeReader reader(f);
  for (;;) {
    int code = 0;
    if (!reader.Next(width, code)) return false;
    if (code == end) return true;
    if (code > next) return false;
    if (code == clear) {
      next = clear + 2, width = minCodeSize + 1, limit = 1 << width;
      previous = -1;
      continue;
    }
    std::size_t depth = 0;
    int c = code;
    if (code == next) {
      // The code being defined: the previous string and its own first byte.
      if (previous < 0 || next >= kGifTableSize) return false;
      stack[depth++] = previousFirst;
      c = previous;
    }
    // Every defined code's prefix is a lower code, so the walk ends within the table.
    while (c >= clear) {
      if (depth >= kGifTableSize) return false;
      stack[depth++] = suffix[static_cast<std::size_t>(c)];
      c = prefix[static_cast<std::size_t>(c)];
    }
    const auto first = static_cast<uint8_t>(c);
    out.Put(first);
    while (depth > 0) out.Put(static_cast<uint8_t>(stack[--depth]));
    if (next < kGifTableSize && previous >= 0) {
      prefix[static_cast<std::size_t>(next)] = static_cast<uint16_t>(previous);
      suffix[static_cast<std::size_t>(next)] = first;
      if (++next >= limit && width < 12) {
        ++width;
        limit <<= 1;
      }
    }
    previous = code;
    previousFirst = first;
  }
}

// The image descriptor and its data: the picture, or none.
DibHandle ReadGifImageBlock(std::FILE* f, std::array<uint8_t, 768>& triples) {
  uint8_t d[9];
  if (!ReadExact(f, d, sizeof d)) return nullptr;
  const int width = Le16(d + 4), height = Le16(d + 6);
  const uint8_t flags = d[8];
  if (width == 0 || height == 0 || width > kDibMaxSide || height > kDibMaxSide) return nullptr;
  const uint32_t rowSize = DibRowSize(width, 8);
  if (static_cast<uint64_t>(rowSize) * static_cast<uint64_t>(height) > kDibMaxImageBytes) return nullptr;
  if ((flags & 0x80) && !ReadGifColorTable(f, flags, triples)) return nullptr;
  int minCodeSize = std::fgetc(f);
  if (minCodeSize < 2 || minCodeSize > 8) return nullptr;
  DibHandle dib = NewDib(kHeaderBytes + 1024 + static_cast<std::size_t>(rowSize) * static_cast<std::size_t>(height));
  if (!dib) return nullptr;
  GifRowWriter rows(*dib, width, height, rowSize, (flags & 0x40) != 0);
  if (!DecodeGifImage(f, minCodeSize, rows)) return nullptr;
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = 8;
  h.ToBytes(dib->block.data());
  uint8_t* table = dib->block.data() + kHeaderBytes;
  for (std::size_t i = 0; i < 256; ++i) {
    table[i * 4] = triples[i * 3 + 2];
    table[i * 4 + 1] = triples[i * 3 + 1];
    table[i * 4 + 2] = triples[i * 3];
  }
  return dib;
}

// ---- Drawing ----

// The colour of table entry i (black past the table), through the palette when it has i.
uint32_t TableColor(const PackedDib& dib, unsigned colors, const LogPalette* palette, unsigned i) {
  if (palette && i < palette->entries.size()) {
    const PaletteEntry& e = palette->entries[i];
    return static_cast<uint32_t>(e.red) << 16 | static_cast<uint32_t>(e.green) << 8 | e.blue;
  }
  if (i >= colors) return 0;
  const uint8_t* q = dib.ColorTable() + i * 4;
  return static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[1]) << 8 | q[0];
}

uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// One DIB row as 0x00RRGGBB pixels.
void ConvertRow(const uint8_t* src, unsigned bits, int width, const std::vector<uint32_t>& lookup, uint32_t* out) {
  for (int x = 0; x < width; ++x) {
    const auto ux = static_cast<std::size_t>(x);
    switch (bits) {
      case 1: out[x] = lookup[(src[ux / 8] >> (7 - ux % 8)) & 1]; break;
      case 4: out[x] = lookup[(src[ux / 2] >> (ux % 2 ? 0 : 4)) & 15]; break;
      case 8: out[x] = lookup[src[ux]]; break;
      case 16: {
        uint32_t v = Le16(src + ux * 2);
        out[x] = Expand5((v >> 10) & 31) << 16 | Expand5((v >> 5) & 31) << 8 | Expand5(v & 31);
        break;
      }
      default: {
        const uint8_t* p = src + ux * (bits / 8);
        out[x] = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
      }
    }
  }
}

// The whole DIB as an RGB image surface, top row first.
DeviceBitmap DibSurface(const PackedDib& dib, const LogPalette* palette) {
  if (dib.block.size() < kHeaderBytes) return nullptr;
  const BitmapInfoHeader h = dib.Header();
  // Only a block that holds every row it names is drawn (a header-only DIB is not).
  const uint64_t rowSize = DibRowSize(h.biWidth, h.biBitCount);
  if (h.biSize != kHeaderBytes || h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kDibMaxSide || h.biHeight > kDibMaxSide ||
      !SupportedBitCount(h.biBitCount, false) ||
      dib.block.size() < kHeaderBytes + DibPaletteSize(h) + rowSize * static_cast<uint64_t>(h.biHeight))
    return nullptr;
  DeviceBitmap surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, h.biWidth, h.biHeight));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  const unsigned colors = DibColorCount(h);
  std::vector<uint32_t> lookup(256);
  for (unsigned i = 0; i < lookup.size(); ++i) lookup[i] = TableColor(dib, colors, palette, i);
  cairo_surface_flush(surface.get());
  uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h.biHeight; ++y) {
    const uint8_t* src = dib.Bits() + static_cast<std::size_t>(h.biHeight - 1 - y) * rowSize;
    ConvertRow(src, h.biBitCount, h.biWidth, lookup,
               reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride));
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// PatBlt's fill of an area.
bool FillByRop(cairo_t* dc, int x, int y, int width, int height, uint32_t rop) {
  cairo_save(dc);
  cairo_rectangle(dc, x, y, width, height);
  switch (rop) {
    case BLACKNESS: cairo_set_source_rgb(dc, 0, 0, 0); break;
    case WHITENESS: cairo_set_source_rgb(dc, 1, 1, 1); break;
    case DSTINVERT:
      cairo_set_operator(dc, CAIRO_OPERATOR_DIFFERENCE);
      cairo_set_source_rgb(dc, 1, 1, 1);
      break;
    case PATINVERT: cairo_set_operator(dc, CAIRO_OPERATOR_DIFFERENCE); break;
    case PATCOPY: break;
    default: cairo_new_path(dc);  // operations that leave the destination as it is
  }
  cairo_fill(dc);
  cairo_restore(dc);
  return true;
}

}  // namespace

BitmapInfoHeader BitmapInfoHeader::FromBytes(const uint8_t* b) {
  BitmapInfoHeader h;
  h.biSize = Le32(b);
  h.biWidth = static_cast<int32_t>(Le32(b + 4));
  h.biHeight = static_cast<int32_t>(Le32(b + 8));
  h.biPlanes = Le16(b + 12);
  h.biBitCount = Le16(b + 14);
  h.biCompression = Le32(b + 16);
  h.biSizeImage = Le32(b + 20);
  h.biXPelsPerMeter = static_cast<int32_t>(Le32(b + 24));
  h.biYPelsPerMeter = static_cast<int32_t>(Le32(b + 28));
  h.biClrUsed = Le32(b + 32);
  h.biClrImportant = Le32(b + 36);
  return h;
}

void BitmapInfoHeader::ToBytes(uint8_t* b) const {
  Put32(b, biSize);
  Put32(b + 4, static_cast<uint32_t>(biWidth));
  Put32(b + 8, static_cast<uint32_t>(biHeight));
  Put16(b + 12, biPlanes);
  Put16(b + 14, biBitCount);
  Put32(b + 16, biCompression);
  Put32(b + 20, biSizeImage);
  Put32(b + 24, static_cast<uint32_t>(biXPelsPerMeter));
  Put32(b + 28, static_cast<uint32_t>(biYPelsPerMeter));
  Put32(b + 32, biClrUsed);
  Put32(b + 36, biClrImportant);
}

const uint8_t* PackedDib::Bits() const { return block.data() + kHeaderBytes + DibPaletteSize(Header()); }

uint32_t DibRowSize(int32_t width, unsigned bitCount) {
  return static_cast<uint32_t>((static_cast<uint64_t>(bitCount) * static_cast<uint64_t>(std::max(width, 0)) + 31) /
                               32 * 4);
}

// A used-colour count is kept only up to what the bit count can index (at most 256).
unsigned DibColorCount(const BitmapInfoHeader& h) {
  const unsigned implied = ImpliedColors(h.biBitCount);
  if (h.biSize == 12 || h.biClrUsed == 0) return implied;
  return static_cast<unsigned>(std::min<uint32_t>(h.biClrUsed, implied ? implied : 256));
}

unsigned DibPaletteSize(const BitmapInfoHeader& h) { return DibColorCount(h) * (h.biSize == 12 ? 3 : 4); }

namespace {

// The headers and colour table (DibReadBmp), and how the file stores the pixels after them.
DibHandle ReadBmpHeaders(std::FILE* f, BmpPixelForm& form) {
  const long start = std::ftell(f);
  if (start < 0) return nullptr;
  uint8_t fileHeader[14];
  const bool hasFileHeader = ReadExact(f, fileHeader, sizeof fileHeader) && fileHeader[0] == 'B' && fileHeader[1] == 'M';
  if (!hasFileHeader && std::fseek(f, start, SEEK_SET) != 0) return nullptr;
  BitmapInfoHeader h;
  if (!ReadInfoHeader(f, h, form) || !SettleBmpHeader(h, form)) return nullptr;
  const unsigned colors = h.biClrUsed;
  DibHandle dib = NewDib(kHeaderBytes + colors * 4);
  if (!dib) return nullptr;
  uint8_t* table = dib->block.data() + kHeaderBytes;
  if (h.biSize == 12) {
    if (!ReadExact(f, table, colors * 3)) return nullptr;
    // Widened in place from the last entry down, so no entry is overwritten before it moves.
    for (unsigned i = colors; i-- > 0;) {
      std::memmove(table + i * 4, table + i * 3, 3);
      table[i * 4 + 3] = 0;
    }
  } else if (!ReadExact(f, table, colors * 4)) {
    return nullptr;
  }
  h.biSize = kHeaderBytes;
  h.ToBytes(dib->block.data());
  if (hasFileHeader && std::fseek(f, start + static_cast<long>(Le32(fileHeader + 10)), SEEK_SET) != 0) return nullptr;
  return dib;
}

// The pixels behind the headers into the DIB's rows (in the file's row order). A
// run-length stream is read to the file's end, at most as far as a stream of one-pixel runs
// would need; one that stops early ends the picture there, an empty one gives no picture.
bool ReadBmpPixels(std::FILE* f, const BmpPixelForm& form, const BitmapInfoHeader& h, uint8_t* bits) {
  const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  switch (form.compression) {
    case kBiRle8:
    case kBiRle4: {
      const uint64_t pixels = static_cast<uint64_t>(h.biWidth) * static_cast<uint64_t>(height);
      const std::vector<uint8_t> data = ReadUpTo(f, static_cast<std::size_t>(2 * pixels + 2 * static_cast<uint64_t>(height) + 2));
      if (data.empty()) return false;
      RlePixels out(bits, form.bitCount, h.biWidth, height, DibRowSize(h.biWidth, form.bitCount));
      DecodeRle(data, form.bitCount, out);
      return true;
    }
    case kBiBitfields: {
      std::vector<uint8_t> raw;
      try {
        raw.resize(static_cast<std::size_t>(DibRowSize(h.biWidth, form.bitCount)) * static_cast<std::size_t>(height));
      } catch (const std::bad_alloc&) {
        return false;
      }
      if (!ReadExact(f, raw.data(), raw.size())) return false;
      ConvertBitfieldRows(raw.data(), form, h.biWidth, height, bits);
      return true;
    }
    default: return ReadExact(f, bits, h.biSizeImage);
  }
}

}  // namespace

DibHandle DibReadBmp(std::FILE* f) {
  BmpPixelForm form;
  return ReadBmpHeaders(f, form);
}

DibHandle DibReadBmpFile(std::FILE* f) {
  BmpPixelForm form;
  DibHandle dib = ReadBmpHeaders(f, form);
  if (!dib) return nullptr;
  BitmapInfoHeader h = dib->Header();
  const std::size_t bitsAt = dib->block.size();
  if (!Enlarge(*dib, bitsAt + h.biSizeImage) || !ReadBmpPixels(f, form, h, dib->block.data() + bitsAt)) return nullptr;
  if (h.biHeight < 0) {
    h.biHeight = -h.biHeight;
    FlipRows(dib->block.data() + bitsAt, DibRowSize(h.biWidth, h.biBitCount), h.biHeight);
    h.ToBytes(dib->block.data());
  }
  return dib;
}

DibHandle GifReadImageFile(std::FILE* f) {
  uint8_t screen[13];
  if (!ReadExact(f, screen, sizeof screen) || std::memcmp(screen, "GIF", 3) != 0) return nullptr;
  std::array<uint8_t, 768> triples{};
  if ((screen[10] & 0x80) && !ReadGifColorTable(f, screen[10], triples)) return nullptr;
  for (;;) {
    switch (std::fgetc(f)) {
      case '!':
        if (std::fgetc(f) == EOF || !SkipSubBlocks(f)) return nullptr;
        break;
      case ',': return ReadGifImageBlock(f, triples);
      default: return nullptr;  // the trailer, or a block no GIF has
    }
  }
}

DibHandle GifReadImage(const ShortStr& fileName) {
  FilePtr f = OpenForReading(fileName);
  return f ? GifReadImageFile(f.get()) : nullptr;
}

DibHandle DibOpen(const ShortStr& fileName) {
  std::string dir, name, ext;
  DosFSplit(fileName, dir, name, ext);
  if (UpperShortStr(ext) == ".GIF") return GifReadImage(fileName);
  FilePtr f = OpenForReading(fileName);
  return f ? DibReadBmpFile(f.get()) : nullptr;
}

bool DibReadHeader(const PackedDib* dib, BitmapInfoHeader& header) {
  if (!dib) return false;
  header = dib->Header();
  if (header.biSize == 12) return true;
  if (header.biSizeImage == 0) header.biSizeImage = DibRowSize(header.biWidth, header.biBitCount) * static_cast<uint32_t>(header.biHeight);
  if (header.biClrUsed == 0) header.biClrUsed = DibColorCount(header);
  return true;
}

bool DibDraw(cairo_t* dc, int x, int y, int width, int height, const PackedDib* dib, int sourceX, int sourceY,
             uint32_t rop) {
  if (!dc || width <= 0 || height <= 0) return false;
  if (!dib) return FillByRop(dc, x, y, width, height, rop);
  DeviceBitmap surface = DibSurface(*dib, nullptr);
  if (!surface) return false;
  // The source rectangle in top-down rows, cut to the picture; the rest is left alone.
  const int64_t dibW = dib->Width(), dibH = dib->Height();
  const int64_t top = dibH - sourceY - height;
  const int64_t left = std::max<int64_t>(sourceX, 0), right = std::min<int64_t>(int64_t{sourceX} + width, dibW);
  const int64_t upper = std::max<int64_t>(top, 0), lower = std::min<int64_t>(top + height, dibH);
  if (left >= right || upper >= lower) return true;
  cairo_save(dc);
  cairo_set_source_surface(dc, surface.get(), static_cast<double>(x - sourceX), static_cast<double>(y - top));
  cairo_pattern_set_filter(cairo_get_source(dc), CAIRO_FILTER_NEAREST);
  cairo_rectangle(dc, static_cast<double>(x + (left - sourceX)), static_cast<double>(y + (upper - top)),
                  static_cast<double>(right - left), static_cast<double>(lower - upper));
  cairo_fill(dc);
  cairo_restore(dc);
  return true;
}

bool DibStretch(cairo_t* dc, int x, int y, int width, int height, const PackedDib* dib, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight) {
  if (!dc || !dib || width <= 0 || height <= 0) return false;
  const int64_t dibW = dib->Width(), dibH = dib->Height();
  const int64_t top = dibH - sourceY - sourceHeight;  // the source's first row, top-down
  if (sourceWidth <= 0 || sourceHeight <= 0 || sourceX < 0 || top < 0 || sourceX + int64_t{sourceWidth} > dibW ||
      top + sourceHeight > dibH)
    return false;
  DeviceBitmap surface = DibSurface(*dib, nullptr);
  if (!surface) return false;
  cairo_save(dc);
  cairo_rectangle(dc, x, y, width, height);
  cairo_clip(dc);
  cairo_translate(dc, x, y);
  cairo_scale(dc, static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
  cairo_set_source_surface(dc, surface.get(), -static_cast<double>(sourceX), -static_cast<double>(top));
  cairo_pattern_set_filter(cairo_get_source(dc), CAIRO_FILTER_NEAREST);
  cairo_paint(dc);
  cairo_restore(dc);
  return true;
}

DeviceBitmap DibToBitmap(const PackedDib* dib, const LogPalette* palette) {
  if (!dib) return nullptr;
  plat::Display& display = plat::CurrentDisplay();
  const auto before = display.SetPointer(plat::Display::Pointer::Wait);
  DeviceBitmap bitmap = DibSurface(*dib, palette);
  display.SetPointer(before);
  return bitmap;
}

PaletteHandle DibCreatePalette(const PackedDib* dib) {
  if (!dib) return nullptr;
  const unsigned colors = DibColorCount(dib->Header());
  if (colors == 0) return nullptr;
  auto palette = std::make_unique<LogPalette>();
  for (unsigned i = 0; i < colors; ++i) {
    const uint8_t* q = dib->ColorTable() + i * 4;
    palette->entries.push_back({q[2], q[1], q[0], 0});
  }
  return palette;
}

PaletteHandle DibCopyPalette(const LogPalette* palette) {
  if (!palette || palette->entries.empty()) return nullptr;
  return std::make_unique<LogPalette>(*palette);
}

// Five blue levels; the outer three carry eight green levels of six reds, the other two
// eight green levels of alternately six and five reds.
PaletteHandle CreateFixedPalette() {
  static constexpr uint8_t kRedsA[] = {0xFC, 0xCC, 0x9C, 0x70, 0x40, 0x14};
  static constexpr uint8_t kRedsB[] = {0xE4, 0xB4, 0x88, 0x58, 0x2C, 0x00};
  static constexpr uint8_t kRedsC[] = {0xCC, 0x9C, 0x70, 0x40, 0x14};
  static constexpr uint8_t kGreensFull[] = {0xFC, 0xD8, 0xB4, 0x94, 0x70, 0x4C, 0x2C, 0x08};
  static constexpr uint8_t kGreensShort[] = {0xF0, 0xCC, 0xA8, 0x88, 0x64, 0x40, 0x20, 0x00};
  static constexpr uint8_t kBlues[] = {0xFC, 0xC0, 0x88, 0x50, 0x18};
  auto palette = std::make_unique<LogPalette>();
  palette->entries.reserve(232);
  for (std::size_t b = 0; b < std::size(kBlues); ++b) {
    const bool full = b % 2 == 0;
    for (std::size_t g = 0; g < 8; ++g) {
      const uint8_t green = full ? kGreensFull[g] : kGreensShort[g];
      auto add = [&](const auto& reds) {
        for (uint8_t red : reds) palette->entries.push_back({red, green, kBlues[b], 0});
      };
      if (g % 2 == 0)
        full ? add(kRedsA) : add(kRedsB);
      else
        full ? add(kRedsB) : add(kRedsC);
    }
  }
  return palette;
}
