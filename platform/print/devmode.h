// The printer selection as the emulator stores it: a DEVMODE (the public part in its fixed
// byte layout, followed by the driver's own bytes) and a DEVNAMES (driver, device and port
// names). The bytes keep their layout because the settings file holds a copy of them; on
// Linux the device is a CUPS queue and the DEVMODE's fields become CUPS job options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// dmFields bits.
enum : uint32_t {
  DM_ORIENTATION = 0x1,
  DM_PAPERSIZE = 0x2,
  DM_PAPERLENGTH = 0x4,
  DM_PAPERWIDTH = 0x8,
  DM_SCALE = 0x10,
  DM_COPIES = 0x100,
  DM_DEFAULTSOURCE = 0x200,
  DM_PRINTQUALITY = 0x400,
  DM_COLOR = 0x800,
  DM_DUPLEX = 0x1000,
  DM_YRESOLUTION = 0x2000,
  DM_COLLATE = 0x8000,
  DM_FORMNAME = 0x10000,
};

// Field values.
enum : int16_t { DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2 };
enum : int16_t { DMCOLOR_MONOCHROME = 1, DMCOLOR_COLOR = 2 };
enum : int16_t { DMDUP_SIMPLEX = 1, DMDUP_VERTICAL = 2, DMDUP_HORIZONTAL = 3 };
enum : int16_t { DMRES_DRAFT = -1, DMRES_LOW = -2, DMRES_MEDIUM = -3, DMRES_HIGH = -4 };
enum : int16_t {
  DMBIN_UPPER = 1, DMBIN_LOWER = 2, DMBIN_MIDDLE = 3, DMBIN_MANUAL = 4, DMBIN_ENVELOPE = 5,
  DMBIN_ENVMANUAL = 6, DMBIN_AUTO = 7, DMBIN_TRACTOR = 8, DMBIN_SMALLFMT = 9, DMBIN_LARGEFMT = 10,
  DMBIN_LARGECAPACITY = 11, DMBIN_CASSETTE = 14, DMBIN_FORMSOURCE = 15,
};
constexpr int16_t DMPAPER_USER = 256;

// The public part as the emulator writes it (the size of the Windows 95 form).
constexpr uint16_t kDevModeSize = 156;
// What the settings record can hold of each part.
constexpr uint16_t kDevModeMaxSize = 200;
constexpr uint16_t kDevModeMaxExtra = 100;
// The smallest public part that still reaches dmDuplex.
constexpr uint16_t kDevModeMinSize = 64;

// A DEVMODE block: dmSize public bytes followed by dmDriverExtra driver bytes. The field
// accessors read and write the fixed offsets; a block too short for a field reads it as 0
// and ignores writes to it.
class DevMode {
 public:
  DevMode() = default;
  explicit DevMode(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // A fresh public part for a device: dmSize 156, no driver bytes, no fields.
  static DevMode ForDevice(const std::string& deviceName);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  bool Empty() const { return bytes_.empty(); }

  std::string DeviceName() const;  // dmDeviceName, at most 31 characters
  void SetDeviceName(const std::string& name);
  uint16_t Size() const { return U16(36); }
  void SetSize(uint16_t v) { SetU16(36, v); }
  uint16_t DriverExtra() const { return U16(38); }
  void SetDriverExtra(uint16_t v) { SetU16(38, v); }
  uint32_t Fields() const;
  void SetFields(uint32_t v);

  int16_t Orientation() const { return I16(44); }
  int16_t PaperSize() const { return I16(46); }
  int16_t PaperLength() const { return I16(48); }  // tenths of a millimetre
  int16_t PaperWidth() const { return I16(50); }
  int16_t Scale() const { return I16(52); }         // percent
  int16_t Copies() const { return I16(54); }
  int16_t DefaultSource() const { return I16(56); }
  int16_t PrintQuality() const { return I16(58); }
  int16_t Color() const { return I16(60); }
  int16_t Duplex() const { return I16(62); }
  int16_t Collate() const { return I16(68); }
  void SetOrientation(int16_t v) { SetU16(44, static_cast<uint16_t>(v)); }
  void SetPaperSize(int16_t v) { SetU16(46, static_cast<uint16_t>(v)); }
  void SetPaperLength(int16_t v) { SetU16(48, static_cast<uint16_t>(v)); }
  void SetPaperWidth(int16_t v) { SetU16(50, static_cast<uint16_t>(v)); }
  void SetScale(int16_t v) { SetU16(52, static_cast<uint16_t>(v)); }
  void SetCopies(int16_t v) { SetU16(54, static_cast<uint16_t>(v)); }
  void SetDefaultSource(int16_t v) { SetU16(56, static_cast<uint16_t>(v)); }
  void SetPrintQuality(int16_t v) { SetU16(58, static_cast<uint16_t>(v)); }
  void SetColor(int16_t v) { SetU16(60, static_cast<uint16_t>(v)); }
  void SetDuplex(int16_t v) { SetU16(62, static_cast<uint16_t>(v)); }
  void SetCollate(int16_t v) { SetU16(68, static_cast<uint16_t>(v)); }

  // The field is present: its dmFields bit is set.
  bool Has(uint32_t bit) const { return (Fields() & bit) != 0; }

 private:
  uint16_t U16(std::size_t at) const;
  int16_t I16(std::size_t at) const { return static_cast<int16_t>(U16(at)); }
  void SetU16(std::size_t at, uint16_t v);
  std::vector<uint8_t> bytes_;
};

// A DEVNAMES: driver, device and port (an absent port is "no output name").
struct DevNames {
  std::string driver;
  std::string device;
  std::optional<std::string> output;
  bool isDefault = false;
};

// ---- Paper ----
struct PaperSize {
  int16_t code;         // DMPAPER_ value
  const char* media;    // PWG self-describing name
  int widthTenthsMm;    // portrait width and length in tenths of a millimetre
  int lengthTenthsMm;
};
// The paper of a DMPAPER code; nullptr when the code is not one we know.
const PaperSize* PaperByCode(int16_t code);
// The DMPAPER code of a PWG media name ("iso_a4_210x297mm"); 0 when not one we know.
int16_t PaperCodeForMedia(const std::string& media);
// Width and length (hundredths of a millimetre) spelled in a PWG self-describing name;
// false when the name does not end in a size.
bool MediaSizeFromName(const std::string& media, int& width, int& length);
// The PWG custom name of a size given in tenths of a millimetre.
std::string CustomMediaName(int widthTenthsMm, int lengthTenthsMm);

// ---- The fields as CUPS job options ----
// The DEVMODE's media wish: the PWG name ("" when the DEVMODE names no paper), landscape,
// and the scale in percent (100 when not set or out of range).
struct PageWish {
  std::string media;
  bool landscape = false;
  int scalePercent = 100;
};
PageWish PageWishOf(const DevMode& dm);
// name/value pairs for cupsAddOption: copies, collation, media-source, print-quality,
// print-color-mode and sides. Orientation and paper are drawn into the page itself.
std::vector<std::pair<std::string, std::string>> JobOptionsOf(const DevMode& dm);
// The media-source keyword of a DMBIN code ("" for none) and back (0 when unknown).
std::string MediaSourceOf(int16_t bin);
int16_t BinOfMediaSource(const std::string& source);

}  // namespace plat
