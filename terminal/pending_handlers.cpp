// Placeholders for the function units that are not built yet: their keywords are found
// and dispatched, and answer "not recognised" until the unit lands. DELETE, DELETE/N and
// DELETE/S already work here, under the host channel's path rule.
#include <cstdio>

#include "functions.h"
#include "hostfunc.h"
#include "misc_funcs.h"
#include "resstr.h"
#include "term.h"
#include "transmit.h"

namespace {

void NotBuiltYet() { FunctionStatus.recognised = false; }

// DELETE (message on failure), DELETE/N (silent), DELETE/S (reply "00"/"01"; "03" for a
// path outside the locked download folder).
void DeleteFileFunction(const ShortStr& name, int mode) {
  if (!HostPathAllowed(name)) {
    if (mode == 2) HostReply = "03";
    return;
  }
  bool deleted = PlainFileExists(name) && std::remove(plat::ResolveDosPath(name).c_str()) == 0;
  if (mode == 2)
    HostReply = deleted ? "00" : "01";
  else if (!deleted && mode == 0)
    ShowError(ResString(619) + name);
}

}  // namespace

void RunSettingsFunction(uint32_t code) {
  if (!RunTransferFunction(code)) NotBuiltYet();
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
