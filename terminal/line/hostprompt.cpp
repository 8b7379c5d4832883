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

void AwaitHostPrompt(bool notReadyUntilPrompt) {
  HostPromptState.WaitingForPrompt = true;
  if (notReadyUntilPrompt) HostPromptState.HostReady = false;
}

void ReleaseHostWait() {
  HostPromptState.HostReady = true;
  HostPromptState.WaitingForPrompt = false;
  HostPromptState.KeepWaiting = false;
}

void MarkPromptTimedOut() {
  HostPromptState.WaitingForPrompt = false;
  HostPromptState.HostReady = true;
  HostPromptState.ResendPending = true;
}

void SetHostReady(bool ready) { HostPromptState.HostReady = ready; }
void SetEchoSuppressed(bool suppressed) { HostPromptState.EchoSuppressed = suppressed; }
void SetKeepWaiting(bool keep) { HostPromptState.KeepWaiting = keep; }
void SetResendPending(bool pending) { HostPromptState.ResendPending = pending; }

bool TakeBellRequest() {
  const bool asked = HostPromptState.BellRequest;
  HostPromptState.BellRequest = false;
  return asked;
}

void SetTransmitActive(bool active) { TransmitActive = active; }

void SetResendLine(std::string_view text, int form) {
  HostPromptState.ResendLine = std::string(text);
  HostPromptState.ResendForm = form;
}

void ClearResendLine() { HostPromptState.ResendLine.clear(); }

void EndPromptWait() { HostPromptState.WaitingForPrompt = false; }

void SetPromptTimeout(int32_t tenths) {
  HostPromptState.PromptTimeout = tenths;
  if (HostPromptState.WaitingForPrompt) HostPromptState.PromptDeadline.Disarm();
}

void SetNcrMode(bool on) { NcrMode = on; }

void RequestHostBell() { HostPromptState.BellRequest = true; }

bool PromptDeadlineRanOut() {
  HostPromptRecord& hp = HostPromptState;
  if (hp.PromptTimeout <= 0) return false;
  if (!hp.PromptDeadline.armed) {
    hp.PromptDeadline.Arm(TenthsToTicks(hp.PromptTimeout));
    return false;
  }
  return hp.PromptDeadline.Passed();
}

void DisarmPromptDeadline() { HostPromptState.PromptDeadline.Disarm(); }
