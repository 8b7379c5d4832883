// Text in the terminal window's cells: each character shaped once per font through Pango and
// kept, then a run of cells drawn with one positioned glyph call per font; what shapes into
// more than one glyph (clusters, marks, characters no font has) is shaped and drawn in place.
#include "MyWinCrt.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <string>
#include <unordered_map>

namespace {

PangoContext* TextContext() {
  static PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  return ctx;
}

// Appends a code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t u) {
  char buf[8];
  const int n = g_unichar_to_utf8(u, buf);
  out.append(buf, static_cast<std::size_t>(n));
}

bool IsHighSurrogate(uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What the cell at i is drawn as. A cell may hold anything the host or a character map
// produced: a surrogate pair (this cell and the next) draws as its character at this cell;
// a control character, a lone surrogate or a non-character draws as a blank, since the
// text shaper accepts none of them. pairCells is 2 for a pair, else 1.
uint32_t DrawnCodePoint(const std::vector<uint16_t>& chars, std::size_t i, int& pairCells) {
  const uint16_t c = chars[i];
  pairCells = 1;
  if (IsHighSurrogate(c) && i + 1 < chars.size() && IsLowSurrogate(chars[i + 1])) {
    pairCells = 2;
    return 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) return ' ';
  return c;
}

// Pango's items for a text in the screen font, each shaped; freed with FreeShaped.
struct ShapedItem {
  PangoItem* item;
  PangoGlyphString* glyphs;
};

std::vector<ShapedItem> Shape(cairo_t* cr, const CrtScreenFont& font, const std::string& utf8) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.realFace.c_str());
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, font.pixelSize * PANGO_SCALE);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_font_desc_new(desc));
  pango_cairo_update_context(cr, TextContext());
  GList* items = pango_itemize(TextContext(), utf8.c_str(), 0, static_cast<int>(utf8.size()), attrs, nullptr);
  std::vector<ShapedItem> shaped;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<PangoItem*>(l->data);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    pango_shape(utf8.c_str() + item->offset, item->length, &item->analysis, glyphs);
    shaped.push_back({item, glyphs});
  }
  g_list_free(items);
  pango_attr_list_unref(attrs);
  pango_font_description_free(desc);
  return shaped;
}

void FreeShaped(std::vector<ShapedItem>& shaped) {
  for (ShapedItem& s : shaped) {
    pango_glyph_string_free(s.glyphs);
    pango_item_free(s.item);
  }
  shaped.clear();
}

// One character of one font: the single glyph it shapes into, or simple = false when it
// needs the general path.
struct CachedGlyph {
  PangoFont* font = nullptr;  // a reference held by the cache
  PangoGlyph glyph = PANGO_GLYPH_EMPTY;
  double xOffset = 0, yOffset = 0;  // pixels
  bool simple = false;
};

using GlyphTable = std::unordered_map<uint32_t, CachedGlyph>;
std::unordered_map<std::string, GlyphTable> gShaped;  // by font: face, size, weight
constexpr std::size_t kGlyphTableMax = 8192;          // a host cycling through Unicode starts over

void ClearTable(GlyphTable& table) {
  for (auto& [cp, g] : table)
    if (g.font) g_object_unref(g.font);
  table.clear();
}

GlyphTable& TableOf(const CrtScreenFont& font) {
  std::string key = font.realFace;
  key += '/';
  key += std::to_string(font.pixelSize);
  key += font.bold ? "/b" : "/n";
  GlyphTable& table = gShaped[key];
  if (table.size() >= kGlyphTableMax) ClearTable(table);
  return table;
}

const CachedGlyph& GlyphFor(cairo_t* cr, const CrtScreenFont& font, GlyphTable& table, uint32_t cp) {
  auto it = table.find(cp);
  if (it != table.end()) return it->second;
  CachedGlyph g;
  std::string utf8;
  AppendUtf8(utf8, cp);
  std::vector<ShapedItem> shaped = Shape(cr, font, utf8);
  if (shaped.size() == 1 && shaped[0].glyphs->num_glyphs == 1) {
    const PangoGlyphInfo& info = shaped[0].glyphs->glyphs[0];
    if (info.glyph != PANGO_GLYPH_EMPTY && !(info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) && shaped[0].item->analysis.font) {
      g.font = PANGO_FONT(g_object_ref(shaped[0].item->analysis.font));
      g.glyph = info.glyph;
      g.xOffset = static_cast<double>(info.geometry.x_offset) / PANGO_SCALE;
      g.yOffset = static_cast<double>(info.geometry.y_offset) / PANGO_SCALE;
      g.simple = true;
    }
  }
  FreeShaped(shaped);
  return table.emplace(cp, g).first->second;
}

// The general path for one character: shaped in place, every glyph of its cluster at x.
void DrawShapedInPlace(cairo_t* cr, const CrtScreenFont& font, uint32_t cp, double x, double baseline) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  std::vector<ShapedItem> shaped = Shape(cr, font, utf8);
  for (ShapedItem& s : shaped) {
    for (int g = 0; g < s.glyphs->num_glyphs; ++g) s.glyphs->glyphs[g].geometry.width = 0;
    cairo_save(cr);
    cairo_translate(cr, x, baseline);
    cairo_scale(cr, font.xScale, 1.0);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_glyph_string(cr, s.item->analysis.font, s.glyphs);
    cairo_restore(cr);
  }
  FreeShaped(shaped);
}

// Glyphs of one font gathered along a run, shown with one call.
class GlyphBatch {
 public:
  GlyphBatch(cairo_t* cr, double xScale, double baseline) : cr_(cr), xScale_(xScale), baseline_(baseline) {}
  ~GlyphBatch() { Flush(); }
  void Add(const CachedGlyph& g, double x) {
    if (g.font != font_) Flush();
    font_ = g.font;
    // Drawn with the stretch applied: x is in the stretched space.
    glyphs_.push_back({g.glyph, x / xScale_ + g.xOffset, g.yOffset});
  }
  void Flush() {
    if (glyphs_.empty()) return;
    cairo_save(cr_);
    cairo_translate(cr_, 0, baseline_);
    cairo_scale(cr_, xScale_, 1.0);
    cairo_set_scaled_font(cr_, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font_)));
    cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
    cairo_restore(cr_);
    glyphs_.clear();
  }

 private:
  cairo_t* cr_;
  double xScale_, baseline_;
  PangoFont* font_ = nullptr;
  std::vector<cairo_glyph_t> glyphs_;
};

}  // namespace

void CrtDrawCellText(cairo_t* cr, const CrtScreenFont& font, const std::vector<uint16_t>& chars,
                     const std::vector<int>& widths, double left, double top) {
  const double baseline = top + font.ascent;
  const double xScale = font.xScale > 0 ? font.xScale : 1.0;
  GlyphTable& table = TableOf(font);
  double x = left;
  {
    GlyphBatch batch(cr, xScale, baseline);
    for (std::size_t i = 0; i < chars.size();) {
      int cells = 1;
      const uint32_t cp = DrawnCodePoint(chars, i, cells);
      if (widths[i] > 0 && cp != ' ') {
        const CachedGlyph& g = GlyphFor(cr, font, table, cp);
        if (g.simple) {
          batch.Add(g, x);
        } else {
          batch.Flush();
          DrawShapedInPlace(cr, font, cp, x, baseline);
        }
      }
      // The second cell of a pair draws nothing.
      for (int k = 0; k < cells; ++k) x += widths[i + static_cast<std::size_t>(k)];
      i += static_cast<std::size_t>(cells);
    }
  }
  if (font.underline) {  // the underlined font: a line under the baseline
    cairo_rectangle(cr, left, baseline + 1, x - left, 1);
    cairo_fill(cr);
  }
}

void CrtForgetShapedGlyphs() {
  for (auto& [key, table] : gShaped) ClearTable(table);
  gShaped.clear();
}
