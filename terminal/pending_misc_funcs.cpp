// Placeholders for the line editor, the clipboard paste and the file test, until they land.
#include "misc_funcs.h"

#include <sys/stat.h>

#include "KEYS.h"
#include "screen.h"
#include "term.h"

// Interim line reader until the line editor lands: characters (also from a playing key
// macro, so macros can type function lines), Backspace, Enter ends, Esc gives ESC alone.
bool LineEditorRead(std::string& line, int maxLen) {
  line.clear();
  for (;;) {
    int key = ReadKeyWithMacros(true) & ~kMacroKeyBit;
    if (key == 13) return true;
    if (key == 27) {
      line.assign(1, static_cast<char>(27));
      return false;
    }
    if ((key == 8 || key == 264) && !line.empty()) {
      line.pop_back();
    } else if (key >= 32 && key <= 255 && static_cast<int>(line.size()) < maxLen) {
      line += static_cast<char>(key);
      ScreenWriteString(std::string(1, static_cast<char>(key)));
    }
  }
}
void LocalLineEditor() {}
void DiscardPasteBuffer() {}
bool PasteLineWaiting() { return false; }
std::string NextPasteLine(bool& endsWithCr) { endsWithCr = false; return {}; }
bool PlainFileExists(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(plat::ResolveDosPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
