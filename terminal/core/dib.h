// Pictures as packed device-independent bitmaps (DIBs): the .BMP reader (Windows and OS/2
// headers, with or without the file header; plain, RLE8, RLE4 and bit-field pixels), the reader of a .GIF file's first image, and
// the small services the window and the printer need: drawing through cairo, conversion
// to a device bitmap (a cairo image surface), palettes.
//
// A packed DIB is one block: a 40-byte BITMAPINFOHEADER, the colour table (4-byte blue,
// green, red, 0 entries) and the pixel rows, bottom row first, each padded to 4 bytes.
// Every field of a picture file is outside input: the readers check and clamp each one,
// compute the image size themselves and give no picture for anything they cannot read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "helpers.h"
#include "platform/gui/display.h"

typedef struct _cairo cairo_t;

// The largest picture the readers accept: each side, and the pixel bytes in all.
constexpr int32_t kDibMaxSide = 16384;
constexpr uint32_t kDibMaxImageBytes = 64u << 20;

struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;

  static constexpr std::size_t kBytes = 40;
  static BitmapInfoHeader FromBytes(const uint8_t* bytes);  // kBytes, little-endian
  void ToBytes(uint8_t* bytes) const;
};

// The packed DIB in its one block. The readers only hand out blocks whose header, colour
// table and pixel size agree with the block's length.
struct PackedDib {
  std::vector<uint8_t> block;

  BitmapInfoHeader Header() const { return BitmapInfoHeader::FromBytes(block.data()); }
  const uint8_t* ColorTable() const { return block.data() + BitmapInfoHeader::kBytes; }
  const uint8_t* Bits() const;  // the bottom row
  int Width() const { return Header().biWidth; }
  int Height() const { return Header().biHeight; }
};
using DibHandle = std::unique_ptr<PackedDib>;  // none: nullptr

// A logical palette (version 0x300) of RGB entries.
struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};
struct LogPalette {
  uint16_t version = 0x300;
  std::vector<PaletteEntry> entries;
};
using PaletteHandle = std::unique_ptr<LogPalette>;  // none: nullptr

// A device bitmap: a cairo RGB image surface.
using DeviceBitmap = std::unique_ptr<cairo_surface_t, plat::SurfaceDeleter>;

// Raster operations of DibDraw's fill (the Windows values callers pass on).
enum : uint32_t {
  SRCCOPY = 0x00CC0020,
  PATCOPY = 0x00F00021,
  PATINVERT = 0x005A0049,
  DSTINVERT = 0x00550009,
  BLACKNESS = 0x00000042,
  WHITENESS = 0x00FF0062,
};

// Reads a picture file: a name ending in ".GIF" (any case) as GIF, any other as BMP.
DibHandle DibOpen(const ShortStr& fileName);
// Reads the headers and colour table of a BMP file from its current position and leaves
// the file at the pixel data; the block holds the header and colour table only. The header
// describes the pixels as DibReadBmpFile delivers them: run-length rows decoded (compression
// 0), bit-field pixels widened to 32-bit blue, green, red, 0.
DibHandle DibReadBmp(std::FILE* file);
// A whole BMP file from its current position (DibReadBmp, then the pixels). A run-length
// stream that stops early ends the picture there (the rest stays colour 0); plain and
// bit-field pixels must all be there.
DibHandle DibReadBmpFile(std::FILE* file);
// The first image of a GIF file, as an 8-bit DIB with 256 colours.
DibHandle GifReadImage(const ShortStr& fileName);
DibHandle GifReadImageFile(std::FILE* file);

// Copies the 40-byte header out, image size and used colours filled in when 0 (the DIB's
// blocks always have them). False without a DIB.
bool DibReadHeader(const PackedDib* dib, BitmapInfoHeader& header);
// Entries of the colour table, and its size in bytes (4 bytes an entry in a packed DIB;
// a 12-byte core header counts 3).
unsigned DibColorCount(const BitmapInfoHeader& header);
unsigned DibPaletteSize(const BitmapInfoHeader& header);
// Bytes of one pixel row: the bits of a row raised to a multiple of 32.
uint32_t DibRowSize(int32_t width, unsigned bitCount);

// Draws the DIB's part (sourceX, sourceY: the lower-left corner in DIB rows, as the DIB
// stores them bottom-up) at x, y; without a DIB fills the area by the raster operation
// (PATCOPY with the context's current source).
bool DibDraw(cairo_t* dc, int x, int y, int width, int height, const PackedDib* dib, int sourceX, int sourceY,
             uint32_t rop);
// StretchDIBits: the DIB's source rectangle (sourceX, sourceY: its lower-left corner in the
// DIB's bottom-up rows) stretched onto the target rectangle, colours as they are.
bool DibStretch(cairo_t* dc, int x, int y, int width, int height, const PackedDib* dib, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight);
// The DIB as a device bitmap, the colour table's entries taken from the palette where it
// has them; the hourglass pointer is shown meanwhile. None without a DIB.
DeviceBitmap DibToBitmap(const PackedDib* dib, const LogPalette* palette);
// The palette of a DIB's colour table (none when it has no colour table).
PaletteHandle DibCreatePalette(const PackedDib* dib);
// A new palette with the same entries (none for no palette or one without entries).
PaletteHandle DibCopyPalette(const LogPalette* palette);
// The 232-colour fixed palette.
PaletteHandle CreateFixedPalette();
