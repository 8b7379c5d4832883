// Settings record: layout table, factory defaults and the 6-byte real codec.
#include "vars.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

SettingsRecord gSettings;

namespace {

constexpr FieldInfo kFields[] = {
#define ORVEX_FIELD_INFO(name, off, size, kind) {#name, off, size, FieldKind::kind},
    ORVEX_SETTINGS_FIELDS(ORVEX_FIELD_INFO)
#undef ORVEX_FIELD_INFO
};

// The layout must cover the record exactly, field after field.
constexpr bool LayoutIsContiguous() {
  uint32_t pos = 0;
  for (const FieldInfo& f : kFields) {
    if (f.offset != pos) return false;
    pos += f.size;
  }
  return pos == kSettingsSize;
}
static_assert(LayoutIsContiguous(), "settings layout has a gap or overlap");

SettingsRecord BuildFactoryDefaults() {
  SettingsRecord saved = gSettings;
  gSettings.bytes.fill(0);
#include "settings_defaults.inc"
  SettingsRecord result = gSettings;
  gSettings = saved;
  return result;
}

}  // namespace

const FieldInfo* SettingsFields(std::size_t* count) {
  *count = sizeof(kFields) / sizeof(kFields[0]);
  return kFields;
}

const FieldInfo* FindSettingsField(std::string_view name) {
  for (const FieldInfo& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

const SettingsRecord& FactorySettings() {
  static const SettingsRecord factory = BuildFactoryDefaults();
  return factory;
}

void LoadFactoryDefaults() { gSettings = FactorySettings(); }

double Real6ToDouble(const uint8_t* b) {
  if (b[0] == 0) return 0.0;
  uint64_t mant = 0;
  for (int i = 5; i >= 1; --i) mant = (mant << 8) | b[i];
  bool negative = (mant >> 39) & 1;
  mant &= (uint64_t{1} << 39) - 1;
  double v = std::ldexp(1.0 + static_cast<double>(mant) / std::ldexp(1.0, 39), b[0] - 129);
  return negative ? -v : v;
}

void DoubleToReal6(double v, uint8_t* b) {
  for (int i = 0; i < 6; ++i) b[i] = 0;
  if (v == 0.0 || !std::isfinite(v)) return;
  bool negative = v < 0;
  int exp = 0;
  double frac = std::frexp(std::fabs(v), &exp);  // v = frac * 2^exp, frac in [0.5, 1)
  // value = (1 + m/2^39) * 2^(e-129) with 1 + m/2^39 = 2 * frac
  int e = exp - 1 + 129;
  if (e <= 0) return;  // too small: stored as zero
  if (e > 255) e = 255;
  uint64_t mant = static_cast<uint64_t>(std::llround((2.0 * frac - 1.0) * std::ldexp(1.0, 39)));
  if (mant >> 39) {  // rounding carried into the hidden bit
    mant = 0;
    if (e < 255) ++e;
  }
  if (negative) mant |= uint64_t{1} << 39;
  b[0] = static_cast<uint8_t>(e);
  for (int i = 1; i <= 5; ++i) {
    b[i] = static_cast<uint8_t>(mant & 0xFF);
    mant >>= 8;
  }
}

uint32_t LineSpeedFromSetting(uint16_t stored) {
  switch (stored) {
    case 1152: return 115200;
    case 1280: return 128000;
    case 2560: return 256000;
    default: return stored;
  }
}

uint16_t LineSpeedToSetting(uint32_t speed) {
  if (speed > 65535) return static_cast<uint16_t>(speed / 100);
  return static_cast<uint16_t>(speed);
}

// ---- The stored password ----
ShortStr ScramblePassword(const ShortStr& plain) {
  if (plain.empty()) return {};
  std::random_device device;
  std::uniform_int_distribution<int> draw(1, 255);
  uint8_t k[4];
  for (uint8_t& b : k) b = static_cast<uint8_t>(draw(device));
  ShortStr out = Cut(plain, kShortMax - 4);
  for (std::size_t j = 1; j <= out.size(); ++j)
    out[j - 1] = static_cast<char>(static_cast<uint8_t>(out[j - 1]) + k[j % 4]);
  out.append(reinterpret_cast<const char*>(k), 4);
  return out;
}

ShortStr UnscramblePassword(const ShortStr& stored) {
  if (stored.size() <= 3) return {};
  const std::size_t n = stored.size() - 4;
  const auto* k = reinterpret_cast<const uint8_t*>(stored.data() + n);
  ShortStr out = stored.substr(0, n);
  for (std::size_t j = 1; j <= n; ++j)
    out[j - 1] = static_cast<char>(static_cast<uint8_t>(out[j - 1]) - k[j % 4]);
  return out;
}

// ---- The settings file's shared state ----
SettingsRecord SettingsSnapshot;
bool SettingsLoaded = false;
std::string VersionText;

void TakeSettingsSnapshot() { SettingsSnapshot = gSettings; }
void SetSettingsLoaded(bool loaded) { SettingsLoaded = loaded; }
void SetVersionText(std::string text) { VersionText = std::move(text); }

bool PatchSettingsBytes(std::size_t offset, std::span<const uint8_t> bytes) {
  if (offset > kSettingsSize || bytes.size() > kSettingsSize - offset) return false;
  std::copy(bytes.begin(), bytes.end(), gSettings.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

void ToggleSettingsFlag(std::size_t offset) {
  uint8_t& b = gSettings.bytes[offset];
  b = b ? 0 : 1;
}
