// Sixel pictures on the 640x480 drawing surface, and soft fonts (DECDLD).
//
// The surface is an off-screen image that covers the terminal window while it is open: the
// window's painting copies it (BgiBlit), and every drawing step invalidates what it
// changed. Sixel data arrives byte by byte from the executor (GL mode 9); soft-font glyphs
// go to the window's private glyph table under the codes 0x20..0x7F (U+E720..U+E77F).
#pragma once

#include <cstdint>

#include "helpers.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

constexpr int kBgiWidth = 640, kBgiHeight = 480;
constexpr int kBgiColors = 16;
constexpr std::size_t kSixelCommandMax = 30;

// Colour values are 0xRRGGBB.
struct BgiStateRecord {
  cairo_surface_t* bitmap = nullptr;  // 640x480 RGB, exists while the surface is open
  uint32_t colors[kBgiColors] = {};   // all black at start
  int color = 0, fillColor = 0;       // current colour and fill colour numbers
  uint32_t pen = 0, brush = 0;        // their values when they were chosen
  uint8_t paletteMap[kBgiColors] = {};
};
extern BgiStateRecord BgiState;

struct SixelStateRecord {
  bool open = false;
  bool exitHookInstalled = false;
  int x = 0, y = 0;  // pixels from the left; top of the current six-pixel band
  int color = 0;
  ShortStr command;  // a '#', '!' or other command being collected (at most 30 bytes)
};
extern SixelStateRecord SixelState;

// ---- Sixel pictures ----
bool SixelBegin();  // false when the surface cannot be made
void SixelEnd();
void SixelHome();
void SixelReset();
bool SixelPictureOpen();
// One byte of sixel data while the GL set is in sixel mode.
void SixelPutByte(uint8_t b);
void SixelDrawColumn(int bits);
void SixelDrawSolidRun(int width, int height);

// ---- The drawing surface ----
bool BgiInit();
void BgiClear();
void BgiClose();
// Copies the surface to a context at 0,0; with clearFirst the window's client area is
// filled black first.
void BgiBlit(cairo_t* cr, bool clearFirst);
void BgiPutPixel(int x, int y);
void BgiBar(int left, int top, int right, int bottom);
void BgiSetColor(int n);
void BgiSetFillColor(int n);
void BgiSetRgb(int n, int r, int g, int b);
void BgiDefaultPalette(uint8_t (&out)[kBgiColors]);
// The surface pixel at x,y as 0xRRGGBB (0 outside the surface or while it is closed).
uint32_t BgiPixel(int x, int y);

// The window's painting while a picture is open: true when the picture was painted.
bool BgiPaintWindow(cairo_t* cr);

// ---- Soft fonts ----
// Reads the glyph data of a DECDLD string from the line (ESC P ... { Dscs data ESC \);
// params are the executor's first parameters (Pfn, Pcn, Pe, Pcmw, Pss), sequence the
// collected sequence text up to the '{'.
void LoadSoftFont(const int32_t (&params)[6], const ShortStr& sequence);

// The soft-font loader's glyph decoder, one byte at a time (LoadSoftFont feeds it from
// the line; tests and the fuzz target feed it directly).
class SoftFontReader {
 public:
  static constexpr int kRows = 18;
  SoftFontReader(int firstCode, int width, int height);
  // False once the byte ends the load (the end of its string: ESC, the 8-bit ST, CAN or SUB).
  bool Put(uint8_t b);
  const ShortStr& Designator() const { return designator_; }
  bool DesignatorComplete() const { return designatorDone_; }

 private:
  void FreshGlyph();
  void DefineGlyph();
  int code_, width_, height_;
  ShortStr designator_;
  bool designatorDone_ = false;
  bool hasData_ = false;
  int band_ = 0, column_ = 0;
  uint8_t bitmap_[kRows][2] = {};  // a clear bit is ink, bit 7 leftmost
};

// The numbers of a DECDLD sequence (ESC P Pfn;Pcn;...{): glyph width and height.
int SoftFontWidth(int32_t pcmw);
int SoftFontHeight(const ShortStr& sequence);

void ResetWinbgi();
