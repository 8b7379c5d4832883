// The menu and dialog resources of the emulator (data in terminal/resources).
#include <strings.h>

#include "MyWinCrt.h"
#include "MyWinMen.h"

namespace {
#include "dialogs.inc"
#include "menus.inc"
}  // namespace

const plat::DialogBoxTemplate* FindDialogTemplate(const std::string& name) {
  for (const plat::DialogBoxTemplate& t : kDialogTemplates)
    if (strcasecmp(t.name, name.c_str()) == 0) return &t;
  return nullptr;
}

const plat::MenuTemplate* FindMenuTemplate(const std::string& name) {
  for (const plat::MenuTemplate& t : kMenuTemplates)
    if (strcasecmp(t.name, name.c_str()) == 0) return &t;
  return nullptr;
}

int RunResourceDialog(const std::string& name, plat::DialogProc proc) {
  const plat::DialogBoxTemplate* t = FindDialogTemplate(name);
  if (!t) return plat::IDCANCEL;
  return plat::DialogBox(CrtState.window, *t, std::move(proc));
}
