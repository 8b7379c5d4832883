// User-defined keys, key macros and key files: the definition lists (main and alternate),
// the macro player with its nested frames, the key reader that merges macros, typeahead
// and keyboard, the .KYS files in both forms, and the PICK selection bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helpers.h"
#include "screen.h"

enum class MacroState { Idle = 0, Playing = 1, Paused = 2 };

// A definition: key code (characters below 256, 256 + scan code), bytes (0 followed by b
// stands for the extended key 256 + b), and whether it lasts for this run only.
struct KeyDefinition {
  uint16_t key = 0;
  bool temporary = false;
  std::string bytes;
};

// Set when a permanent definition changes; the exit question offers to save the keys.
extern bool KeysChanged;
void SetKeysChanged(bool changed);
// A key that came from a macro is returned by ReadKeyWithMacros with this bit set.
constexpr int kMacroKeyBit = 0x8000;
// Nested CALLs deeper than this are refused, so a macro calling itself cannot grow forever.
constexpr std::size_t kMacroDepthMax = 16;
// Records longer than this in a binary key file are skipped.
constexpr std::size_t kKeyRecordMax = 2048;

bool DefineKey(int key, std::string_view bytes, bool temporary);
// A definition programmed by the host: temporary, and local command keys (the system
// keys F1-F10 in every shift form, Alt+A/F/H/M/U) are left out of it.
bool DefineHostKey(int key, std::string_view bytes);
bool IsLocalCommandKey(int key);
bool IsKeyDefined(int key);
ShortStr GetKeyDefinition(int key);
void DeleteTemporaryKeys();
// The current list in order (the KEYS screen lists it).
const std::vector<KeyDefinition>& KeyDefinitions();
// While set, every definition made is treated as host-programmed (a confined host line runs).
void SetHostKeyConfinement(bool on);

// ---- Macro playback ----
void StartMacro(int key, bool newFrame);
void StopMacro();
MacroState CurrentMacroState();
void SetMacroState(MacroState state);
std::size_t MacroDepth();
bool NextMacroKey(bool terminalKeysAllowed, int& key);
bool PeekMacroKey(int& key);
// The next key: from a playing macro (with kMacroKeyBit), the typeahead ring, or the keyboard.
int ReadKeyWithMacros(bool macrosAllowed);

// ---- Key files ----
// Reads a .KYS file; replace drops every present definition once the file has been read
// completely. False when it cannot be opened or read, or the binary header is wrong;
// nothing changes then.
bool ReadKeysFile(const std::string& name, bool replace);
// Writes the permanent definitions (binary form) through a temporary file, mode 0600.
// An empty name uses KeyFileName, else "orvex.kys". False (with the message shown) on failure.
bool WriteKeysFile(const std::string& name);
// Where a key file name without a folder lives: the settings file's folder.
std::string KeyFilePath(const std::string& name);
// The key file to read for a name: one with a folder as it is; a bare name from the
// settings file's folder when it is there, else the one the install ships in its data
// folder (the terminal types' key files), else the settings folder's path.
std::string FindKeyFile(const std::string& name);

// ---- The alternate key list (C332E.KYS) ----
void UseAltKeySet(const std::string& fileName);
void UseMainKeySet();
bool AltKeySetActive();

// ---- PICK ----
struct PickArea {
  ScreenRect first;            // the first column's rectangle
  int secondLeft = 0, secondRight = 0;
  int columns = 0;
  int maxLength = 255;
  bool pageKeysEnd = false;    // PgUp/PgDn end the choice
  int returnCount = 0;         // 0: the column width minus the offset
  int offset = 0;
};
bool PickFromScreen(const PickArea& area, ShortStr& result);

void ResetKeys();
