#include "resources.h"

#include <cairo.h>
#include <cmath>

namespace keeper {

namespace {

using K = plat::WidgetKind;
using plat::kWsDefault;
using plat::kWsMultiLine;
using plat::kWsPassword;
using plat::kWsReadOnly;
using plat::kWsSorted;
using plat::kWsTabStop;
using plat::kWsTaskbar;
using plat::kWsVScroll;

const plat::DialogTemplate kDialogs[] = {
#include "dialogs.inc"
};

struct MenuEntry {
  unsigned id;
  const char* text;
};
const MenuEntry kTrayMenu[] = {
#include "menus.inc"
};

struct IconSpec {
  unsigned id;
  uint32_t rgb;
  bool filled;
  char letter;
};
const IconSpec kIcons[] = {
#include "icons.inc"
};

struct TextResource {
  const char* name;
  const char* text;
};
const TextResource kTexts[] = {
#include "texts.inc"
};

void SetColour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

}  // namespace

const plat::DialogTemplate* FindDialogTemplate(int id) {
  for (const plat::DialogTemplate& t : kDialogs) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

const plat::DialogTemplate* TemplateOrEmpty(int id) {
  static const plat::DialogTemplate empty{};
  const plat::DialogTemplate* t = FindDialogTemplate(id);
  return t ? t : &empty;
}

std::vector<plat::MenuItem> LoadMenuPopup(unsigned menuId) {
  std::vector<plat::MenuItem> items;
  if (menuId != 1000) return items;
  for (const MenuEntry& e : kTrayMenu) items.push_back({e.id, e.text});
  return items;
}

// A disc or ring in the icon's colour with a dark edge, and its letter in white.
std::unique_ptr<plat::IconImage> DrawIcon(unsigned id, int size) {
  const IconSpec* spec = nullptr;
  for (const IconSpec& s : kIcons) {
    if (s.id == id) spec = &s;
  }
  if (!spec || size <= 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double c = size / 2.0, line = std::max(1.5, size / 8.0);
  double r = c - line / 2 - 0.5;
  cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  if (spec->filled) {
    SetColour(cr, spec->rgb);
    cairo_fill_preserve(cr);
    SetColour(cr, 0x202020);
    cairo_set_line_width(cr, std::max(1.0, size / 16.0));
  } else {
    SetColour(cr, spec->rgb);
    cairo_set_line_width(cr, line);
  }
  cairo_stroke(cr);
  if (spec->letter) {
    char text[2] = {spec->letter, 0};
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size * 0.6);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    cairo_move_to(cr, c - ext.width / 2 - ext.x_bearing, c - ext.height / 2 - ext.y_bearing);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, text);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  auto icon = std::make_unique<plat::IconImage>();
  icon->size = size;
  icon->argb.resize(static_cast<size_t>(size * size));
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x) {
      // Cairo keeps premultiplied alpha; icons are straight.
      uint32_t v = row[x];
      uint32_t a = v >> 24;
      auto un = [&](int shift) { return a ? std::min<uint32_t>(255, ((v >> shift) & 0xFF) * 255 / a) : 0; };
      icon->argb[static_cast<size_t>(y * size + x)] = (a << 24) | (un(16) << 16) | (un(8) << 8) | un(0);
    }
  }
  cairo_surface_destroy(surface);
  return icon;
}

bool FindTextResource(const std::string& name, std::string& text) {
  for (const TextResource& t : kTexts) {
    if (name == t.name) {
      text = t.text;
      return true;
    }
  }
  return false;
}

}  // namespace keeper
