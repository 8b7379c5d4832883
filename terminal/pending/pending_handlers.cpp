// Placeholders for the function units that are not built yet: their keywords are found
// and dispatched, and answer "not recognised" until the unit lands. The transfer keywords
// already run.
#include "functions.h"
#include "transfer_funcs.h"

namespace {
void NotBuiltYet() { FunctionStatus.recognised = false; }
}  // namespace

void RunSettingsFunction(uint32_t code) {
  if (!RunTransferFunction(code)) NotBuiltYet();
}
void RunEditorFunction(uint32_t) { NotBuiltYet(); }
void RunTextUtilityFunction(uint32_t) { NotBuiltYet(); }
void RunScreenFunction(uint32_t) { NotBuiltYet(); }
