// Placeholder for the Zmodem receive a host's ZRQINIT starts, until Zmodem lands.
#include "myZmodem.h"

void ZReceiveFunction(const ShortStr&) {}
void ZSendFunction(const ShortStr&) {}
