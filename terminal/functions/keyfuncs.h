// Functions for keys, identity and the stored settings: DEFINE, READ, MERGE, SAVE,
// DEFAULTS, USERNAME, PASSWORD, DOWNLOAD-DIR, DOWNLOAD-LOCK, HEXPATCH, and the password
// scrambling used wherever the stored password is needed in clear.
#pragma once

#include <cstdint>
#include <string>

#include "funccodes.h"
#include "helpers.h"
#include "vars.h"

// The handler of the keywords above, given the action code.
struct FuncCall;
void RunKeyFunction(FuncCall& call);
