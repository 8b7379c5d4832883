// Kermit: sender, receiver and server-command client.
#pragma once

// Sets the protocol's start values (once, at program start).
void KmInitVariables();
