// Placeholders for the terminal definitions until they land.
#include "TERMCAP.h"

bool SelectTerminalType(const std::string& name) { return name == "ORVEX"; }
std::string KeySequenceFor(int) { return {}; }
bool IsTableKey(int) { return false; }
int CurrentTabPreset() { return 0; }
bool TerminalTypeKeyFile(const std::string&, std::string& keyFile) { keyFile.clear(); return false; }
