// Kermit: sender, receiver and server-command client.
#pragma once

#include "helpers.h"

// Sets the protocol's start values (once, at program start).
void KmInitVariables();
// KRECEIVE (also started by the host's Send-Init).
void KmReceiveFiles(const ShortStr& names);
