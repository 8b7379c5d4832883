// File functions: DELETE, RENAME, COPY, PRINTFILE, MKDIR, CD, LOG, DIR and the browser,
// RUN and its forms, LAUNCH, WINSTART, WINPRINT, CLONE.
#pragma once

#include "helpers.h"

// DELETE (mode 0: message on failure), DELETE/N (1: silent), DELETE/S (2: reply "00" or
// "01"; "03" for a path outside the locked download folder).
void DeleteFileFunction(const ShortStr& name, int mode);
