// The Kermit keywords: KSEND, KRECEIVE and KCOMMAND hand the rest of their line (case kept,
// variables expanded) to the Kermit unit; the transfer writes on the terminal screen.
#include "Kermit.h"
#include "functions.h"
#include "screen.h"

void RunKermitFunction(uint32_t code) {
  ShortStr line = RestOfLine();
  ScreenLeaveLocalMode();
  ScreenRestoreCursor();
  line = ExpandArgVariables(line);
  if (!ArgumentBad()) {
    if (code == 101) KmReceiveFiles(line, kShortMax, false, true);
    else if (code == 102) FunctionStatus.recognised = KmSendFiles(line);
    else FunctionStatus.recognised = KmServerCommand(line);
  }
  ScreenSaveCursor();
}
