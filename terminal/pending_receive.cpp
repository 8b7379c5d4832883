// Placeholder for the receive path until it lands.
#include "receive.h"

int AutoLoginState = 0;
void ReceiveIncoming() {}
