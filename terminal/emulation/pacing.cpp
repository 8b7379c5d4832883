#include "pacing.h"

#include "screen.h"
#include "vars.h"

namespace {
constexpr uint8_t kHostUnix = 7;

void PauseForLineDelay() { DosDelayFine(S::LineDelay.get()); }
}  // namespace

void HostPromptSeen() {
  const HostPromptRecord& hp = HostPromptState;
  SetEchoSuppressed(false);
  if (hp.KeepWaiting && S::HostType.get() == kHostUnix) {
    AwaitHostPrompt(false);
  } else {
    EndPromptWait();
  }
  if (hp.HostReady) PauseForLineDelay();
  if (S::BeepMode.get() == 1) RingBell(S::BellPitch.get());
  if (S::BeepMode.get() == 2) RequestHostBell();
  ScreenIdle();
}

void SetHostReady() {
  SetEchoSuppressed(false);
  SetHostReady(true);
  if (!HostPromptState.WaitingForPrompt) PauseForLineDelay();
}
