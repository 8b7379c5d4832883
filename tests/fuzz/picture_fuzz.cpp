// libFuzzer: any bytes as a BMP file and as a GIF file, and as the pixels of a small
// run-length or bit-field BMP (so those decoders see fuzzed streams from the first byte on).
// Whatever a reader gives must be a whole packed DIB (header, colour table and rows filling
// its block exactly), and small pictures are drawn and turned into device bitmaps.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dib.h"

namespace {

void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

// Byte 0 picks RLE8, RLE4, 16-bit or 32-bit bit fields, bytes 1 and 2 the size, bytes 3 to
// 14 the channel masks; the rest is the pixel data behind a 16-colour table.
std::string FramedBmp(const uint8_t* data, std::size_t size) {
  if (size < 15) return {};
  static constexpr struct { uint16_t bits; uint32_t compression; } kForms[] = {{8, 1}, {4, 2}, {16, 3}, {32, 3}};
  const auto& form = kForms[data[0] % 4];
  std::string info;
  Put(info, 40, 4);
  Put(info, 1 + data[1] % 64, 4);
  Put(info, 1 + data[2] % 64, 4);
  Put(info, 1, 2);
  Put(info, form.bits, 2);
  Put(info, form.compression, 4);
  Put(info, 0, 12);
  Put(info, 16, 4);
  Put(info, 0, 4);
  if (form.compression == 3) info.append(reinterpret_cast<const char*>(data + 3), 12);
  for (uint32_t i = 0; i < 16; ++i) Put(info, i * 0x0F0F0F, 4);
  std::string file = "BM";
  Put(file, static_cast<uint32_t>(14 + info.size() + size - 15), 4);
  Put(file, 0, 4);
  Put(file, static_cast<uint32_t>(14 + info.size()), 4);
  return file + info + std::string(reinterpret_cast<const char*>(data + 15), size - 15);
}

DibHandle ReadBytes(std::string& bytes) {
  if (bytes.empty()) return nullptr;
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  if (!f) return nullptr;
  DibHandle dib = DibReadBmpFile(f);
  std::fclose(f);
  return dib;
}

void Check(const DibHandle& dib) {
  if (!dib) return;
  BitmapInfoHeader h;
  if (!DibReadHeader(dib.get(), h) || h.biSize != 40 || h.biWidth <= 0 || h.biHeight <= 0 ||
      h.biWidth > kDibMaxSide || h.biHeight > kDibMaxSide ||
      dib->block.size() != 40 + DibPaletteSize(h) + static_cast<std::size_t>(h.biSizeImage) ||
      h.biSizeImage != DibRowSize(h.biWidth, h.biBitCount) * static_cast<uint32_t>(h.biHeight))
    std::abort();
  if (static_cast<int64_t>(h.biWidth) * h.biHeight > 256 * 256) return;
  DeviceBitmap bitmap = DibToBitmap(dib.get(), nullptr);
  if (!bitmap) std::abort();
  PaletteHandle palette = DibCreatePalette(dib.get());
  DibToBitmap(dib.get(), palette.get());
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_t* cr = cairo_create(target);
  DibDraw(cr, -3, 5, 70, 40, dib.get(), h.biWidth / 2, h.biHeight / 3, SRCCOPY);
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  if (size == 0) return 0;
  // fmemopen needs a writable buffer of at least one byte.
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  Check(DibReadBmpFile(f));
  std::rewind(f);
  Check(GifReadImageFile(f));
  std::fclose(f);
  std::string framed = FramedBmp(data, size);
  Check(ReadBytes(framed));
  return 0;
}
