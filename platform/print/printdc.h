// A printer device context: pages drawn with cairo on a PDF surface that is streamed into
// a CUPS job on the queue (or into a file when printing to a file), text through Pango.
//
// Device units are a fixed virtual resolution of 600 dots per inch; (0, 0) is the top left
// corner of the printable area, as on a Windows printer. The page size, the unprintable
// margins (the printing offset) and HORZRES/VERTRES come from the queue's media for the
// paper the DEVMODE asks for, turned for landscape and widened by a scale below 100 %.
//
// Bytes sent through the PASSTHROUGH escape go to a raw job on the same queue (or to the
// file). A document that received such bytes and had nothing drawn on its pages submits
// no PDF, so the low print level makes exactly one raw job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "devmode.h"

typedef struct _cairo cairo_t;

namespace plat {

// GetDeviceCaps indexes.
enum : int {
  HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90,
  PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113,
};
// Escapes.
enum : int { QUERYESCSUPPORT = 8, GETPRINTINGOFFSET = 13, PASSTHROUGH = 19 };
constexpr int kPrinterDpi = 600;
// Character sets a font may be asked for.
enum : uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255 };

// A font as CreateFont is asked for it: cell height and average width in device units
// (width 0: the face's own), weight 400 or 700.
struct PrintFontSpec {
  int height = 0;
  int width = 0;
  int weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  uint8_t charSet = ANSI_CHARSET;
  std::string face;
};

struct PrintTextMetrics {
  int height = 0, ascent = 0, descent = 0;
  int aveCharWidth = 0, maxCharWidth = 0;
  int weight = 400;
  uint8_t charSet = ANSI_CHARSET;
};

class PrinterDC {
 public:
  // device: the CUPS queue; port "File" (any case, trailing colon allowed) prints to a file.
  // A queue the server does not know still gives a context (its paper from the DEVMODE);
  // only starting a job on it fails.
  static std::unique_ptr<PrinterDC> Create(const std::string& device, const std::string& port, const DevMode* devmode,
                                           bool informationOnly);
  ~PrinterDC();
  PrinterDC(const PrinterDC&) = delete;
  PrinterDC& operator=(const PrinterDC&) = delete;

  int DeviceCaps(int index) const;
  // QUERYESCSUPPORT: PASSTHROUGH when the queue takes raw jobs (always for a file),
  // GETPRINTINGOFFSET always.
  bool EscapeSupported(int escape) const;
  bool PrintingOffset(int& x, int& y) const;
  // PASSTHROUGH: block is a 16-bit byte count followed by the bytes; the count sent, or -1.
  int PassThrough(std::span<const uint8_t> block);

  // StartDoc: > 0 on success; otherwise -1 and LastError(). With outputFile empty a
  // print-to-file context asks for the file name (cancelled: error 1223).
  int StartDoc(const std::string& docName, const std::string& outputFile = "");
  int StartPage();
  int EndPage();
  int EndDoc();
  void AbortDoc();
  // ResetDC: the next page takes the paper and orientation of dm.
  bool Reset(const DevMode& dm);
  int LastError() const { return error_; }
  bool InformationOnly() const { return informationOnly_; }

  // ---- Text ----
  void SelectFont(const PrintFontSpec& spec);
  void SelectStockFont();
  bool TextMetrics(PrintTextMetrics& out) const;
  // The extent of a text in the selected font (cx across, cy the cell height).
  bool TextExtent(std::u16string_view text, int& cx, int& cy) const;
  // Draws with the top of the cell at y. advances (one per UTF-16 unit, or null) place each
  // character; without them the text runs with its own widths.
  bool TextOut(int x, int y, std::u16string_view text, const int* advances = nullptr);

  // The open page's drawing context in device units (null without an open page); what is
  // drawn through it counts as page content.
  cairo_t* Cairo();

  struct Impl;

 private:
  explicit PrinterDC(std::unique_ptr<Impl> impl, bool informationOnly);
  std::unique_ptr<Impl> impl_;
  bool informationOnly_;
  int error_ = 0;
};

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace plat
