// The terminal window's fonts, size and fit, scrolled view and scroll bars, title, the
// in-process line requests, and the ways the program ends through the window.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include "MyWinCrt.h"
#include "services.h"
#include "TERMCAP.h"
#include "Xlate.h"
#include "comm_io.h"
#include "platform/core/loop.h"
#include "resstr.h"
#include "screen.h"
#include "screendump.h"
#include "state.h"
#include "vars.h"

namespace {

constexpr int kFrame = 4;          // SM_CXFRAME, SM_CYFRAME
constexpr int kScrollBarSize = 17; // SM_CXVSCROLL, SM_CYHSCROLL
constexpr uint32_t kMaximizeBox = 0x00010000;
constexpr uintptr_t kScRestore = 0xF120, kScMaximize = 0xF030, kScMinimize = 0xF020, kScClose = 0xF060;
constexpr std::size_t kMaxFontSizes = 20;
constexpr unsigned kProductTitleString = 2;  // a translation may replace the product title

// ---- the unit's state (reset through ResetCrtWindow) ----
const char* const kDefaultFace = "DejaVu Sans Mono";

plat::Display& Disp() { return plat::CurrentDisplay(); }

bool FamilyInstalled(const std::string& family) {
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.c_str(), nullptr);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// The fontconfig family a face name draws with: "terminal" (the raster screen font) is
// Terminus where it is installed; an unknown face falls back to DejaVu Sans Mono.
std::string RealFace(const std::string& face) {
  if (g_ascii_strcasecmp(face.c_str(), "terminal") == 0)
    return FamilyInstalled("Terminus") ? "Terminus" : kDefaultFace;
  return !face.empty() && FamilyInstalled(face) ? face : kDefaultFace;
}

struct Measured {
  double ascent = 0, descent = 0, digitWidth = 0;
};

Measured Measure(const std::string& family, double pixelSize, bool bold) {
  static PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, pixelSize * PANGO_SCALE);
  PangoFontMetrics* m = pango_context_get_metrics(ctx, desc, nullptr);
  Measured out;
  out.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
  out.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
  out.digitWidth = pango_font_metrics_get_approximate_digit_width(m) / double(PANGO_SCALE);
  pango_font_metrics_unref(m);
  pango_font_description_free(desc);
  return out;
}

// The fixed pixel sizes of a bitmap face (empty for a scalable one).
std::vector<int> BitmapSizes(const std::string& family, bool& scalable) {
  std::vector<int> sizes;
  scalable = false;
  FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family.c_str(), nullptr);
  FcObjectSet* objects = FcObjectSetBuild(FC_SCALABLE, FC_PIXEL_SIZE, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcBool s = FcFalse;
    if (FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &s) == FcResultMatch && s) scalable = true;
    double px = 0;
    for (int k = 0; FcPatternGetDouble(set->fonts[i], FC_PIXEL_SIZE, k, &px) == FcResultMatch; ++k)
      sizes.push_back(static_cast<int>(px + 0.5));
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

void InsertSize(FontSizeListRecord& list, int height, int width) {
  if (list.entries.size() >= kMaxFontSizes) return;
  FontSizeEntry e{static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(width & 0xFF)};
  auto key = [](const FontSizeEntry& x) { return x.height * 256 + x.width; };
  auto at = std::lower_bound(list.entries.begin(), list.entries.end(), e,
                             [&](const FontSizeEntry& a, const FontSizeEntry& b) { return key(a) < key(b); });
  if (at != list.entries.end() && key(*at) == key(e)) return;
  list.entries.insert(at, e);
}

void ReplaceFonts(int height, int width) {
  CrtState.normalFont = CrtCreateScreenFont(height, width, false);
  CrtState.underlinedFont = CrtCreateScreenFont(height, width, true);
}

int StoredFontHeight() { return CrtState.columns > 80 ? S::FontHeight132.get() : S::FontHeight80.get(); }
int StoredFontWidth() { return CrtState.columns > 80 ? S::FontWidth132.get() : S::FontWidth80.get(); }
bool ZoomedSetting() { return CrtState.columns > 80 ? S::Zoomed132.on() : S::Zoomed80.on(); }

// The maximised fit: the largest font whose cell fits cw x ch (Algorithms of WM_SIZE, step 3).
void FitFontToCell(int cw, int ch) {
  CrtBuildFontSizeList();
  const auto& list = FontSizeList.entries;
  int height = ch, width = cw;
  if (!list.empty() && !FontSizeList.scalable && !(list.back().height < ch && list.back().width < cw)) {
    std::size_t i = list.size();
    while (i > 0 && !(list[i - 1].width <= cw && list[i - 1].height <= ch)) --i;
    const FontSizeEntry e = list[i > 0 ? i - 1 : 0];
    height = e.height;
    width = e.width;
  }
  for (int guard = 0; guard < 512; ++guard) {
    ReplaceFonts(height, width);
    CrtReadFontMetrics();
    if ((CrtState.cellWidth <= cw && CrtState.cellHeight <= ch) || height <= 1) break;
    const bool noLeading = CrtState.fontHeight >= CrtState.lineHeight;
    --height;
    if ((CrtState.cellWidth > cw || noLeading) && width > 1) --width;
  }
}

std::string ProductTitle() {
  if (HasResString(kProductTitleString)) {
    std::string t = ResString(kProductTitleString, false);
    if (!t.empty()) return t.substr(0, 20);
  }
  return "OrvexWin  ";
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An ANSI title as UTF-8 for the desktop.
std::string TitleUtf8(const std::string& ansi) {
  const std::u16string wide = CodePageToUnicode(ansi, kAnsiCodePage);
  gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(wide.data()), static_cast<glong>(wide.size()),
                                nullptr, nullptr, nullptr);
  std::string out = utf8 ? utf8 : "";
  g_free(utf8);
  return out;
}

void ShowTitle(const std::string& ansi) {
  if (CrtState.created) Disp().SetTitle(CrtState.window, TitleUtf8(ansi));
}

}  // namespace

FontSizeListRecord FontSizeList;

// ---- fonts ----

CrtScreenFont CrtCreateScreenFont(int height, int width, bool underline) {
  CrtScreenFont f;
  f.face = CrtState.faceName;
  f.realFace = RealFace(f.face);
  f.height = height;
  f.width = width;
  f.bold = CrtState.bold;
  f.underline = underline;
  const int h = std::clamp(std::abs(height) > 0 ? std::abs(height) : 12, 1, 255);
  // Pango sizes the em; Windows sizes the cell: scale so that ascent + descent is the height.
  Measured m = Measure(f.realFace, h, f.bold);
  const double cell = m.ascent + m.descent;
  f.pixelSize = cell > 0 ? h * h / cell : h;
  m = Measure(f.realFace, f.pixelSize, f.bold);
  f.ascent = static_cast<int>(m.ascent + 0.5);
  f.tmHeight = h;  // the font was scaled to this cell height
  const int natural = std::max(static_cast<int>(m.digitWidth + 0.5), 1);
  f.tmAveCharWidth = width > 0 ? std::min(width, 255) : natural;
  f.xScale = width > 0 ? double(f.tmAveCharWidth) / std::max(m.digitWidth, 1.0) : 1.0;
  f.tmExternalLeading = 0;
  f.valid = true;
  return f;
}

void CrtReadFontMetrics() {
  const CrtScreenFont& f = CrtState.normalFont;
  CrtState.cellWidth = std::max(f.tmAveCharWidth, 1);  // a zero width or height is raised to 1
  CrtState.lineHeight = std::max(f.tmHeight + f.tmExternalLeading, 1);
  CrtState.fontHeight = std::max(f.tmHeight, 1);
  CrtState.cellHeight =
      CrtState.maximized ? std::max(CrtState.lineHeight, CrtState.maxCellHeight) : CrtState.fontHeight;
  CrtState.fontCharset = 0;
  CrtState.displayForm = 2;
  SetDisplayCharForm(2);
}

void CrtBuildFontSizeList() {
  FontSizeListRecord list;
  const std::string family = RealFace(CrtState.faceName);
  const std::vector<int> sizes = BitmapSizes(family, list.scalable);
  if (!list.scalable) {
    for (int px : sizes) {
      const CrtScreenFont f = CrtCreateScreenFont(px, 0, false);
      InsertSize(list, f.tmHeight, f.tmAveCharWidth);
    }
  }
  if (list.scalable || list.entries.size() == 1) {  // probe the heights a scalable face gives
    list.entries.clear();
    for (int h = 4; h <= 80 && list.entries.size() < kMaxFontSizes; ++h) {
      const CrtScreenFont f = CrtCreateScreenFont(h, 0, false);
      if (!list.entries.empty() && list.entries.back().height == (f.tmHeight & 0xFF)) continue;
      list.entries.push_back({static_cast<uint8_t>(f.tmHeight & 0xFF), static_cast<uint8_t>(f.tmAveCharWidth & 0xFF)});
    }
  }
  FontSizeList = list;
}

namespace {

// One parsed word of the FONT command.
struct FontWord {
  enum Kind { Size, Larger, Smaller, Bold, Face } kind = Face;
  int height = 0, width = 0;
  std::string face;
};

// A size: a height alone, or height "X" width; false when a number does not parse or
// there is a second "X".
bool ParseSizeWord(const std::string& word, int& height, int& width) {
  height = width = 0;
  const std::size_t x = word.find('X');
  if (x != std::string::npos && word.find('X', x + 1) != std::string::npos) return false;
  auto number = [](const std::string& digits, int& out) {
    if (digits.empty() || digits.size() > 5) return false;
    for (char c : digits)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::stoi(digits);
    return true;
  };
  if (!number(word.substr(0, x), height)) return false;
  if (x != std::string::npos && !number(word.substr(x + 1), width)) return false;
  height = std::clamp(height, 1, 255);
  width = std::clamp(width, 0, 255);
  return true;
}

bool ParseFontWords(const std::string* words, std::size_t n, std::vector<FontWord>& out) {
  for (std::size_t i = 0; i < n; ++i) {
    if (words[i].empty()) continue;
    std::string w = words[i];
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FontWord fw;
    if (std::isdigit(static_cast<unsigned char>(w[0]))) {
      fw.kind = FontWord::Size;
      if (!ParseSizeWord(w, fw.height, fw.width)) return false;
    } else if (w == "LARGER") {
      fw.kind = FontWord::Larger;
    } else if (w == "SMALLER") {
      fw.kind = FontWord::Smaller;
    } else if (w == "BOLD") {
      fw.kind = FontWord::Bold;
    } else {
      fw.kind = FontWord::Face;
      fw.face = w.substr(0, 99);
    }
    out.push_back(fw);
  }
  return true;
}

}  // namespace

bool CrtFontCommand(const std::string& word1, const std::string& word2, const std::string& word3) {
  const std::string words[3] = {word1, word2, word3};
  std::vector<FontWord> plan;
  if (!ParseFontWords(words, 3, plan)) return false;  // the whole line parses before anything changes
  CrtState.faceName = S::ScreenFontFace.get().empty() ? "terminal" : S::ScreenFontFace.get();
  CrtBuildFontSizeList();
  const auto& list = FontSizeList.entries;
  std::size_t index = list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool match = FontSizeList.scalable ? list[i].height >= CrtState.fontHeight
                                             : (list[i].width == CrtState.cellWidth && list[i].height == CrtState.fontHeight);
    if (match) {
      index = i;
      break;
    }
  }
  int height = CrtState.cellHeight, width = CrtState.cellWidth;
  CrtState.bold = false;
  for (const FontWord& w : plan) {
    switch (w.kind) {
      case FontWord::Size:
        height = w.height;
        width = w.width;
        break;
      case FontWord::Larger:
        if (list.empty()) break;
        index = index + 1 < list.size() ? index + 1 : list.size() - 1;
        height = list[index].height;
        width = list[index].width;
        break;
      case FontWord::Smaller:
        if (list.empty()) break;
        index = index >= list.size() ? list.size() - 1 : (index > 0 ? index - 1 : 0);
        height = list[index].height;
        width = list[index].width;
        break;
      case FontWord::Bold: CrtState.bold = true; break;
      case FontWord::Face:
        S::ScreenFontFace.set(w.face);
        CrtState.faceName = w.face;
        S::ScreenFontCharset.set(1);  // DEFAULT_CHARSET
        break;
    }
  }
  ReplaceFonts(std::max(height, 1), width);
  CrtReadFontMetrics();
  CrtFitWindow();
  if (ZoomedSetting() && CrtState.created) Disp().SetMaximized(CrtState.window, true);
  return true;
}

// ---- size and fit ----

void CrtOnSize(int width, int height, bool maximised) {
  if (CrtState.columns <= 80)
    S::Zoomed80.set(maximised);
  else
    S::Zoomed132.set(maximised);
  CrtState.maximized = maximised;
  if (CrtState.restoring && !maximised) {
    ReplaceFonts(StoredFontHeight(), StoredFontWidth());
    CrtReadFontMetrics();
    const int textWidth = CrtState.columns * CrtState.cellWidth, textHeight = CrtState.rows * CrtState.cellHeight;
    CrtState.leftMargin = width >= textWidth && width < textWidth + 2 * kFrame ? (width - textWidth) / 2 : kFrame;
    CrtState.topMargin = height >= textHeight && height < textHeight + 2 * kFrame ? (height - textHeight) / 2 : kFrame;
  }
  if (maximised) {
    const int w = width + (CrtState.scrollBarShown[0] ? kScrollBarSize : 0);
    const int h = height + (CrtState.scrollBarShown[1] ? kScrollBarSize : 0);
    const int cw = std::max(w / std::max(CrtState.columns, 1), 1), ch = std::max(h / std::max(CrtState.rows, 1), 1);
    CrtState.maxCellHeight = ch;
    FitFontToCell(cw, ch);
    CrtState.leftMargin = std::max(0, (w - CrtState.columns * CrtState.cellWidth) / 2);
    CrtState.topMargin = std::max(0, (h - CrtState.rows * CrtState.cellHeight) / 2);
    plat::PostMessage(CrtState.window, kMsgScrollRanges);
  }
  CrtReadFontMetrics();
  const CrtFit fit = CrtScrollRangesFor(width, height, 0, 0);
  CrtState.visibleColumns = std::max((width - 2 * CrtState.leftMargin) / CrtState.cellWidth, 0);
  CrtState.visibleRows = std::max((height - 2 * CrtState.topMargin) / CrtState.cellHeight, 0);
  CrtState.maxOriginX = std::max(0, CrtState.columns - CrtState.visibleColumns);
  CrtState.maxOriginY = std::max(0, CrtState.rows - CrtState.visibleRows);
  (void)fit;
  CrtState.originX = std::min(CrtState.originX, CrtState.maxOriginX);
  CrtState.originY = std::min(CrtState.originY, CrtState.maxOriginY);
  if (!CrtState.minimized) plat::PostMessage(CrtState.window, kMsgScrollRanges);
  CrtInvalidateAll();
}

void CrtFitWindow() {
  if (!CrtState.created) return;
  const plat::PixelRect work = Disp().WorkArea();
  const bool track = S::TrackWindow.on();
  const bool wide = CrtState.columns > 80;
  const int storedLeft = wide ? S::WindowRect132.get(0) : S::WindowRect80.get(0);
  const int storedTop = wide ? S::WindowRect132.get(1) : S::WindowRect80.get(1);
  if (CrtState.maximized) {  // a maximised window is restored first
    Disp().SetMaximized(CrtState.window, false);
    CrtState.maximized = false;
  }
  CrtState.cellWidth = std::max(CrtState.normalFont.tmAveCharWidth, 1);
  CrtState.cellHeight = std::max(CrtState.normalFont.tmHeight, 1);
  CrtState.leftMargin = kFrame;
  CrtState.topMargin = kFrame;
  const int textWidth = CrtState.columns * CrtState.cellWidth, textHeight = CrtState.rows * CrtState.cellHeight;
  int width = textWidth + 2 * CrtState.leftMargin, height = textHeight + 2 * CrtState.topMargin;
  const int nonClient = Disp().NonClientHeight(CrtState.window);
  if (width + 2 * kFrame > work.width && textWidth <= work.width) {
    CrtState.leftMargin = 0;
    width = textWidth;
  }
  if (height + nonClient > work.height && textHeight <= work.height) {
    CrtState.topMargin = 0;
    height = textHeight;
  }
  int x = -1, y = -1;
  if (track && storedLeft != kCwUseDefault) {
    x = storedLeft;
    y = storedTop;
  }
  const int outerWidth = width + 2 * kFrame, outerHeight = height + nonClient;
  if (x >= 0 && x + outerWidth > work.x + work.width) x = std::max(work.x - kFrame, work.x + work.width - outerWidth);
  if (y >= 0 && y + outerHeight > work.y + work.height)
    y = std::max(work.y - kFrame, work.y + work.height - outerHeight);
  Disp().MoveWindow(CrtState.window, x, y, width, height);
  CrtOnSize(width, height, false);
  CrtInvalidateAll();
}

CrtFit CrtScrollRangesFor(int clientWidth, int clientHeight, int barWidth, int barHeight) {
  CrtFit fit;
  const int cw = std::max(CrtState.cellWidth, 1), ch = std::max(CrtState.cellHeight, 1);
  const int wNone = clientWidth + (CrtState.scrollBarShown[0] ? barWidth : 0);
  const int hNone = clientHeight + (CrtState.scrollBarShown[1] ? barHeight : 0);
  const int wBoth = wNone - barWidth, hBoth = hNone - barHeight;
  int columns = std::max((wNone - 2 * CrtState.leftMargin) / cw, 0);
  fit.horizontalBar = columns < CrtState.columns;
  int rows = std::max(((fit.horizontalBar ? hBoth : hNone) - 2 * CrtState.topMargin) / ch, 0);
  fit.verticalBar = rows < CrtState.rows;
  if (fit.verticalBar) {
    columns = std::max((wBoth - 2 * CrtState.leftMargin) / cw, 0);
    if (!fit.horizontalBar && columns < CrtState.columns) {
      fit.horizontalBar = true;
      rows = std::max((hBoth - 2 * CrtState.topMargin) / ch, 0);
    }
  }
  fit.visibleColumns = columns;
  fit.visibleRows = rows;
  fit.maxOriginX = std::max(0, CrtState.columns - columns);
  fit.maxOriginY = std::max(0, CrtState.rows - rows);
  return fit;
}

void CrtUpdateScrollRanges() {
  if (!CrtState.created) return;
  CrtReadFontMetrics();
  const plat::DisplayWindow* w = Disp().Window(CrtState.window);
  if (!w) return;
  const CrtFit fit = CrtScrollRangesFor(w->width, w->height, kScrollBarSize, kScrollBarSize);
  CrtState.maxOriginX = fit.maxOriginX;
  CrtState.maxOriginY = fit.maxOriginY;
  CrtSetScrollBars(fit.maxOriginX, fit.maxOriginY);
}

void CrtSetScrollBars(int maxColumn, int maxRow) {
  CrtState.scrollBarShown[0] = maxRow > 0;
  CrtState.scrollBarShown[1] = maxColumn > 0;
  if (!CrtState.created) return;
  Disp().SetScrollBar(CrtState.window, plat::SB_VERT, {maxRow > 0, maxRow, CrtState.originY});
  Disp().SetScrollBar(CrtState.window, plat::SB_HORZ, {maxColumn > 0, maxColumn, CrtState.originX});
}

void CrtSetCursor(int column, int row) {
  CrtState.cursorX = std::clamp(column, 0, std::max(CrtState.columns - 1, 0));
  CrtState.cursorY = std::clamp(row, 0, std::max(CrtState.rows - 1, 0));
  if (CrtState.created && !CrtState.cursorRedrawQueued) {  // one queued redraw is enough
    CrtState.cursorRedrawQueued = true;
    plat::PostMessage(CrtState.window, kMsgCursorMoved);
  }
}

void CrtGotoXY(int column, int row) {
  CrtSetCursor(column - 1, row - 1);
  CrtTrackCursor();
}

void CrtTrackCursor() {
  const int x = std::max(CrtState.cursorX - CrtState.visibleColumns + 1, std::min(CrtState.originX, CrtState.cursorX));
  const int y = std::max(CrtState.cursorY - CrtState.visibleRows + 1, std::min(CrtState.originY, CrtState.cursorY));
  CrtScrollTo(x, y);
}

void CrtScrollTo(int column, int row) {
  if (!CrtState.created) return;
  column = std::clamp(column, 0, CrtState.maxOriginX);
  row = std::clamp(row, 0, CrtState.maxOriginY);
  if (column == CrtState.originX && row == CrtState.originY) return;
  CrtHideCursorAndUpdate();
  CrtState.originX = column;
  CrtState.originY = row;
  CrtSetScrollBars(CrtState.maxOriginX, CrtState.maxOriginY);
  CrtInvalidateAll();
  CrtUpdateWindow();
}

void CrtScrollCommand(int bar, unsigned code, int thumb) {
  const bool horizontal = bar == plat::SB_HORZ;
  int pos = horizontal ? CrtState.originX : CrtState.originY;
  const int page = horizontal ? std::max(CrtState.visibleColumns / 2, 1) : std::max(CrtState.visibleRows, 1);
  const int maximum = horizontal ? CrtState.maxOriginX : CrtState.maxOriginY;
  switch (code) {
    case plat::SB_LINEUP: --pos; break;
    case plat::SB_LINEDOWN: ++pos; break;
    case plat::SB_PAGEUP: pos -= page; break;
    case plat::SB_PAGEDOWN: pos += page; break;
    case plat::SB_THUMBPOSITION: pos = thumb; break;
    case plat::SB_TOP: pos = 0; break;
    case plat::SB_BOTTOM: pos = maximum; break;
    default: break;
  }
  if (horizontal)
    CrtScrollTo(pos, CrtState.originY);
  else
    CrtScrollTo(CrtState.originX, pos);
}

void CrtRememberWindowRect() {
  if (!S::TrackWindow.on() || !CrtState.created || CrtState.maximized || CrtState.minimized) return;
  const plat::DisplayWindow* w = Disp().Window(CrtState.window);
  if (!w) return;
  const bool wide = CrtState.columns > 80;
  const int values[4] = {w->x < 0 ? kCwUseDefault : w->x, w->y < 0 ? kCwUseDefault : w->y, w->width, w->height};
  for (int i = 0; i < 4; ++i) {
    if (wide)
      S::WindowRect132.set(i, values[i]);
    else
      S::WindowRect80.set(i, values[i]);
  }
}

// A restore is refused only while the window is maximised without a maximise box, so a
// minimised window can always come back.
intptr_t CrtSysCommand(uintptr_t command) {
  const uintptr_t sc = command & ~uintptr_t{2} & 0xFFF0;
  CrtState.restoring = sc == kScRestore;
  intptr_t result = 0;
  if (CrtState.restoring && !(S::WindowStyle.get() & kMaximizeBox) && CrtState.maximized) {
    CrtState.restoring = false;
    return 0;
  }
  if (sc == kScRestore) {
    Disp().SetMaximized(CrtState.window, false);
    Disp().StateChanged(CrtState.window, false, false);
    CrtOnSize(Disp().Window(CrtState.window)->width, Disp().Window(CrtState.window)->height, false);
  } else if (sc == kScMaximize) {
    Disp().SetMaximized(CrtState.window, true);
  } else if (sc == kScMinimize) {
    Disp().StateChanged(CrtState.window, false, true);
  } else if (sc == kScClose) {
    plat::PostMessage(CrtState.window, plat::WM_CLOSE);
  }
  CrtState.restoring = false;
  return result;
}

// ---- title ----

void CrtSetTitle() {
  std::string title;
  const std::string product = ProductTitle();
  if (!S::WindowTitle.empty()) {
    title = S::WindowTitle.get();
  } else if (CommIsOpen()) {
    if (!CrtHostTitle.empty())
      title = product + "-  " + CrtHostTitle;
    else if (S::CommType.get() != kCommSerial)
      title = product + "-  " + S::HostName.get();
    else if (!SettingsFileName.empty())
      title = product + "-  " + BaseName(SettingsFileName);
    else
      title = product;
  } else {
    title = product + ResString(505);
  }
  CrtState.title = title.substr(0, 79);
  ShowTitle(CrtState.title);
}

void CrtSetWaitingTitle(bool waiting) {
  if (!waiting) {
    CrtSetTitle();
    return;
  }
  ShowTitle(CrtState.title + ResString(903));
}

// ---- waiting, requests, ending ----

bool CrtWaitForEvent(bool wait, bool forLine, int timeoutMs) {
  CrtState.reading = true;
  if (CrtKeyPressed()) return true;
  if (!wait) return false;
  if (forLine && CommCharReady()) return true;
  if (timeoutMs == kCrtTickWait) timeoutMs = std::max<int>(S::TickTimerMs.get(), 10);
  CrtPaintDeferred();
  if (plat::QueuedMessageCount() == 0) plat::PumpWait(timeoutMs, forLine ? CommLineFd() : -1);
  return true;
}

intptr_t CrtCommRequest(uintptr_t code, intptr_t value) {
  CrtState.inProcessClient = true;
  switch (code) {
    case 1: return CommPutChar(static_cast<uint8_t>(value)) ? 1 : 0;
    case 3: CommSendBreak(); return 1;
    case 4: {
      const int b = CommGetChar();
      return b < 0 ? 0xFF : b;
    }
    case 5: return CommWaiting();
    case 6: return CommCharReady(static_cast<unsigned>(value)) ? 1 : 0;
    case 7: return CommPollError() & 0xFFFF;
    case 8: {
      const int e = CommPollError() & 0xFFFF;
      ClearCommError();
      return e;
    }
    case 9: {
      const intptr_t error = static_cast<intptr_t>(CommPollError() & 0xFFFF) << 16;
      if (CommCharReady(0)) {
        const int b = CommGetChar();
        return error + 0x100 + (b < 0 ? 0 : b);
      }
      return error;
    }
    case 99: CrtState.inProcessClient = false; return 1;
    default: return -1;
  }
}

bool CrtHasFocus() { return CrtState.focus; }
bool CrtLineClaimed() { return CrtState.inProcessClient; }

void CrtTerminate() {
  CrtHideSystemCaret();
  CommShutdown();
  std::exit(255);
}

void CrtDestroyAndHalt(int code) {
  if (CrtState.created) {
    plat::KillTimer(CrtState.window, kCursorTimerId);
    plat::KillTimer(CrtState.window, kBlinkTimerId);
    CrtWindowProc(CrtState.window, plat::WM_DESTROY, 0, 0);
  }
  std::exit(code);
}

// At exit: the screen dump, then, with the window still alive on a desktop, the window stays
// as an inactive window until the user closes it.
void CrtExitProc() {
  WriteScreenDump();
  if (!CrtState.created || Disp().IsHeadless() || RunState != 0) return;
  std::string inactive = ResString(504);
  const std::size_t at = inactive.find("%s");
  if (at != std::string::npos) inactive.replace(at, 2, CrtState.title);
  ShowTitle(inactive);
  CrtCheckBreak = false;
  plat::Message m;
  while (plat::GetMessage(m)) {
    if (RunState != 0) break;
    plat::DispatchMessage(m);
  }
  if (CrtState.created) CrtWindowProc(CrtState.window, plat::WM_DESTROY, 0, 0);
}
