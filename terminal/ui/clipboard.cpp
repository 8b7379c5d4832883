// Copy and paste. Copy reads the window's cells as UTF-16, so every character keeps its
// identity (the X clipboard is UTF-8; 8-bit readers get Latin-1 through STRING); a
// rectangle also goes as a PNG picture of its cells. Paste copies the clipboard's text once
// into a buffer that is sent a line per pump pass.
#include "clipboard.h"

#include <cairo.h>
#include <glib.h>
#include <new>

#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "Xlate.h"
#include "comm_io.h"
#include "hostprompt.h"
#include "myprintr.h"
#include "platform/gui/display.h"
#include "resstr.h"
#include "vars.h"

namespace {

constexpr std::size_t kLineMax = 255;    // bytes of one pasted line
constexpr std::size_t kResendMax = 80;   // what a prompt time-out sends again

// ---- the paste buffer (reset by ResetClipboard) ----
struct PasteBuffer {
  bool present = false;
  bool unicode = false;
  std::string bytes;     // 8-bit text, without its final 0
  std::u16string units;  // UTF-16 text, without its final 0
  std::size_t position = 0;
};
PasteBuffer gPaste;

plat::Display& Disp() { return plat::CurrentDisplay(); }

void ClipboardMessage(int stringId) {
  plat::MessageBox(CrtState.window, ResString(stringId), ResString(312), plat::MB_OK | plat::MB_SETFOREGROUND);
}

// ---- copy ----

// A cell as the clipboard shows it: the line-drawing glyphs (U+E6xx) are box drawing
// (U+25xx) again; NUL is a blank.
char16_t ClipboardChar(uint16_t ch) {
  if ((ch & 0xFF00) == 0xE600) return static_cast<char16_t>(0x2500 | (ch & 0xFF));
  return ch == 0 ? u' ' : static_cast<char16_t>(ch);
}

void AppendUtf8(std::string& out, char16_t ch) {
  char buf[8];
  const gunichar u = ch >= 0xD800 && ch <= 0xDFFF ? 0xFFFD : ch;  // a surrogate alone is no character
  out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(u, buf)));
}

// The last column of a row that is not blank (first - 1 when none).
int LastTextColumn(int row, int first, int last) {
  while (last >= first && (CrtCellChar(last - 1, row - 1) == ' ' || CrtCellChar(last - 1, row - 1) == 0)) --last;
  return last;
}

std::string CopiedText(const ScreenRect& r, bool stream) {
  std::string text;
  for (int row = r.Top; row <= r.Bottom; ++row) {
    int first = r.Left, last = r.Right;
    if (stream) {
      first = row == r.Top ? r.Left : 1;
      last = LastTextColumn(row, first, row == r.Bottom ? r.Right : CrtState.columns);
    }
    if (row > r.Top) text += "\r\n";
    for (int c = first; c <= last; ++c) {
      const uint16_t ch = CrtCellChar(c - 1, row - 1);
      if (ch != 0x200B) AppendUtf8(text, ClipboardChar(ch));
    }
  }
  return text;
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                      data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The cells' pixels as the window paints them, without the selection's highlight.
std::vector<uint8_t> CopiedPicture(const ScreenRect& r) {
  const plat::DisplayWindow* w = CrtState.created ? Disp().Window(CrtState.window) : nullptr;
  if (!w) return {};
  const int left = std::max((r.Left - CrtState.originX - 1) * CrtState.cellWidth + CrtState.leftMargin, 0);
  const int right = std::min((r.Right - CrtState.originX) * CrtState.cellWidth + CrtState.leftMargin, w->width);
  const int top = std::max((r.Top - CrtState.originY - 1) * CrtState.cellHeight + CrtState.topMargin, 0);
  const int bottom = std::min((r.Bottom - CrtState.originY) * CrtState.cellHeight + CrtState.topMargin, w->height);
  if (right <= left || bottom <= top) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, right - left, bottom - top);
  std::vector<uint8_t> png;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -left, -top);
    {
      const CrtSelectionHidden hidden;
      CrtPaint(cr, {left, top, right - left, bottom - top});
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (cairo_surface_write_to_png_stream(surface, AppendPng, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  }
  cairo_surface_destroy(surface);
  return png;
}

// ---- paste ----

// UTF-8 as UTF-16 (a broken sequence gives U+FFFD), and as the ANSI code page ("?" for a
// character it lacks, once for a surrogate pair).
std::u16string Utf16Of(const std::string& utf8) {
  std::u16string out;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    gunichar u = g_utf8_get_char_validated(p, end - p);
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    if (u >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(u));
    }
    p = g_utf8_next_char(p);
  }
  return out;
}

bool HighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool LowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string AnsiOf(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (HighSurrogate(units[i]) && i + 1 < units.size() && LowSurrogate(units[i + 1])) {
      out += '?';
      ++i;
      continue;
    }
    out += UnicodeToCodePage(units[i], kAnsiCodePage);
  }
  return out;
}

// The host's bytes of one character: a surrogate pair is one character, encoded whole
// (four UTF-8 bytes, or one "?" in a set that lacks it).
std::string HostBytesOf(const std::u16string& units, std::size_t& i) {
  const uint32_t page = S::HostCodePage.get();
  if (HighSurrogate(units[i]) && i + 1 < units.size() && LowSurrogate(units[i + 1])) {
    const gunichar u = 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00);
    i += 2;
    if (page != kCharsetUtf8) return "?";
    char buf[8];
    return std::string(buf, static_cast<std::size_t>(g_unichar_to_utf8(u, buf)));
  }
  return EncodeHostChar(units[i++], page);
}

// Sends a line taken from the paste buffer (which goes when it is used up); true when the
// line ended with CR, which is left to the caller.
bool SendPastedLine(std::string line, bool usedUp, int kind) {
  if (usedUp) DiscardPasteBuffer();
  const bool cr = !line.empty() && line.back() == '\r';
  if (cr) line.pop_back();
  SetResendLine(Cut(line, kResendMax), kind);
  SendToHost(line, kind);
  return cr;
}

}  // namespace

void CopyToClipboard(const ScreenRect& rect, bool stream) {
  CrtUpdateWindow();
  CrtDestroySystemCaret();
  CrtHideCursorAndUpdate();
  const ScreenRect r = NormalizeSelection(rect, stream);
  plat::ClipboardData data;
  try {
    if (r.Top <= r.Bottom && (stream || r.Left <= r.Right)) {
      data.text = CopiedText(r, stream);
      if (!stream) data.png = CopiedPicture(r);
    }
  } catch (const std::bad_alloc&) {
    ClipboardMessage(313);
    CrtHideSystemCaret();
    return;
  }
  if (!Disp().SetClipboard(data)) ClipboardMessage(311);
  CrtHideSystemCaret();
}

void CopySelectionToClipboard(bool stream) {
  const MouseSelection& s = CrtSelection;
  CopyToClipboard(ScreenRect{s.anchorColumn, s.moveColumn, s.anchorRow, s.moveRow}, stream);
}

void PasteFromClipboard() {
  std::string utf8;
  if (!Disp().ReadClipboardText(utf8)) {
    ClipboardMessage(311);
    return;
  }
  utf8 = utf8.substr(0, utf8.find('\0'));  // the text ends at its first 0, never beyond its size
  if (utf8.empty()) return;
  DiscardPasteBuffer();
  gPaste.present = true;
  gPaste.unicode = S::PasteUnicode.on();
  if (gPaste.unicode)
    gPaste.units = Utf16Of(utf8);
  else
    gPaste.bytes = AnsiOf(Utf16Of(utf8));
}

bool PasteBufferPending() { return gPaste.present; }

bool NextPastedLine() {
  if (!gPaste.present || gPaste.unicode) return false;
  const std::string& text = gPaste.bytes;
  std::string line;
  while (gPaste.position < text.size() && line.size() < kLineMax) {
    const char c = text[gPaste.position++];
    if (c == '\n') break;
    line += c;
  }
  return SendPastedLine(line, gPaste.position >= text.size(), 0);
}

bool NextPastedLineW() {
  if (!gPaste.present || !gPaste.unicode) return false;
  const std::u16string& units = gPaste.units;
  std::string line;
  while (gPaste.position < units.size()) {
    if (units[gPaste.position] == u'\n') {
      ++gPaste.position;
      break;
    }
    std::size_t next = gPaste.position;
    const std::string bytes = HostBytesOf(units, next);
    if (line.size() + bytes.size() > kLineMax) break;  // the character starts the next line
    line += bytes;
    gPaste.position = next;
  }
  return SendPastedLine(line, gPaste.position >= units.size(), 3);
}

bool SendNextPastedLine() { return gPaste.unicode ? NextPastedLineW() : NextPastedLine(); }

void DiscardPasteBuffer() { gPaste = PasteBuffer{}; }

void ResetClipboard() { DiscardPasteBuffer(); }
