// Placeholder until Kermit lands.
#include "Kermit.h"

void KmInitVariables() {}
