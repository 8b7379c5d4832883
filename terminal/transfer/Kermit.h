// Kermit: sender, receiver and server-command client.
#pragma once

#include "helpers.h"

// Sets the protocol's start values (once, at program start).
void KmInitVariables();
// KRECEIVE (also started by the host's Send-Init).
void KmReceiveFiles(const ShortStr& names);
// KSEND mask [AS name]; true when an argument was given.
bool KmSendFiles(const ShortStr& line);
// KCOMMAND word [arguments]; true when the word is a server command (or HOST).
bool KmServerCommand(const ShortStr& line);
