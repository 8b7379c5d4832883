// The settings functions: line parameters, dialing, host type, terminal behaviour and
// character sets. RunSettingsFunction (functions.h) is also the entry of the printing and
// transfer keywords, which it hands to their units.
#pragma once

#include <cstdint>

#include "helpers.h"


// The national replacement sets by name (0 INTERNATIONAL ... 10 SWISS); -1 for none.
int NationalSetIndex(const ShortStr& name);

struct FuncCall;
// The settings, printing and transfer functions.
void RunSettingsFunction(FuncCall& call);
