// libFuzzer: any bytes as a BMP file and as a GIF file. Whatever a reader gives must be a
// whole packed DIB (header, colour table and rows filling its block exactly), and small
// pictures are drawn and turned into device bitmaps.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dib.h"

namespace {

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
  return 0;
}
