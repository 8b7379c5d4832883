// Menus, dialogs and message boxes of the emulator.
#pragma once

#include <cstdint>
#include <string>

#include "platform/comm/serial.h"
#include "services.h"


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
// The main menu by the /K mask, a menu or accelerator command, the greying and checks of
// the items (on every menu opening).
void BuildMainMenu(int32_t mask);
void MenuCommand(int id);
void UpdateMenuState();
// The configuration dialog of a serial port; false on Cancel.
bool CommConfigDialog(const std::string& port, plat::SerialDcb& dcb);
// The port name, then the serial settings of the AUX port (auxPort) or the raw printer
// port (AUX-SETUP, RAW-SETUP); false when cancelled or no port is named.
bool AskPortSettings(plat::WindowId owner, bool auxPort);
