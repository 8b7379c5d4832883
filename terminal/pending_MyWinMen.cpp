// Placeholders for menus and dialogs until they land: dialogs take their defaults.
#include "MyWinMen.h"

bool RunInstallDialog(InstallChoice&) { return true; }
bool ChooseSettingsFile(std::string&) { return false; }
void RunCommSettings() {}
bool LoadMainMenu(const std::string&) { return true; }
bool MenuHasItem(int) { return true; }
void SaveKeysAs() {}
// Without the dialogs, the save dialog accepts its initial name.
bool SaveFileDialog(const std::string&, const std::string&, const std::string&, std::string&) { return true; }
void RefreshWindowTitle() {}
