// The page and the print position, the print font, and text placed on the page.
#include <algorithm>
#include <cmath>

#include "Xlate.h"
#include "markup.h"
#include "platform/gui/display.h"
#include "myprintr.h"
#include "vars.h"

namespace {

constexpr int kMinTriedHeight = 10;

int CellWidth() {
  const PrintJobRecord& job = PrintJobState;
  return static_cast<int>(std::lround(job.fontWidth * job.dpiX / 72.0));
}

bool DoubleByteCharset(uint8_t charset) { return charset >= 128 && charset <= 136; }

// The code page the print font draws 8-bit text with.
uint32_t DrawingCodePage() {
  const uint8_t charset = PrintJobState.fontCharset;
  if (charset == plat::OEM_CHARSET) return kOemCodePage;
  if (charset == plat::SYMBOL_CHARSET) return kAnsiCodePage;
  return CodePageOfCharset(charset);
}

// 8-bit text as the font shows it: one UTF-16 unit and one cell per character (a lead
// byte and its trail byte of a double-byte set make one character of two cells).
struct DrawnText {
  std::u16string text;
  std::vector<int> cells;
};
DrawnText Decode(std::string_view bytes) {
  DrawnText out;
  const uint32_t cp = DrawingCodePage();
  const bool dbcs = DoubleByteCharset(PrintJobState.fontCharset) && IsValidCodePage(PrintJobState.codePage);
  const uint32_t page = dbcs ? PrintJobState.codePage : cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    const bool pair = dbcs && IsDbcsLeadByte(page, b) && i + 1 < bytes.size();
    const std::size_t n = pair ? 2 : 1;
    if (pair) {
      std::u16string ch = CodePageToUnicode(bytes.substr(i, 2), page);
      out.text.push_back(ch.empty() ? u'\uFFFD' : ch[0]);
    } else {
      out.text.push_back(static_cast<char16_t>(CodePageChar(page, b)));
    }
    out.cells.push_back(static_cast<int>(n));
    i += n;
  }
  return out;
}

int MeasureFailed() {
  plat::MessageBox(0, "Error in GetTextExtentPoint", "OrvexWin", plat::MB_OK);
  return -1;
}

int Measure(std::u16string_view text) {
  const PrintJobRecord& job = PrintJobState;
  int cx = 0, cy = 0;
  if (!job.dc || !job.dc->TextExtent(text, cx, cy)) return MeasureFailed();
  return cx;
}

// Draws at the position with fixed cells (cells per character) or the text's own widths;
// the width used, -1 when it could not be measured.
int Draw(std::u16string_view text, const std::vector<int>& cells) {
  PrintJobRecord& job = PrintJobState;
  const int cell = CellWidth();
  if (job.fontWidth != 0) {
    std::vector<int> advances;
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      advances.push_back(cells[i] * cell);
      width += advances.back();
    }
    job.dc->TextOut(job.x, job.y, text, advances.data());
    return width;
  }
  job.dc->TextOut(job.x, job.y, text);
  return Measure(text);
}

}  // namespace

// ---- Pages and position ----

bool StartPrintPage() {
  PrintJobRecord& job = PrintJobState;
  if (job.levelInUse != kPrintRaw) {
    if (job.dc->StartPage() <= 0) {
      job.errorCode = job.dc->LastError();
      return false;
    }
  }
  job.documentState = 2;
  if (job.levelInUse != kPrintRaw) SelectPrinterFont(job.bold, job.underline, job.italic, job.charset);
  return true;
}

void EndPrintPage() {
  PrintJobRecord& job = PrintJobState;
  if (job.documentState == 2 && job.levelInUse != kPrintRaw) job.dc->EndPage();
  if (job.documentState != 0) job.documentState = 1;
  ResetPagePosition();
}

void ResetPagePosition() {
  PrintJobRecord& job = PrintJobState;
  job.y = job.topMargin;
  job.line = 1;
  PrintCarriageReturn();
}

void PrintCarriageReturn() {
  PrintJobState.x = PrintJobState.leftMargin;
  PrintJobState.column = 1;
}

void PrintLineFeed() {
  PrintJobRecord& job = PrintJobState;
  job.y += job.lineHeight;
  job.line += 1;
  plat::PrintTextMetrics m;
  const int fontHeight = job.dc && job.dc->TextMetrics(m) ? m.height : 0;
  const int pageLines = MarkupPageLength();
  // A line that ends exactly at the page's bottom edge still fits (a page fitted to n lines holds n).
  if (job.y + fontHeight > job.pageHeight || (pageLines > 0 && job.line > pageLines)) EndPrintPage();
  if (S::PrintWizard.on()) PrintCarriageReturn();
}

void PrintBackspace() {
  PrintJobRecord& job = PrintJobState;
  const char last = static_cast<char>(job.lastChar);
  job.x -= std::max(0, PrinterTextWidth(std::string_view(&last, 1), 1, true));
  job.column -= 1;
}

// ---- The print font ----

void SelectPrinterFont(bool bold, bool underline, bool italic, uint8_t charset) {
  PrintJobRecord& job = PrintJobState;
  if (!job.dc || job.documentState != 2) return;
  if (job.fontSize < 1.0) job.fontSize = 0;
  const int wantedHeight = static_cast<int>(std::lround(job.fontSize * job.dpiY / 72.0));
  const int wantedWidth = static_cast<int>(std::lround(job.fontWidth * job.dpiX / 72.0));
  plat::PrintFontSpec spec;
  spec.height = wantedHeight;
  spec.width = wantedWidth;
  spec.weight = bold ? 700 : 400;
  spec.italic = italic;
  spec.underline = underline;
  spec.charSet = charset;
  spec.face = job.face;
  plat::PrintTextMetrics m;
  for (;;) {
    job.dc->SelectFont(spec);
    job.dc->TextMetrics(m);
    const bool tooBig = m.height > wantedHeight || (wantedWidth != 0 && m.aveCharWidth > wantedWidth);
    if (!tooBig || spec.height < kMinTriedHeight) break;
    spec.height -= 1;
    if (wantedWidth != 0) spec.width -= 1;
  }
  job.fontCharset = m.charSet;
  job.fontSelected = true;
}

// ---- Text ----

int PrinterTextWidth(std::string_view text, int count, bool fixedCellAllowed) {
  count = std::clamp(count, 0, static_cast<int>(text.size()));
  if (fixedCellAllowed && PrintJobState.fontWidth != 0) return count * CellWidth();
  return Measure(Decode(text.substr(0, static_cast<std::size_t>(count))).text);
}

int PrinterTextWidthW(std::u16string_view text, int count, bool fixedCellAllowed) {
  count = std::clamp(count, 0, static_cast<int>(text.size()));
  if (fixedCellAllowed && PrintJobState.fontWidth != 0) return count * CellWidth();
  return Measure(text.substr(0, static_cast<std::size_t>(count)));
}

bool PrintTextRun(std::string_view text, int count) {
  count = std::clamp(count, 0, static_cast<int>(text.size()));
  if (!EnsurePageStarted() || !PrintJobState.dc) return false;
  if (count == 0) return true;
  PrintJobRecord& job = PrintJobState;
  const DrawnText drawn = Decode(text.substr(0, static_cast<std::size_t>(count)));
  const int width = Draw(drawn.text, drawn.cells);
  if (width < 0) return false;
  job.x += width;
  job.lastChar = static_cast<uint8_t>(text[static_cast<std::size_t>(count) - 1]);
  job.column += count;
  return true;
}

bool PrintTextRunW(std::u16string_view text, int count) {
  count = std::clamp(count, 0, static_cast<int>(text.size()));
  if (!EnsurePageStarted() || !PrintJobState.dc) return false;
  std::u16string_view run = text.substr(0, static_cast<std::size_t>(count));
  std::vector<int> cells;
  // A character beyond U+FFFF is a pair: its first half takes the two cells.
  for (char16_t c : run) cells.push_back(c >= 0xDC00 && c <= 0xDFFF ? 0 : c >= 0x3000 && c <= 0xDBFF ? 2 : 1);
  const int width = Draw(run, cells);
  if (width < 0) return false;
  PrintJobState.x += width;
  PrintJobState.column += count;
  return true;
}

std::size_t PrintOverstrike(std::string_view text, std::size_t index) {
  PrintJobRecord& job = PrintJobState;
  bool underline = false, bold = false;
  char shown = 0;
  std::size_t last = index;
  for (std::size_t i = index; i < text.size(); i += 2) {
    const char c = text[i];
    if (c == '_') {
      bold = bold || underline;
      underline = true;
    } else if (shown == 0) {
      shown = c;
    } else if (c == shown) {
      bold = true;
    } else {
      break;  // a different character ends the run
    }
    last = i;
    if (i + 1 >= text.size() || text[i + 1] != '\b') break;
    last = i + 1;
  }
  if (shown == 0) shown = '_';
  if (!EnsurePageStarted() || !job.dc) return last;
  SelectPrinterFont(bold, underline, job.italic, job.charset);
  const DrawnText drawn = Decode(std::string_view(&shown, 1));
  job.dc->TextOut(job.x, job.y, drawn.text);
  job.lastChar = static_cast<uint8_t>(shown);
  job.x += std::max(0, PrinterTextWidth(std::string_view(&shown, 1), 1, true));
  job.column += 1;
  SelectPrinterFont(job.bold, job.underline, job.italic, job.charset);
  return last;
}
