// The host prompt handshake that paces everything the PC sends.
#include "transmit.h"

#include "vars.h"

HostPromptRecord HostPromptState;
bool TransmitActive = false;
bool NcrMode = false;

void ResetHostPromptState() {
  HostPromptState = HostPromptRecord{};
  TransmitActive = false;
  NcrMode = false;
}

// With LOCK off the keyboard never waits for a prompt; a UNIX host told to keep waiting
// holds it until the host says it is ready.
void ApplyPromptWaitMode() {
  if (S::KeyboardUnlocked.get() == 1) HostPromptState.WaitingForPrompt = false;
  if (HostPromptState.KeepWaiting && S::HostType.get() == 7) HostPromptState.WaitingForPrompt = true;
}
