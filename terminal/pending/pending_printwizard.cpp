// Placeholders for the print wizard until it lands: wizard-eligible text is printed at once,
// so no job is ever collected.
#include "myprintr.h"
#include "printwizard.h"

bool PrintJobBuffer(const ShortStr& text, int charForm, int nationalSet) {
  return PrintPassthrough(text, charForm, nationalSet, false);
}
bool AnalyzePrintJob() { return true; }
bool FlushPrintJob() { return true; }
void FreePrintJobBuffer() { PrintJobState.wizardState = 0; }
