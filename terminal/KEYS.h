// User-defined keys, key macros and key files.
#pragma once

#include <string>
#include <string_view>

enum class MacroState { Idle = 0, Playing = 1, Paused = 2 };

extern bool KeysChanged;

bool DefineKey(int key, std::string_view bytes, bool temporary);
bool IsKeyDefined(int key);
void StartMacro(int key, bool newFrame);
void StopMacro();
MacroState CurrentMacroState();
void SetMacroState(MacroState state);
bool NextMacroKey(bool terminalKeysAllowed, int& key);
bool PeekMacroKey(int& key);
bool ReadKeysFile(const std::string& name, bool replace);
void ResetKeys();
