// The terminal window's background picture: loading it, adjusting its colours, placing it
// in the text area as the view scrolls, and drawing it in the paint's erase step.
//
// Painting is the hot path: the device bitmap is made once per load or adjustment, and a
// stretched picture is scaled once per placement into a surface of the visible part, so
// each paint only copies the pixels under its clip.
#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdint>

#include "MyWinCrt.h"
#include "vars.h"

CrtPictureState CrtPicture;

namespace {

// The stretched picture's visible part as last scaled, and the placement it was made for.
struct ScaledPicture {
  CrtPicturePlace place;
  plat::PixelRect area;  // client pixels the surface covers
  DeviceBitmap surface;
};
ScaledPicture gScaled;

// One axis of the placement: the target's and the source's low and high edge.
struct Axis {
  int64_t tLo = 0, tHi = 0, pLo = 0, pHi = 0;
};
struct AxisView {
  int64_t size = 0, scroll = 0, grid = 0, clientEnd = 0;
};

// Stretch mode: the target keeps its scale while scrolling and clipping cut both rectangles.
bool PlaceStretched(Axis& a, const AxisView& v) {
  if (a.tHi == -1) a.tHi = v.grid;
  if (a.pHi == 0 || a.pHi >= v.size) a.pHi = v.size - 1;
  // A target of one pixel or less draws nothing (an inverted one would divide by zero).
  if (a.tHi <= a.tLo) return false;
  const double scale = static_cast<double>(a.pHi - a.pLo + 1) / static_cast<double>(a.tHi - a.tLo + 1);
  if (a.tHi < v.scroll) return false;
  a.tLo -= v.scroll;
  a.tHi -= v.scroll;
  if (a.tLo < 0) {
    a.pLo += std::llround(scale * static_cast<double>(-a.tLo));
    a.tLo = 0;
  }
  if (a.tHi > v.clientEnd) {
    a.pHi -= std::llround(scale * static_cast<double>(a.tHi - v.clientEnd));
    a.tHi = v.clientEnd;
  }
  if (a.pHi >= v.size) a.pHi = v.size - 1;
  return true;
}

// Plain mode: pixels one to one, cut at the target, the shown part and the picture.
bool PlacePlain(Axis& a, const AxisView& v) {
  if (a.pHi == 0) a.pHi = v.size - 1;
  if (a.tHi != 0) {
    if (a.tHi < v.scroll) return false;
    a.tHi -= v.scroll;
  }
  if (a.tHi == 0) a.tHi = v.clientEnd;
  if (a.tLo < v.scroll) {
    const int64_t shift = v.scroll - a.tLo;
    a.pLo += shift;
    a.pHi += shift;
    a.tLo = 0;
  } else {
    a.tLo -= v.scroll;
  }
  const int64_t n = std::min({a.tHi - a.tLo, a.pHi - a.pLo, v.size - a.pLo - 1});
  a.pHi = a.pLo + n;
  a.tHi = a.tLo + n;
  return true;
}

// Into the client area by the margin; a source starting before the picture starts at 0.
bool Finish(Axis& a, int64_t margin) {
  a.tLo += margin;
  a.tHi += margin;
  if (a.pLo < 0) {
    a.tLo += a.pLo;
    a.pLo = 0;
  }
  return a.tHi >= a.tLo && a.pHi >= a.pLo;
}

int Narrow(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

int Width(const CrtPictureRect& r) { return r.right - r.left + 1; }
int Height(const CrtPictureRect& r) { return r.bottom - r.top + 1; }

plat::PixelRect Intersect(const plat::PixelRect& a, const plat::PixelRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool SameRect(const plat::PixelRect& a, const plat::PixelRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

plat::PixelRect ClientRect() {
  const plat::DisplayWindow* w = CrtState.created ? plat::CurrentDisplay().Window(CrtState.window) : nullptr;
  return w ? plat::PixelRect{0, 0, w->width, w->height} : plat::PixelRect{};
}

// The stretched picture's part that lies in the client area, scaled once for this placement.
cairo_surface_t* ScaledSurface(const CrtPicturePlace& place, const plat::PixelRect& target) {
  const plat::PixelRect area = Intersect(target, ClientRect());
  if (area.Empty()) return nullptr;
  if (gScaled.surface && gScaled.place == place && SameRect(gScaled.area, area)) return gScaled.surface.get();
  gScaled.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height));
  if (cairo_surface_status(gScaled.surface.get()) != CAIRO_STATUS_SUCCESS) {
    gScaled = {};
    return nullptr;
  }
  cairo_t* cr = cairo_create(gScaled.surface.get());
  cairo_translate(cr, target.x - area.x, target.y - area.y);
  cairo_scale(cr, static_cast<double>(target.width) / Width(place.source),
              static_cast<double>(target.height) / Height(place.source));
  cairo_set_source_surface(cr, CrtPicture.bitmap.get(), -place.source.left, -place.source.top);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(gScaled.surface.get());
  gScaled.place = place;
  gScaled.area = area;
  return gScaled.surface.get();
}

// A picture without a colour table: its pixels take the adjustment.
void AdjustPixels(cairo_surface_t* bitmap, int contrast, int brightness) {
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = CrtAdjustComponent(v, contrast, brightness);
  cairo_surface_flush(bitmap);
  uint8_t* data = cairo_image_surface_get_data(bitmap);
  const int stride = cairo_image_surface_get_stride(bitmap);
  const int width = cairo_image_surface_get_width(bitmap), height = cairo_image_surface_get_height(bitmap);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      row[x] = static_cast<uint32_t>(table[(p >> 16) & 0xFF]) << 16 | static_cast<uint32_t>(table[(p >> 8) & 0xFF]) << 8 |
               table[p & 0xFF];
    }
  }
  cairo_surface_mark_dirty(bitmap);
}

}  // namespace

uint8_t CrtAdjustComponent(int value, int contrast, int brightness) {
  const int64_t v = int64_t{value} * contrast / 1000 + (int64_t{brightness} - 1000) * 256 / 2000;
  return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
}

void CrtAdjustEntries(LogPalette& palette, int contrast, int brightness) {
  for (PaletteEntry& e : palette.entries) {
    e.red = CrtAdjustComponent(e.red, contrast, brightness);
    e.green = CrtAdjustComponent(e.green, contrast, brightness);
    e.blue = CrtAdjustComponent(e.blue, contrast, brightness);
  }
}

bool CrtPictureLoaded() { return CrtPicture.dib != nullptr; }

void CrtFreePicture() {
  CrtPicture = CrtPictureState{};
  gScaled = {};
}

void CrtLoadBackground() {
  CrtFreePicture();
  const std::string name = S::BackgroundBitmap.get();
  if (!name.empty()) CrtPicture.dib = DibOpen(name);
  if (CrtPicture.dib) {
    CrtPicture.palette = DibCreatePalette(CrtPicture.dib.get());
    CrtAdjustPalette(S::BitmapContrast.get(), S::BitmapBrightness.get());
  }
  CrtInvalidateAll();
}

void CrtAdjustPalette(int contrast, int brightness) {
  if (!CrtPicture.dib) return;
  CrtPicture.adjustedPalette = DibCopyPalette(CrtPicture.palette.get());
  if (CrtPicture.adjustedPalette) CrtAdjustEntries(*CrtPicture.adjustedPalette, contrast, brightness);
  CrtPicture.bitmap = DibToBitmap(CrtPicture.dib.get(), CrtPicture.adjustedPalette.get());
  if (CrtPicture.bitmap && !CrtPicture.adjustedPalette && (contrast != 1000 || brightness != 1000))
    AdjustPixels(CrtPicture.bitmap.get(), contrast, brightness);
  gScaled = {};
  CrtInvalidateAll();
}

CrtPicturePlace CrtPlacePicture(const CrtPictureLayout& l) {
  CrtPicturePlace place;
  if (l.pictureWidth <= 0 || l.pictureHeight <= 0) return place;
  Axis x{l.window.left, l.window.right, l.source.left, l.source.right};
  Axis y{l.window.top, l.window.bottom, l.source.top, l.source.bottom};
  const AxisView vx{l.pictureWidth, l.scrollX, l.gridWidth, l.clientRight};
  const AxisView vy{l.pictureHeight, l.scrollY, l.gridHeight, l.clientBottom};
  const bool stretchX = l.window.right == -1 || (l.source.right != 0 && l.window.right != 0);
  const bool stretchY = l.window.bottom == -1 || (l.source.bottom != 0 && l.window.bottom != 0);
  if (!(stretchX ? PlaceStretched(x, vx) : PlacePlain(x, vx))) return place;
  if (!(stretchY ? PlaceStretched(y, vy) : PlacePlain(y, vy))) return place;
  if (!Finish(x, l.leftMargin) || !Finish(y, l.topMargin)) return place;
  place.drawn = true;
  place.target = {Narrow(x.tLo), Narrow(y.tLo), Narrow(x.tHi), Narrow(y.tHi)};
  place.source = {Narrow(x.pLo), Narrow(y.pLo), Narrow(x.pHi), Narrow(y.pHi)};
  return place;
}

CrtPictureLayout CrtCurrentPictureLayout() {
  CrtPictureLayout l;
  l.window = {S::BitmapWindowRect.get(0), S::BitmapWindowRect.get(1), S::BitmapWindowRect.get(2),
              S::BitmapWindowRect.get(3)};
  l.source = {S::BitmapSourceRect.get(0), S::BitmapSourceRect.get(1), S::BitmapSourceRect.get(2),
              S::BitmapSourceRect.get(3)};
  if (CrtPicture.dib) {
    l.pictureWidth = CrtPicture.dib->Width();
    l.pictureHeight = CrtPicture.dib->Height();
  }
  l.scrollX = CrtState.originX * CrtState.cellWidth;
  l.scrollY = CrtState.originY * CrtState.cellHeight;
  l.gridWidth = CrtState.columns * CrtState.cellWidth;
  l.gridHeight = CrtState.rows * CrtState.cellHeight;
  const plat::PixelRect client = ClientRect();
  l.clientRight = client.width;
  l.clientBottom = client.height;
  l.leftMargin = CrtState.leftMargin;
  l.topMargin = CrtState.topMargin;
  return l;
}

plat::PixelRect CrtDrawPicture(cairo_t* cr) {
  if (!CrtPicture.dib) return {};
  if (!CrtPicture.bitmap) {  // no device bitmap: the DIB itself, unstretched at the top left
    const int w = CrtPicture.dib->Width(), h = CrtPicture.dib->Height();
    return DibDraw(cr, 0, 0, w, h, CrtPicture.dib.get(), 0, 0, SRCCOPY) ? plat::PixelRect{0, 0, w, h}
                                                                            : plat::PixelRect{};
  }
  const CrtPicturePlace place = CrtPlacePicture(CrtCurrentPictureLayout());
  if (!place.drawn) return {};
  const plat::PixelRect target{place.target.left, place.target.top, Width(place.target), Height(place.target)};
  cairo_save(cr);
  if (target.width == Width(place.source) && target.height == Height(place.source)) {
    cairo_set_source_surface(cr, CrtPicture.bitmap.get(), target.x - place.source.left, target.y - place.source.top);
    cairo_rectangle(cr, target.x, target.y, target.width, target.height);
  } else if (cairo_surface_t* scaled = ScaledSurface(place, target)) {
    cairo_set_source_surface(cr, scaled, gScaled.area.x, gScaled.area.y);
    cairo_rectangle(cr, gScaled.area.x, gScaled.area.y, gScaled.area.width, gScaled.area.height);
  }
  cairo_fill(cr);
  cairo_restore(cr);
  return target;
}

// A true-colour display realises no palette entries: neither message has colours to map
// or a window to repaint (the adjustment already lives in the bitmap's pixels).
intptr_t CrtPaletteMessage(uint32_t, uintptr_t) { return 0; }
