// Placeholders for the function units that are not built yet: their keywords are found
// and dispatched, and answer "not recognised" until the unit lands. The transfer keywords
// and DELETE, DELETE/N and DELETE/S already run.
#include "Kermit.h"
#include "filefuncs.h"
#include "functions.h"
#include "screen.h"
#include "transfer_funcs.h"

namespace {
void NotBuiltYet() { FunctionStatus.recognised = false; }

// KRECEIVE, KSEND and KCOMMAND until the transfer keywords take them: the rest of the line
// (case kept, variables expanded) goes to Kermit, which draws from the function's cursor.
bool RunKermitKeyword(uint32_t code) {
  if (code < 101 || code > 103) return false;
  ShortStr line = RestOfLine();
  ScreenLeaveLocalMode();
  ScreenRestoreCursor();
  line = ExpandArgVariables(line);
  if (!ArgumentBad()) {
    if (code == 101) KmReceiveFiles(line);
    else FunctionStatus.recognised = code == 102 ? KmSendFiles(line) : KmServerCommand(line);
  }
  ScreenSaveCursor();
  return true;
}
}  // namespace

void RunSettingsFunction(uint32_t code) {
  if (!RunTransferFunction(code) && !RunKermitKeyword(code)) NotBuiltYet();
}
void RunEditorFunction(uint32_t) { NotBuiltYet(); }
void RunTextUtilityFunction(uint32_t) { NotBuiltYet(); }
void RunFtpFunction(uint32_t) { NotBuiltYet(); }
void RunScreenFunction(uint32_t) { NotBuiltYet(); }

void RunFileFunction(uint32_t code) {
  if (code != 14 && code != 15 && code != 67) {
    NotBuiltYet();
    return;
  }
  ShortStr name = ExpandArgVariables(NextArgWord());
  if (ArgumentBad()) return;
  DeleteFileFunction(name, code == 14 ? 0 : (code == 15 ? 1 : 2));
}
