// The transfer keywords of the function language.
#pragma once

#include <cstdint>

// OPENI, CLOSEI, OPENO, CLOSEO, TRANSMIT, RETRANSMIT, TIMEOUT, CAPTURE, REC, PURGE, ZSEND
// and ZRECEIVE.
// False when code is none of them.
bool RunTransferFunction(uint32_t code);
