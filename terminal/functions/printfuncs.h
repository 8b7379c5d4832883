// The printing functions: PRINTER, PRINTER-SETUP, WRITE, EJECT, FLUSH, FLUSHTIMER,
// PRINTFONT, PRINTLEVEL, PRINTLOW and CHOOSEPRINTER. The printer paths are myprintr's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "args.h"

// The keywords above and their handlers.
std::span<const FuncHandlerEntry> PrintHandlers();

// Writes text to the printer or to the output file: DLE and two hex digits (either case)
// stand for the byte of that value; every other character, a lone DLE included, is
// written unchanged. Without an output file (and not to the printer): "NO OUTPUT FILE OPEN".
void WriteEscaped(const std::string& text, bool toPrinter);

// The printer set-up prompt of the status row: keys go straight to the printer until F1.
void PrinterSetupPrompt();
