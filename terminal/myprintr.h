// Printer output: the printer text device, print levels and the print job.
#pragma once

#include <string>

#include "helpers.h"

extern TickDeadline PrintFlushDeadline;

bool OpenPrinterDevice(const std::string& name);
void ClosePrinterDevice();
void EjectPrintJob(bool releaseSelection);
void FlushPrinter();
