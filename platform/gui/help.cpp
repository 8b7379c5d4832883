// Help requests: logged, answered by the program's reader, else reported when the file is
// missing or opened by the desktop.
#include "help.h"

#include <sys/stat.h>

#include <utility>

#include "display.h"
#include "platform/core/process.h"

namespace plat {

namespace {
std::vector<HelpRequest> requests;
HelpReader reader;
}  // namespace

bool WinHelp(WindowId owner, const std::string& file, unsigned command, uint32_t data) {
  requests.push_back({file, command, data});
  if (command == HELP_QUIT) return true;
  if (reader) return reader(requests.back());
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    MessageBox(owner, "Cannot find the " + file + " file.", "Help", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (CurrentDisplay().IsHeadless()) return true;
  return SpawnProcess({"xdg-open", file}).pid > 0;
}

void SetHelpReader(HelpReader r) { reader = std::move(r); }

const std::vector<HelpRequest>& HelpLog() { return requests; }
void ResetHelp() { requests.clear(); }

}  // namespace plat
