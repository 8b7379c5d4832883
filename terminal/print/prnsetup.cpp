// Printer selection and setup over the CUPS queues and the print dialog.
#include "prnsetup.h"

#include <algorithm>
#include <cstring>

#include "comm_io.h"
#include "myprintr.h"
#include "platform/gui/display.h"
#include "platform/print/print_dialog.h"
#include "platform/print/printers.h"
#include "vars.h"

namespace {

// Keeps the print job's selection (devNames and devMode in PrintJobState) in step with the stored
// settings. The selection is filled on first need: from the settings when they name a printer,
// otherwise from a dialog request for the default one. Making a device context and finding the raw
// port both go through EnsurePrinterSelection first, so they act on the same printer.
// PrinterSetupDialog runs the other way and writes the user's choice to the job and back to the
// settings.
constexpr const char* kDialogTitle = "OrvexWin";
// dmSize and dmDriverExtra inside the stored public part.
constexpr std::size_t kSizeAt = 36, kExtraAt = 38;

// Joins two stored bytes, low byte first: 0xDC then 0x00 gives 220.
uint16_t StoredWord(std::size_t at) {
  return static_cast<uint16_t>(S::PrinterDevmode.get(at) | (S::PrinterDevmode.get(at + 1) << 8));
}

plat::WindowId TerminalWindow() { return CommLinks.terminalWindow ? CommLinks.terminalWindow() : 0; }

// The parts of a device text "driver,device,port" (the port is the rest of the text).
std::vector<std::string> DeviceTextParts(const std::string& text) {
  // Splits at the first two commas at most, so "drv,Office,a,b" gives "drv", "Office" and "a,b".
  // Even an empty text yields one part, which lets callers read parts[0] unchecked.
  const std::size_t first = text.find(',');
  std::vector<std::string> parts{text.substr(0, first)};
  if (first == std::string::npos) return parts;
  const std::size_t second = text.find(',', first + 1);
  parts.push_back(text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  if (second != std::string::npos) parts.push_back(text.substr(second + 1));
  return parts;
}

}  // namespace

// ---- The selection and the settings ----

plat::DevNames DevNamesFromSettings() {
  std::vector<std::string> parts = DeviceTextParts(S::PrinterDevice.get());
  plat::DevNames names;
  names.driver = parts[0];
  if (parts.size() > 1) names.device = parts[1];
  // Without a third part the output stays unset rather than empty, and StoreDeviceText then leaves
  // the port out again.
  if (parts.size() > 2) names.output = parts[2];
  names.isDefault = false;
  return names;
}

std::optional<plat::DevMode> DevModeFromSettings() {
  // A zero first byte means that nothing is stored; PrinterSetupDialog clears just this byte to
  // discard the copy.
  if (S::PrinterDevmode.get(0) == 0) return std::nullopt;
  const uint16_t size = StoredWord(kSizeAt);
  // A damaged size would make the block reach past the stored copy.
  if (size < plat::kDevModeMinSize || size > plat::kDevModeMaxSize) return std::nullopt;
  uint16_t extra = StoredWord(kExtraAt);
  // An oversized driver part costs only the driver bytes: the public part is still returned, with
  // its count set to 0 further down so that it matches the bytes appended.
  if (extra > plat::kDevModeMaxExtra) extra = 0;
  std::vector<uint8_t> bytes(S::PrinterDevmode.data(), S::PrinterDevmode.data() + size);
  bytes.insert(bytes.end(), S::PrinterDriverExtra.data(), S::PrinterDriverExtra.data() + extra);
  plat::DevMode dm(std::move(bytes));
  dm.SetDriverExtra(extra);
  return dm;
}

void StoreDevModeInSettings(const plat::DevMode& dm) {
  const std::vector<uint8_t>& bytes = dm.Bytes();
  // The smallest of three limits: what the block claims, what the store takes, and what the block
  // really holds. The limited size is then written over the stored dmSize, so a later read cannot
  // claim more than was copied.
  const std::size_t size = std::min<std::size_t>({dm.Size(), plat::kDevModeMaxSize, bytes.size()});
  std::memset(S::PrinterDevmode.data(), 0, plat::kDevModeMaxSize);
  std::memcpy(S::PrinterDevmode.data(), bytes.data(), size);
  S::PrinterDevmode.set(kSizeAt, static_cast<uint8_t>(size));
  S::PrinterDevmode.set(kSizeAt + 1, static_cast<uint8_t>(size >> 8));
  const std::size_t extra = dm.DriverExtra();
  // Driver bytes begin at the block's own dmSize. When they don't fit or are not all present, the
  // stored count becomes 0, and whatever PrinterDriverExtra still holds is ignored on reading.
  if (extra <= plat::kDevModeMaxExtra && dm.Size() + extra <= bytes.size()) {
    std::memcpy(S::PrinterDriverExtra.data(), bytes.data() + dm.Size(), extra);
  } else {
    S::PrinterDevmode.set(kExtraAt, 0);
    S::PrinterDevmode.set(kExtraAt + 1, 0);
  }
}

// Walks a table of field bit, getter and setter. A field not marked in stored keeps target's
// value, and a copied one gets its bit added to target's mask, so bits already set there survive.
void CopyDevModeFields(const plat::DevMode& stored, plat::DevMode& target) {
  using namespace plat;
  struct Copy {
    uint32_t bit;
    int16_t (DevMode::*get)() const;
    void (DevMode::*set)(int16_t);
  };
  static constexpr Copy kCopies[] = {
      {DM_ORIENTATION, &DevMode::Orientation, &DevMode::SetOrientation},
      {DM_PAPERSIZE, &DevMode::PaperSize, &DevMode::SetPaperSize},
      {DM_PAPERLENGTH, &DevMode::PaperLength, &DevMode::SetPaperLength},
      {DM_PAPERWIDTH, &DevMode::PaperWidth, &DevMode::SetPaperWidth},
      {DM_SCALE, &DevMode::Scale, &DevMode::SetScale},
      {DM_COPIES, &DevMode::Copies, &DevMode::SetCopies},
      {DM_DEFAULTSOURCE, &DevMode::DefaultSource, &DevMode::SetDefaultSource},
      {DM_PRINTQUALITY, &DevMode::PrintQuality, &DevMode::SetPrintQuality},
      {DM_COLOR, &DevMode::Color, &DevMode::SetColor},
      {DM_DUPLEX, &DevMode::Duplex, &DevMode::SetDuplex},
  };
  uint32_t fields = target.Fields();
  for (const Copy& c : kCopies) {
    if (!stored.Has(c.bit)) continue;
    (target.*c.set)((stored.*c.get)());
    fields |= c.bit;
  }
  target.SetFields(fields);
}

void ShowPrintDialogError(int error) {
  plat::MessageBox(0, "Printer dialog error " + IntToShortStr(error), kDialogTitle, plat::MB_OK | plat::MB_SETFOREGROUND);
}

// ---- Printer selection ----

bool EnsurePrinterSelection(plat::WindowId) {
  PrintJobRecord& job = PrintJobState;
  // A selection made earlier is kept as it is; changed settings have no effect here until devNames
  // is reset.
  if (job.devNames) return true;
  if (!S::DefaultPrinter.on() && !S::PrinterDevice.get().empty()) {
    job.devNames = DevNamesFromSettings();
    // May be none, while the printer still counts as selected: CreatePrinterDC then passes no
    // DEVMODE, and the setup dialog asks for the setup form.
    job.devMode = DevModeFromSettings();
    return true;
  }
  plat::PrintDialogRequest request;
  request.returnDefault = true;
  plat::PrintDialogResult r = plat::RunPrintDialog(request);
  if (!r.ok) {
    ShowPrintDialogError(r.error);
    return false;
  }
  job.devNames = r.names;
  job.devMode = r.devmode;
  // The default printer's own DEVMODE is the base, and the stored fields are laid over it, so
  // choices such as orientation carry over.
  if (std::optional<plat::DevMode> stored = DevModeFromSettings()) {
    CopyDevModeFields(*stored, *job.devMode);
    const uint16_t extra = stored->DriverExtra();
    // Driver bytes have a private layout, so they are taken over only for the same device name and
    // the same length. Equal lengths also keep the target's dmDriverExtra right without rewriting
    // it.
    if (stored->DeviceName() == job.devMode->DeviceName() && extra != 0 && extra <= plat::kDevModeMaxExtra &&
        extra == job.devMode->DriverExtra()) {
      std::vector<uint8_t>& bytes = job.devMode->Bytes();
      // Cuts the block back to its public part, so the stored driver bytes replace the present
      // ones instead of following them.
      bytes.resize(job.devMode->Size());
      bytes.insert(bytes.end(), stored->Bytes().end() - extra, stored->Bytes().end());
    }
  }
  return true;
}

bool PrinterSetupDialog(plat::WindowId owner) {
  PrintJobRecord& job = PrintJobState;
  // An open context was made from the old selection, so its job is ejected before the dialog can
  // change that selection.
  if (job.dc) EjectPrintJob(true);
  plat::PrintDialogResult r;
  for (int attempt = 0; attempt < 2; ++attempt) {
    EnsurePrinterSelection(owner);
    plat::PrintDialogRequest request;
    request.names = job.devNames;
    request.devmode = job.devMode;
    request.printToFile = S::PrintToFile.on();
    request.setupForm = !job.devMode;
    r = plat::RunPrintDialog(request);
    if (r.ok) break;
    // Error 0 without ok is a cancelled dialog: no second attempt, no message, and nothing from
    // the dialog is stored.
    if (r.error == 0) return false;
    // The stored printer failed the dialog: fall back once to the default printer.
    S::DefaultPrinter.set(1);
    // With the default flag set, the stored copy emptied and devNames reset, the next
    // EnsurePrinterSelection has to ask for the default printer and finds no stored fields to lay
    // over it.
    S::PrinterDevmode.set(0, 0);
    job.devNames.reset();
  }
  if (!r.ok) {
    ShowPrintDialogError(r.error);
    return false;
  }
  job.devMode = r.devmode;
  StoreDevModeInSettings(*job.devMode);
  // Must precede StoreDeviceText, which builds its text from the job's devNames.
  job.devNames = r.names;
  StoreDeviceText();
  S::PrintToFile.set(r.printToFile ? 1 : 0);
  return true;
}

void StoreDeviceText() {
  const std::optional<plat::DevNames>& names = PrintJobState.devNames;
  if (!names) return;
  std::string text = names->driver + "," + names->device;
  if (names->output) text += "," + *names->output;
  S::PrinterDevice.set(Cut(text, S::PrinterDevice.capacity));
  // For the default printer the text is stored too, but this flag makes EnsurePrinterSelection
  // pass over it.
  S::DefaultPrinter.set(names->isDefault ? 1 : 0);
}

std::unique_ptr<plat::PrinterDC> CreatePrinterDC(bool informationContext) {
  if (!EnsurePrinterSelection(TerminalWindow())) return nullptr;
  const PrintJobRecord& job = PrintJobState;
  const plat::DevNames& names = *job.devNames;
  // A selected printer whose queue can't be found gives no context, and no message is shown from
  // here.
  if (names.device.empty() || !plat::FindPrinterQueue(names.device)) return nullptr;
  std::string port = S::PrintToFile.on() ? "File" : names.output.value_or("");
  const plat::DevMode* dm = job.devMode ? &*job.devMode : nullptr;
  return plat::PrinterDC::Create(names.device, port, dm, informationContext);
}

ShortStr RawPrinterPortName() {
  // A port named in the settings wins, and then no printer selection is needed.
  ShortStr port = S::RawPortSettings.portName();
  if (!port.empty()) return port;
  if (!EnsurePrinterSelection(TerminalWindow())) return {};
  // Brings PrinterDevice up to date with the selection before it is parsed below, so asking for
  // the port name can change the settings.
  StoreDeviceText();
  std::vector<std::string> parts = DeviceTextParts(S::PrinterDevice.get());
  if (parts.size() < 2 || parts[1].empty()) return {};
  std::optional<plat::PrinterQueue> queue = plat::FindPrinterQueue(parts[1]);
  if (!queue) return {};
  port = Cut(queue->deviceUri);
  // Drops one trailing colon, so "LPT1:" becomes "LPT1".
  if (!port.empty() && port.back() == ':') port.pop_back();
  return port;
}
