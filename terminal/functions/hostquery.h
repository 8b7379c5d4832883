// The query functions that exist only to answer the host: VERSION/S, HOSTNAME/S, DELAY/S,
// ENV/S, FIND/S, FINDNEXT/S, SCREENMODE/S, TIME, PASSWORD/S, USERNAME/S. They answer
// through HostReply or PendingSendText.
#pragma once

#include <span>

#include "args.h"

std::span<const FuncHandlerEntry> QueryHandlers();
void ResetHostQueries();
