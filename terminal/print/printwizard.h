// The print wizard: text for the Windows printer collected as a job, then fitted to the
// page (or sent raw) when the job ends. Its job state lives in PrintJobState.
#pragma once

#include <string>

#include "helpers.h"

// Collects wizard-eligible text; false when it could not be printed or kept.
bool PrintJobBuffer(const ShortStr& text, int charForm, int nationalSet);
// Decides the level and layout of the collected job and opens its document and page.
bool AnalyzePrintJob();
// Prints the collected job.
bool FlushPrintJob();
// Frees the job; the wizard job state goes back to 0.
void FreePrintJobBuffer();
