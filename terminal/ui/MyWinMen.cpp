// The window's menu: built from the resources by the menu mask, and the commands of its
// items. Most items leave a function line in PendingCommand; toggles of one setting,
// dialogs, the clipboard, printing and help act at once.
#include "MyWinMen.h"

#include <algorithm>
#include <utility>
#include <span>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "TERMCAP.h"
#include "clipboard.h"
#include "comm_io.h"
#include "COMMWS.h"
#include "capture.h"
#include "myprintr.h"
#include "platform/core/loop.h"
#include "platform/gui/help.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"

MenuLinksRecord MenuLinks;
void SetMenuLinks(MenuLinksRecord port) { MenuLinks = std::move(port); }

namespace {

// The items a menu mask keeps, bit by bit.
constexpr int kMaskItems[] = {114, 116, 115, 611, 601, 201, 204, 580, 584};
constexpr int kSysKeyGrandAbort = 286;
constexpr uintptr_t kScRestore = 0xF120, kScMaximize = 0xF030;

// ---- the unit's state (reset by ResetMenus) ----
std::shared_ptr<plat::Menu> gMenu;  // the window's menu (none: no menu)
bool gMenuBuilt = false;            // gMenu stands for the program's menu

plat::Display& Disp() { return plat::CurrentDisplay(); }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

void SetLine(const std::string& line) { SetPendingCommand(line); }

// A pop-up left without items goes, from the last to the first (pop-ups inside first).
void DropEmptyPopups(plat::Menu& menu) {
  for (std::size_t i = menu.items.size(); i-- > 0;) {
    plat::MenuEntry& item = menu.items[i];
    if (!item.popup) continue;
    DropEmptyPopups(*item.popup);
    if (item.popup->items.empty()) menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::shared_ptr<plat::Menu> MenuFor(const std::string& name, int32_t mask) {
  const plat::MenuTemplate* t = mask == 0 ? nullptr : FindMenuTemplate(name);
  if (!t) return nullptr;
  std::shared_ptr<plat::Menu> menu = plat::LoadMenuTemplate(t->rows);
  if (mask == -1) return menu;
  for (std::size_t bit = 0; bit < std::size(kMaskItems); ++bit)
    if (!(static_cast<uint32_t>(mask) & (1u << bit))) menu->Delete(kMaskItems[bit]);
  DropEmptyPopups(*menu);
  return menu;
}

// ---- prompts ----

void Prompt(const char* caption, const char* prompt, const std::string& initial, const char* prefix) {
  RunTextDialog("STRINGIN", {prefix, initial, prompt, caption});
}

// The download folder + "*.*" when a download mode is set, else "*.*".
std::string ReceiveInitialName() {
  return S::DownloadMode.get() != 0 ? S::DownloadDir.get() + "*.*" : "*.*";
}

bool ColumnMode132() { return CrtState.columns > 80; }
bool ScreenFontBold() { return ColumnMode132() ? S::BoldFont132.on() : S::BoldFont80.on(); }
int StoredFontHeight() { return ColumnMode132() ? S::FontHeight132.get() : S::FontHeight80.get(); }
int StoredFontWidth() { return ColumnMode132() ? S::FontWidth132.get() : S::FontWidth80.get(); }

// ---- the File menu ----

void OpenReceiveFile() {
  if (ProgramMenu() && ProgramMenu()->Text(101).rfind("Close", 0) == 0) return SetLine("CLOSEO ");
  std::string name = ReceiveInitialName();
  if (SaveFileDialog("All files", "*", "Open New File", name)) SetLine("OPENO/N " + Quoted(name));
}

void OpenTransmitFile() {
  if (ProgramMenu() && ProgramMenu()->Text(102).rfind("Close", 0) == 0) return SetLine("CLOSEI ");
  std::string name;
  if (OpenFileDialog("All files", "", "*.*", "Open File To Send", name)) SetLine("OPENI " + Quoted(name));
}

void LoadBackgroundPicture() {
  std::string name = S::BackgroundBitmap.get();
  if (!OpenFileDialog("Bitmap files (*.BMP, *.GIF)", "", "*.bmp;*.gif", "Open file for background", name)) return;
  S::BackgroundBitmap.set(Cut(name, 255));
  S::BitmapContrast.set(1000);
  S::BitmapBrightness.set(1000);
  for (int i = 0; i < 4; ++i) {
    S::BitmapWindowRect.set(i, 0);
    S::BitmapSourceRect.set(i, 0);
  }
  CrtLoadBackground();
  ShowAdjustBitmap();
}

void ClearBackgroundPicture() {
  S::BackgroundBitmap.set("");
  for (int i = 0; i < 4; ++i) {
    S::BitmapWindowRect.set(i, 0);
    S::BitmapSourceRect.set(i, 0);
  }
  CrtLoadBackground();
}

void ChangeLoggedFolder() {
  bool locked = false;
  if (RunDirDialog("*.", "LOGDIR", "Change Logged Directory", locked)) SetLine("LOG " + Quoted(DialogResultName));
}

void KeysFile(const char* title, const char* keyword) {
  std::string name = S::KeyFileName.get();
  if (OpenFileDialog("Keys files", "KYS", "*.kys", title, name)) SetLine(std::string(keyword) + Quoted(name));
}

void FlushTimerDialog() {
  TextDialogParams p{"flushtimer ", "", "Enter Flush timer in seconds, 0 to disable:", "Flush timer"};
  p.number = S::FlushTimer.get();
  RunNumberDialog(p);
}

void PrintScreen() {
  if ((S::PrintLevel.get() != 0 && !S::PrintWizard.on()) || !S::PrintScreenCells.on())
    PrintScreenText();
  else
    PrintScreenUnicode();
}

// ---- the Edit menu ----

void CopyCommand() {
  if (CrtState.selectionShown) {
    CopySelectionToClipboard(S::StreamSelection.on());
    return;
  }
  CopyToClipboard(ScreenRect{1, CrtState.columns, 1, ScreenModel.emuRows}, false);
}

// ---- the View menu ----

void ToggleBlockCursor() {
  CrtHideCursorAndUpdate();
  S::BlockCursor.set(S::BlockCursor.on() ? 0 : 1);
  if (CrtState.created) plat::PostMessage(CrtState.window, kMsgCursorMoved);
}

void SetColorTable(const uint8_t (&colors)[16]) {
  std::copy(std::begin(colors), std::end(colors), ScreenColors);
  CrtInvalidateAll();
}


void Zoom() {
  if (!CrtState.created) return;
  plat::PostMessage(CrtState.window, plat::WM_SYSCOMMAND, CrtState.maximized ? kScRestore : kScMaximize);
}

void FontSizeStep(const char* word) {
  SetLine(std::string("font ") + word + (ScreenFontBold() ? "BOLD" : ""));
}

void CustomFontSize() {
  Prompt("Set Custom Font Size", "Enter size:",
         IntToShortStr(StoredFontHeight()) + "x" + IntToShortStr(StoredFontWidth()), "font ");
}

// ---- the Communicate menu ----

// Unlock: the host counts as ready and a seen XOFF is forgotten.
void Unlock() {
  ReleaseHostWait();
  CommResumeOutput();
}

// The hidden field starts with the stored password, so OK alone keeps it. PASSWORD takes one
// word: a password with blanks goes in quotes, or only its first word would be stored.
void AskPassword() {
  std::string password = UnscramblePassword(S::Password.get());
  if (!RunTextDialog("PASSWORD", {"", password, "Enter password:", "Password"})) return;
  password = PendingCommand;
  const bool quote = password.find(' ') != std::string::npos && password.find('"') == std::string::npos;
  SetLine("password " + (quote ? Quoted(password) : password));
}

// The key file a terminal type needs, offered after the type changed.
void OfferKeysFile(const std::string& type) {
  std::string keyFile;
  if (!FindTerminalType(type) || !TerminalTypeKeyFile(type, keyFile)) return;
  if (keyFile.empty()) keyFile = type + ".KYS";
  const std::string text =
      "You must also have the correct keys file loaded for the terminal type.  Click OK to read the keys file: " +
      keyFile;
  if (ShowProgramMessage(text, MB_OKCANCEL) != IDOK) return;
  if (!ReadKeysFile(FindKeyFile(keyFile), true)) ShowProgramMessage("UNABLE TO READ KEYFILE: " + keyFile);
}

void ChooseTerminalType(int id) {
  const std::string type = ProgramMenu() ? plat::MenuTextBeforeTab(ProgramMenu()->Text(id)) : std::string();
  if (type.empty()) return;
  SetLine("term " + type);
  OfferKeysFile(type);
}

std::string AnswerbackShown() {
  std::string text = S::Answerback.get();
  std::replace(text.begin(), text.end(), '\r', '|');
  return text;
}

void ChangeHostName() {
  const std::string open = CommIsOpen() ? std::string(ConnectedHost) : std::string();
  if (!AskHostName()) return;
  if (CommIsOpen() && SameTextNoCase(S::HostName.get(), open)) return;
  if (CommIsOpen() &&
      plat::MessageBox(CrtState.window, ResString(352) + S::HostName.get() + "\"?", "Hostname",
                       plat::MB_YESNO | plat::MB_ICONQUESTION) != IDYES)
    return;
  for (;;) {
    CommClose();
    const int code = CommOpen(true);
    if (MenuLinks.enableAutoLogin) MenuLinks.enableAutoLogin();
    if (code == 0) break;
    ShowProgramMessage(CommErrorText(code));
    if (!AskHostName()) break;
  }
  CrtSetTitle();
}

// ---- the Transfer menu ----

void DownloadFolder() {
  bool locked = S::DownloadMode.get() == 2;
  const std::string initial = S::DownloadMode.get() != 0 ? S::DownloadDir.get() : std::string();
  if (!RunDirDialog(initial, "DOWNDIR", "Set Download Directory", locked)) return;
  SetLine(std::string("DOWNLOAD") + (locked ? "-LOCK " : "-DIR ") + DialogResultName);
}

void CaptureToPrinter() {
  if (CaptureMode == 2) {
    WriteCaptureLine(false);
    SetCaptureMode(0);
  } else {
    SetCaptureMode(2);
    ClearCaptureLine();
  }
}

void CaptureFile() {
  if (CaptureMode == 1 || CaptureMode == 3) return SetLine("capture close");
  std::string name = ReceiveInitialName();
  if (SaveFileDialog("All files", "*", "Open File to Capture to", name)) SetLine("CAPTURE " + Quoted(name));
}

void KermitCommand(const char* prompt, const char* prefix) {
  RunTextDialog("SENDKERMITCOMM", {prefix, "", prompt, "Kermit"});
}

void ZmodemSend() {
  std::string name;
  if (OpenFileDialog("All files", "", "*.*", "Open File To Send", name))
    Prompt("Zmodem send", "Enter [options] file name:", name, "zsend ");
}

void ZmodemReceive() {
  std::string name = ReceiveInitialName();
  if (SaveFileDialog("", "*", "", name)) SetLine("Zreceive " + name);
}

// ---- the Help menu ----

void WinsockAbout() {
  WinsockEnsureLoaded();
  RunWinsockInfo();
}

// ---- ids no menu of the resources carries ----

std::string ItemText(int id, std::size_t cut) {
  return Cut(ProgramMenu() ? plat::MenuTextPlain(ProgramMenu()->Text(id)) : std::string(), cut);
}

void PrinterFontCharset(int charset) {
  S::PrinterFontFace.set("Courier New");
  S::PrinterFontCharset.set(static_cast<unsigned>(charset));
}

void ScreenFontFace(const char* face, int charset) {
  S::ScreenFontFace.set(face);
  S::ScreenFontCharset.set(static_cast<unsigned>(charset));
  const int width = StoredFontWidth();
  const std::string size = IntToShortStr(StoredFontHeight()) + (width ? "x" + IntToShortStr(width) : "");
  CrtFontCommand(size, ScreenFontBold() ? "BOLD" : "", "");
}

void HostTypeItem(int id) {
  std::string text = ItemText(id, 8);
  SetLine(text == "Other" ? "TTY" : text);
}

// A command of these ranges; false when the id is none of them.
bool RangeCommand(int id) {
  if (id >= 3133 && id <= 3190) {
    if (ProgramMenu()) SetLine("font " + plat::MenuTextBeforeTab(ProgramMenu()->Text(id)));
  } else if (id >= 3051 && id <= 3054) {
    if (ProgramMenu()) SetLine("Screenmode " + plat::MenuTextBeforeTab(ProgramMenu()->Text(id)));
  } else if (id >= 5601 && id <= 5611) {
    ChooseTerminalType(id);
  } else if (id >= 5751 && id <= 5753) {
    SetLine("backspace " + ItemText(id, 255));
  } else if (id >= 10048 && id <= 10122) {
    SetLine(std::string("invoke ") + static_cast<char>(id - 10000));
  } else if (id >= 11000 && id <= 11999) {
    SetLine(ResString(id));
  } else if (id >= 5401 && id <= 5406) {
    HostTypeItem(id);
  } else if (id >= 5701 && id <= 5703) {
    SetLine("parity " + ItemText(id, 14));
  } else if (id >= 5731 && id <= 5734) {
    SetLine("port " + ItemText(id, 8));
  } else {
    return false;  // 5111.., 5211.., 5301.., 5620..: check marks only
  }
  return true;
}

// ---- the command tables ----

// Items that flip one setting byte at once.
struct Toggle {
  int id;
  uint16_t offset;
};
constexpr Toggle kToggles[] = {
    {122, S::PrintWizard.offset},       {316, S::TrackWindow.offset},       {592, S::Reconnect.offset},
    {593, S::AutoConnect.offset},       {511, S::LoginWizard.offset},       {581, S::UpperCase.offset},
    {582, S::ScrollLockIsHold.offset},  {6104, S::KermitAutoReceive.offset}, {6304, S::ZmodemAutoReceive.offset},
};

// Items whose line depends on whether a setting is on.
struct Switch {
  int id;
  bool (*on)();
  const char* lineWhenOn;
  const char* lineWhenOff;
};
constexpr Switch kSwitches[] = {
    {301, [] { return S::BeepMode.get() != 0; }, "beep off", "beep on"},
    {302, [] { return S::BeepIdle.get() == 1; }, "beep idle off", "beep idle on"},
    {303, [] { return S::Gauge.get() == 1; }, "gauge off", "gauge on"},
    {304, [] { return S::StatusLine.get() == 1; }, "status off", "status on"},
    {306, [] { return S::ScrollOnClear.get() == 1; }, "scroll off", "scroll on"},
    {401, [] { return MonitorMode; }, "monitor off", "monitor on"},
    {505, [] { return S::AutoLinefeed.get() == 1; }, "auto-lf off", "auto-lf on"},
    {506, [] { return S::FullDuplex.get() == 1; }, "half dup", "full dup"},
    {507, [] { return S::KeyboardUnlocked.on(); }, "lock on", "lock off"},
    {508, [] { return S::CommType.get() == 1; }, "commtype winsock", "commtype serial"},
    {602, [] { return TransmitActive; }, "transmit off", "transmit on"},
    {606, [] { return S::ReceiveQuiet.get() == 1; }, "receive quiet off", "receive quiet on"},
};

// Items that leave a fixed line.
struct FixedLine {
  int id;
  const char* line;
};
constexpr FixedLine kFixedLines[] = {
    {115, "End"},        {3071, "jump off"},  {3072, "jump medium"}, {3073, "jump fast"},
    {3103, "color "},    {402, "interpret"},  {403, "review"},      {501, "break"},
    {584, "hangup"},     {609, "retransmit"},
};

// Items with a routine of their own.
struct Action {
  int id;
  void (*run)();
};
const Action kActions[] = {
    {101, OpenReceiveFile},
    {102, OpenTransmitFile},
    {118, LoadBackgroundPicture},
    {119, ClearBackgroundPicture},
    {105, [] { RunBrowseDialog("*.*", ResString(337), "Browse File Directories"); }},
    {106, ChangeLoggedFolder},
    {104, [] { SaveDefaults(true); }},
    {110, [] { KeysFile("Open Keys File", "READ "); }},
    {111, [] { SaveKeysAs(); }},
    {112, [] { KeysFile("Merge Keys File", "MERGE "); }},
    {113, [] { PrinterSetupDialog(CrtState.window); }},
    {117, ChoosePrinterFont},
    {1201, [] { S::PrintLevel.set(0); }},
    {1202, [] { S::PrintLevel.set(1); }},
    {1204, [] { S::PrintLevel.set(3); }},
    {121, FlushTimerDialog},
    {114, PrintScreen},
    {116, [] { EjectPrintJob(true); }},
    {123, [] { PrinterFontCharset(0); }},
    {124, [] { PrinterFontCharset(255); }},
    {201, CopyCommand},
    {203, [] { if (OutputFileOpen()) SetLine("Keep"); }},
    {204, PasteFromClipboard},
    {308, ToggleBlockCursor},
    {314, [] { Prompt("Window title", "Enter title for this window:", S::WindowTitle.get(), "title "); }},
    {3101, [] { SetColorTable(kStandardColors); }},
    {3102, [] { SetColorTable(kReverseColors); }},
    {315, ChooseScreenFont},
    {317, [] { ScreenFontFace("Courier New", 0); }},
    {318, [] { ScreenFontFace("Courier New", 255); }},
    {319, [] { ScreenFontFace("Terminal", 255); }},
    {309, Zoom},
    {3131, [] { FontSizeStep("larger "); }},
    {3132, [] { FontSizeStep("smaller "); }},
    {3130, CustomFontSize},
    {3055, RunScreenSizeDialog},
    {502, Unlock},
    {576, RunCommSettings},
    {591, ChangeHostName},
    {594, [] { AskSocksServer(); }},
    {512, [] { Prompt("Username", "Enter username:", S::UserName.get(), "username "); }},
    {513, AskPassword},
    {562, RunCharsetDialog},
    {561, [] { Prompt("TERM Name", "TERM name for host:", S::TermNames.get(), "termname "); }},
    {563, [] { Prompt("Environment", "Environment variables for host:", S::Environment.get(), "environment "); }},
    {583, [] { Prompt("Answerback", ResString(355).c_str(), AnswerbackShown(), "answerback "); }},
    {580, RunDialDialog},
    {605, DownloadFolder},
    {611, CaptureToPrinter},
    {601, CaptureFile},
    {603, [] { Prompt("Trailer", "Enter Trailer:", TransmitState.Trailer, "transmit trailer "); }},
    {604, [] { SetLine(std::string("Transmit trailer ") + '\x04'); }},
    {608, [] { if (MenuLinks.handleSystemKey) MenuLinks.handleSystemKey(kSysKeyGrandAbort, true, false); }},
    {6101, [] { KermitCommand("Enter Kermit Send Command: ", "ksend "); }},
    {6102, [] { KermitCommand("Enter Kermit Receive Command ", "kreceive "); }},
    {6103, [] { KermitCommand("Enter Kermit Command: ", "kcommand "); }},
    {6301, ZmodemSend},
    {6302, ZmodemReceive},
    {620, RunDelaysDialog},
    {990, [] { plat::WinHelp(CrtState.window, CrtHelpFile(), plat::HELP_CONTENTS, 0); }},
    {991, [] { plat::WinHelp(CrtState.window, CrtHelpFile(), plat::HELP_HELPONHELP, 0); }},
    {902, RunAboutBox},
    {903, RunSupportBox},
    {904, WinsockAbout},
};

// The help topic of each item's help context (the item's id, or a tenth of a four-digit id:
// the items of one pop-up share it). A context without a topic of its own shows the index.
struct HelpTopic {
  uint32_t context;
  const char* topic;
};
constexpr HelpTopic kHelpTopics[] = {
    {101, "OPENO"}, {102, "OPENI"}, {104, "DEFAULTS"}, {105, "DIR"}, {106, "LOG"}, {110, "READ"},
    {111, "SAVE"}, {112, "MERGE"}, {113, "PRINTER-SETUP"}, {114, "PRINT"}, {115, "END"}, {116, "EJECT"},
    {117, "PRINTFONT"}, {118, "BMP"}, {119, "BMP-CLOSE"}, {120, "PRINTLEVEL"}, {121, "FLUSHTIMER"},
    {122, "PRINTER"}, {201, "CLIP"}, {203, "KEEP"}, {204, "PASTE"}, {301, "BEEP"}, {302, "BEEP"},
    {303, "GAUGE"}, {304, "STATUS"}, {305, "SCREENMODE"}, {306, "SCROLL"}, {307, "JUMP"}, {308, "CURSOR"},
    {309, "SCREENMODE"}, {310, "COLOR"}, {313, "FONT"}, {314, "TITLE"}, {315, "FONT"}, {316, "TRACK-WINDOW"},
    {401, "MONITOR"}, {402, "INTERPRET"}, {403, "REVIEW"}, {501, "BREAK"}, {502, "SYSTEM-KEYS"},
    {505, "AUTO-LF"}, {506, "FULL"}, {507, "LOCK"}, {511, "USERNAME"}, {512, "USERNAME"}, {513, "PASSWORD"},
    {560, "TERM"}, {561, "TERMNAME"}, {562, "CHARSET"}, {563, "ENVIRONMENT"}, {575, "BACKSPACE"},
    {576, "PORT"}, {580, "DIAL"}, {581, "UPPERCASE"}, {582, "SCROLL-LOCK"}, {583, "ANSWERBACK"},
    {584, "HANGUP"}, {591, "COMMTYPE"}, {592, "RECONNECT"}, {593, "RECONNECT"}, {594, "COMMTYPE"},
    {601, "CAPTURE"}, {602, "TRANSMIT"}, {603, "TRANSMIT"}, {604, "TRANSMIT"}, {605, "DOWNLOAD-DIR"},
    {606, "REC"}, {608, "SYSTEM-KEYS"}, {609, "RETRANSMIT"}, {610, "KERMIT"}, {611, "CAPTURE"},
    {620, "DELAY"}, {630, "ZMODEM"}, {902, "VERSION"}, {904, "COMMTYPE"}, {991, "HELP"},
};

void RunCommand(int id) {
  for (const Toggle& t : kToggles)
    if (t.id == id) return ToggleSettingsFlag(t.offset);
  for (const Switch& s : kSwitches)
    if (s.id == id) return SetLine(s.on() ? s.lineWhenOn : s.lineWhenOff);
  for (const FixedLine& f : kFixedLines)
    if (f.id == id) return SetLine(f.line);
  for (const Action& a : kActions)
    if (a.id == id) return a.run();
  RangeCommand(id);
}

}  // namespace

// ---- help ----

std::string HelpTopicFor(unsigned command, uint32_t context) {
  if (command == plat::HELP_HELPONHELP) return "HELP";
  if (command == plat::HELP_CONTEXT)
    for (const HelpTopic& t : kHelpTopics)
      if (t.context == context) return t.topic;
  return "INDEX";
}

// The topic is shown by the HELP function, as the line editor's Alt-H shows the index.
bool ShowHelpTopic(unsigned command, uint32_t context) {
  SetLine("help " + HelpTopicFor(command, context));
  return true;
}

// ---- building ----

void BuildMainMenu(int32_t mask) {
  gMenu = MenuFor(MenuName, mask);
  gMenuBuilt = true;
  if (CrtState.created) Disp().SetMenu(CrtState.window, gMenu);
}

bool LoadMainMenu(const std::string& menuName) { return FindMenuTemplate(menuName) != nullptr; }

plat::Menu* ProgramMenu() {
  if (!gMenuBuilt) {
    gMenu = MenuFor(MenuName, MenuMask);
    gMenuBuilt = true;
  }
  return gMenu.get();
}

bool MenuHasItem(int id) { return ProgramMenu() && ProgramMenu()->Has(id); }

void ResetMenus() {
  gMenu.reset();
  gMenuBuilt = false;
  SetPendingCommand("");
  ResetDialogState();
}

// ---- commands ----

void MenuCommand(int id) {
  if (DosProcessRunning(WaitedProcess)) {
    if (plat::MessageBox(CrtState.window, ResString(327), ResString(328), plat::MB_OKCANCEL | plat::MB_ICONEXCLAMATION) ==
        IDCANCEL)
      SetWaitedProcess(0);
    return;
  }
  RunCommand(id);
}

void AcceleratorCommand(int id) {
  if (!MenuHasItem(id)) return;
  UpdateMenuState();
  const plat::MenuEntry* item = ProgramMenu()->Find(id);
  if (item && !item->grayed) MenuCommand(id);
}
