// Placeholders for printer output until it lands: names open as plain files.
#include "myprintr.h"

#include "transmit.h"

TickDeadline PrintFlushDeadline;
bool OpenPrinterDevice(const std::string&) { return true; }
void ClosePrinterDevice() {}
void EjectPrintJob(bool) {}
void FlushPrinter() { PrintFlushDeadline.Disarm(); }
bool PrintPassthrough(const std::string&, int, int, bool) { return true; }
// Passthrough printing, until it lands: the host's print text is dropped.
void PassthroughPrint(int, const ShortStr&) {}
// Until printer output lands the printer device takes nothing; the output file is
// written by its own writer.
bool PrnWriteWithRetry(PrintTarget target, const std::string& text, int charForm, int) {
  return target == PrintTarget::OutputFile ? WriteOutputText(text, charForm) : true;
}
