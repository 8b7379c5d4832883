// Markup printing: the tag scanner, the tags and their attributes, rules, pictures and bar codes.
#include "markup.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <strings.h>

#include "dib.h"
#include "myprintr.h"

MarkupStateRecord MarkupState;

namespace {

enum Tag : int {
  kDoctype, kHtml, kBody, kXmp, kListing, kPlaintext, kPre, kHead, kPagesize,
  kBold, kUnderline, kItalic, kGoto, kRule, kFont, kImage, kBarcode, kBase, kBreak, kTagCount
};
constexpr const char* kTagNames[kTagCount] = {"!DOCTYPE", "HTML", "BODY", "XMP", "LISTING", "PLAINTEXT", "PRE",
                                              "HEAD", "PAGESIZE", "B", "U", "I", "GOTO", "HR", "FONT", "IMG",
                                              "BARCODE", "BASE", "BR"};
constexpr std::size_t kTagMax = 1024;   // a longer tag is dropped and printed as text
constexpr std::size_t kTextMax = 256;   // SRC and the bar-code texts
constexpr std::size_t kFaceMax = 255;
constexpr double kHtmlSizes[7] = {6, 8, 10, 12, 16, 20, 24};
// Values far outside any page are held to this many device units.
constexpr double kCoordinateMax = 1e7;

// The symbols of Code 39, in the order of their check values.
constexpr std::string_view kCode39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Quote(char c) { return c == '"' || c == '\''; }
bool Same(std::string_view a, const char* b) {
  const std::size_t n = std::char_traits<char>::length(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

int Rounded(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, -kCoordinateMax, kCoordinateMax)));
}

std::string_view Unquoted(std::string_view v) {
  if (!v.empty() && Quote(v.front())) {
    const char q = v.front();
    v.remove_prefix(1);
    if (!v.empty() && v.back() == q) v.remove_suffix(1);
  }
  return v;
}

// An optional quote, an optional sign and digits; 0 when there are none.
long IntValue(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && Quote(v[i])) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min(n * 10 + (v[i] - '0'), 100000000L);
  return negative ? -n : n;
}

// Dots of the markup's unit in device units, and positions (less the printing offset).
int Dots(long v, int dpi) { return Rounded(static_cast<double>(v) * dpi / MarkupState.dotsPerInch); }
int PositionX(long v) { return Rounded(static_cast<double>(v) * PrintJobState.dpiX / MarkupState.dotsPerInch - PrintJobState.offsetX); }
int PositionY(long v) { return Rounded(static_cast<double>(v) * PrintJobState.dpiY / MarkupState.dotsPerInch - PrintJobState.offsetY); }
int ImageDots(long v, int dpi) { return Rounded(static_cast<double>(v) * dpi / MarkupState.imgDotsPerInch); }


// ---- Reading numbers with units ----

struct LengthReading {
  char sign = 0;
  double value = 0;
  std::string unit;
};

LengthReading ReadLength(std::string_view v) {
  LengthReading r;
  std::size_t i = 0;
  if (i < v.size() && Quote(v[i])) ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) r.sign = v[i++];
  double scale = 0;
  for (; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      if (scale != 0) {
        scale /= 10;
        r.value += (c - '0') * scale;
      } else if (r.value < 1e9) {
        r.value = r.value * 10 + (c - '0');
      }
    } else {
      break;
    }
  }
  while (i < v.size() && Blank(v[i])) ++i;
  std::size_t end = i;
  while (end < v.size() && !Quote(v[end]) && !Blank(v[end])) ++end;
  r.unit = std::string(v.substr(i, end - i));
  return r;
}

double UnitsPerInch(const std::string& unit) {
  if (Same(unit, "in") || Same(unit, "em") || Same(unit, "ex") || Same(unit, "px")) return 1;
  if (Same(unit, "mm")) return 25.4;
  if (Same(unit, "cm")) return 2.54;
  return 72;  // "pt" and no unit
}

// ---- Drawing ----

void SetColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// A frame of the given pen width drawn inside the rectangle (right and bottom exclusive).
void InsideFrame(cairo_t* cr, int left, int top, int right, int bottom, int pen) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, pen);
  cairo_rectangle(cr, left + pen / 2.0, top + pen / 2.0, std::max(0, right - left - pen), std::max(0, bottom - top - pen));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawRule() {
  PrintJobRecord& job = PrintJobState;
  MarkupStateRecord& m = MarkupState;
  if (!EnsurePageStarted() || !job.dc) return;
  job.y += job.lineHeight;
  const int x = m.hrX != kPositionUnset ? m.hrX : job.leftMargin + (job.pageWidth - job.leftMargin - m.hrLength) / 2;
  const int y = m.hrY != kPositionUnset ? m.hrY : job.y;
  const int right = x + m.hrLength + 1;
  int bottom = y + m.hrThickness + 1;
  if (cairo_t* cr = job.dc->Cairo()) {
    cairo_save(cr);
    if (m.hrOutline > 0 && m.hrThickness < 2) bottom = y + m.hrThickness + 2;
    cairo_rectangle(cr, x, y, std::max(0, right - x), std::max(0, bottom - y));
    SetColor(cr, m.hrColor);
    cairo_fill(cr);
    cairo_restore(cr);
    if (m.hrOutline > 0) InsideFrame(cr, x, y, right, bottom, m.hrOutline);
  }
  job.x = job.leftMargin;
  job.y += m.hrThickness + job.lineHeight;
}

// The picture's file: BASE followed by SRC, or SRC alone when it is a full path.
std::string PictureFileName() {
  const MarkupStateRecord& m = MarkupState;
  const std::string& src = m.imgSrc;
  const bool full = (!src.empty() && (src[0] == '/' || src[0] == '\\')) || (src.size() > 1 && src[1] == ':');
  std::string name = Cut(full ? src : m.base + src, 511);
  if (name.find("://") == std::string::npos) std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void PlacePicture() {
  PrintJobRecord& job = PrintJobState;
  const MarkupStateRecord& m = MarkupState;
  if (!EnsurePageStarted() || !job.dc) return;
  DibHandle dib = DibOpen(PictureFileName());
  if (!dib) return;
  const int pw = dib->Width(), ph = dib->Height();
  int w = m.imgWidth, h = m.imgHeight;
  if (w != kMarkupUnset && h == kMarkupUnset) h = Rounded(static_cast<double>(ph) * w / pw);
  if (h != kMarkupUnset && w == kMarkupUnset) w = Rounded(static_cast<double>(pw) * h / ph);
  if (w == kMarkupUnset) w = ImageDots(pw, job.dpiX);
  if (h == kMarkupUnset) h = ImageDots(ph, job.dpiY);
  if (w <= 0 || h <= 0) return;
  plat::PrintTextMetrics tm;
  const int ascent = job.dc->TextMetrics(tm) ? tm.ascent : 0;
  const int border = std::max(0, m.imgBorder);
  int x = m.imgX != kPositionUnset ? m.imgX + border : job.x + m.imgHspace + border;
  int y = m.imgY;
  if (y == kPositionUnset) {
    if (m.imgAlign == 0) y = job.y + border;
    else if (m.imgAlign == 1) y = job.y + ascent - h / 2;
    else y = job.y + ascent - h + 1 - border;
  }
  const int placedWidth = w;
  // The part left of or above the page is cut from the picture.
  int sx = 0, sy = 0, sw = pw, sh = ph;
  if (x < 0) {
    const int cut = std::min(sw - 1, static_cast<int>(static_cast<int64_t>(-x) * pw / w));
    sx += cut, sw -= cut, w += x, x = 0;
  }
  if (y < 0) {
    const int cut = std::min(sh - 1, static_cast<int>(static_cast<int64_t>(-y) * ph / h));
    sy += cut, sh -= cut, h += y, y = 0;
  }
  if (cairo_t* cr = job.dc->Cairo(); cr && w > 0 && h > 0) {
    if (border > 0) InsideFrame(cr, x - border, y - border, x + w + border, y + h + border, border);
    // The source's lower-left corner in the DIB's bottom-up rows.
    DibStretch(cr, x, y, w, h, dib.get(), sx, ph - sy - sh, sw, sh);
  }
  job.x = Rounded(static_cast<double>(job.x) + placedWidth + border + m.imgHspace);
}

// Full-ASCII Code 39: the pair of symbols that writes each 7-bit character (one symbol for
// those Code 39 has itself).
std::string_view Code39Symbols(unsigned char c) {
  static const char* const kPairs[128] = {
      "%U", "$A", "$B", "$C", "$D", "$E", "$F", "$G", "$H", "$I", "$J", "$K", "$L", "$M", "$N", "$O",
      "$P", "$Q", "$R", "$S", "$T", "$U", "$V", "$W", "$X", "$Y", "$Z", "%A", "%B", "%C", "%D", "%E",
      " ",  "/A", "/B", "/C", "/D", "/E", "/F", "/G", "/H", "/I", "/J", "/K", "/L", "-",  ".",  "/O",
      "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "/Z", "%F", "%G", "%H", "%I", "%J",
      "%V", "A",  "B",  "C",  "D",  "E",  "F",  "G",  "H",  "I",  "J",  "K",  "L",  "M",  "N",  "O",
      "P",  "Q",  "R",  "S",  "T",  "U",  "V",  "W",  "X",  "Y",  "Z",  "%K", "%L", "%M", "%N", "%O",
      "%W", "+A", "+B", "+C", "+D", "+E", "+F", "+G", "+H", "+I", "+J", "+K", "+L", "+M", "+N", "+O",
      "+P", "+Q", "+R", "+S", "+T", "+U", "+V", "+W", "+X", "+Y", "+Z", "%P", "%Q", "%R", "%S", "%T"};
  return c < 128 ? std::string_view(kPairs[c]) : std::string_view();
}

// ---- Tags ----

int FindTag(std::string_view name) {
  for (int i = 0; i < kTagCount; ++i)
    if (Same(name, kTagNames[i])) return i;
  return -1;
}

void Reselect() {
  const PrintJobRecord& job = PrintJobState;
  SelectPrinterFont(job.bold, job.underline, job.italic, job.charset);
}

void OpenOrClose(int tag, bool closing) {
  MarkupStateRecord& m = MarkupState;
  PrintJobRecord& job = PrintJobState;
  const bool on = !closing;
  switch (tag) {
    case kXmp:
      m.xmp = on;
      if (on) m.pageWidth = 80, m.tagMode = 1;
      m.entities = false;
      break;
    case kListing:
      m.listing = on;
      if (on) m.pageWidth = 132;
      m.tagMode = on ? 1 : 2;
      m.entities = !on;
      break;
    case kPlaintext:
      m.plaintext = on;
      m.tagMode = 0;
      m.entities = false;
      break;
    case kPre:
      m.pre = on;
      m.tagMode = 2;
      m.entities = true;
      break;
    case kPagesize:
      if (on) m.dotsPerInch = 720, m.imgDotsPerInch = 300;
      break;
    case kBold: job.bold = on, Reselect(); break;
    case kUnderline: job.underline = on, Reselect(); break;
    case kItalic: job.italic = on, Reselect(); break;
    case kRule:
      if (on) {
        m.hrThickness = 1;
        m.hrLength = job.pageWidth - job.leftMargin - 1;
        m.hrColor = 0;
        m.hrOutline = 0;
        m.hrX = m.hrY = kPositionUnset;
      }
      break;
    case kFont:
      if (on) m.pitchGiven = false, m.fontSize = -1.0;
      break;
    case kImage:
      if (on) {
        m.imgSrc.clear();
        m.imgWidth = m.imgHeight = kMarkupUnset;
        m.imgX = m.imgY = kPositionUnset;
        m.imgAlign = 2;
        m.imgBorder = m.imgHspace = 0;
      }
      break;
    case kBarcode:
      if (on) {
        m.barFace.clear(), m.barLeadIn.clear(), m.barLeadOut.clear(), m.barData.clear(), m.barTranslation.clear();
        m.barPointSize = -1.0;
      }
      break;
    default: break;
  }
}

// The FONT tag's change, in both passes: the baseline stays where it was.
void ChangeFont() {
  PrintJobRecord& job = PrintJobState;
  MarkupStateRecord& m = MarkupState;
  plat::PrintTextMetrics tm;
  if (job.dc && job.dc->TextMetrics(tm)) job.y += tm.ascent;
  if (m.pitchGiven) job.fontWidth = m.pitch;
  Reselect();
  if (job.dc && job.dc->TextMetrics(tm)) job.y -= tm.ascent;
  if (m.fontSize > 0) {
    m.lineSpacing = Rounded(m.fontSize * m.dotsPerInch / 72.0);
    job.lineHeight = Rounded(static_cast<double>(m.lineSpacing) * job.dpiY / m.dotsPerInch);
  }
}

// The attribute words after the tag's name, joined until one holds "=" and a value.
void ReadAttributes(std::string_view text, int tag) {
  std::string attribute;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && Blank(text[i])) ++i;
    std::string word;
    while (i < text.size() && !Blank(text[i])) {
      if (Quote(text[i])) {
        const std::size_t close = text.find(text[i], i + 1);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        word.append(text.substr(i, end - i));
        i = end;
      } else {
        word.push_back(text[i++]);
      }
    }
    attribute += word;
    const std::size_t eq = attribute.find('=');
    if (eq != std::string::npos && eq + 1 < attribute.size()) {
      ApplyMarkupAttribute(attribute, tag);
      attribute.clear();
    }
  }
}

}  // namespace

void ResetMarkupState() { MarkupState = MarkupStateRecord{}; }

int MarkupPageLength() { return MarkupState.pageLength; }

double MarkupLength(std::string_view value, double base, bool convertUnits) {
  const LengthReading r = ReadLength(value);
  if (r.sign == '-') return base - r.value;
  if (r.sign == '+') return base + r.value;
  if (r.unit == "%") return r.value * base / 100.0;
  return convertUnits ? r.value * 72.0 / UnitsPerInch(r.unit) : r.value;
}

uint32_t MarkupColor(std::string_view value) {
  value = Unquoted(value);
  if (value.size() == 7 && value[0] == '#') {
    uint32_t rgb = 0;
    for (char c : value.substr(1)) {
      const int digit = HexDigit(c);
      if (digit < 0) return 0xFFFFFF;
      rgb = rgb * 16 + static_cast<uint32_t>(digit);
    }
    return rgb;
  }
  for (const char* grey : {"GREY", "GRAY"}) {
    if (value.size() >= 4 && Same(value.substr(0, 4), grey)) {
      std::string_view rest = value.substr(4);
      while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
      const double n = rest.empty() ? 75 : ReadLength(rest).value;
      const uint32_t level = static_cast<uint32_t>(std::clamp(Rounded(n * 2.55), 0, 255));
      return level << 16 | level << 8 | level;
    }
  }
  if (Same(value, "BLACK")) return 0;
  return 0xFFFFFF;
}

double MarkupHtmlSize(std::string_view value, double currentPoints) {
  int index = 8;
  for (int i = 0; i < 7; ++i)
    if (kHtmlSizes[i] >= currentPoints) {
      index = i + 1;
      break;
    }
  const int size = std::clamp(Rounded(MarkupLength(value, index, false)), 1, 7);
  return kHtmlSizes[size - 1];
}

void ApplyMarkupAttribute(const std::string& attributeText, int tag) {
  MarkupStateRecord& m = MarkupState;
  PrintJobRecord& job = PrintJobState;
  const std::size_t eq = attributeText.find('=');
  if (eq == std::string::npos) return;
  std::string_view name(attributeText.data(), eq);
  while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
  const std::string_view raw = std::string_view(attributeText).substr(eq + 1);
  const std::string_view value = Unquoted(raw);
  const long n = IntValue(raw);
  auto is = [&](const char* a) { return Same(name, a); };

  if (is("WIDTH") && tag != kRule && tag != kImage) {
    m.pageWidth = static_cast<int>(n);
    return;
  }
  switch (tag) {
    case kBody:
    case kPagesize:
      if (is("DOTSPERINCH") && n > 0) m.dotsPerInch = static_cast<int>(n);
      else if (is("IMGDOTSPERINCH") && n > 0) m.imgDotsPerInch = static_cast<int>(n);
      else if (tag == kBody && is("LEFTMARGIN")) m.leftMargin = static_cast<int>(n), job.leftMargin = PositionX(n);
      else if (tag == kBody && is("TOPMARGIN")) m.topMargin = static_cast<int>(n), job.topMargin = PositionY(n);
      else if (tag == kBody && is("RIGHTMARGIN")) m.rightMargin = static_cast<int>(n), job.pageWidth = PositionX(n);
      else if (tag == kBody && is("BOTTOMMARGIN")) m.bottomMargin = static_cast<int>(n), job.pageHeight = PositionY(n);
      else if (tag == kPagesize && is("LENGTH")) m.pageLength = static_cast<int>(n);
      else if (tag == kPagesize && is("LINESPACING")) m.lineSpacing = static_cast<int>(n);
      else if (tag == kPagesize && is("ORIENTATION")) {
        if (Same(value, "1") || Same(value, "LANDSCAPE")) m.orientation = 1;
        else if (Same(value, "0") || Same(value, "PORTRAIT")) m.orientation = 0;
      } else if (tag == kPagesize && is("BIN")) m.bin = static_cast<int>(n);
      else if (tag == kPagesize && is("PAPER")) m.paper = static_cast<int>(n);
      else if (tag == kPagesize && is("X")) m.paperWidth = Rounded(n * 254.0 / m.dotsPerInch);
      else if (tag == kPagesize && is("Y")) m.paperLength = Rounded(n * 254.0 / m.dotsPerInch);
      break;
    case kGoto:
      if (is("X")) job.x = PositionX(n);
      else if (is("Y")) job.y = PositionY(n);
      break;
    case kRule:
      if (is("SIZE")) m.hrThickness = Dots(n, job.dpiY);
      else if (is("WIDTH")) m.hrLength = Dots(n, job.dpiX);
      else if (is("COLOR")) m.hrColor = MarkupColor(value);
      else if (is("OUTLINE")) m.hrOutline = std::max(1, Dots(n, job.dpiX));
      else if (is("X")) m.hrX = PositionX(n);
      else if (is("Y")) m.hrY = PositionY(n);
      break;
    case kFont:
      if (is("FACE")) {
        job.face = Cut(value, kFaceMax);
        m.fontFace = job.face;
      } else if (is("SIZE")) {
        job.fontSize = m.fontSize = MarkupHtmlSize(value, job.fontSize);
        job.fontWidth = 0;
      } else if (is("POINTSIZE")) {
        job.fontSize = m.fontSize = std::clamp(MarkupLength(value, job.fontSize), 0.0, 1000.0);
        job.fontWidth = 0;
      } else if (is("PITCH")) {
        job.fontWidth = m.pitch = std::clamp(n * 72.0 / m.dotsPerInch, 0.0, 1000.0);
        m.pitchGiven = true;
      }
      break;
    case kImage:
      if (is("SRC")) {
        m.imgSrc = Cut(value, kTextMax);
        const std::string last = PrintLinks.lastReceivedFile ? PrintLinks.lastReceivedFile() : std::string();
        if (Same(m.imgSrc, "KVT_LAST_RECD") && !last.empty()) m.imgSrc = Cut(last, kTextMax);
      } else if (is("WIDTH")) m.imgWidth = ImageDots(n, job.dpiX);
      else if (is("HEIGHT")) m.imgHeight = ImageDots(n, job.dpiY);
      else if (is("X")) m.imgX = PositionX(n);
      else if (is("Y")) m.imgY = PositionY(n);
      else if (is("ALIGN")) m.imgAlign = Same(value, "TOP") ? 0 : Same(value, "MIDDLE") ? 1 : Same(value, "BOTTOM") ? 2 : m.imgAlign;
      else if (is("BORDER")) m.imgBorder = Dots(n, job.dpiX);
      else if (is("HSPACE")) m.imgHspace = Dots(n, job.dpiX);
      break;
    case kBarcode:
      if (is("FACE")) m.barFace = Cut(value, kTextMax);
      else if (is("LEADIN")) m.barLeadIn = Cut(value, kTextMax);
      else if (is("LEADOUT")) m.barLeadOut = Cut(value, kTextMax);
      else if (is("SRC")) m.barData = Cut(value, kTextMax);
      else if (is("TRANSLATION")) m.barTranslation = Cut(value, kTextMax);
      else if (is("POINTSIZE")) m.barPointSize = std::clamp(MarkupLength(value, 0), -1.0, 1000.0);
      else if (is("X")) job.x = PositionX(n);
      else if (is("Y")) job.y = PositionY(n);
      break;
    case kBase:
      if (is("HREF")) {
        m.base = Cut(value, kTextMax);
        if (m.base.empty() || (m.base.back() != '/' && m.base.back() != '\\')) m.base += '/';
      }
      break;
    default: break;
  }
}

void HandleMarkupTag(bool draw) {
  std::string_view text = MarkupState.tagText;
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  const bool closing = !text.empty() && text.front() == '/';
  if (closing) text.remove_prefix(1);
  const std::size_t nameEnd = std::min(text.find_first_of(" \t"), text.size());
  const int tag = FindTag(text.substr(0, nameEnd));
  if (tag < 0) return;
  OpenOrClose(tag, closing);
  ReadAttributes(text.substr(nameEnd), tag);
  if (closing) return;
  if (tag == kFont) ChangeFont();
  if (!draw) return;
  switch (tag) {
    case kRule: DrawRule(); break;
    case kImage: PlacePicture(); break;
    case kBarcode: PrintBarcode(); break;
    case kBreak:
      PrintCarriageReturn();
      PrintLineFeed();
      break;
    default: break;
  }
}

std::size_t ScanMarkupTag(std::string_view text, std::size_t pos, bool draw) {
  MarkupStateRecord& m = MarkupState;
  if (pos >= text.size()) return text.size();
  if (!m.insideTag) {
    if (text[pos] == '<') {
      m.tagText.clear();
      m.insideTag = true;
    }
    return pos + 1;
  }
  std::string_view rest = text.substr(pos);
  const std::size_t close = rest.find('>');
  if (close != std::string_view::npos) {
    m.tagText.append(rest.substr(0, close));
    m.insideTag = false;
    HandleMarkupTag(draw);
    m.tagText.clear();
    return pos + close + 1;
  }
  if (m.tagText.size() + rest.size() >= kTagMax) {
    m.insideTag = false;
    m.tagText.clear();
    return pos;
  }
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  m.tagText.append(rest);
  m.tagText.push_back(' ');
  return text.size();
}

void AppendCode39Check() {
  std::string& data = MarkupState.barData;
  unsigned sum = 0;
  for (unsigned char c : data)
    for (char symbol : Code39Symbols(c)) sum += static_cast<unsigned>(kCode39.find(symbol));
  data.push_back(kCode39[sum % 43]);
}

void PrintBarcode() {
  PrintJobRecord& job = PrintJobState;
  MarkupStateRecord& m = MarkupState;
  if (!EnsurePageStarted() || !job.dc) return;
  if (!m.barFace.empty() || m.barPointSize > 0) {
    plat::PrintFontSpec spec;
    spec.face = m.barFace.empty() ? job.face : m.barFace;
    const double points = m.barPointSize > 0 ? m.barPointSize : job.fontSize;
    spec.height = Rounded(points * job.dpiY / 72.0);
    spec.weight = 0;
    spec.charSet = plat::DEFAULT_CHARSET;
    job.dc->SelectFont(spec);
  }
  std::string text = m.barLeadIn;
  if (Same(m.barTranslation, "CODE39")) AppendCode39Check();
  text = Cut(text + m.barData, kTextMax);
  text = Cut(text + m.barLeadOut, kTextMax);
  // The bar-code font places its characters at their own widths.
  const double width = job.fontWidth;
  job.fontWidth = 0;
  PrintTextRun(text, static_cast<int>(text.size()));
  job.fontWidth = width;
  Reselect();
}
