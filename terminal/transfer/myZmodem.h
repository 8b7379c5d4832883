// Zmodem: ZSEND and ZRECEIVE.
#pragma once

#include "helpers.h"

// ZRECEIVE with its switches and receive name (also started by the host's ZRQINIT).
void ZReceiveFunction(const ShortStr& argument);
// ZSEND with its switches and file mask.
void ZSendFunction(const ShortStr& arguments);
