// The line: one byte pipe over every transport (serial, telnet through either socket
// library, PicLan), the 2048-byte receive ring and the send routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "helpers.h"

// Opens the line of CommType (fresh: open anew; else only re-apply the serial settings).
// Returns 0 or an error code 1..18 (CommErrorText gives its text).
int CommOpen(bool fresh = true);
ShortStr CommErrorText(int code);
int CommCheckErrors();
bool CommIsOpen();
// True when more than n data bytes are unread.
bool CommCharReady(unsigned n = 0);
void CommClose();
void CommShutdown();
void CommResumeOutput();
void BreakKey();
// Sends a text to the host; kind 0 ANSI text (converted as needed), 1 OEM, 3 bytes in the
// host's form. False when the line refused a byte.
bool SendToHost(std::string_view text, int kind);
// Empties the receive ring and its history (start-up).
void CommResetRing();

// The second COM port (AUX input, raw printer port).
bool IsComPortName(const std::string& name);
// portSettings: the 267-byte settings record of the port, or nullptr.
bool OpenComPort(const std::string& nameAndMode, int& handle, const uint8_t* portSettings);
int ComBytesWaiting(int handle);
ShortStr ComReadShortStr(int handle, std::size_t max, std::size_t n);
void CloseComPort(int handle);
