// Screen prints: the terminal window's text (or its selection) on the printer, as text rows
// through the print levels or as cells drawn and fitted to the page, with the part of the
// window's background picture under the printed cells.
#include <algorithm>
#include <cairo.h>
#include <cmath>

#include "MyWinCrt.h"
#include "dib.h"
#include "myprintr.h"
#include "printwizard.h"
#include "screen.h"
#include "vars.h"

namespace {

// Prints a rectangle of the terminal window in one of two ways: as text handed to
// PrintPassthrough, or as UTF-16 cells drawn straight at the job's position. Both walk the rows in
// chunks of columns and share the helpers that choose the rectangle and trim its rows. The
// background picture goes first when the wizard is off; otherwise it waits until the collected job
// has been laid out. Position, margins and font size live in PrintJobState, and the picture is
// scaled by them so that it lies under the printed cells.
constexpr int kChunkColumns = 80;
// Takes no width: DrawCells neither draws it nor moves the position for it.
constexpr char16_t kZeroWidthSpace = 0x200B;

// The clamp keeps the result within int, and a NaN or infinite value gives 0.
int Rounded(double v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -1e7, 1e7))) : 0; }

// The selection, or the window's rows but its last, all columns.
ScreenRect PrintRectangle(bool stream) {
  if (CrtState.selectionShown) {
    const MouseSelection& s = CrtSelection;
    // The fields run left, right, top, bottom. The moving end may lie before the anchor;
    // NormalizeSelection puts them in order.
    return NormalizeSelection(ScreenRect{s.anchorColumn, s.moveColumn, s.anchorRow, s.moveRow}, stream);
  }
  return ScreenRect{1, CrtState.columns, 1, CrtState.rows - 1};
}

// The window's background picture, read again from its file (the window shows it as read).
DibHandle BackgroundPicture() {
  const std::string name = S::BackgroundBitmap.get();
  return name.empty() ? nullptr : DibOpen(name);
}

// First and last column of a row of the rectangle; a stream's inner rows run whole, their
// trailing blanks dropped.
template <typename CellText>
void RowSpan(const ScreenRect& r, bool stream, int row, CellText blankAt, int& first, int& last) {
  first = r.Left;
  last = r.Right;
  if (!stream) return;
  // For a stream from column 10 of row 2 to column 5 of row 4, row 2 starts at 10 and rows 3 and 4
  // start at 1.
  first = row == r.Top ? r.Left : 1;
  last = CrtState.columns;
  while (last >= first && blankAt(last)) --last;
  // Applied after trimming, so blanks inside the selection stay when text follows beyond it: text
  // up to column 40 with Right at 20 gives 20. A blank row ends with last below first, and the
  // callers then print just its line end.
  if (row == r.Bottom) last = std::min(last, r.Right);
}

// The picture, then the job flushed, when a wizard job collects at the end of a screen print.
void FinishWithPicture(const PackedDib* picture, const ScreenRect& r) {
  // State 1 means that a job is still being collected. Without a picture it is left as it is, to
  // be printed by other code.
  if (!picture || PrintJobState.wizardState != 1) return;
  // The analysis opens the page and settles margins and font, which the picture needs for its
  // size. The picture precedes the flush so that the text lands on top of it.
  if (AnalyzePrintJob()) {
    PrintScreenImage(r, picture);
    FlushPrintJob();
  }
  PrintJobState.wizardState = 2;
}

// Sets the job's font width from the font's average character width when it has none.
void EnsureFontWidth() {
  PrintJobRecord& job = PrintJobState;
  plat::PrintTextMetrics tm;
  // The width is kept in points: an average of 25 units at 300 dpi gives 25 * 72 / 300 = 6.
  if (job.fontWidth == 0 && job.dc && job.dc->TextMetrics(tm)) job.fontWidth = tm.aveCharWidth * 72.0 / std::max(job.dpiX, 1);
}

// Fits the rectangle's cells to the page (the print wizard's way for a screen).
bool FitScreen(const ScreenRect& r) {
  PrintJobRecord& job = PrintJobState;
  // A selection narrower than 80 columns is fitted as if it had 80, so its characters are not
  // enlarged to fill the page.
  const int columns = std::max(r.Right - r.Left + 1, 80);
  const int rows = std::max(r.Bottom - r.Top + 1, 1);
  if (!EnsurePageStarted()) return false;
  int width = job.dc->DeviceCaps(plat::HORZRES), height = job.dc->DeviceCaps(plat::VERTRES);
  int offX = 0, offY = 0;
  if (!job.dc->PrintingOffset(offX, offY)) offX = offY = 0;
  const int dpiX = job.dpiX > 0 ? job.dpiX : 300, dpiY = job.dpiY > 0 ? job.dpiY : 300;
  if (width == 0) width = 2400;
  const int left = FitSettingsMargin(S::PrinterMetric1.get(), dpiX, offX);
  // A margin from the settings is taken off before the cell width is chosen, so the columns fit in
  // what remains. With -1 the full width is used and the block is centred.
  if (left >= 0) width -= left;
  const int cell = FitCellWidth(columns, width, dpiX);
  job.leftMargin = left >= 0 ? left : FitCentred(width, cell * columns, dpiX, offX);
  const int top = FitSettingsMargin(S::PrinterMetric2.get(), dpiY, offY);
  if (top >= 0) height -= top;
  // Six lines per inch if the rows fit that way, else the height shared out. On 3000 units at 300
  // dpi, 24 rows need 4 of 10 inches and get 50 units each; 66 rows would need 11 inches and get
  // 3000 / 66 = 45.
  const int lineHeight = rows / 6.0 <= static_cast<double>(height) / dpiY ? dpiY / 6 : height / rows;
  job.topMargin = top >= 0 ? top : FitCentred(height, lineHeight * rows, dpiY, offY);
  SelectFittedFont(lineHeight, cell);
  return true;
}

// A soft-font or line-drawing glyph stretched into its cell.
void DrawGlyph(const CrtGlyph& glyph, int x, int y, int width, int height) {
  cairo_t* cr = PrintJobState.dc->Cairo();
  if (!cr || width <= 0 || height <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // After this one glyph pixel is one unit: a glyph 8 wide in a cell of 24 prints each pixel 3
  // units wide. The save and restore keep the scale from later drawing.
  cairo_scale(cr, static_cast<double>(width) / glyph.width, static_cast<double>(height) / glyph.height);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int gy = 0; gy < glyph.height; ++gy)
    for (int gx = 0; gx < glyph.width; ++gx)
      if (glyph.Pixel(gx, gy)) cairo_rectangle(cr, gx, gy, 1, 1);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The window's glyph for a character of the glyph pages, none when it has none.
const CrtGlyph* GlyphOf(char16_t ch) {
  const unsigned low = ch & 0xFF;
  // User glyphs start at 0x20 in their page, so 0xE721 is userGlyphs[1]; the built-in page starts
  // at 0, so 0xE605 is builtinGlyphs[5]. The size checks turn codes past the loaded glyphs into
  // none.
  if ((ch >> 8) == 0xE7 && low >= 0x20 && low < 0x20 + CrtState.userGlyphs.size()) return &CrtState.userGlyphs[low - 0x20];
  if ((ch >> 8) == 0xE6 && low < CrtState.builtinGlyphs.size()) return &CrtState.builtinGlyphs[low];
  return nullptr;
}

// One chunk of cells drawn at the position.
void DrawCells(const std::u16string& cells) {
  PrintJobRecord& job = PrintJobState;
  EnsureFontWidth();
  // The cell comes from the job's font width, not from the character drawn, so columns line up
  // even in a proportional font.
  const int cell = Rounded(job.fontWidth * job.dpiX / 72.0);
  int previous = 0;
  for (char16_t ch : cells) {
    // Characters from 0x3000 to 0xDFFF take two cells. The glyph pages lie above that range and
    // take one.
    const int advance = ch == kZeroWidthSpace ? 0 : ch >= 0x3000 && ch <= 0xDFFF ? 2 * cell : cell;
    if (ch == '\b') {
      // Steps back by the last advance so that the next character overprints: with a cell of 25,
      // "A", backspace, "_" draws both at the same x. At the start of a chunk previous is 0 and
      // nothing moves.
      job.x -= previous;
      continue;
    }
    if ((ch >> 8) == 0xE7 || (ch >> 8) == 0xE6) {
      const CrtGlyph* glyph = GlyphOf(ch);
      if (glyph && glyph->Defined()) DrawGlyph(*glyph, job.x, job.y, advance, job.lineHeight);
      else job.dc->TextOut(job.x, job.y, u"\u00BF", &advance);
    } else if (ch != kZeroWidthSpace) {
      job.dc->TextOut(job.x, job.y, std::u16string_view(&ch, 1), &advance);
    }
    job.x += advance;
    previous = advance;
  }
}

}  // namespace

// A block's sides are ordered independently, but a stream's two ends swap as pairs, because each
// column belongs to its row. Column 50 of row 5 to column 10 of row 3 becomes Left 10, Top 3,
// Right 50, Bottom 5. A stream over several rows may thus keep Left greater than Right. Clamping
// to the window comes last and can leave an empty rectangle, over which the row loops do nothing.
ScreenRect NormalizeSelection(const ScreenRect& selection, bool stream) {
  ScreenRect r = selection;
  if (!stream) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
  } else if (r.Top == r.Bottom) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
  } else if (r.Bottom < r.Top) {
    std::swap(r.Top, r.Bottom);
    std::swap(r.Left, r.Right);
  }
  r.Left = std::max(r.Left, 1);
  r.Top = std::max(r.Top, 1);
  r.Right = std::min(r.Right, CrtState.columns);
  r.Bottom = std::min(r.Bottom, CrtState.rows);
  return r;
}

void PrintScreenText() {
  const bool stream = S::StreamSelection.on();
  const ScreenRect r = PrintRectangle(stream);
  DibHandle picture = BackgroundPicture();
  if (picture && !S::PrintWizard.on()) {
    PrintScreenImage(r, picture.get());
    // Releasing the picture here also keeps FinishWithPicture from printing it a second time.
    picture.reset();
  }
  const int form = CrtState.displayForm;
  for (int row = r.Top; row <= r.Bottom; ++row) {
    // The full row serves only to find a stream's trailing blanks; columns past the end of the
    // returned text count as blank.
    const std::string whole = stream ? ScreenReadLine(row, 1, CrtState.columns, false, 0, false, false) : std::string();
    auto blankAt = [&](int column) {
      const std::size_t i = static_cast<std::size_t>(column - 1);
      return i >= whole.size() || whole[i] == ' ' || whole[i] == '\0';
    };
    int first = 0, last = 0;
    RowSpan(r, stream, row, blankAt, first, last);
    for (int column = first; column <= last; column += kChunkColumns) {
      std::string text = ScreenReadLine(row, column, std::min(last, column + kChunkColumns - 1), false, 0, false, false);
      // Empty cells become spaces so that the columns after them keep their place.
      std::replace(text.begin(), text.end(), '\0', ' ');
      if (!PrintPassthrough(text, form, 0, true)) {
        ShowPrinterError(kPrinterErrorScreenLine);
        return;
      }
    }
    if (!PrintPassthrough("\r\n", form, 0, true)) return;
  }
  FinishWithPicture(picture.get(), r);
}

void PrintScreenUnicode() {
  const uint8_t level = S::PrintLevel.get();
  const bool wizard = S::PrintWizard.on();
  // The level is changed for this print and put back on the last line, so failures leave the loops
  // through ok instead of returning.
  if (wizard) S::PrintLevel.set(kPrintHigh);
  const bool stream = S::StreamSelection.on();
  const ScreenRect r = PrintRectangle(stream);
  DibHandle picture = BackgroundPicture();
  if (picture && !wizard) {
    PrintScreenImage(r, picture.get());
    picture.reset();
  }
  // Fitting happens only for the wizard with no document open; an open document keeps its layout.
  // A failed fit skips the rows but still restores the level.
  bool ok = !wizard || PrintJobState.documentState != 0 || FitScreen(r);
  for (int row = r.Top; ok && row <= r.Bottom; ++row) {
    auto blankAt = [&](int column) {
      const char16_t ch = CrtCellChar(column - 1, row - 1);
      return ch == u' ' || ch == 0;
    };
    int first = 0, last = 0;
    RowSpan(r, stream, row, blankAt, first, last);
    for (int column = first; ok && column <= last; column += kChunkColumns) {
      if (!(ok = EnsurePageStarted() && PrintJobState.dc)) break;
      std::u16string cells;
      for (int c = column; c <= std::min(last, column + kChunkColumns - 1); ++c) {
        const char16_t ch = CrtCellChar(c - 1, row - 1);
        cells.push_back(ch == 0 ? u' ' : ch);
      }
      DrawCells(cells);
    }
    // Ensured again here because a blank row draws no chunk but must still advance the paper.
    if (ok && (ok = EnsurePageStarted())) {
      PrintCarriageReturn();
      PrintLineFeed();
    }
  }
  if (ok) FinishWithPicture(picture.get(), r);
  S::PrintLevel.set(level);
}

void PrintScreenImage(const ScreenRect& r, const PackedDib* picture) {
  PrintJobRecord& job = PrintJobState;
  if (!picture || !EnsurePageStarted() || !job.dc) return;
  EnsureFontWidth();
  const int cw = std::max(CrtState.cellWidth, 1), ch = std::max(CrtState.cellHeight, 1);
  const int64_t bw = picture->Width(), bh = picture->Height();
  // The picture's window rectangle W and bitmap rectangle S, made whole.
  int64_t w[4], s[4];
  for (int i = 0; i < 4; ++i) w[i] = S::BitmapWindowRect.get(i), s[i] = S::BitmapSourceRect.get(i);
  // Completes one axis. A window end of -1 means the whole window, with the bitmap stretched over
  // it. Two nonzero ends are limited to their spans. Otherwise the picture is unscaled and the
  // shorter length counts: a window of 640 and a bitmap of 200, all values 0, give 0 to 199 for
  // both.
  auto normalise = [](int64_t& w1, int64_t& w2, int64_t& s1, int64_t& s2, int64_t windowSpan, int64_t bitmapSpan) {
    if (w2 == -1) {
      w2 = windowSpan;
      if (s2 == 0) s2 = bitmapSpan - 1;
    } else if (w2 != 0 && s2 != 0) {
      w2 = std::min(w2, windowSpan);
      s2 = std::min(s2, bitmapSpan - 1);
    } else {
      if (s2 == 0) s2 = bitmapSpan - 1;
      if (w2 == 0) w2 = windowSpan;
      const int64_t d = std::min(w2 - w1, s2 - s1);
      w2 = w1 + d;
      s2 = s1 + d;
    }
    // A negative bitmap start becomes a gap in the window: s1 = -10 with w1 = 0 gives w1 = 10 and
    // s1 = 0.
    if (s1 < 0) w1 -= s1, s1 = 0;
  };
  normalise(w[0], w[2], s[0], s[2], int64_t{CrtState.columns} * cw, bw);
  normalise(w[1], w[3], s[1], s[3], int64_t{CrtState.rows} * ch, bh);
  const int64_t left = int64_t{r.Left - 1} * cw, right = int64_t{r.Right} * cw;
  const int64_t top = int64_t{r.Top - 1} * ch, bottom = int64_t{r.Bottom} * ch;
  if (w[2] < left || w[3] < top || w[0] > right || w[1] > bottom) return;
  // Reversed ranges end here, so the divisions below have divisors of at least 1.
  if (w[2] < w[0] || w[3] < w[1] || s[2] < s[0] || s[3] < s[1]) return;
  const double fx = static_cast<double>(s[2] - s[0] + 1) / static_cast<double>(w[2] - w[0] + 1);
  const double fy = static_cast<double>(s[3] - s[1] + 1) / static_cast<double>(w[3] - w[1] + 1);
  // What is cut from the window is cut from the bitmap in proportion: at 0.5 bitmap pixels per
  // window pixel, 100 off the right takes 50 off the source. The source is adjusted first, since
  // it needs the uncut window edge.
  if (w[2] > right) s[2] -= static_cast<int64_t>(fx * static_cast<double>(w[2] - right)), w[2] = right;
  if (w[0] < left) s[0] += static_cast<int64_t>(fx * static_cast<double>(left - w[0])), w[0] = left;
  if (w[3] > bottom) s[3] -= static_cast<int64_t>(fy * static_cast<double>(w[3] - bottom)), w[3] = bottom;
  if (w[1] < top) s[1] += static_cast<int64_t>(fy * static_cast<double>(top - w[1])), w[1] = top;
  // Needed even after normalise, which leaves a given bitmap end unchecked when the window end is
  // -1.
  s[2] = std::min(s[2], bw - 1);
  s[3] = std::min(s[3], bh - 1);
  if (s[2] < s[0] || s[3] < s[1]) return;
  // The printed cells' sizes, and the target on paper.
  const int64_t lineHeight = Rounded(job.fontSize * job.dpiY / 72.0);
  const int64_t cell = Rounded(job.fontWidth * job.dpiX / 72.0);
  // Window pixels become paper units counted from the first printed cell, which lands on the
  // margin. With 8-pixel cells printed 25 units wide and a margin of 100, pixels 0 to 79 cover 100
  // to 349. Multiplying before dividing keeps the fractions of a cell.
  const int64_t x1 = (w[0] - left) * cell / cw + job.leftMargin;
  const int64_t x2 = (w[2] - left + 1) * cell / cw - 1 + job.leftMargin;
  const int64_t y1 = (w[1] - top) * lineHeight / ch + job.topMargin;
  const int64_t y2 = (w[3] - top + 1) * lineHeight / ch - 1 + job.topMargin;
  cairo_t* cr = job.dc->Cairo();
  if (!cr || x2 < x1 || y2 < y1) return;
  // Bitmap rows were counted from the top, while the source origin is passed counted from the
  // bottom: rows 0 to 49 of a picture 200 high start at 200 - 49 - 1 = 150.
  DibStretch(cr, static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1 + 1), static_cast<int>(y2 - y1 + 1),
             picture, static_cast<int>(s[0]), static_cast<int>(bh - s[3] - 1), static_cast<int>(s[2] - s[0] + 1),
             static_cast<int>(s[3] - s[1] + 1));
}
