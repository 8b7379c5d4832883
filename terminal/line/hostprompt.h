// The host prompt handshake that paces everything the PC sends: whether the host is ready,
// whether a prompt is awaited, the line a prompt time-out sends again, and the flags of a
// running TRANSMIT. The line, the executor and the outgoing pump all read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "helpers.h"

struct HostPromptRecord {
  bool HostReady = true;          // nothing typed or queued is sent unless set
  bool WaitingForPrompt = false;  // set after each CR sent
  bool KeepWaiting = false;       // UNIX hosts: DC3 holds the keyboard until DC1
  bool EchoSuppressed = false;
  int32_t PromptTimeout = 0;      // tenths of a second, 0 = none
  TickDeadline PromptDeadline;
  bool ResendPending = false;
  std::string ResendLine;         // what a prompt time-out sends again (then CR)
  int ResendForm = 0;             // the character form it went out in first
  bool BellRequest = false;
};
extern HostPromptRecord HostPromptState;

extern bool TransmitActive;
extern bool NcrMode;  // PLAY NCR: chunks framed DC2 ... DC4, BEL STX after each CR

void ResetHostPromptState();
// Start of every pump step and end of every receive pass.
void ApplyPromptWaitMode();
// The host's not-ready token.
void ClearHostReady();
// A CR went out: the keyboard waits for the host's prompt; notReadyUntilPrompt also holds
// what is typed until it comes.
void AwaitHostPrompt(bool notReadyUntilPrompt);
// The keyboard is free again: the host is ready and nothing is awaited.
void ReleaseHostWait();
// The prompt did not come in time: the keyboard is free, the last line goes again.
void MarkPromptTimedOut();
void SetHostReady(bool ready);
void SetEchoSuppressed(bool suppressed);
void SetKeepWaiting(bool keep);
void SetResendPending(bool pending);
// The host's bell request, if any, taken (cleared) by its reader.
bool TakeBellRequest();
void SetTransmitActive(bool active);
// The line a prompt time-out sends again, in the form it first went out in.
void SetResendLine(std::string_view text, int form);
// No line is sent again (a new TRANSMIT); the form stays.
void ClearResendLine();
// The keyboard waits for no prompt (LOCK OFF); whether the host is ready stays.
void EndPromptWait();
// How long a prompt is awaited (tenths of a second, 0 = no limit); a wait running now
// loses its deadline.
void SetPromptTimeout(int32_t tenths);
void SetNcrMode(bool on);
// The host asks for the bell (BEEP mode 2); TakeBellRequest takes it.
void RequestHostBell();
// The prompt wait's deadline, looked at once per waiting pass: armed when a time-out is set
// and it is not running; true when it ran out (the caller then disarms it).
bool PromptDeadlineRanOut();
void DisarmPromptDeadline();
