// TovrikPro's resources: dialog templates, the tray menu, icons and text resources.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/mfc/wnd.h"

namespace keeper {

// The template of a dialog or page; null when there is none.
const plat::DialogTemplate* FindDialogTemplate(int id);
// The template, or an empty one (a dialog without controls) when there is none.
const plat::DialogTemplate* TemplateOrEmpty(int id);
// The first popup of a menu resource; empty when there is none.
std::vector<plat::MenuItem> LoadMenuPopup(unsigned menuId);
// A freshly drawn icon of the id at that size (pixels); null when the id has none.
std::unique_ptr<plat::IconImage> DrawIcon(unsigned id, int size);
// The text of a type-300 resource; false when missing.
bool FindTextResource(const std::string& name, std::string& text);

}  // namespace keeper
