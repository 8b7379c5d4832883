// The transfer keywords of the function language.
#pragma once

#include <cstdint>

#include "funccodes.h"

// OPENI, CLOSEI, OPENO, CLOSEO, TRANSMIT, RETRANSMIT, TIMEOUT, XN, PLAY, CAPTURE, REC,
// PURGE, KSEND, KRECEIVE, KCOMMAND, ZSEND and ZRECEIVE. False when code is none of them.
bool RunTransferFunction(FuncCode code);
