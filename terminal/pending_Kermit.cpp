// Placeholder until Kermit lands.
#include "Kermit.h"

void KmInitVariables() {}

// The Kermit receive a host's Send-Init starts, until Kermit lands.
#include "ctltoken_handover.h"

void KmReceiveFiles(const ShortStr&) {}
