// Placeholders for menus and dialogs until they land: message boxes go to the display
// layer's message box, dialogs take their defaults.
#include "MyWinMen.h"

#include <cstdio>

int ShowProgramMessage(const std::string& text, unsigned flags) {
  std::fprintf(stderr, "ORVEX32D: %s\n", text.c_str());
  unsigned kind = flags & 0xF;
  if (kind == MB_YESNO || kind == MB_YESNOCANCEL) return IDYES;
  return IDOK;
}
bool RunInstallDialog(InstallChoice&) { return true; }
bool ChooseSettingsFile(std::string&) { return false; }
void RunCommSettings() {}
bool LoadMainMenu(const std::string&) { return true; }
bool MenuHasItem(int) { return true; }
int AskSaveKeys(bool) { return IDNO; }
int AskSaveDefaults(bool) { return IDNO; }
void SaveDefaults(bool) {}
void RefreshWindowTitle() {}
