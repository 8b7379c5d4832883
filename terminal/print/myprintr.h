// Printer output: the printer text device, print levels and the print job.
#pragma once

#include <string>

#include "helpers.h"

extern TickDeadline PrintFlushDeadline;

bool OpenPrinterDevice(const std::string& name);
void ClosePrinterDevice();
void EjectPrintJob(bool releaseSelection);
void FlushPrinter();
// Prints one piece of text on the Windows printer; false when printing failed.
bool PrintPassthrough(const std::string& text, int charForm, int nationalSet, bool wizardEligible);
// Where PrnWriteWithRetry writes: the printer device (PrinterName) or the OPENO output file.
enum class PrintTarget { PrinterOutput, OutputFile };
// Writes text to a printer device or file, or to the Windows printer when the target's
// name is "WPRN"; false only when the user answered Abort to a write error.
bool PrnWriteWithRetry(PrintTarget target, const std::string& text, int charForm, int nationalSet);
// Passthrough printing: mode 0, 1 or 2; initialText is printed first.
void PassthroughPrint(int mode, const ShortStr& initialText);
