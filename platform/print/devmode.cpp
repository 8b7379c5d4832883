// DEVMODE fields at their fixed offsets, the paper table and the CUPS options they make.
#include "devmode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// Offsets of the public part.
constexpr std::size_t kDeviceNameAt = 0, kDeviceNameSize = 32;
constexpr std::size_t kSpecVersionAt = 32, kFieldsAt = 40;

constexpr PaperSize kPapers[] = {
    {1, "na_letter_8.5x11in", 2159, 2794},
    {2, "na_letter_8.5x11in", 2159, 2794},
    {3, "na_ledger_11x17in", 2794, 4318},
    {5, "na_legal_8.5x14in", 2159, 3556},
    {6, "na_invoice_5.5x8.5in", 1397, 2159},
    {7, "na_executive_7.25x10.5in", 1842, 2667},
    {8, "iso_a3_297x420mm", 2970, 4200},
    {9, "iso_a4_210x297mm", 2100, 2970},
    {10, "iso_a4_210x297mm", 2100, 2970},
    {11, "iso_a5_148x210mm", 1480, 2100},
    {12, "jis_b4_257x364mm", 2570, 3640},
    {13, "jis_b5_182x257mm", 1820, 2570},
    {14, "na_foolscap_8.5x13in", 2159, 3302},
    {16, "na_10x14_10x14in", 2540, 3556},
    {17, "na_ledger_11x17in", 2794, 4318},
    {18, "na_letter_8.5x11in", 2159, 2794},
    {19, "na_number-9_3.875x8.875in", 984, 2254},
    {20, "na_number-10_4.125x9.5in", 1048, 2413},
    {21, "na_number-11_4.5x10.375in", 1143, 2635},
    {22, "na_number-12_4.75x11in", 1206, 2794},
    {23, "na_number-14_5x11.5in", 1270, 2921},
    {27, "iso_dl_110x220mm", 1100, 2200},
    {28, "iso_c5_162x229mm", 1620, 2290},
    {29, "iso_c3_324x458mm", 3240, 4580},
    {30, "iso_c4_229x324mm", 2290, 3240},
    {31, "iso_c6_114x162mm", 1140, 1620},
    {33, "iso_b4_250x353mm", 2500, 3530},
    {34, "iso_b5_176x250mm", 1760, 2500},
    {35, "iso_b6_125x176mm", 1250, 1760},
    {37, "na_monarch_3.875x7.5in", 984, 1905},
    {38, "na_personal_3.625x6.5in", 920, 1651},
    {40, "na_fanfold-eur_8.5x12in", 2159, 3048},
    {70, "iso_a6_105x148mm", 1050, 1480},
};

struct SourceName {
  int16_t bin;
  const char* keyword;
};
constexpr SourceName kSources[] = {
    {DMBIN_UPPER, "top"},       {DMBIN_LOWER, "bottom"},      {DMBIN_MIDDLE, "middle"},
    {DMBIN_MANUAL, "manual"},   {DMBIN_ENVELOPE, "envelope"}, {DMBIN_ENVMANUAL, "by-pass-tray"},
    {DMBIN_AUTO, "auto"},       {DMBIN_LARGECAPACITY, "large-capacity"}, {DMBIN_CASSETTE, "main"},
    {257, "tray-1"},            {258, "tray-2"},              {259, "tray-3"},
    {260, "tray-4"},            {261, "alternate"},
};

// "8.5x11in" or "210x297mm" as hundredths of a millimetre.
bool ParseSize(const std::string& text, int& width, int& length) {
  double scale = 0;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "in") == 0) scale = 2540;
  if (text.size() > 2 && text.compare(text.size() - 2, 2, "mm") == 0) scale = 100;
  if (scale == 0) return false;
  std::string body = text.substr(0, text.size() - 2);
  std::size_t x = body.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= body.size()) return false;
  char* end = nullptr;
  double w = std::strtod(body.c_str(), &end);
  if (end != body.c_str() + x) return false;
  double l = std::strtod(body.c_str() + x + 1, &end);
  if (*end != '\0' || !(w > 0) || !(l > 0) || w > 10000 || l > 10000) return false;
  width = static_cast<int>(std::lround(w * scale));
  length = static_cast<int>(std::lround(l * scale));
  return true;
}

}  // namespace

DevMode DevMode::ForDevice(const std::string& deviceName) {
  DevMode dm(std::vector<uint8_t>(kDevModeSize, 0));
  dm.SetDeviceName(deviceName);
  dm.SetU16(kSpecVersionAt, 0x0400);
  dm.SetSize(kDevModeSize);
  return dm;
}

uint16_t DevMode::U16(std::size_t at) const {
  if (at + 2 > bytes_.size()) return 0;
  return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

void DevMode::SetU16(std::size_t at, uint16_t v) {
  if (at + 2 > bytes_.size()) return;
  bytes_[at] = static_cast<uint8_t>(v);
  bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t DevMode::Fields() const { return U16(kFieldsAt) | (static_cast<uint32_t>(U16(kFieldsAt + 2)) << 16); }

void DevMode::SetFields(uint32_t v) {
  SetU16(kFieldsAt, static_cast<uint16_t>(v));
  SetU16(kFieldsAt + 2, static_cast<uint16_t>(v >> 16));
}

std::string DevMode::DeviceName() const {
  if (bytes_.size() < kDeviceNameSize) return {};
  const char* p = reinterpret_cast<const char*>(bytes_.data() + kDeviceNameAt);
  return std::string(p, strnlen(p, kDeviceNameSize - 1));
}

void DevMode::SetDeviceName(const std::string& name) {
  if (bytes_.size() < kDeviceNameSize) return;
  std::memset(bytes_.data() + kDeviceNameAt, 0, kDeviceNameSize);
  std::memcpy(bytes_.data() + kDeviceNameAt, name.data(), std::min(name.size(), kDeviceNameSize - 1));
}

const PaperSize* PaperByCode(int16_t code) {
  for (const PaperSize& p : kPapers)
    if (p.code == code) return &p;
  return nullptr;
}

int16_t PaperCodeForMedia(const std::string& media) {
  for (const PaperSize& p : kPapers)
    if (media == p.media) return p.code;
  return 0;
}

bool MediaSizeFromName(const std::string& media, int& width, int& length) {
  std::size_t last = media.rfind('_');
  if (last == std::string::npos) return false;
  return ParseSize(media.substr(last + 1), width, length);
}

std::string CustomMediaName(int widthTenthsMm, int lengthTenthsMm) {
  char size[64];
  std::snprintf(size, sizeof size, "%gx%gmm", widthTenthsMm / 10.0, lengthTenthsMm / 10.0);
  return std::string("custom_") + size + "_" + size;
}

PageWish PageWishOf(const DevMode& dm) {
  PageWish wish;
  if (dm.Empty()) return wish;
  wish.landscape = dm.Has(DM_ORIENTATION) && dm.Orientation() == DMORIENT_LANDSCAPE;
  if (dm.Has(DM_SCALE) && dm.Scale() >= 10 && dm.Scale() <= 400) wish.scalePercent = dm.Scale();
  const bool userSize = dm.Has(DM_PAPERLENGTH) && dm.Has(DM_PAPERWIDTH) && dm.PaperLength() > 0 &&
                        dm.PaperWidth() > 0 && (!dm.Has(DM_PAPERSIZE) || dm.PaperSize() == DMPAPER_USER);
  if (userSize) {
    wish.media = CustomMediaName(dm.PaperWidth(), dm.PaperLength());
  } else if (dm.Has(DM_PAPERSIZE)) {
    if (const PaperSize* p = PaperByCode(dm.PaperSize())) wish.media = p->media;
  }
  return wish;
}

std::string MediaSourceOf(int16_t bin) {
  for (const SourceName& s : kSources)
    if (s.bin == bin) return s.keyword;
  return {};
}

int16_t BinOfMediaSource(const std::string& source) {
  for (const SourceName& s : kSources)
    if (source == s.keyword) return s.bin;
  return 0;
}

std::vector<std::pair<std::string, std::string>> JobOptionsOf(const DevMode& dm) {
  std::vector<std::pair<std::string, std::string>> options;
  if (dm.Empty()) return options;
  const PageWish wish = PageWishOf(dm);
  if (!wish.media.empty()) options.emplace_back("media", wish.media);
  if (dm.Has(DM_COPIES) && dm.Copies() > 1) {
    options.emplace_back("copies", std::to_string(std::min<int>(dm.Copies(), 999)));
    const bool collate = dm.Has(DM_COLLATE) && dm.Collate() == 1;
    options.emplace_back("multiple-document-handling", collate ? "separate-documents-collated-copies"
                                                               : "separate-documents-uncollated-copies");
  }
  if (dm.Has(DM_DEFAULTSOURCE)) {
    std::string source = MediaSourceOf(dm.DefaultSource());
    if (!source.empty()) options.emplace_back("media-source", source);
  }
  if (dm.Has(DM_PRINTQUALITY)) {
    const int q = dm.PrintQuality();
    int level = 4;
    if (q == DMRES_DRAFT || q == DMRES_LOW || (q > 0 && q < 300)) level = 3;
    if (q == DMRES_HIGH || q > 600) level = 5;
    options.emplace_back("print-quality", std::to_string(level));
  }
  if (dm.Has(DM_COLOR))
    options.emplace_back("print-color-mode", dm.Color() == DMCOLOR_COLOR ? "color" : "monochrome");
  if (dm.Has(DM_DUPLEX)) {
    const char* sides = dm.Duplex() == DMDUP_VERTICAL     ? "two-sided-long-edge"
                        : dm.Duplex() == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                          : "one-sided";
    options.emplace_back("sides", sides);
  }
  return options;
}

}  // namespace plat
