#include "hostprompt.h"

#include "vars.h"

// ---- Unit state ----
HostPromptRecord HostPromptState;
bool TransmitActive = false;
bool NcrMode = false;

namespace {
constexpr uint8_t kHostUnix = 7;
}  // namespace

void ResetHostPromptState() {
  HostPromptState = HostPromptRecord{};
  TransmitActive = false;
  NcrMode = false;
}

// With LOCK off the keyboard never waits for a prompt; a UNIX host told to keep waiting
// holds it until the host says it is ready.
void ApplyPromptWaitMode() {
  if (S::KeyboardUnlocked.get() == 1) HostPromptState.WaitingForPrompt = false;
  if (HostPromptState.KeepWaiting && S::HostType.get() == kHostUnix) HostPromptState.WaitingForPrompt = true;
}

void ClearHostReady() {
  HostPromptState.HostReady = false;
  HostPromptState.PromptDeadline.Disarm();
}

void SetResendLine(std::string_view text, int form) {
  HostPromptState.ResendLine = std::string(text);
  HostPromptState.ResendForm = form;
}
