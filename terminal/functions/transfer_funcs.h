// The transfer keywords of the function language.
#pragma once

#include <span>

#include "args.h"

// OPENI, CLOSEI, OPENO, CLOSEO, TRANSMIT, RETRANSMIT, TIMEOUT, XN, PLAY, CAPTURE, REC,
// PURGE, KSEND, KRECEIVE, KCOMMAND, ZSEND and ZRECEIVE, and their handlers.
std::span<const FuncHandlerEntry> TransferHandlers();
