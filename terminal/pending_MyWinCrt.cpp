// Placeholders for the terminal window until it lands: the pump of the platform layer.
#include "MyWinCrt.h"

#include <cstdlib>

#include "platform/core/loop.h"

bool CrtCheckBreak = true;
void CrtPumpMessages() {
  plat::Message m;
  while (plat::PeekMessage(m, true)) plat::DispatchMessage(m);
}
// Without a window there is no idle timer: wake at least once a tick.
void CrtWaitForEvent() { plat::PumpWait(55); }
void CrtClearCells() {}
bool CrtHasFocus() { return true; }
bool CrtLineClaimed() { return false; }
void CrtSetWaitingTitle(bool) {}
void CrtDestroyAndHalt(int code) { std::exit(code); }
void CrtSetBlinkingCursor() {}
