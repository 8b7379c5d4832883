// Fills the line's hook record with the character sets, the receive path and the function
// language, so the connection layer itself needs none of them.
#include "links.h"

#include "KEYS.h"
#include "TERMCAP.h"
#include "Xlate.h"
#include "capture.h"
#include "comm_io.h"
#include "ctltoken.h"
#include "functions.h"
#include "progctl.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "transmit.h"
#include "vars.h"

namespace {

// Text about to be sent: the national replacement set folded to ASCII, then the ANSI/OEM
// conversion towards the terminal type's set (bytes already in the host's form stay).
std::string ToHostForm(std::string_view text, int kind, int target) {
  std::string bytes(text);
  if (kind == 3) return bytes;
  if (int set = S::NationalCharset.get(); set != 0) XlateNationalOut(bytes, kind, set);
  if (kind != target) ConvertOemAnsi(bytes, kind, target);
  return bytes;
}

}  // namespace

void InstallUnitLinks() {
  CommLinks.monitorMode = [] { return MonitorMode; };
  CommLinks.terminalKind = [] { return TermState.HostUsesAnsi ? 0 : 1; };
  CommLinks.toHostForm = ToHostForm;
  CommLinks.expandVariables = [](const std::string& s) { return ExpandArgVariables(s); };
}

void ResetEmulatorUnits() {
  LoadFactoryDefaults();
  SettingsLoaded = false;
  ResetCommState();
  ResetTermcap();
  ResetScreenModel();
  ResetScreenServices();
  ResetReceive();
  ResetControlTokens();
  ResetCapture();
  ResetHostPromptState();
  ResetProgramControl();
  ResetKeys();
}
