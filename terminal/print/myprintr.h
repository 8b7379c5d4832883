// Printer output: the printer text device, print levels and the print job.
#pragma once

#include <string>

#include "helpers.h"

extern TickDeadline PrintFlushDeadline;

bool OpenPrinterDevice(const std::string& name);
void ClosePrinterDevice();
// Writes text to PrinterOutput, or prints it on the Windows printer when PrinterName is
// "WPRN"; false only when the user answered Abort to the write error.
bool PrnWriteWithRetry(const std::string& text, int charForm, int nationalSet);
void EjectPrintJob(bool releaseSelection);
void FlushPrinter();
// Prints one piece of text on the Windows printer; false when printing failed.
bool PrintPassthrough(const std::string& text, int charForm, int nationalSet, bool wizardEligible);
// Passthrough printing: mode 0, 1 or 2; initialText is printed first.
void PassthroughPrint(int mode, const ShortStr& initialText);
