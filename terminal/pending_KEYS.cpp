// Placeholders for user keys and macros until they land.
#include "KEYS.h"

bool KeysChanged = false;
bool DefineKey(int, std::string_view, bool) { return true; }
bool IsKeyDefined(int) { return false; }
void StartMacro(int, bool) {}
void StopMacro() {}
MacroState CurrentMacroState() { return MacroState::Idle; }
void SetMacroState(MacroState) {}
bool NextMacroKey(bool, int&) { return false; }
bool PeekMacroKey(int&) { return false; }
bool ReadKeysFile(const std::string&, bool) { return false; }
void ResetKeys() {}
