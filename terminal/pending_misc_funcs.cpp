// Placeholders for the line editor, the clipboard paste and the file test, until they land.
#include "misc_funcs.h"

#include <sys/stat.h>

bool LineEditorRead(std::string& line, int) { line.clear(); return false; }
void LocalLineEditor() {}
void DiscardPasteBuffer() {}
bool PasteLineWaiting() { return false; }
std::string NextPasteLine(bool& endsWithCr) { endsWithCr = false; return {}; }
bool PlainFileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(plat::ResolveDosPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
void RingBell(int) {}
