// Coded transmit, input/output files and the host prompt handshake that paces
// everything the PC sends.
#pragma once

#include <string>

#include "helpers.h"

struct HostPromptRecord {
  bool HostReady = true;          // nothing typed or queued is sent unless set
  bool WaitingForPrompt = false;  // set after each CR sent
  bool KeepWaiting = false;       // UNIX hosts: keeps WaitingForPrompt set
  bool EchoSuppressed = false;
  std::string ResendLine;         // the last reply line sent (up to 255)
  bool ResendPending = false;
  uint32_t PromptTimeout = 0;     // tenths of a second, 0 = none
  TickDeadline PromptDeadline;
  bool BellRequest = false;
};
extern HostPromptRecord HostPromptState;
extern bool TransmitActive;
extern bool NcrMode;

void ResetHostPromptState();
void ApplyPromptWaitMode();
bool InputFileOpen();
bool OutputFileOpen();
// Sends the next chunk; follow is the character that has to follow it (sent when
// mustSend). Returns false at the end of the file.
bool NextTransmitChunk(char& follow, bool& mustSend);
void CloseInputFile(bool statusForm);
void CloseOutputFile(bool statusForm);
