// Placeholders for the function units that are not built yet: their keywords are found
// and dispatched, and answer "not recognised" until the unit lands. DELETE, DELETE/N and
// DELETE/S already run.
#include "filefuncs.h"
#include "functions.h"

namespace {
void NotBuiltYet() { FunctionStatus.recognised = false; }
}  // namespace

void RunFtpFunction(uint32_t) { NotBuiltYet(); }

void RunFileFunction(uint32_t code) {
  if (code != 14 && code != 15 && code != 67) {
    NotBuiltYet();
    return;
  }
  ShortStr name = ExpandArgVariables(NextArgWord());
  if (ArgumentBad()) return;
  DeleteFileFunction(name, code == 14 ? 0 : (code == 15 ? 1 : 2));
}
