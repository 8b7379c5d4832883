// Menus, dialogs and message boxes of the emulator.
#pragma once

#include <string>

// Message box flags and answers (the values of the Windows API).
enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Message box captioned with the program title.
int ShowProgramMessage(const std::string& text, unsigned flags = MB_OK);
// First-run dialog; false on Cancel. Fills the host type name, port, speed and terminal.
struct InstallChoice {
  std::string hostName = "UNIX";
  int comPort = 1;
  unsigned baud = 19200;
  std::string termName = "VT220";
};
bool RunInstallDialog(InstallChoice& choice);
bool ChooseSettingsFile(std::string& name);
void RunCommSettings();
bool LoadMainMenu(const std::string& menuName);
bool MenuHasItem(int id);
// Exit questions: 'Y' (saved), 'N', or ESC (27) for Cancel.
int AskSaveKeys(bool offerCancel);
int AskSaveDefaults(bool offerCancel);
// Writes the settings record, after the name dialog when asked; false when not written.
bool SaveDefaults(bool withDialog);
// Writes the key file (after its name dialog).
void SaveKeysAs();
// The save-file dialog: name holds the initial name and receives the chosen one.
bool SaveFileDialog(const std::string& filterText, const std::string& extension, const std::string& title,
                    std::string& name);
// The product title that captions the program's message boxes.
constexpr const char* kProductTitle = "OrvexWin  ";
// Main window title refresh (the settings file name shows in it).
void RefreshWindowTitle();
