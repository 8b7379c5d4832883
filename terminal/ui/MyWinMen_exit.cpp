// Program message boxes and the two questions asked before the program ends.
#include <string>

#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "platform/gui/display.h"

namespace {

constexpr int kMenuSaveDefaults = 104;
constexpr int kMenuSaveKeys = 111;
constexpr int kEsc = 27;

int AskToSave(int menuItem, const char* text, const char* caption, bool offerCancel) {
  if (!MenuHasItem(menuItem)) return 'Y';
  unsigned flags = (offerCancel ? plat::MB_YESNOCANCEL : plat::MB_YESNO) | plat::MB_ICONQUESTION;
  int answer = plat::MessageBox(CrtState.window, text, caption, flags);
  if (answer == plat::IDCANCEL) return kEsc;
  return answer == plat::IDYES ? 'Y' : 'N';
}

}  // namespace

int ShowProgramMessage(const std::string& text, unsigned flags) {
  return plat::MessageBox(CrtState.window, text, kProductTitle, flags | plat::MB_SETFOREGROUND);
}

// Yes counts only when the file was really written: a cancelled name dialog or a failed
// write keeps the program running, so nothing is lost.
int AskSaveKeys(bool offerCancel) {
  int answer = AskToSave(kMenuSaveKeys, "Keys file has changed. Do you wish to save it?", "Save Keys?", offerCancel);
  if (answer == 'Y' && MenuHasItem(kMenuSaveKeys) && !SaveKeysAs()) return kEsc;
  return answer;
}

int AskSaveDefaults(bool offerCancel) {
  int answer = AskToSave(kMenuSaveDefaults, "Parameter file has changed. Do you wish to save it?",
                         "Save Parameters?", offerCancel);
  if (answer == 'Y' && MenuHasItem(kMenuSaveDefaults) && !SaveDefaults(true)) return kEsc;
  return answer;
}
