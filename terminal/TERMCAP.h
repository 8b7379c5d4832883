// Terminal definitions: the terminal types, their capability tables, control maps,
// escape tables and key sequences.
#pragma once

#include <string>

bool SelectTerminalType(const std::string& name);
// The bytes the current terminal type sends for a key; empty when it has none.
std::string KeySequenceFor(int key);
bool IsTableKey(int key);
// TabPreset of the current capability table (2 = the type clears the tab stops).
int CurrentTabPreset();
// The key file named for a terminal type in the type table ("" none); false when the
// type is not in the table.
bool TerminalTypeKeyFile(const std::string& name, std::string& keyFile);
