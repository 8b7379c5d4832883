// Placeholder for the Zmodem receive a host's ZRQINIT starts, until Zmodem lands.
#include "ctltoken_handover.h"

void ZReceiveFunction(const ShortStr&) {}
