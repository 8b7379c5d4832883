// Placeholders until Kermit lands: no start values, and a receive the host starts is
// left to the host's time-out.
#include "Kermit.h"

void KmInitVariables() {}
void KmReceiveFiles(const ShortStr&) {}
// Sending and server commands are not there yet: the functions are not recognised.
bool KmSendFiles(const ShortStr&) { return false; }
bool KmServerCommand(const ShortStr&) { return false; }
