// Printer output: the printer text device (PrinterOutput), the print job on the chosen
// printer at the High (drawn text), Low (the driver's passthrough) and Raw (bytes to a port)
// print levels, its pages, position and font, the flush timer, and the printer errors.
//
// "WPRN" as a printer or output name is the chosen printer (printer selection, prnsetup.h);
// any other PrinterName is a device or file written as text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "helpers.h"
#include "platform/core/messages.h"
#include "platform/print/devmode.h"
#include "platform/print/printdc.h"
#include "platform/print/printport.h"
#include "prnsetup.h"
#include "screen.h"

// Print levels.
enum : uint8_t { kPrintHigh = 0, kPrintLow = 1, kPrintRaw = 3 };
// Printer error numbers shown by ShowPrinterError.
enum : int {
  kPrinterErrorNoPort = 5001,
  kPrinterErrorNoDC = 5002,
  kPrinterErrorNoPassthrough = 5003,
  kPrinterErrorScreenLine = 5006,
  kPrinterErrorTimeouts = 5007,
};

// The job on the chosen printer.
struct PrintJobRecord {
  std::unique_ptr<plat::PrinterDC> dc;
  int documentState = 0;     // 0 no document, 1 document started, 2 page open
  uint8_t levelInUse = kPrintHigh;
  int errorCode = 0;
  // The printer selection: none until first needed.
  std::optional<plat::DevNames> devNames;
  std::optional<plat::DevMode> devMode;
  int offsetX = 0, offsetY = 0;       // unprintable margin of the device
  int x = 0, y = 0;                   // next print position, device units
  int line = 1, column = 1;
  uint8_t lastChar = 0;
  double fontSize = 0, fontWidth = 0; // points
  int leftMargin = 0, topMargin = 0;
  int pageWidth = 0, pageHeight = 0;  // HORZRES, VERTRES
  int dpiX = plat::kPrinterDpi, dpiY = plat::kPrinterDpi;
  int lineHeight = 0;
  uint8_t charset = 0;                // asked for the print font
  uint8_t fontCharset = 0;            // of the created font
  uint32_t codePage = 1252;
  std::string face;
  bool bold = false, underline = false, italic = false;
  bool fontSelected = false;          // a print font has been created for the page
  std::string carryOver;              // unprinted end of a line (formatted text printer)
  int wizardState = 0;                // 0 none, 1 collecting, 2 analysed and flushed
  uint8_t analysedLevel = kPrintHigh; // the level a wizard job chose
  std::unique_ptr<plat::PrinterPort> rawPort;
};
extern PrintJobRecord PrintJobState;

// Raised while a print write waits in a keyboard poll: the printer menu items are greyed.
extern bool PrintInProgress;
// The flush timer: when it passes, the main loop ends the print job (FlushPrinter).
extern TickDeadline PrintFlushDeadline;
void ArmPrintFlushDeadline();

// ---- The printer text device ----
struct PrinterOutputRecord {
  std::string name;  // as opened; empty = closed
  std::unique_ptr<plat::PrinterPort> port;
  bool Open() const { return port != nullptr; }
};
extern PrinterOutputRecord PrinterOutput;

// Opens PrinterOutput on a printer name: a DOS port (LPTn, PRN, COMn, NUL, mapped by the
// ports file), a printer queue of that name (a raw job), or else a file of that name in
// the printer folder ($ORVEX_PRINT_DIR, else the config folder's "print"), emptied. A name
// with a drive or a folder opens nothing. The empty name is no printer: writes go nowhere.
bool OpenPrinterDevice(const std::string& name);
void ClosePrinterDevice();

// Where PrnWriteWithRetry writes: the printer text device or the transfer output file.
enum class PrintTarget { PrinterOutput, OutputFile };
// Writes text to the target, or prints it when the target's name is "WPRN"; a failed write
// asks "Output error; Ignore, Retry, Abort". False only when the user answered Abort (or
// printing on the Windows printer failed).
bool PrnWriteWithRetry(PrintTarget target, std::string_view text, int charForm, int nationalSet);
// The same to PrinterOutput.
bool PrnWriteWithRetry(const std::string& text, int charForm, int nationalSet);
// The question of a failed write at row 11 of the screen; 'A', 'I' or 'R'.
char AskOutputError();
// Runs write until it succeeds, asking that question after each failure: Retry writes
// again, Ignore goes on; false only when the user answered Abort.
bool WriteAskingOnError(const std::function<bool()>& write);

// ---- The print job ----
// A print job is open: a printer device context exists or a document is started.
bool PrintJobOpen();
bool PrintPassthrough(const std::string& text, int charForm, int nationalSet, bool wizardEligible);
void FlushPrinter();
// Ends the open job; false when its document could not be delivered to the printer.
bool EjectPrintJob(bool releaseSelection);
void SetPrinterFont(const std::string& word1, const std::string& word2);
bool BeginPrintDocument();
bool EnsurePageStarted();
bool StartPrintPage();
void EndPrintPage();
void ResetPagePosition();
void PrintCarriageReturn();
void PrintLineFeed();
void PrintBackspace();
void SelectPrinterFont(bool bold, bool underline, bool italic, uint8_t charset);
// Width of count characters of text in device units; -1 when it cannot be measured.
int PrinterTextWidth(std::string_view text, int count, bool fixedCellAllowed);
int PrinterTextWidthW(std::u16string_view text, int count, bool fixedCellAllowed);
bool PrintTextRun(std::string_view text, int count);
bool PrintTextRunW(std::u16string_view text, int count);
// Prints one overstruck character of text (BS pairs) from index; the index of the last
// character it used.
std::size_t PrintOverstrike(std::string_view text, std::size_t index);
void ShowPrinterError(int number);
bool RawPortWrite(std::string text);
// The Windows code page of a font character set.
uint32_t CodePageOfCharset(uint8_t charset);

// ---- Screen prints ----
// Print Screen: the window's text rows through the print levels, or its cells drawn.
void PrintScreenText();
void PrintScreenUnicode();
// The part of the window's background picture under the printed cells of the rectangle.
void PrintScreenImage(const ScreenRect& rect, const struct PackedDib* picture);
// A selection rectangle in order and inside the screen (also used by the clipboard).
ScreenRect NormalizeSelection(const ScreenRect& selection, bool stream);

// What printing asks of the units above it, filled by app/links.cpp.
struct PrintLinksRecord {
  // The transfer output file: its name (empty when none is open) and a write of bytes
  // (false when the write failed; the file remembers the error for its close).
  std::function<std::string()> outputFileName;
  std::function<bool(std::string_view bytes)> writeOutputFile;
  // One step of the outgoing pump (typed keys reach the host during a passthrough print).
  std::function<void()> pumpOutgoing;
  // The in-band host function and host data blocks (RMCOS hosts print through them).
  std::function<void()> runHostFunction;
  std::function<void()> receiveHostBlock;
  // The full name of the file received last (empty when none): markup pictures may name it.
  std::function<std::string()> lastReceivedFile;
};
extern PrintLinksRecord PrintLinks;
// Filled once by the application's links.
void SetPrintLinks(PrintLinksRecord port);

// Everything back to its start: no job, no selection, PrinterOutput closed.
void ResetPrinter();
