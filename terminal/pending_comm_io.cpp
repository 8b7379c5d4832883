// Placeholders for the line until the connection layer lands: no transport opens.
#include "comm_io.h"

int CommOpen(bool) { return 0; }
ShortStr CommErrorText(int code) { return "COMM ERROR " + std::to_string(code); }
int CommCheckErrors() { return 0; }
bool CommIsOpen() { return false; }
bool CommCharReady(unsigned) { return false; }
void CommClose() {}
void CommShutdown() {}
void CommResumeOutput() {}
void BreakKey() {}
bool SendToHost(std::string_view, int) { return true; }
void CommResetRing() {}
bool IsComPortName(const std::string&) { return false; }
bool OpenComPort(const std::string&, int& handle, const uint8_t*) { handle = -1; return false; }
int ComBytesWaiting(int) { return 0; }
ShortStr ComReadShortStr(int, std::size_t, std::size_t) { return {}; }
void CloseComPort(int) {}
