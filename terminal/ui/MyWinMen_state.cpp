// The menu's state, set every time the menu bar opens: item texts, check marks, greying and
// the font-size items; while a function, transfer or dialog runs only the printing items,
// Copy and Grand Abort stay usable.
#include <algorithm>
#include <span>

#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "TERMCAP.h"
#include "Xlate.h"
#include "capture.h"
#include "clipboard.h"
#include "comm_io.h"
#include "myprintr.h"
#include "receive.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"

namespace {

// The items usable while a function runs, with whether they are greyed then.
struct KeepEnabled {
  int id;
  bool grayed;
};
constexpr KeepEnabled kKeepEnabled[] = {
    {113, false}, {117, false}, {121, false}, {1201, false}, {1202, false}, {1204, false},
    {114, false}, {116, false}, {122, false}, {201, false},  {608, false},  {115, true},
};

constexpr int kFontSeparator = 3133, kFirstFontSize = 3134, kLastFontSize = 3160;
constexpr int kPrintItems[] = {113, 114, 116, 117, 120, 121, 122, 123, 124, 1201, 1202, 1203, 1204};

bool Wide() { return CrtState.columns > 80; }

bool ColorsAre(const uint8_t (&table)[16]) { return std::equal(std::begin(table), std::end(table), ScreenColors); }

// Check marks that follow one condition each.
struct Check {
  int id;
  bool (*checked)();
};
const Check kChecks[] = {
    {1201, [] { return S::PrintLevel.get() == 0; }},
    {1202, [] { return S::PrintLevel.get() == 1; }},
    {1204, [] { return S::PrintLevel.get() == 3; }},
    {122, [] { return S::PrintWizard.on(); }},
    {301, [] { return S::BeepMode.get() != 0; }},
    {302, [] { return S::BeepIdle.get() == 1; }},
    {303, [] { return S::Gauge.get() == 1; }},
    {304, [] { return S::StatusLine.get() == 1; }},
    {308, [] { return S::BlockCursor.on(); }},
    {3101, [] { return ColorsAre(kStandardColors); }},
    {3102, [] { return ColorsAre(kReverseColors); }},
    {309, [] { return Wide() ? S::Zoomed132.on() : S::Zoomed80.on(); }},
    {316, [] { return S::TrackWindow.on(); }},
    {306, [] { return S::ScrollOnClear.get() == 1; }},
    {3071, [] { return S::ScrollSpeed.get() == 0; }},
    {3072, [] { return S::ScrollSpeed.get() >= 1 && S::ScrollSpeed.get() <= 99; }},
    {3073, [] { return S::ScrollSpeed.get() == 100; }},
    {401, [] { return MonitorMode; }},
    {505, [] { return S::AutoLinefeed.on(); }},
    {506, [] { return S::FullDuplex.on(); }},
    {507, [] { return S::KeyboardUnlocked.get() == 0; }},
    {511, [] { return S::LoginWizard.on(); }},
    {592, [] { return S::Reconnect.on(); }},
    {593, [] { return S::AutoConnect.on(); }},
    {581, [] { return S::UpperCase.on(); }},
    {582, [] { return S::ScrollLockIsHold.on(); }},
    {611, [] { return CaptureMode == 2; }},
    {601, [] { return CaptureMode == 1 || CaptureMode == 3; }},
    {602, [] { return TransmitActive; }},
    {606, [] { return S::ReceiveQuiet.on(); }},
    {6104, [] { return S::KermitAutoReceive.on(); }},
    {6304, [] { return S::ZmodemAutoReceive.on(); }},
    {508, [] { return S::CommType.get() == 1; }},
};

// The screen size item that names the window: "132x24" for 25 window rows with 132
// columns, and so on.
std::string ScreenSizeText() {
  const std::string columns = Wide() ? "132" : "80";
  if (CrtState.rows == 25) return columns + "x24";
  if (CrtState.rows == 26) return columns + "x25";
  return {};
}

// The terminal type item of the current type.
int TerminalTypeItem() {
  const std::string name = UpperShortStr(S::TermName.get());
  static const struct {
    const char* name;
    int id;
  } byName[] = {{"WYSE50", 5608}, {"SCOANSI", 5606}, {"AT386", 5607}, {"ORVEX", 5605}, {"VT100", 5611}};
  for (const auto& n : byName)
    if (name == n.name) return n.id;
  if (TermState.table) {
    switch (TermState.table->id) {
      case kTableN7900: return 5601;
      case kTableViewpoint: return 5602;
      case kTableC332: return 5609;
      case kTableWyse: return 5604;
      case kTableTv965: return 5610;
      default: break;
    }
  }
  return 5603;
}

// The text of an item as a number, "1.5" counting as 3 (stop bits); -1 when it is none.
int ItemNumber(const plat::Menu& menu, int id) {
  const std::string text = plat::MenuTextPlain(menu.Text(id));
  if (text == "1.5") return 3;
  return !text.empty() && text.size() < 9 && IsAllDigits(text) ? std::stoi(text) : -1;
}

std::string HostTypeText() {
  switch (S::HostType.get()) {
    case 0: case 1: case 2: return "IMOS";
    case 3: return "IRX";
    case 4: return "ITX";
    case 6: return "RMCOS";
    case 7: return "UNIX";
    case 5: case 8: return "Other";
    default: return {};
  }
}

std::string ParityText() {
  switch (S::Parity.get()) {
    case 'E': case 'e': return "Even";
    case 'O': case 'o': return "Odd";
    case 'N': case 'n': return "Off";
    default: return {};
  }
}

// The items no shipped menu carries keep their check marks for a menu that has them.
void CheckExtraItems(plat::Menu& menu) {
  auto range = [&](int first, int last, auto&& checked) {
    for (int id = first; id <= last; ++id)
      if (menu.Has(id)) menu.Check(id, checked(id));
  };
  const std::string printerFace = S::PrinterFontFace.get(), screenFace = S::ScreenFontFace.get();
  menu.Check(123, S::PrinterFontCharset.get() == 0 && SameTextNoCase(printerFace, "Courier New"));
  menu.Check(124, S::PrinterFontCharset.get() == 255 && SameTextNoCase(printerFace, "Courier New"));
  menu.Check(317, S::ScreenFontCharset.get() == 0 && SameTextNoCase(screenFace, "Courier New"));
  menu.Check(318, S::ScreenFontCharset.get() == 255 && SameTextNoCase(screenFace, "Courier New"));
  menu.Check(319, S::ScreenFontCharset.get() == 255 && SameTextNoCase(screenFace, "Terminal"));
  range(5111, 5114, [&](int id) { return ItemNumber(menu, id) == S::DataBits.get(); });
  range(5211, 5213, [&](int id) { return ItemNumber(menu, id) == S::StopBits.get(); });
  range(5301, 5319, [&](int id) { return ItemNumber(menu, id) == S::Baud.get(); });
  range(5401, 5406, [&](int id) { return plat::MenuTextPlain(menu.Text(id)) == HostTypeText(); });
  range(5620, 5630, [&](int id) {
    return SameTextNoCase(Cut(plat::MenuTextPlain(menu.Text(id)), 19), NationalName(S::NationalCharset.get()));
  });
  range(5701, 5703, [&](int id) { return plat::MenuTextPlain(menu.Text(id)) == ParityText(); });
  range(5731, 5734, [&](int id) { return ItemNumber(menu, id) == S::ComPort.get(); });
}

// Step 4: the font sizes of the size list, the stored one checked.
void UpdateFontSizes(plat::Menu& menu) {
  for (int id = kFirstFontSize; id <= kLastFontSize; ++id) menu.Delete(id);
  if (!menu.Has(3131)) return;
  if (!menu.Has(kFontSeparator)) {
    plat::MenuEntry separator;
    separator.id = kFontSeparator;
    separator.separator = true;
    menu.InsertBefore(3131, std::move(separator));
  }
  menu.Enable(3131, true);
  menu.Enable(3132, true);
  const int height = CrtState.columns > 80 ? S::FontHeight132.get() : S::FontHeight80.get();
  const int width = CrtState.columns > 80 ? S::FontWidth132.get() : S::FontWidth80.get();
  const auto& entries = FontSizeList.entries;
  for (std::size_t i = 0; i < entries.size() && kFirstFontSize + static_cast<int>(i) <= kLastFontSize; ++i) {
    const FontSizeEntry& e = entries[i];
    if (e.height == 0 || e.width == 0) continue;
    plat::MenuEntry item;
    item.id = kFirstFontSize + static_cast<int>(i);
    item.text = IntToShortStr(e.height) + "x" + IntToShortStr(e.width);
    item.checked = e.height == height && e.width == width;
    const bool first = i == 0, last = i + 1 == entries.size();
    menu.InsertBefore(kFontSeparator, std::move(item));
    if (e.height == height && e.width == width) {
      if (first) menu.Enable(3132, false);
      if (last) menu.Enable(3131, false);
    }
  }
}

}  // namespace

void EnableMenuTree(plat::Menu& menu, bool busy) {
  for (plat::MenuEntry& item : menu.items) {
    if (item.popup) {
      item.grayed = false;
      EnableMenuTree(*item.popup, busy);
      continue;
    }
    item.grayed = busy;
    if (!busy) continue;
    for (const KeepEnabled& k : kKeepEnabled)
      if (k.id == item.id) item.grayed = k.grayed;
  }
}

void UpdateMenuState() {
  plat::Menu* menu = ProgramMenu();
  if (!menu) return;
  // 1-2: everything enabled; texts of the file items.
  menu->EnableAll();
  menu->Enable(119, !S::BackgroundBitmap.empty());
  menu->SetText(101, OutputFileOpen() ? ResString(320) + OutputFile.name : ResString(321));
  menu->SetText(102, InputFileOpen() ? ResString(320) + InputFile.name : ResString(322));
  menu->Enable(203, OutputFileOpen());
  // 3 and 5: check marks.
  for (const Check& c : kChecks) menu->Check(c.id, c.checked());
  if (S::PrintWizard.on())
    for (int id : {1201, 1202, 1203, 1204}) menu->Enable(id, false);
  const std::string size = ScreenSizeText();
  for (int id = 3051; id <= 3054; ++id) menu->Check(id, !size.empty() && plat::MenuTextBeforeTab(menu->Text(id)) == size);
  const int term = TerminalTypeItem();
  for (int id = 5601; id <= 5611; ++id) menu->Check(id, id == term);
  for (int id = 5751; id <= 5753; ++id)
    menu->Check(id, plat::MenuTextPlain(menu->Text(id)) == IntToShortStr(S::BackspaceCode.get()));
  CheckExtraItems(*menu);
  // 4: font sizes.
  UpdateFontSizes(*menu);
  // 6: greying.
  menu->Enable(591, S::CommType.get() != 1);
  if (CaptureMode == 2) menu->Enable(601, false);
  if (CaptureMode == 1 || CaptureMode == 3) menu->Enable(611, false);
  menu->Enable(204, !PasteBufferPending() && plat::CurrentDisplay().ClipboardHasText());
  // 7: a function, a transfer or a dialog is running.
  if (!MainLoopPumping) EnableMenuTree(*menu, true);
  // 8: a print write is waiting.
  if (PrintInProgress)
    for (int id : kPrintItems) menu->Enable(id, false);
  // 9.
  if (CrtState.created) plat::CurrentDisplay().DrawMenuBar(CrtState.window);
}
