// The in-band host function channel: the host writes a function line between a lead-in
// (FS, or DC1 when enabled) and a terminator (GS, US or DC3); the line runs as if typed at
// the FUNCTION prompt and answers through HostReply or PendingSendText.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "helpers.h"
#include "state.h"

// Control tokens that lead a function line in.
constexpr int kTokenDc1LeadIn = 70;
constexpr int kTokenFsLeadIn = 147;
// The whole line must arrive within this many ticks of the lead-in (about 3 seconds).
constexpr uint32_t kHostLineTicks = 54;

// Called by the control-token executor for token 70 or 147: runs RunHostFunction when the
// token's setting (HostFunctions70 / HostFunctions147) is on. True when it ran.
bool HostFunctionLeadIn(int token);
// Reads one function line from the line and runs it.
void RunHostFunction();

// Where the channel takes its bytes: the line by default. A test may feed its own source
// (a byte 0..255, or -1 when none is there yet).
struct HostChannelHooksRecord {
  std::function<int(bool stripBit7, bool skipNul)> getByte;
};
extern HostChannelHooksRecord HostChannelHooks;

void ResetHostFunctions();
