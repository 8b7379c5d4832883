// The settings file (.DEF): locating, loading with its migrations, the first run, saving
// and the exit check. The record itself and its fields are the core's (vars.h).
#pragma once

#include <string>

#include "vars.h"

// Locates and loads the settings file (or runs the first-run dialog); false when the user
// cancelled the first run (the program then ends).
bool StartupSettings(bool fileGiven);
void LoadSettingsFile();
bool SaveSettingsFile();
// Writes the record to a file: exactly 3984 bytes, replaced atomically, mode 0600.
// Returns errno (0 on success).
int WriteSettingsImage(const std::string& path);
// 1 go on with the exit, 0 cancel it.
int ConfirmExitSaves(bool offerCancel);
void ResetSettingsState();
