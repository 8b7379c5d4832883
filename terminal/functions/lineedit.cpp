#include "lineedit.h"

#include "KEYS.h"
#include "screen.h"

// The plain line reader: characters (also from a playing key macro, so macros can type
// function lines), Backspace, Enter ends, Esc gives ESC alone.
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
