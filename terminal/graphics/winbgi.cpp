// Sixel pictures on the drawing surface, and soft fonts. Every number and coordinate here
// comes from the host: counts are capped at what the surface holds, coordinates clipped
// to it, colour components clamped, glyph sizes and codes kept to the window's table.
#include "winbgi.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "MyWinCrt.h"
#include "comm_io.h"
#include "platform/core/loop.h"
#include "receive.h"
#include "services.h"
#include "state.h"
#include "TERMCAP.h"

BgiStateRecord BgiState;
SixelStateRecord SixelState;

namespace {

constexpr int64_t kNumberCap = 1'000'000'000;

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsSixelData(uint8_t b) { return b >= '?' && b <= '~'; }

// Up to `max` decimal numbers separated by ';' (a missing number is 0); later ones are
// ignored. Each saturates, so a host's long digit run cannot overflow. The count is the
// number of fields seen.
template <std::size_t N>
int ReadNumbers(std::string_view text, std::array<int64_t, N>& out) {
  out.fill(0);
  if (text.empty()) return 0;
  std::size_t field = 0;
  for (char c : text) {
    if (c == ';') {
      ++field;
    } else if (IsDigit(static_cast<uint8_t>(c)) && field < N) {
      out[field] = std::min<int64_t>(out[field] * 10 + (c - '0'), kNumberCap);
    }
  }
  return static_cast<int>(std::min<std::size_t>(field + 1, N));
}

uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 | static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
         static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// ---- the surface's pixels ----

uint32_t* PixelRow(int y) {
  unsigned char* data = cairo_image_surface_get_data(BgiState.bitmap);
  return reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(BgiState.bitmap));
}

// Fills the part of the rectangle (inclusive corners) that lies on the surface, and
// invalidates it in the window.
void FillPixels(int left, int top, int right, int bottom, uint32_t color) {
  if (!BgiState.bitmap) return;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kBgiWidth - 1);
  bottom = std::min(bottom, kBgiHeight - 1);
  if (right < left || bottom < top) return;
  cairo_surface_flush(BgiState.bitmap);
  for (int y = top; y <= bottom; ++y) std::fill(PixelRow(y) + left, PixelRow(y) + right + 1, color);
  cairo_surface_mark_dirty_rectangle(BgiState.bitmap, left, top, right - left + 1, bottom - top + 1);
  CrtInvalidatePixels({left, top, right - left + 1, bottom - top + 1});
}

void FreeBitmap() {
  if (BgiState.bitmap) cairo_surface_destroy(BgiState.bitmap);
  BgiState.bitmap = nullptr;
}

// At program end the surface goes without touching the window, which may be gone.
void ExitHook() {
  FreeBitmap();
  SixelState.open = false;
}

// DEC's hue circle starts at blue (0) with red at 120 and green at 240; lightness and
// saturation are percentages.
uint32_t HlsToRgb(int64_t hue, int64_t lightness, int64_t saturation) {
  const double h = std::fmod(static_cast<double>(std::clamp<int64_t>(hue, 0, 360) + 240), 360.0);
  const double l = static_cast<double>(std::clamp<int64_t>(lightness, 0, 100)) / 100.0;
  const double s = static_cast<double>(std::clamp<int64_t>(saturation, 0, 100)) / 100.0;
  const double c = (1 - std::fabs(2 * l - 1)) * s;
  const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1));
  const double m = l - c / 2;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h / 60.0)) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
  }
  auto level = [&](double v) { return static_cast<int>(std::lround((v + m) * 255.0)); };
  return Rgb(level(r), level(g), level(b));
}

int Percent255(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, 100) * 255 / 100); }

// '#Pc' selects colour Pc; '#Pc;Pu;Px;Py;Pz' defines it (Pu 1: hue, lightness,
// saturation; otherwise red, green, blue in percent).
void EndColorCommand(std::string_view text) {
  std::array<int64_t, 5> n;
  const int count = ReadNumbers(text, n);
  if (count == 0 || n[0] >= kBgiColors) return;
  const int pc = static_cast<int>(n[0]);
  if (count == 1) {
    SixelState.color = pc;
    BgiSetColor(pc);
    BgiSetFillColor(pc);
    return;
  }
  if (n[1] == 1) {
    const uint32_t v = HlsToRgb(n[2], n[3], n[4]);
    BgiSetRgb(pc, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  } else {
    BgiSetRgb(pc, Percent255(n[2]), Percent255(n[3]), Percent255(n[4]));
  }
}

// The solid column heights of the repeat's data bytes that fill from the top.
int SolidHeight(uint8_t b) {
  switch (b) {
    case '@': return 1;
    case 'B': return 2;
    case 'F': return 3;
    case 'N': return 4;
    case '^': return 5;
    case '~': return 6;
    default: return 0;
  }
}

int RemainingWidth() { return std::max(kBgiWidth - SixelState.x, 0); }

// '!n' and its data byte: n is capped at the width left on the band.
void EndRepeat(std::string_view text, uint8_t last) {
  std::array<int64_t, 1> n;
  ReadNumbers(text.substr(1), n);
  const int count = static_cast<int>(std::min<int64_t>(n[0], RemainingWidth()));
  if (last == '?') {
    SixelState.x += count;
  } else if (const int h = SolidHeight(last)) {
    SixelDrawSolidRun(count, h);
  } else if (IsSixelData(last)) {
    for (int i = 0; i < count; ++i) SixelDrawColumn(last - 63);
  }
}

// A command other than a repeat ends at the first byte that is neither a digit nor ';'.
// Only the colour command does anything; the raster attributes ('"') and unknown ones
// are read past so that the data after them still draws.
void EndOtherCommand() {
  if (SixelState.command.front() == '#') EndColorCommand(std::string_view(SixelState.command).substr(1));
  SixelState.command.clear();
}

// ---- soft fonts ----

// Reads the next byte of the line: -1 when the user aborts or the line went away with
// nothing left to read. The keyboard is polled between bytes.
int NextFontByte() {
  const bool strip = TermState.table && !TermState.table->EightBitData;
  for (;;) {
    if (Services.pollKeyboard) Services.pollKeyboard(false);
    if (UserAbort) return -1;
    const int b = CommGetChar(strip, false);
    if (b != kCommNone) return b;
    if (!CommIsOpen()) return -1;
    plat::PumpWait(10);
  }
}

}  // namespace

// ---- the drawing surface ----

void BgiDefaultPalette(uint8_t (&out)[kBgiColors]) {
  for (int i = 0; i < kBgiColors; ++i) out[i] = static_cast<uint8_t>(i);
}

bool BgiInit() {
  CrtCreateWindow();
  CrtUpdateWindow();
  FreeBitmap();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kBgiWidth, kBgiHeight);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  BgiState.bitmap = s;
  BgiDefaultPalette(BgiState.paletteMap);
  BgiClear();
  return true;
}

void BgiClear() {
  if (!BgiState.bitmap) return;
  FillPixels(0, 0, kBgiWidth - 1, kBgiHeight - 1, 0);
  CrtInvalidateAll();
  CrtUpdateWindow();
}

void BgiClose() { FreeBitmap(); }

void BgiBlit(cairo_t* cr, bool clearFirst) {
  if (!BgiState.bitmap || !cr) return;
  cairo_save(cr);
  if (clearFirst) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  cairo_surface_flush(BgiState.bitmap);
  cairo_set_source_surface(cr, BgiState.bitmap, 0, 0);
  cairo_rectangle(cr, 0, 0, kBgiWidth, kBgiHeight);
  cairo_fill(cr);
  cairo_restore(cr);
}

bool BgiPaintWindow(cairo_t* cr) {
  if (!SixelState.open || !BgiState.bitmap) return false;
  BgiBlit(cr, true);
  return true;
}

void BgiPutPixel(int x, int y) { FillPixels(x, y, x, y, BgiState.pen); }

void BgiBar(int left, int top, int right, int bottom) { FillPixels(left, top, right, bottom, BgiState.brush); }

void BgiSetColor(int n) {
  if (n < 0 || n >= kBgiColors) return;
  BgiState.color = n;
  BgiState.pen = BgiState.colors[BgiState.paletteMap[n] % kBgiColors];
}

void BgiSetFillColor(int n) {
  if (n < 0 || n >= kBgiColors) return;
  BgiState.fillColor = n;
  BgiState.brush = BgiState.colors[BgiState.paletteMap[n] % kBgiColors];
}

void BgiSetRgb(int n, int r, int g, int b) {
  if (n < 0 || n >= kBgiColors) return;
  BgiState.colors[n] = Rgb(r, g, b);
}

uint32_t BgiPixel(int x, int y) {
  if (!BgiState.bitmap || x < 0 || y < 0 || x >= kBgiWidth || y >= kBgiHeight) return 0;
  cairo_surface_flush(BgiState.bitmap);
  return PixelRow(y)[x] & 0xFFFFFF;
}

// ---- sixel pictures ----

bool SixelBegin() {
  if (!SixelState.exitHookInstalled) {
    SixelState.exitHookInstalled = true;
    std::atexit(ExitHook);
  }
  if (!BgiInit()) return false;
  SixelState.x = SixelState.y = 0;
  SixelState.command.clear();
  SixelState.open = true;
  CrtInvalidateAll();
  return true;
}

void SixelEnd() {
  SixelState.command.clear();
  if (!SixelState.open) return;
  BgiClose();
  SixelState.open = false;
  CrtInvalidateAll();  // the text screen shows again
}

void SixelReset() {
  BgiClear();
  SixelHome();
}

void SixelHome() { SixelState.x = SixelState.y = 0; }

bool SixelPictureOpen() { return SixelState.open; }

void SixelDrawColumn(int bits) {
  for (int k = 0; k < 6; ++k)
    if (bits & (1 << k)) BgiPutPixel(SixelState.x, SixelState.y + k);
  SixelState.x = std::min(SixelState.x + 1, kBgiWidth);
}

void SixelDrawSolidRun(int width, int height) {
  width = std::clamp(width, 0, RemainingWidth());
  if (width == 0) return;
  BgiBar(SixelState.x, SixelState.y, SixelState.x + width - 1, SixelState.y + std::clamp(height, 1, 6) - 1);
  SixelState.x += width;
}

void SixelPutByte(uint8_t b) {
  if (!SixelState.open) return;
  ShortStr& command = SixelState.command;
  if (!command.empty() && command.front() != '!' && !IsDigit(b) && b != ';') EndOtherCommand();
  if (command.empty() && IsSixelData(b)) {
    SixelDrawColumn(b - 63);
    return;
  }
  if (b == '-') {
    SixelState.x = 0;
    SixelState.y = std::min(SixelState.y + 6, kBgiHeight);
    return;
  }
  if (b == '$') {
    SixelState.x = 0;
    return;
  }
  if (command.size() < kSixelCommandMax) command.push_back(static_cast<char>(b));
  if (command.front() == '!' && b > '>') {
    EndRepeat(command, b);
    command.clear();
  }
}

// ---- soft fonts ----

int SoftFontWidth(int32_t pcmw) {
  if (pcmw == 2) return 5;
  if (pcmw == 3) return 6;
  if (pcmw >= 5 && pcmw <= 10) return pcmw;
  return 7;
}

int SoftFontHeight(const ShortStr& sequence) {
  std::array<int64_t, 8> n;
  const int count = ReadNumbers(sequence, n);
  if (count < 7) return 10;
  if (n[6] == 0) return 16;
  return static_cast<int>(std::clamp<int64_t>(n[6], 1, SoftFontReader::kRows));
}

SoftFontReader::SoftFontReader(int firstCode, int width, int height)
    : code_(firstCode), width_(std::clamp(width, 1, 16)), height_(std::clamp(height, 1, kRows)) {
  FreshGlyph();
}

void SoftFontReader::FreshGlyph() {
  for (auto& row : bitmap_) row[0] = row[1] = 0xFF;
  band_ = column_ = 0;
  hasData_ = false;
}

// The window keeps glyphs with a set bit as ink, in rows of whole bytes.
void SoftFontReader::DefineGlyph() {
  if (code_ >= 0x20 && code_ <= 0x7F) {
    uint8_t bits[kRows * 2];
    const int rowBytes = (width_ + 7) / 8;
    for (int y = 0; y < height_; ++y)
      for (int i = 0; i < rowBytes; ++i) bits[y * rowBytes + i] = static_cast<uint8_t>(~bitmap_[y][i]);
    CrtDefineGlyph(code_, width_, height_, bits);
  }
  code_ = std::min(code_ + 1, 0x80);
  FreshGlyph();
}

bool SoftFontReader::Put(uint8_t b) {
  // The string's end (ESC, ST, CAN or SUB) ends the load.
  if (EndsControlString(b)) {
    if (hasData_) DefineGlyph();
    return false;
  }
  if (!designatorDone_) {
    designator_.push_back(static_cast<char>(b));
    designatorDone_ = b >= '0' || designator_.size() >= 10;
    return true;
  }
  if (IsSixelData(b)) {
    const int bits = b - 63;
    if (band_ < 3 && column_ < 8)
      for (int k = 0; k < 6; ++k)
        if (bits & (1 << k)) bitmap_[band_ * 6 + k][0] &= static_cast<uint8_t>(~(0x80 >> column_));
    column_ = std::min(column_ + 1, 8);
    hasData_ = true;
  } else if (b == '/') {
    band_ = std::min(band_ + 1, 3);
    column_ = 0;
  } else if (b == ';') {
    DefineGlyph();
  }
  return true;
}

void LoadSoftFont(const int32_t (&params)[6], const ShortStr& sequence) {
  if (params[2] == 2) {
    CrtFreeGlyphs();
    CrtCreateBuiltinGlyphs();  // the box-drawing glyphs are not the host's to erase
  }
  const int first = static_cast<int>(std::clamp<int64_t>(int64_t{params[1]} + 32, 0, 0x80));
  SoftFontReader reader(first, SoftFontWidth(params[3]), SoftFontHeight(sequence));
  for (;;) {
    const int b = NextFontByte();
    if (b < 0) break;
    if (!reader.Put(static_cast<uint8_t>(b))) {
      const char end = static_cast<char>(b);
      UnreadReceived(std::string_view(&end, 1));  // the executor sees the terminator
      break;
    }
  }
  if (reader.DesignatorComplete()) SetSoftFontName(reader.Designator());
}

void ResetWinbgi() {
  FreeBitmap();
  const bool hook = SixelState.exitHookInstalled;
  SixelState = SixelStateRecord{};
  SixelState.exitHookInstalled = hook;
  BgiState = BgiStateRecord{};
}
