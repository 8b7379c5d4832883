// The settings functions: line parameters, dialing, host type, terminal behaviour and
// character sets.
#pragma once

#include <cstdint>
#include <span>

#include "args.h"
#include "helpers.h"

// The national replacement sets by name (0 INTERNATIONAL ... 10 SWISS); -1 for none.
int NationalSetIndex(const ShortStr& name);

// The keywords above and their handlers.
std::span<const FuncHandlerEntry> SettingsHandlers();
// STOP with an argument sets the stop bits; STOP itself is program control's, which hands
// such a call here.
void StopBitsFunction(FuncCall& call);
