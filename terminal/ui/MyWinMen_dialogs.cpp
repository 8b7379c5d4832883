// The dialogs of the emulator. Most compose a function line and leave it in PendingCommand;
// the delays, the communication settings, the host and SOCKS names and the port settings
// write the settings themselves, the character sets run their lines at once.
#include <algorithm>
#include <cstdlib>

#include "COMMWS.h"
#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "Xlate.h"
#include "comm_io.h"
#include "functions.h"
#include "myprintr.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "vars.h"

using plat::Dialog;
using plat::IDOK;
using plat::IDCANCEL;
using plat::BN_CLICKED;
using plat::EN_CHANGE;
using plat::WM_COMMAND;
using plat::WM_INITDIALOG;

TextDialogParams TextDialog;

namespace {

constexpr std::size_t kPrefixMax = 26, kEditMax = 250;

const char* const kBaudRates[] = {"1200", "2400", "4800", "9600", "19200", "38400",
                                  "56000", "57600", "115200", "128000", "256000"};
const char* const kHostSystems[] = {"UNIX", "ITX", "IRX", "IMOS", "RMCOS"};
const char* const kDataParity[] = {"8N", "7E", "7O"};
const char* const kTerminalTypes[] = {"VT220", "VT100", "SCOANSI", "AT386", "ORVEX", "Wyse60",
                                      "Wyse50", "Viewpoint", "N7900", "C332", "TV965"};
constexpr uint32_t kCodePages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 437, 708, 737, 775, 850, 851,
                                   852, 855, 857, 860, 861, 862, 863, 865, 866, 869, 932, 936, 949, 950};

bool Ok(uint32_t msg, int id, unsigned code) { return msg == WM_COMMAND && id == IDOK && code == BN_CLICKED; }

template <class List>
void FillList(Dialog& d, int id, const List& entries, const std::string& preset) {
  d.ListReset(id);
  for (const auto& e : entries) d.ListAdd(id, e);
  d.ListSelect(id, d.ListFind(id, preset));
}

std::string SelectedText(const Dialog& d, int id) { return d.ListText(id, d.ListSelection(id)); }

// A whole number of the edit; false when it is none.
bool NumberOf(const std::string& text, long& value) {
  if (text.empty() || text.size() > 9 || !IsAllDigits(text)) return false;
  value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

// ---- text dialogs ----

bool RunPromptDialog(const std::string& name, const TextDialogParams& params, bool number) {
  TextDialog = params;
  TextDialog.prefix = Cut(params.prefix, kPrefixMax);
  const bool kermit = SameTextNoCase(name, "SENDKERMITCOMM");
  const int promptId = kermit ? 103 : 3, editId = kermit ? 104 : 4;
  return RunResourceDialog(name, [&](Dialog& d, uint32_t msg, int id, unsigned code) {
           if (msg == WM_INITDIALOG) {
             if (!kermit) d.SetCaption(TextDialog.caption);
             d.SetItemText(promptId, TextDialog.prompt);
             d.SetItemLimit(editId, kEditMax);
             d.SetItemText(editId, number ? IntToShortStr(TextDialog.number) : TextDialog.initial);
             d.SetFocus(editId, true);
             return true;
           }
           if (!Ok(msg, id, code)) return false;
           SetPendingCommand(Cut(TextDialog.prefix + d.ItemText(editId), kShortMax));
           d.End(IDOK);
           return true;
         }) == IDOK;
}

// ---- communication settings ----

struct CommChoice {
  int commType = 1;
  uint32_t baud = 9600;
  int port = 1;
  std::string dataParity = "8N";
  std::string host;
};

void ShowCommControls(Dialog& d) {
  const bool serial = d.ItemChecked(101);
  d.EnableItem(109, !serial);
  d.EnableItem(110, !serial);
  for (int id : {121, 122, 123}) d.EnableItem(id, serial);
  d.EnableItem(IDOK, serial || !d.ItemText(110).empty());
}

bool CommSettingsDialog(CommChoice& c) {
  return RunResourceDialog("COMMSETTINGS", [&](Dialog& d, uint32_t msg, int id, unsigned code) {
           if (msg == WM_INITDIALOG) {
             // A transport that cannot be used here greys its button.
             const int buttons[] = {0, 101, 102, 103, 104};
             for (int t = 2; t <= 4; ++t) d.EnableItem(buttons[t], CommState.transport[t] != kTransportMissing);
             FillList(d, 122, kBaudRates, std::to_string(c.baud));
             std::vector<std::string> ports;
             for (int p = 1; p <= ComPortCount(); ++p) ports.push_back(std::to_string(p));
             FillList(d, 121, ports, std::to_string(c.port));
             FillList(d, 123, kDataParity, c.dataParity);
             if (c.commType >= 1 && c.commType <= 4) d.CheckItem(buttons[c.commType], true);
             d.SetItemLimit(110, 100);
             d.SetItemText(110, c.host);
             ShowCommControls(d);
             return true;
           }
           if (msg != WM_COMMAND) return false;
           if ((id >= 101 && id <= 104 && code == BN_CLICKED) || (id == 110 && code == EN_CHANGE)) {
             ShowCommControls(d);
             return true;
           }
           if (!Ok(msg, id, code)) return false;
           for (int t = 1; t <= 4; ++t)
             if (d.ItemChecked(100 + t)) c.commType = t;
           long v = 0;
           if (NumberOf(SelectedText(d, 122), v)) c.baud = static_cast<uint32_t>(v);
           if (NumberOf(SelectedText(d, 121), v)) c.port = static_cast<int>(v);
           if (!SelectedText(d, 123).empty()) c.dataParity = SelectedText(d, 123);
           c.host = d.ItemText(110);
           d.End(IDOK);
           return true;
         }) == IDOK;
}

void SetLineParameters(const CommChoice& c) {
  S::Baud.set(LineSpeedToSetting(c.baud));
  S::DataBits.set(c.dataParity[0] - '0');
  S::Parity.set(c.dataParity[1]);
}

// ---- character sets ----

const char* const kNationalNames[kNationalSetCount] = {"INTERNATIONAL", "UK",      "FINNISH",   "FRENCH",
                                                       "CANADIAN",      "GERMAN",  "ITALIAN",   "SWEDISH",
                                                       "SPANISH",       "NORWEGIAN", "SWISS"};


bool MapFileThere(const std::string& file) { return PlainFileExists(UniDataFolder() + file); }

// The 8-bit sets offered: the built-in ones, those whose mapping file is there, the code
// pages this system converts.
std::vector<std::string> EightBitSets() {
  std::vector<std::string> sets = {"ISO", "DEC", "OEM", "UTF8"};
  for (uint32_t id : {kCharsetT160E, kCharsetCccii, kCharsetUsmarc, kCharsetCustom}) {
    const std::string name = CharsetName(id);
    if (MapFileThere(name + ".uni")) sets.push_back(name);
  }
  for (int digit = 2; digit <= 9; ++digit)
    if (MapFileThere("I-8859-" + std::to_string(digit) + ".uni")) sets.push_back("ISO-8859-" + std::to_string(digit));
  if (MapFileThere("I-885915.uni")) sets.push_back("ISO-8859-15");
  for (uint32_t cp : kCodePages)
    if (IsValidCodePage(cp)) sets.push_back("CP-" + std::to_string(cp));
  return sets;
}

std::string ScreenEightBitName() {
  switch (S::HostCharsetMode.get()) {
    case 13: return CharsetName(S::HostCodePage.get());
    case 15: return "DEC";
    case 6: return "OEM";
    case 8: return "ISO";
    default: return {};
  }
}

// ---- port settings ----

const char* const kPortBauds[] = {"110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                                  "19200", "38400", "57600", "115200", "128000", "256000"};
const char* const kParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kStopNames[] = {"1", "1.5", "2"};
const char* const kFlowNames[] = {"Xon / Xoff", "Hardware", "None"};
constexpr uint32_t kFlowBits = plat::kDcbOutxCtsFlow | plat::kDcbOutX | plat::kDcbInX | plat::kDcbRtsEnable |
                               plat::kDcbRtsHandshake;

int FlowOf(uint32_t flags) {
  if (flags & (plat::kDcbOutX | plat::kDcbInX)) return 0;
  if (flags & (plat::kDcbOutxCtsFlow | plat::kDcbRtsHandshake)) return 1;
  return 2;
}

uint32_t FlowBits(int flow) {
  switch (flow) {
    case 0: return plat::kDcbOutX | plat::kDcbInX | plat::kDcbRtsEnable;
    case 1: return plat::kDcbOutxCtsFlow | plat::kDcbRtsHandshake;
    default: return plat::kDcbRtsEnable;
  }
}

plat::WindowId gAdjustBitmap = 0;  // the modeless AdjustBMP window (0: none)

}  // namespace

void ResetDialogState() {
  TextDialog = TextDialogParams{};
  DialogResultName.clear();
  gAdjustBitmap = 0;
}

std::string NationalName(int set) { return set >= 0 && set < kNationalSetCount ? kNationalNames[set] : ""; }

// ---- text dialogs ----

bool RunTextDialog(const std::string& name, const TextDialogParams& params) {
  return RunPromptDialog(name, params, false);
}

bool RunNumberDialog(const TextDialogParams& params) { return RunPromptDialog("INTIN", params, true); }

bool AskText(const std::string& caption, const std::string& prompt, std::string& text) {
  if (!RunTextDialog("STRINGIN", {"", text, prompt, caption})) return false;
  text = PendingCommand;
  SetPendingCommand("");
  return true;
}

bool AskHostName() {
  const plat::MenuTemplate* t = FindMenuTemplate(MenuName);
  if (!t || !plat::LoadMenuTemplate(t->rows)->Has(591)) return false;
  std::string host = S::HostName.get();
  if (!AskText("Host Name", "Enter Host Name or # [:port]", host)) return false;
  S::HostName.set(Cut(host, 255));
  return true;
}

bool AskSocksServer() {
  std::string server = S::SocksServer.get();
  if (!AskText("SOCKS Host Name", "Enter SOCKS Host Name or # [:port]", server)) return false;
  S::SocksServer.set(Cut(server, 255));
  return true;
}

void RunDialDialog() {
  RunResourceDialog("DIAL", [](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg == WM_INITDIALOG) {
      d.SetItemLimit(4, 60);
      d.SetItemText(4, S::DialNumber.get());
      d.SetItemText(5, IntToShortStr(S::DialWait.get()));
      d.SetItemText(6, IntToShortStr(S::DialRetries.get()));
      d.SetFocus(4, true);
      return true;
    }
    if (!Ok(msg, id, code)) return false;
    SetPendingCommand(Cut("Dial \"" + d.ItemText(4) + "\" " + d.ItemText(5) + " " + d.ItemText(6), kShortMax));
    d.SetCaption("Dialing. Please wait ........");
    d.End(IDOK);
    return true;
  });
}

void RunDelaysDialog() {
  RunResourceDialog("DELAYS", [](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg == WM_INITDIALOG) {
      d.SetItemText(4, IntToShortStr(S::CharDelay.get()));
      d.SetItemText(5, IntToShortStr(S::LineDelay.get()));
      return true;
    }
    if (!Ok(msg, id, code)) return false;
    long v = 0;
    if (NumberOf(d.ItemText(4), v) && v <= 65535) S::CharDelay.set(static_cast<unsigned>(v));
    if (NumberOf(d.ItemText(5), v) && v <= 65535) S::LineDelay.set(static_cast<unsigned>(v));
    d.End(IDOK);
    return true;
  });
}

void RunScreenSizeDialog() {
  RunResourceDialog("SCREENSIZE", [](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg == WM_INITDIALOG) {
      d.SetItemText(4, IntToShortStr(CrtState.columns));
      d.SetItemText(5, IntToShortStr(ScreenModel.emuRows));
      return true;
    }
    if (!Ok(msg, id, code)) return false;
    long columns = 0, rows = 0;
    if (NumberOf(d.ItemText(4), columns) && NumberOf(d.ItemText(5), rows))
      SetPendingCommand("SCREENMODE " + IntToShortStr(columns) + "x" + IntToShortStr(rows));
    d.End(IDOK);
    return true;
  });
}

void RunCharsetDialog() {
  const std::vector<std::string> screenSets = EightBitSets();
  std::vector<std::string> passSets(screenSets.begin() + 2, screenSets.end());
  passSets[0] = "NONE";
  const std::string initial[4] = {NationalName(S::NationalCharset.get()), ScreenEightBitName(),
                                  NationalName(S::PassthroughNational.get()),
                                  CharsetName(S::PassthroughCodePage.get())};
  std::vector<std::string> lines;
  RunResourceDialog("CHARSET", [&](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg == WM_INITDIALOG) {
      FillList(d, 201, kNationalNames, initial[0]);
      FillList(d, 202, screenSets, initial[1]);
      FillList(d, 203, kNationalNames, initial[2]);
      FillList(d, 204, passSets, initial[3]);
      return true;
    }
    if (!Ok(msg, id, code)) return false;
    static const char* const kKeywords[] = {"CHARSET ", "CHARSET ", "PASSTHRU-CP ", "PASSTHRU-CP "};
    for (int i = 0; i < 4; ++i) {
      const std::string chosen = SelectedText(d, 201 + i);
      if (!chosen.empty() && !SameTextNoCase(chosen, initial[i])) lines.push_back(kKeywords[i] + chosen);
    }
    d.End(IDOK);
    return true;
  });
  for (const std::string& line : lines) ExecFunctionLine(line, 0);
}

void RunCommSettings() {
  CommChoice c;
  c.commType = S::CommType.get();
  c.baud = LineSpeedFromSetting(S::Baud.get());
  c.port = S::ComPort.get();
  c.dataParity = IntToShortStr(S::DataBits.get()) + static_cast<char>(std::toupper(static_cast<unsigned char>(S::Parity.get())));
  c.host = Cut(S::HostName.get(), 100);
  const int oldType = S::CommType.get();
  int code = 0;
  if (CommSettingsDialog(c)) {
    if (oldType == kCommSerial && c.commType == kCommSerial) {
      SetLineParameters(c);
      if (c.port == S::ComPort.get() && CommIsOpen()) {
        code = CommOpen(false);
      } else {
        S::ComPort.set(static_cast<unsigned>(c.port));
        code = CommOpen(true);
      }
    } else if (c.commType != oldType) {
      CommClose();
      S::CommType.set(static_cast<unsigned>(c.commType));
      SetLineParameters(c);
      S::ComPort.set(static_cast<unsigned>(c.port));
      S::HostName.set(c.host);
      code = CommOpen(true);
    } else if (c.host == S::HostName.get() && !S::HostName.empty() && CommIsOpen()) {
      return;  // the same host, still connected: nothing to do
    } else {
      CommClose();
      S::HostName.set(c.host);
      code = CommOpen(true);
      if (MenuLinks.enableAutoLogin) MenuLinks.enableAutoLogin();
    }
    if (code != 0) ShowProgramMessage(CommErrorText(code));
    CrtSetTitle();
  }
  ClearCommError();
}

bool RunInstallDialog(InstallChoice& choice) {
  choice.termName = "VT220";
  choice.hostName = "UNIX";
  choice.baud = LineSpeedFromSetting(S::Baud.get());
  choice.comPort = S::ComPort.get();
  std::vector<std::string> ports;
  for (int p = 1; p <= ComPortCount(); ++p) ports.push_back(std::to_string(p));
  const bool ok = RunResourceDialog("INITTERMTYPE", [&](Dialog& d, uint32_t msg, int id, unsigned code) {
                    if (msg == WM_INITDIALOG) {
                      d.SetCaption(std::string("Welcome to ") + kProductTitle);
                      FillList(d, 117, kTerminalTypes, choice.termName);
                      FillList(d, 105, kHostSystems, choice.hostName);
                      FillList(d, 112, kBaudRates, std::to_string(choice.baud));
                      FillList(d, 121, ports, std::to_string(choice.comPort));
                      return true;
                    }
                    if (!Ok(msg, id, code)) return false;
                    long v = 0;
                    if (d.HasItem(117) && !SelectedText(d, 117).empty()) choice.termName = SelectedText(d, 117);
                    if (d.HasItem(105) && !SelectedText(d, 105).empty()) choice.hostName = SelectedText(d, 105);
                    if (NumberOf(SelectedText(d, 112), v)) choice.baud = static_cast<unsigned>(v);
                    if (NumberOf(SelectedText(d, 121), v)) choice.comPort = static_cast<int>(v);
                    d.End(IDOK);
                    return true;
                  }) == IDOK;
  if (!ok) return false;
  // A fixed-pitch face sized to a quarter less than a row of the display.
  S::ScreenFontFace.set("Courier New");
  S::ScreenFontCharset.set(0);
  S::PrinterFontCharset.set(0);
  const plat::PixelRect display = plat::CurrentDisplay().WorkArea();
  const int rows = std::max(CrtState.rows, 1), columns = std::max(CrtState.columns, 1);
  if (display.width >= 800) {
    S::FontHeight80.set(3 * (display.height / rows) / 4);
    S::FontWidth80.set(static_cast<int>(display.width / static_cast<double>(columns) * 0.8 + 0.5));
    S::FontHeight132.set(S::FontHeight80.get());
    S::FontWidth132.set(S::FontWidth80.get());
  }
  return true;
}

// ---- about boxes ----

namespace {
std::string TitleAndVersion() { return Cut(std::string(kProductTitle) + VersionText, 38); }
}  // namespace

void RunAboutBox() {
  RunResourceDialog("ABOUTBOX", [](Dialog& d, uint32_t msg, int, unsigned) {
    if (msg != WM_INITDIALOG) return false;
    d.SetCaption(kProductTitle);
    d.SetItemText(104, TitleAndVersion());
    std::string file = "Default File:   ";
    if (SettingsFileName.empty() || SettingsFileStatus == 0)
      file += ResString(924);
    else
      file += LowerShortStr(SettingsFileName) + (SettingsFileStatus == 3 ? "   NOT FOUND" : "");
    d.SetItemText(110, file);
    const std::string keys = S::KeyFileName.get();
    d.SetItemText(111, keys.empty() ? "No Keys file in use" : "Keys File:  " + LowerShortStr(keys));
    return true;
  });
}

void RunSupportBox() {
  RunResourceDialog("ABOUTSUPPORT", [](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg == WM_INITDIALOG) {
      d.SetItemText(102, TitleAndVersion());
      return true;
    }
    if (msg == WM_COMMAND && code == BN_CLICKED) d.End(id);  // any button closes
    return msg == WM_COMMAND;
  });
}

void RunWinsockInfo() {
  RunResourceDialog("ABOUT_WINSOCK", [](Dialog& d, uint32_t msg, int, unsigned) {
    if (msg != WM_INITDIALOG) return false;
    d.SetItemText(100, WinsockSetup.libraryPath);
    d.SetItemText(101, "(not available)");
    return true;
  });
}

void ShowAdjustBitmap() {
  if (gAdjustBitmap && plat::FindDialog(gAdjustBitmap)) return;
  const plat::DialogBoxTemplate* t = FindDialogTemplate("AdjustBMP");
  if (!t) return;
  gAdjustBitmap = plat::CreateDialog(CrtState.window, *t, [](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg != WM_COMMAND || code != BN_CLICKED || (id != 101 && id != IDCANCEL)) return false;
    plat::DestroyDialog(d.Id());
    gAdjustBitmap = 0;
    return true;
  });
}

// ---- port settings ----

bool CommConfigDialog(const std::string& port, plat::SerialDcb& dcb) {
  plat::SerialDcb chosen = dcb;
  std::vector<std::string> bauds(std::begin(kPortBauds), std::end(kPortBauds));
  if (std::find(bauds.begin(), bauds.end(), std::to_string(dcb.baud)) == bauds.end())
    bauds.push_back(std::to_string(dcb.baud));
  const bool ok = RunResourceDialog("COMMCONFIG", [&](Dialog& d, uint32_t msg, int id, unsigned code) {
                    if (msg == WM_INITDIALOG) {
                      d.SetCaption(port + " Properties");
                      FillList(d, 201, bauds, std::to_string(dcb.baud));
                      FillList(d, 202, std::vector<std::string>{"5", "6", "7", "8"}, std::to_string(dcb.byteSize));
                      FillList(d, 203, kParityNames, dcb.parity < 5 ? kParityNames[dcb.parity] : "");
                      FillList(d, 204, kStopNames, dcb.stopBits < 3 ? kStopNames[dcb.stopBits] : "");
                      FillList(d, 205, kFlowNames, kFlowNames[FlowOf(dcb.flags)]);
                      return true;
                    }
                    if (!Ok(msg, id, code)) return false;
                    long v = 0;
                    if (NumberOf(SelectedText(d, 201), v)) chosen.baud = static_cast<uint32_t>(v);
                    if (NumberOf(SelectedText(d, 202), v)) chosen.byteSize = static_cast<uint8_t>(v);
                    if (d.ListSelection(203) >= 0) chosen.parity = static_cast<uint8_t>(d.ListSelection(203));
                    if (d.ListSelection(204) >= 0) chosen.stopBits = static_cast<uint8_t>(d.ListSelection(204));
                    if (d.ListSelection(205) >= 0)
                      chosen.flags = (chosen.flags & ~kFlowBits) | FlowBits(d.ListSelection(205));
                    d.End(IDOK);
                    return true;
                  }) == IDOK;
  if (ok) dcb = chosen;
  return ok;
}

namespace {

template <class Record>
bool AskPortSettingsOf(const Record& record, bool auxPort) {
  std::string name = record.portName();
  if (AskText(auxPort ? "AUX port name" : "Raw printer name",
              auxPort ? "Enter port name for AUX port:" : "Enter port name for raw printer: ", name))
    record.setPortName(Cut(name, 255));
  const std::string port = auxPort ? record.portName() : std::string(RawPrinterPortName());
  if (port.empty()) return false;
  if (port.size() > 3 && SamePrefixNoCase(port, "COM", 3)) {
    plat::SerialDcb dcb;
    dcb.baud = record.baud();
    dcb.byteSize = record.dataBits();
    dcb.stopBits = record.stopCode();
    dcb.parity = record.parityCode();
    dcb.flags = record.flags();
    if (CommConfigDialog(port, dcb)) {
      record.setBaud(dcb.baud);
      record.setFlags(dcb.flags);
      record.setDataBits(dcb.byteSize);
      record.setStopCode(dcb.stopBits);
      record.setParityCode(dcb.parity);
    }
  }
  return true;
}

}  // namespace

bool AskPortSettings(plat::WindowId, bool auxPort) {
  return auxPort ? AskPortSettingsOf(S::AuxPortSettings, true) : AskPortSettingsOf(S::RawPortSettings, false);
}
