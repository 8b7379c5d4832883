// Menus, dialogs and message boxes of the emulator. A menu item either acts at once
// (toggles of one setting, dialogs, clipboard, printing, help) or leaves a function line in
// PendingCommand for the next main-loop step; most dialogs compose such lines too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/comm/serial.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"
#include "services.h"

// ---- What the menus ask of the program above them (filled by app/links.cpp) ----
struct MenuLinksRecord {
  // The system keys of the main loop (key code 286: Grand Abort).
  std::function<bool(int key, bool flush, bool playedByMacro)> handleSystemKey;
  // Arms the login wizard after a connection was opened.
  std::function<void()> enableAutoLogin;
};
extern MenuLinksRecord MenuLinks;
// Filled once by the application's links.
void SetMenuLinks(MenuLinksRecord port);

// ---- Message boxes and exit questions ----
// Message box captioned with the program title.
int ShowProgramMessage(const std::string& text, unsigned flags = MB_OK);
// Exit questions: 'Y' (saved), 'N', or ESC (27) to stay. Yes answers 'Y' only when the file
// was really written; a cancelled name dialog or a failed write stays.
int AskSaveKeys(bool offerCancel);
int AskSaveDefaults(bool offerCancel);

// ---- Menus ----
// The menu the window carries: "MainMenu", or the /K menu thinned by its mask (no menu for
// mask 0). Set on the window at its creation.
void BuildMainMenu(int32_t mask);
// The menu resource of that name can be loaded.
bool LoadMainMenu(const std::string& menuName);
// The window's menu (or the one it will get) has the item.
bool MenuHasItem(int id);
// The menu as built (nullptr for none).
plat::Menu* ProgramMenu();
void MenuCommand(int id);
// An accelerator key's command: the menu's state is updated as when it opens, and the
// command runs only when its item is there and not greyed (Quit waits while a function runs).
void AcceleratorCommand(int id);
// Help requests of the window (Contents, Using help, F1 on an item's help context) answered
// from the help topics HELP shows: the topic of a request, and the reader that queues it.
std::string HelpTopicFor(unsigned command, uint32_t context);
bool ShowHelpTopic(unsigned command, uint32_t context);
// WM_INITMENU: texts, checks, greying and the font-size items.
void UpdateMenuState();
// Every item enabled, or with busy only the keep-enabled ones.
void EnableMenuTree(plat::Menu& menu, bool busy);
// The colour tables of Colors: Standard and Reverse.
inline constexpr uint8_t kStandardColors[16] = {0x70, 0x7C, 0x71, 0x74, 0x0F, 0x07, 0x1F, 0x4F,
                                                0xF0, 0xFC, 0xF1, 0xF4, 0x8F, 0x87, 0x9F, 0xCF};
inline constexpr uint8_t kReverseColors[16] = {0x0A, 0x02, 0x0C, 0x04, 0x20, 0x60, 0x40, 0x47,
                                               0x8A, 0x82, 0x8C, 0x84, 0xA0, 0xA2, 0xC0, 0xC7};
// The menu and dialog state back to its start (tests): no menu built, no pending command.
void ResetMenus();
void ResetDialogState();  // the dialogs' part of it

// ---- Dialogs ----
// The dialog templates and menu templates of the resources.
const plat::DialogBoxTemplate* FindDialogTemplate(const std::string& name);
const plat::MenuTemplate* FindMenuTemplate(const std::string& name);
// Runs a dialog of the resources owned by the terminal window; IDCANCEL when the template
// is missing.
int RunResourceDialog(const std::string& name, plat::DialogProc proc);

// The shared parameters of the text dialogs: on OK, PendingCommand := prefix + the text.
struct TextDialogParams {
  std::string prefix;   // at most 26
  std::string initial;
  std::string prompt;
  std::string caption;
  int number = 0;       // INTIN
};
extern TextDialogParams TextDialog;
// "STRINGIN", "PASSWORD" or "SENDKERMITCOMM" with these parameters; true on OK.
bool RunTextDialog(const std::string& name, const TextDialogParams& params);
// "INTIN" with the number as initial text; true on OK.
bool RunNumberDialog(const TextDialogParams& params);
// STRINGIN without a prefix: the entered text; false on Cancel.
bool AskText(const std::string& caption, const std::string& prompt, std::string& text);

// The last name chosen in a file or directory dialog.
extern std::string DialogResultName;
// The open and save dialogs; name holds the initial name and receives the chosen one.
bool OpenFileDialog(const std::string& filterText, const std::string& extension, const std::string& pattern,
                    const std::string& title, std::string& name);
bool SaveFileDialog(const std::string& filterText, const std::string& extension, const std::string& title,
                    std::string& name);
bool ChooseSettingsFile(std::string& name);
void ChoosePrinterFont();
void ChooseScreenFont();

// First-run dialog; false on Abort. Fills the host type name, port, speed and terminal.
struct InstallChoice {
  std::string hostName = "UNIX";
  int comPort = 1;
  unsigned baud = 19200;
  std::string termName = "VT220";
};
bool RunInstallDialog(InstallChoice& choice);
void RunCharsetDialog();
// The name of a national replacement set (0 INTERNATIONAL .. 10 SWISS; "" for none).
std::string NationalName(int set);
void RunCommSettings();
// LOGDIR or DOWNDIR: the folder chosen goes to DialogResultName; locked is the DOWNDIR
// check box (in and out).
bool RunDirDialog(const std::string& initialPath, const std::string& templateName, const std::string& caption,
                  bool& locked);
bool RunBrowseDialog(const std::string& pattern, const std::string& templateName, const std::string& caption);
void RunDialDialog();
void RunDelaysDialog();
void RunScreenSizeDialog();
void RunAboutBox();
void RunSupportBox();
void RunWinsockInfo();
bool AskHostName();
bool AskSocksServer();
void ShowAdjustBitmap();
// The port name, then the serial settings of the AUX port (auxPort) or the raw printer
// port (AUX-SETUP, RAW-SETUP); false when no port is named.
bool AskPortSettings(plat::WindowId owner, bool auxPort);
// The configuration dialog of a serial port; false on Cancel.
bool CommConfigDialog(const std::string& port, plat::SerialDcb& dcb);

// Writes the settings record, after the name dialog when asked; false when not written.
bool SaveDefaults(bool withDialog);
// Writes the key file after its name dialog; false when not written.
bool SaveKeysAs();
