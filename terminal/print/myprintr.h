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
// Passthrough printing: mode 0, 1 or 2; initialText is printed first.
void PassthroughPrint(int mode, const ShortStr& initialText);
