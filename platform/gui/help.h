// The help viewer the programs call in the WinHelp manner (contents, a context, help on
// help). Linux has no viewer for Windows help files: a program that ships its help in a
// form of its own installs a reader that answers every request; without one, a help file
// that is missing is reported as Windows reports it, one that is there is handed to the
// desktop's opener. Every request is logged (tests).
#pragma once

#include <cstdint>
#include <functional>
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
// The program's own reader; an empty one gives the requests back to the file's opener.
using HelpReader = std::function<bool(const HelpRequest&)>;
void SetHelpReader(HelpReader reader);

const std::vector<HelpRequest>& HelpLog();
void ResetHelp();

}  // namespace plat
