// The help viewer the programs call in the WinHelp manner (contents, a context, help on
// help). Linux has no viewer for Windows help files: a help file that is missing is
// reported as Windows reports it; one that is there is handed to the desktop's opener.
// Every request is logged (tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/messages.h"

namespace plat {

enum : unsigned { HELP_CONTEXT = 0x0001, HELP_QUIT = 0x0002, HELP_CONTENTS = 0x0003, HELP_HELPONHELP = 0x0004 };

bool WinHelp(WindowId owner, const std::string& file, unsigned command, uint32_t data);

struct HelpRequest {
  std::string file;
  unsigned command = 0;
  uint32_t data = 0;
};
const std::vector<HelpRequest>& HelpLog();
void ResetHelp();

}  // namespace plat
