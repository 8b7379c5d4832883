// Placeholders for menus and dialogs until they land: dialogs take their defaults.
#include "MyWinMen.h"

#include "MyWinCrt.h"
#include "platform/core/loop.h"
#include "vars.h"

bool RunInstallDialog(InstallChoice&) { return true; }
bool ChooseSettingsFile(std::string&) { return false; }
void RunCommSettings() {}
bool LoadMainMenu(const std::string&) { return true; }
bool MenuHasItem(int) { return true; }
void SaveKeysAs() {}
// Without the dialogs, the save dialog accepts its initial name.
bool SaveFileDialog(const std::string&, const std::string&, const std::string&, std::string&) { return true; }
void BuildMainMenu(int32_t) {}
void UpdateMenuState() {}
// Without the menu unit only Quit acts: the window closes as from its frame.
void MenuCommand(int id) {
  if (id == 115) plat::PostMessage(CrtState.window, plat::WM_CLOSE);
}
bool CommConfigDialog(const std::string&, plat::SerialDcb&) { return false; }
bool AskPortSettings(plat::WindowId, bool) { return true; }
