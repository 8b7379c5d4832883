// The settings record: one 3984-byte image whose layout is the .DEF file format.
// Every unit reads and writes fields in place through the typed accessors in S::,
// generated from the one layout table in settings_layout.h. Reads clamp lengths to
// the field, so a damaged file can never make a read leave its field.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "helpers.h"
#include "settings_layout.h"

constexpr std::size_t kSettingsSize = 3984;

struct SettingsRecord {
  std::array<uint8_t, kSettingsSize> bytes{};
};

// The live record, read and written in place by every unit.
extern SettingsRecord gSettings;

enum class FieldKind { Flag, Byte, Char, I16, U16, U32, Real6, Str, ZStr, I16x4, Bytes, Port };

struct FieldInfo {
  const char* name;
  uint16_t offset;
  uint16_t size;
  FieldKind kind;
};

// The whole layout as data (for HEXPATCH-style tools and the tests).
const FieldInfo* SettingsFields(std::size_t* count);
const FieldInfo* FindSettingsField(std::string_view name);

// 6-byte real codec of the file format.
double Real6ToDouble(const uint8_t* b);
void DoubleToReal6(double v, uint8_t* b);

namespace settings_detail {
inline uint8_t* At(uint16_t off) { return gSettings.bytes.data() + off; }
inline uint32_t GetLE(uint16_t off, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | At(off)[i];
  return v;
}
inline void SetLE(uint16_t off, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) At(off)[i] = static_cast<uint8_t>(v >> (8 * i));
}
// A length-prefixed text field of Size bytes holds at most Size-1 characters.
inline std::string GetShort(uint16_t off, uint16_t size) {
  std::size_t len = At(off)[0];
  if (len > static_cast<std::size_t>(size - 1)) len = size - 1;
  return std::string(reinterpret_cast<const char*>(At(off) + 1), len);
}
inline void SetShort(uint16_t off, uint16_t size, std::string_view v) {
  std::size_t len = v.size() < static_cast<std::size_t>(size - 1) ? v.size() : size - 1;
  At(off)[0] = static_cast<uint8_t>(len);
  std::memcpy(At(off) + 1, v.data(), len);
}
inline std::string GetZ(uint16_t off, uint16_t size) {
  const char* p = reinterpret_cast<const char*>(At(off));
  return std::string(p, strnlen(p, size - 1));
}
inline void SetZ(uint16_t off, uint16_t size, std::string_view v) {
  std::memset(At(off), 0, size);
  std::memcpy(At(off), v.data(), v.size() < static_cast<std::size_t>(size - 1) ? v.size() : size - 1);
}
}  // namespace settings_detail

template <FieldKind K, uint16_t Off, uint16_t Size>
struct SettingsField;

template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Flag, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  uint8_t get() const { return *settings_detail::At(Off); }
  bool on() const { return get() != 0; }
  void set(unsigned v) const { *settings_detail::At(Off) = static_cast<uint8_t>(v); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Byte, Off, Size> : SettingsField<FieldKind::Flag, Off, Size> {};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Char, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  char get() const { return static_cast<char>(*settings_detail::At(Off)); }
  void set(char v) const { *settings_detail::At(Off) = static_cast<uint8_t>(v); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::I16, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  int16_t get() const { return static_cast<int16_t>(settings_detail::GetLE(Off, 2)); }
  void set(int v) const { settings_detail::SetLE(Off, 2, static_cast<uint16_t>(v)); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::U16, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  uint16_t get() const { return static_cast<uint16_t>(settings_detail::GetLE(Off, 2)); }
  void set(unsigned v) const { settings_detail::SetLE(Off, 2, v & 0xFFFF); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::U32, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  uint32_t get() const { return settings_detail::GetLE(Off, 4); }
  void set(uint32_t v) const { settings_detail::SetLE(Off, 4, v); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Real6, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  double get() const { return Real6ToDouble(settings_detail::At(Off)); }
  void set(double v) const { DoubleToReal6(v, settings_detail::At(Off)); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Str, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  static constexpr std::size_t capacity = Size - 1;
  std::string get() const { return settings_detail::GetShort(Off, Size); }
  void set(std::string_view v) const { settings_detail::SetShort(Off, Size, v); }
  bool empty() const { return *settings_detail::At(Off) == 0; }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::ZStr, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  static constexpr std::size_t capacity = Size - 1;
  std::string get() const { return settings_detail::GetZ(Off, Size); }
  void set(std::string_view v) const { settings_detail::SetZ(Off, Size, v); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::I16x4, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  int16_t get(int i) const { return static_cast<int16_t>(settings_detail::GetLE(Off + 2 * (i & 3), 2)); }
  void set(int i, int v) const { settings_detail::SetLE(Off + 2 * (i & 3), 2, static_cast<uint16_t>(v)); }
};
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Bytes, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  uint8_t get(std::size_t i) const { return i < Size ? settings_detail::At(Off)[i] : 0; }
  void set(std::size_t i, uint8_t v) const {
    if (i < Size) settings_detail::At(Off)[i] = v;
  }
  uint8_t* data() const { return settings_detail::At(Off); }
  void setAll(std::initializer_list<int> v) const {
    std::size_t i = 0;
    for (int b : v) set(i++, static_cast<uint8_t>(b));
  }
};
// PortSettings: uint32 baud; data bits; stop-bits code; parity code; uint32 DCB flags; string[255] name.
template <uint16_t Off, uint16_t Size>
struct SettingsField<FieldKind::Port, Off, Size> {
  static constexpr uint16_t offset = Off, size = Size;
  uint32_t baud() const { return settings_detail::GetLE(Off, 4); }
  uint8_t dataBits() const { return *settings_detail::At(Off + 4); }
  uint8_t stopCode() const { return *settings_detail::At(Off + 5); }
  uint8_t parityCode() const { return *settings_detail::At(Off + 6); }
  uint32_t flags() const { return settings_detail::GetLE(Off + 7, 4); }
  std::string portName() const { return settings_detail::GetShort(Off + 11, 256); }
  void setBaud(uint32_t v) const { settings_detail::SetLE(Off, 4, v); }
  void setDataBits(unsigned v) const { *settings_detail::At(Off + 4) = static_cast<uint8_t>(v); }
  void setStopCode(unsigned v) const { *settings_detail::At(Off + 5) = static_cast<uint8_t>(v); }
  void setParityCode(unsigned v) const { *settings_detail::At(Off + 6) = static_cast<uint8_t>(v); }
  void setFlags(uint32_t v) const { settings_detail::SetLE(Off + 7, 4, v); }
  void setPortName(std::string_view v) const { settings_detail::SetShort(Off + 11, 256, v); }
  const uint8_t* data() const { return settings_detail::At(Off); }
};

// S::Baud.get(), S::HostName.set("host:23"), S::TabStops.get(3) ...
namespace S {
#define ORVEX_DECLARE_FIELD(name, off, size, kind) \
  inline constexpr SettingsField<FieldKind::kind, off, size> name{};
ORVEX_SETTINGS_FIELDS(ORVEX_DECLARE_FIELD)
#undef ORVEX_DECLARE_FIELD
}  // namespace S

// Resets gSettings to the factory defaults compiled into the program.
void LoadFactoryDefaults();
// The factory defaults as a separate image (for comparisons and the first run).
const SettingsRecord& FactorySettings();

// Baud is stored divided by 100 for 115200, 128000 and 256000.
uint32_t LineSpeedFromSetting(uint16_t stored);
uint16_t LineSpeedToSetting(uint32_t speed);

// The stored password: the plain text scrambled with four random key bytes (1..255),
// which follow it.
ShortStr ScramblePassword(const ShortStr& plain);
ShortStr UnscramblePassword(const ShortStr& stored);

// ---- The settings file ----
// The snapshot that decides at exit whether the settings changed.
extern SettingsRecord SettingsSnapshot;
extern bool SettingsLoaded;
// "Version " + the program's version, composed at start.
extern std::string VersionText;
constexpr const char* kProgramVersion = "12.0q";


// The snapshot of the settings is taken now; whether a settings file was loaded; the version text.
void TakeSettingsSnapshot();
void SetSettingsLoaded(bool loaded);
void SetVersionText(std::string text);
// Raw bytes written over the live record from offset (HEXPATCH); false, and nothing
// written, when they would pass the record's end.
bool PatchSettingsBytes(std::size_t offset, std::span<const uint8_t> bytes);
// The flag byte at offset turned over (0 to 1, anything else to 0): a menu's check item.
void ToggleSettingsFlag(std::size_t offset);
