// Window helpers of the keeper that need its windows: cached icons, the clipboard, popup
// menu updating, text resources, the About entry of the window menu, dialog icons,
// one-at-a-time modal dialogs, file choosers and window titles.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/mfc/wnd.h"

namespace keeper {

// Standard-size (32 x 32) and small (16 x 16) icons of an id, drawn once and kept for the
// life of the program; null when the id has none.
const plat::IconImage* LoadCachedIcon(unsigned id);
const plat::IconImage* LoadCachedSmallIcon(unsigned id);

// Puts `length` bytes of the text (-1: all of it) on the clipboard; true on success.
bool CopyTextToClipboard(const std::string& text, int length = -1);

// Runs the window's command-update handlers for the items of a popup menu (nothing for
// the window menu); items without a handler stay as they are.
void UpdatePopupMenu(plat::CWnd* window, std::vector<plat::MenuItem>& popup, int index, bool systemMenu);

// Sets (or appends) the text of the type-300 resource of that name (case-blind); a last
// character 0x02 is dropped. False when there is no such resource.
bool LoadTextResource(const std::string& name, std::string& text, bool append = false);

// Appends a separator and "&About <name>..." (command 57664) to the window menu.
void AddAboutToSystemMenu(plat::CWnd* sheet);
// The window's big and small icons (id 0: 1000).
void SetDialogIcons(plat::CWnd* window, unsigned iconId);

// Runs the dialog modally unless the holder holds one already: that one comes to the
// front and the result is 3.
int DoModalOnce(plat::CDialog* dialog, plat::CDialog*& holder);

// An open-file chooser with a "name|patterns|...||" filter, starting from the path;
// plat::IDOK with the chosen path, else plat::IDCANCEL.
int BrowseForFile(std::string& path, const std::string& filter, plat::CWnd* parent);
// BrowseForFile from an empty path; on OK the control's text becomes the path.
int BrowseIntoControl(int controlId, const std::string& filter, plat::CWnd* dialog);

// "%s - %s" with the application name and the text (or the name alone) as the window's
// title; the window is touched only when the title differs.
void SetWindowTitle(plat::CWnd* window, const std::string* text);

}  // namespace keeper
