// Placeholders for printer output until it lands: names open as plain files.
#include "myprintr.h"

TickDeadline PrintFlushDeadline;
bool OpenPrinterDevice(const std::string&) { return true; }
void ClosePrinterDevice() {}
void EjectPrintJob(bool) {}
void FlushPrinter() { PrintFlushDeadline.Disarm(); }
bool PrintPassthrough(const std::string&, int, int, bool) { return true; }
// Passthrough printing, until it lands: the host's print text is dropped.
void PassthroughPrint(int, const ShortStr&) {}
// Until printer output lands the printer device takes nothing.
bool PrnWriteWithRetry(const std::string&, int, int) { return true; }
