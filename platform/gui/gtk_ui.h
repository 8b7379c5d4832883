// What the GTK backend offers the other parts of the platform's display layer (menus,
// dialogs, clipboard). Internal to platform/gui.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dialog.h"
#include "display.h"
#include "menu.h"

typedef struct _GtkWidget GtkWidget;

namespace plat {

// Texts of the program (Windows ANSI, code page 1252, unless they already are UTF-8) as GTK
// shows them, and what a user typed (UTF-8) as the program's text ("?" for a character the
// code page lacks).
std::string GtkText(const std::string& programText);
std::string ProgramText(const char* utf8);
// "&File" as GTK writes a mnemonic ("_File"): "&&" is a plain "&", "_" is doubled.
std::string GtkMnemonic(const std::string& text);

// The top-level GtkWindow of a window, nullptr when it has none.
GtkWidget* GtkTopLevelOf(WindowId window);

// Menus: (re)builds the menu bar in the window's menu slot from its menu (none: removed),
// keeping the widgets of items that did not change; opens the pop-up of a mnemonic.
void GtkSyncMenuBar(WindowId window, GtkWidget* slot, const Menu* menu);
bool GtkOpenMenuByMnemonic(WindowId window, GtkWidget* slot, char mnemonic);

// Dialogs. The modal loop dispatches the program's messages until done() answers true
// (a WM_QUIT taken meanwhile is posted again and ends the loop).
void ModalMessageLoop(const std::function<bool()>& done);
std::unique_ptr<DialogUi> CreateGtkDialogUi(Dialog& dialog, bool modal);
bool GtkFileDialog(WindowId owner, FileDialogRequest& request);
bool GtkFontDialog(WindowId owner, FontRequest& request);

// Clipboard (the CLIPBOARD selection, served while the program runs).
void GtkWatchClipboard();
bool GtkSetClipboard(const ClipboardData& data);
bool GtkClipboardHasText();
bool GtkReadClipboardText(std::string& utf8);

}  // namespace plat
