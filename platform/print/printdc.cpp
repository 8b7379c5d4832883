// Printer device contexts over cairo's PDF surface, Pango text and CUPS jobs.
#include "printdc.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <pango/pangocairo.h>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "print_dialog.h"
#include "printers.h"

namespace plat {

namespace {

constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthsMmPerInch = 2540.0;

int DeviceUnits(int hundredthsMm) {
  return static_cast<int>(std::lround(hundredthsMm * kPrinterDpi / kHundredthsMmPerInch));
}

bool IsFilePort(std::string port) {
  while (!port.empty() && (port.back() == ':' || port.back() == ' ')) port.pop_back();
  return strcasecmp(port.c_str(), "file") == 0;
}

// The paper in device units: the whole sheet, and where its printable area starts.
struct PageGeometry {
  double paperWidthPt = 0, paperHeightPt = 0;  // the sheet in points
  int paperWidth = 0, paperHeight = 0;   // physical device units
  int offsetX = 0, offsetY = 0;
  int printableWidth = 0, printableHeight = 0;
  double scale = 1.0;                    // logical units per physical unit
  std::string media;
};

PageGeometry GeometryFor(const std::string& queue, const DevMode* dm) {
  const PageWish wish = dm ? PageWishOf(*dm) : PageWish{};
  PrinterMedia m = MediaOnQueue(queue, wish.media);
  if (m.width <= 0 || m.length <= 0) m = {"na_letter_8.5x11in", 21590, 27940, 0, 0, 0, 0};
  int left = m.left, right = m.right, top = m.top, bottom = m.bottom, width = m.width, length = m.length;
  if (wish.landscape) {  // turned a quarter to the left: the right edge becomes the top
    std::swap(width, length);
    int l = left, r = right, t = top, b = bottom;
    left = t, right = b, top = r, bottom = l;
  }
  PageGeometry g;
  g.media = m.name;
  g.scale = 100.0 / wish.scalePercent;
  g.paperWidthPt = width * kPointsPerInch / kHundredthsMmPerInch;
  g.paperHeightPt = length * kPointsPerInch / kHundredthsMmPerInch;
  g.paperWidth = DeviceUnits(width);
  g.paperHeight = DeviceUnits(length);
  g.offsetX = DeviceUnits(left);
  g.offsetY = DeviceUnits(top);
  g.printableWidth = std::max(1, DeviceUnits(width - left - right));
  g.printableHeight = std::max(1, DeviceUnits(length - top - bottom));
  return g;
}

int Logical(int units, double scale) { return static_cast<int>(std::lround(units * scale)); }

bool WriteAllTo(int fd, const uint8_t* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ---- UTF-16 ----

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ---- The font ----

// A Pango face sized so that its cell (ascent + descent) is the asked height, stretched
// across when an average width is asked for.
class PrintFont {
 public:
  PrintFont(PangoContext* context, const PrintFontSpec& spec) : spec_(spec) {
    desc_ = pango_font_description_new();
    pango_font_description_set_family(desc_, spec.face.empty() ? "Monospace" : spec.face.c_str());
    pango_font_description_set_weight(desc_, spec.weight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc_, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    const int wanted = spec.height > 0 ? spec.height : kPrinterDpi / 6;  // 0: 12 points
    pango_font_description_set_absolute_size(desc_, wanted * PANGO_SCALE);
    Measure(context);
    if (ascent_ + descent_ > 0) {
      const double cell = static_cast<double>(ascent_ + descent_) / PANGO_SCALE;
      const double size = wanted * wanted / cell;
      pango_font_description_set_absolute_size(desc_, std::max(1.0, size) * PANGO_SCALE);
      Measure(context);
    }
    stretch_ = spec.width > 0 && natural_ > 0 ? static_cast<double>(spec.width) * PANGO_SCALE / natural_ : 1.0;
  }
  ~PrintFont() { pango_font_description_free(desc_); }
  PrintFont(const PrintFont&) = delete;
  PrintFont& operator=(const PrintFont&) = delete;

  PangoLayout* Layout(PangoContext* context, const std::string& utf8) const {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc_);
    PangoAttrList* attrs = pango_attr_list_new();
    if (spec_.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (spec_.strikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    return layout;
  }

  PrintTextMetrics Metrics() const {
    PrintTextMetrics m;
    m.ascent = Px(ascent_);
    m.descent = Px(descent_);
    m.height = m.ascent + m.descent;
    m.aveCharWidth = static_cast<int>(std::lround(natural_ * stretch_ / PANGO_SCALE));
    m.maxCharWidth = static_cast<int>(std::lround(maxWidth_ * stretch_ / PANGO_SCALE));
    m.weight = spec_.weight >= 600 ? 700 : 400;
    // The faces here hold every set; the default set is the ANSI one.
    m.charSet = spec_.charSet == DEFAULT_CHARSET ? uint8_t{ANSI_CHARSET} : spec_.charSet;
    return m;
  }
  int Ascent() const { return Px(ascent_); }
  double Stretch() const { return stretch_; }

 private:
  static int Px(int pango) { return static_cast<int>(std::lround(static_cast<double>(pango) / PANGO_SCALE)); }
  void Measure(PangoContext* context) {
    PangoFontMetrics* fm = pango_context_get_metrics(context, desc_, nullptr);
    ascent_ = pango_font_metrics_get_ascent(fm);
    descent_ = pango_font_metrics_get_descent(fm);
    natural_ = pango_font_metrics_get_approximate_char_width(fm);
    maxWidth_ = std::max(natural_, pango_font_metrics_get_approximate_digit_width(fm));
    pango_font_metrics_unref(fm);
  }
  PrintFontSpec spec_;
  PangoFontDescription* desc_ = nullptr;
  int ascent_ = 0, descent_ = 0, natural_ = 0, maxWidth_ = 0;
  double stretch_ = 1.0;
};

// ---- The context ----

struct PrinterDC::Impl {
  std::string queue;
  bool toFile = false;
  std::optional<DevMode> devmode;
  PageGeometry geometry;
  PangoContext* pango = nullptr;
  std::unique_ptr<PrintFont> font;

  // The open document.
  bool docOpen = false;
  std::string title;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  bool pageOpen = false;
  bool sizeChanged = false;
  bool pageDrawn = false, anyDrawn = false;
  // The PDF: held in memory until a page with content ends, then streamed.
  std::vector<uint8_t> held;
  bool committed = false, pdfFailed = false;
  std::unique_ptr<PrintJob> pdfJob;
  // Bytes of the PASSTHROUGH escape.
  bool rawUsed = false;
  std::unique_ptr<PrintJob> rawJob;
  int fileFd = -1;

  ~Impl() {
    CloseDocument();
    if (pango) g_object_unref(pango);
  }

  void CloseDocument() {
    if (cr) cairo_destroy(cr);
    cr = nullptr;
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    pdfJob.reset();
    rawJob.reset();
    if (fileFd >= 0) close(fileFd);
    fileFd = -1;
    held.clear();
    docOpen = pageOpen = committed = pdfFailed = rawUsed = anyDrawn = pageDrawn = false;
  }

  std::vector<std::pair<std::string, std::string>> Options() const {
    std::vector<std::pair<std::string, std::string>> options = devmode ? JobOptionsOf(*devmode) : decltype(options){};
    if (!geometry.media.empty() && std::none_of(options.begin(), options.end(), [](auto& o) { return o.first == "media"; }))
      options.emplace_back("media", geometry.media);
    return options;
  }

  bool PdfBytes(const uint8_t* data, std::size_t count) {
    if (!committed) {
      held.insert(held.end(), data, data + count);
      return true;
    }
    if (toFile) return WriteAllTo(fileFd, data, count);
    return pdfJob && pdfJob->Write(data, count);
  }

  // Starts the PDF's way out: the job on the queue, or the file.
  int Commit() {
    if (committed) return 0;
    committed = true;
    int error = 0;
    if (!toFile) pdfJob = PrintJob::Start(queue, title, "application/pdf", Options(), error);
    std::vector<uint8_t> bytes;
    bytes.swap(held);
    if (error == 0 && !PdfBytes(bytes.data(), bytes.size())) error = kPrintErrorGenFailure;
    pdfFailed = error != 0;
    return error;
  }

  void ApplyPageTransform() {
    const double k = kPointsPerInch / kPrinterDpi / geometry.scale;
    cairo_identity_matrix(cr);
    cairo_scale(cr, k, k);
    cairo_translate(cr, Logical(geometry.offsetX, geometry.scale), Logical(geometry.offsetY, geometry.scale));
    cairo_set_source_rgb(cr, 0, 0, 0);
  }

};

namespace {
cairo_status_t WritePdf(void* closure, const unsigned char* data, unsigned int length) {
  auto* impl = static_cast<PrinterDC::Impl*>(closure);
  return impl->PdfBytes(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

PangoContext* NewPangoContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  return context;
}
}  // namespace

PrinterDC::PrinterDC(std::unique_ptr<Impl> impl, bool informationOnly)
    : impl_(std::move(impl)), informationOnly_(informationOnly) {}

PrinterDC::~PrinterDC() = default;

std::unique_ptr<PrinterDC> PrinterDC::Create(const std::string& device, const std::string& port, const DevMode* devmode,
                                             bool informationOnly) {
  if (device.empty()) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->queue = device;
  impl->toFile = IsFilePort(port);
  if (devmode && !devmode->Empty()) impl->devmode = *devmode;
  impl->geometry = GeometryFor(device, devmode);
  impl->pango = NewPangoContext();
  std::unique_ptr<PrinterDC> dc(new PrinterDC(std::move(impl), informationOnly));
  dc->SelectStockFont();
  return dc;
}

int PrinterDC::DeviceCaps(int index) const {
  const PageGeometry& g = impl_->geometry;
  switch (index) {
    case HORZRES: return Logical(g.printableWidth, g.scale);
    case VERTRES: return Logical(g.printableHeight, g.scale);
    case LOGPIXELSX:
    case LOGPIXELSY: return kPrinterDpi;
    case PHYSICALWIDTH: return Logical(g.paperWidth, g.scale);
    case PHYSICALHEIGHT: return Logical(g.paperHeight, g.scale);
    case PHYSICALOFFSETX: return Logical(g.offsetX, g.scale);
    case PHYSICALOFFSETY: return Logical(g.offsetY, g.scale);
    default: return 0;
  }
}

bool PrinterDC::EscapeSupported(int escape) const {
  switch (escape) {
    case QUERYESCSUPPORT:
    case GETPRINTINGOFFSET: return true;
    case PASSTHROUGH: {
      if (impl_->toFile) return true;
      QueueCapabilities caps;
      return QueueCapabilitiesOf(impl_->queue, caps) && caps.raw;
    }
    default: return false;
  }
}

bool PrinterDC::PrintingOffset(int& x, int& y) const {
  x = DeviceCaps(PHYSICALOFFSETX);
  y = DeviceCaps(PHYSICALOFFSETY);
  return true;
}

int PrinterDC::PassThrough(std::span<const uint8_t> block) {
  Impl& d = *impl_;
  if (!d.docOpen || block.size() < 2) return -1;
  std::size_t count = std::min<std::size_t>(block[0] | (block[1] << 8), block.size() - 2);
  const uint8_t* bytes = block.data() + 2;
  d.rawUsed = true;
  if (d.toFile) return WriteAllTo(d.fileFd, bytes, count) ? static_cast<int>(count) : -1;
  if (!d.rawJob) {
    d.rawJob = PrintJob::Start(d.queue, d.title, "application/vnd.cups-raw", d.Options(), error_);
    if (!d.rawJob) return -1;
  }
  return d.rawJob->Write(bytes, count) ? static_cast<int>(count) : -1;
}

int PrinterDC::StartDoc(const std::string& docName, const std::string& outputFile) {
  Impl& d = *impl_;
  error_ = 0;
  if (informationOnly_ || d.docOpen) {
    error_ = kPrintErrorGenFailure;
    return -1;
  }
  d.title = docName;
  if (d.toFile) {
    std::string name = outputFile.empty() ? AskPrintFileName(docName) : outputFile;
    if (name.empty()) {
      error_ = kPrintErrorCancelled;
      return -1;
    }
    d.fileFd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (d.fileFd < 0) {
      error_ = errno == EACCES || errno == EPERM ? kPrintErrorAccessDenied : kPrintErrorGenFailure;
      return -1;
    }
  }
  const PageGeometry& g = d.geometry;
  d.surface = cairo_pdf_surface_create_for_stream(WritePdf, &d, g.paperWidthPt, g.paperHeightPt);
  cairo_pdf_surface_set_metadata(d.surface, CAIRO_PDF_METADATA_TITLE, docName.c_str());
  d.cr = cairo_create(d.surface);
  d.docOpen = true;
  return 1;
}

int PrinterDC::StartPage() {
  Impl& d = *impl_;
  if (!d.docOpen) {
    error_ = kPrintErrorGenFailure;
    return -1;
  }
  if (d.sizeChanged) {
    cairo_pdf_surface_set_size(d.surface, d.geometry.paperWidthPt, d.geometry.paperHeightPt);
    d.sizeChanged = false;
  }
  d.ApplyPageTransform();
  d.pageOpen = true;
  d.pageDrawn = false;
  return 1;
}

int PrinterDC::EndPage() {
  Impl& d = *impl_;
  if (!d.pageOpen) {
    error_ = kPrintErrorGenFailure;
    return -1;
  }
  d.pageOpen = false;
  cairo_show_page(d.cr);
  if (d.pageDrawn) {
    if (int e = d.Commit()) {
      error_ = e;
      return -1;
    }
  }
  if (d.pdfFailed) {
    error_ = kPrintErrorGenFailure;
    return -1;
  }
  return 1;
}

int PrinterDC::EndDoc() {
  Impl& d = *impl_;
  if (!d.docOpen) {
    error_ = kPrintErrorGenFailure;
    return -1;
  }
  if (d.pageOpen) EndPage();
  cairo_destroy(d.cr);
  d.cr = nullptr;
  // With only passthrough bytes and blank pages, the raw job is the whole document.
  const bool wantPdf = d.anyDrawn || !d.rawUsed;
  if (wantPdf && !d.pdfFailed) error_ = d.Commit();
  cairo_surface_finish(d.surface);
  bool ok = wantPdf ? cairo_surface_status(d.surface) == CAIRO_STATUS_SUCCESS && !d.pdfFailed : true;
  int error = 0;
  if (d.pdfJob && !d.pdfJob->Finish(error)) ok = false;
  if (d.rawJob && !d.rawJob->Finish(error)) ok = false;
  if (d.fileFd >= 0 && close(d.fileFd) != 0) ok = false;
  d.fileFd = -1;
  if (!ok && error_ == 0) error_ = error ? error : kPrintErrorGenFailure;
  d.CloseDocument();
  return ok ? 1 : -1;
}

void PrinterDC::AbortDoc() {
  Impl& d = *impl_;
  if (d.pdfJob) d.pdfJob->Cancel();
  if (d.rawJob) d.rawJob->Cancel();
  d.CloseDocument();
}

bool PrinterDC::Reset(const DevMode& dm) {
  Impl& d = *impl_;
  d.devmode = dm;
  d.geometry = GeometryFor(d.queue, &dm);
  d.sizeChanged = d.docOpen;
  return true;
}

// ---- Text ----

void PrinterDC::SelectFont(const PrintFontSpec& spec) { impl_->font = std::make_unique<PrintFont>(impl_->pango, spec); }

void PrinterDC::SelectStockFont() {
  PrintFontSpec spec;
  spec.height = kPrinterDpi / 6;
  spec.face = "Monospace";
  SelectFont(spec);
}

bool PrinterDC::TextMetrics(PrintTextMetrics& out) const {
  if (!impl_->font) return false;
  out = impl_->font->Metrics();
  return true;
}

bool PrinterDC::TextExtent(std::u16string_view text, int& cx, int& cy) const {
  const PrintFont* font = impl_->font.get();
  if (!font) return false;
  PangoLayout* layout = font->Layout(impl_->pango, Utf16ToUtf8(text));
  int width = 0, height = 0;
  pango_layout_get_size(layout, &width, &height);
  g_object_unref(layout);
  cx = static_cast<int>(std::lround(width * font->Stretch() / PANGO_SCALE));
  cy = font->Metrics().height;
  return true;
}

bool PrinterDC::TextOut(int x, int y, std::u16string_view text, const int* advances) {
  Impl& d = *impl_;
  const PrintFont* font = d.font.get();
  if (!d.pageOpen || !font) return false;
  if (text.empty()) return true;
  d.pageDrawn = d.anyDrawn = true;
  auto draw = [&](double at, std::u16string_view piece) {
    PangoLayout* layout = font->Layout(d.pango, Utf16ToUtf8(piece));
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    cairo_save(d.cr);
    cairo_translate(d.cr, at, y + font->Ascent());
    cairo_scale(d.cr, font->Stretch(), 1.0);
    cairo_move_to(d.cr, 0, -baseline);
    pango_cairo_show_layout(d.cr, layout);
    cairo_restore(d.cr);
    g_object_unref(layout);
  };
  if (!advances) {
    draw(x, text);
    return true;
  }
  double at = x;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    draw(at, text.substr(i, units));
    for (std::size_t k = 0; k < units; ++k) at += advances[i + k];
    i += units;
  }
  return true;
}

cairo_t* PrinterDC::Cairo() {
  if (!impl_->pageOpen) return nullptr;
  impl_->pageDrawn = impl_->anyDrawn = true;
  return impl_->cr;
}

}  // namespace plat
