// The host prompt handshake's tokens: the host's prompt (BEL, or CR in NCR mode) and its
// ready token. They pace the line and may ring the bell, so they sit above the screen.
#pragma once

#include "hostprompt.h"

void HostPromptSeen();
void SetHostReady();
