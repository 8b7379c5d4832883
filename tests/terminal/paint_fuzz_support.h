// Random window cells painted through the window's own paint routine onto an image surface:
// the body of the paint fuzz target and of the random paint test in the suite. The input
// chooses the colour mode, right-to-left shaping and the cells (any 16-bit character, any
// attribute), three bytes a cell, row after row of a small grid.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MyWinCrt.h"
#include "links.h"
#include "platform/gui/display.h"
#include "screen.h"
#include "vars.h"

namespace paintfuzz {

constexpr int kColumns = 24, kRows = 6;

// The window on the headless display, made when there is none.
inline void EnsureWindow() {
  if (CrtState.created) return;
  setenv("ORVEX_DISPLAY", "headless", 1);
  ResetAllUnits();
  CrtCreateWindow();
}

inline void PaintWholeWindow() {
  const plat::DisplayWindow* w = plat::CurrentDisplay().Window(CrtWindowHandle());
  if (!w) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w->width, w->height);
  cairo_t* cr = cairo_create(surface);
  CrtPaint(cr, {0, 0, w->width, w->height});
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

inline void PaintCells(const uint8_t* data, std::size_t size) {
  EnsureWindow();
  if (size < 1) return;
  CrtClearScreen();
  CrtSetColorMode(static_cast<uint8_t>(data[0] % 5));
  S::TextOutFlags.set(data[0] & 0x10 ? 2 : 0);
  CrtState.arabicShaping = CrtState.hebrewShaping = (data[0] & 0x20) != 0;
  ++data;
  --size;
  for (int row = 0; row < kRows && size >= 3; ++row) {
    ScreenCell cells[kColumns];
    int n = 0;
    for (; n < kColumns && size >= 3; ++n, data += 3, size -= 3)
      cells[n] = MakeCell(data[2], static_cast<uint16_t>(data[0] | (data[1] << 8)));
    CrtWriteCells(cells, 0, row, n);
  }
  PaintWholeWindow();
}

}  // namespace paintfuzz
