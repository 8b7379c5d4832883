// Random sixel data and soft-font strings, straight into the drawing surface and the glyph
// decoder, then the window painted with the picture: the body of the sixel fuzz target
// and of the random sixel test in the suite. The first byte chooses the path (and, for a
// soft font, the glyph size and first code); the rest is the data.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

#include "MyWinCrt.h"
#include "paint_fuzz_support.h"
#include "winbgi.h"

namespace sixelfuzz {

inline void PaintPicture() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  cairo_t* cr = cairo_create(surface);
  BgiPaintWindow(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

inline void Feed(const uint8_t* data, std::size_t size) {
  paintfuzz::EnsureWindow();
  if (size < 1) return;
  const uint8_t choice = data[0];
  ++data;
  --size;
  if (choice & 1) {
    SoftFontReader reader((choice >> 1) & 0x7F, SoftFontWidth(choice >> 4), SoftFontHeight("1;1;1;1;1;1;" + std::to_string(choice % 21)));
    for (std::size_t i = 0; i < size && reader.Put(data[i]); ++i) {
    }
    return;
  }
  if (!SixelPictureOpen() && !SixelBegin()) return;
  if (choice & 2) SixelReset();
  for (std::size_t i = 0; i < size; ++i) SixelPutByte(data[i]);
  PaintPicture();
  if (choice & 4) SixelEnd();
}

}  // namespace sixelfuzz
