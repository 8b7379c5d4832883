// Placeholders for the function-language routines the main loop calls, until they land.
#include "misc_funcs.h"

#include <sys/stat.h>

std::string WaitForMatch;
TickDeadline WaitForDeadline;
bool LineEditorRead(std::string& line, int) { line.clear(); return false; }
void LocalLineEditor() {}
int FuncKeyPrompt(bool) { return 0; }
std::string ScramblePassword(const std::string& plain) { return plain; }
void DiscardPasteBuffer() {}
bool PasteLineWaiting() { return false; }
std::string NextPasteLine(bool& endsWithCr) { endsWithCr = false; return {}; }
bool PlainFileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(plat::ResolveDosPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
void RingBell(int) {}
