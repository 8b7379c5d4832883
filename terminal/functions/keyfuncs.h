// Functions for keys, identity and the stored settings: DEFINE, READ, MERGE, SAVE,
// DEFAULTS, USERNAME, PASSWORD, DOWNLOAD-DIR, DOWNLOAD-LOCK, HEXPATCH, and the password
// scrambling used wherever the stored password is needed in clear.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "args.h"
#include "helpers.h"
#include "vars.h"

// The keywords above and their handlers.
std::span<const FuncHandlerEntry> KeyHandlers();
