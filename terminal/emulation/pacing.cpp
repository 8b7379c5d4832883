#include "pacing.h"

#include "screen.h"
#include "vars.h"

namespace {
constexpr uint8_t kHostUnix = 7;

void PauseForLineDelay() { DosDelayFine(S::LineDelay.get()); }
}  // namespace

void HostPromptSeen() {
  HostPromptRecord& hp = HostPromptState;
  hp.EchoSuppressed = false;
  hp.WaitingForPrompt = hp.KeepWaiting && S::HostType.get() == kHostUnix;
  if (hp.HostReady) PauseForLineDelay();
  if (S::BeepMode.get() == 1) RingBell(S::BellPitch.get());
  if (S::BeepMode.get() == 2) hp.BellRequest = true;
  ScreenIdle();
}

void SetHostReady() {
  SetEchoSuppressed(false);
  SetHostReady(true);
  if (!HostPromptState.WaitingForPrompt) PauseForLineDelay();
}
