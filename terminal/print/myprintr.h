// Printer output: the printer text device, print levels and the print job.
#pragma once

#include <string>

#include "helpers.h"
#include "platform/core/messages.h"
#include "screen.h"

extern TickDeadline PrintFlushDeadline;

// Opens PrinterOutput on a printer name (PrinterNameAllowed): a DOS device, a printer
// queue, or else a file of that name in the printer folder (PrinterFolder).
bool OpenPrinterDevice(const std::string& name);
void ClosePrinterDevice();
// Writes text to PrinterOutput, or prints it on the Windows printer when PrinterName is
// "WPRN"; false only when the user answered Abort to the write error.
bool PrnWriteWithRetry(const std::string& text, int charForm, int nationalSet);
// PRINTFONT: each word a size ("10", "10X6") or a face.
void SetPrinterFont(const ShortStr& word1, const ShortStr& word2);
// The print dialog; the chosen printer goes into the settings. True on OK.
bool PrinterSetupDialog(plat::WindowId owner);
// A print job is open: a printer device context exists or a document is started.
bool PrintJobOpen();
void EjectPrintJob(bool releaseSelection);
void FlushPrinter();
// Prints one piece of text on the Windows printer; false when printing failed.
bool PrintPassthrough(const std::string& text, int charForm, int nationalSet, bool wizardEligible);
// Passthrough printing: mode 0, 1 or 2; initialText is printed first.
void PassthroughPrint(int mode, const ShortStr& initialText);

// Raised while a print write waits in a keyboard poll (the printing menu items are greyed).
extern bool PrintInProgress;
// The print dialog; the chosen printer goes into the settings. True on OK.
bool PrinterSetupDialog(plat::WindowId owner);
// The port name of the raw printer ("" when there is none).
ShortStr RawPrinterPortName();
// Print Screen: the window's text rows through the print levels, or its cells drawn.
void PrintScreenText();
void PrintScreenUnicode();
// A selection rectangle in order and inside the screen (also used by the clipboard).
ScreenRect NormalizeSelection(const ScreenRect& selection, bool stream);
