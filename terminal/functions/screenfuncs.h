// Screen, window and display functions: boxes, fills and pop-up windows, the menu bar over
// items on the screen, the window's size, font, cursor, status line and title, the
// background picture, the clipboard, messages, and screen text written to the output
// file, the printer or the host.
#pragma once

#include <span>
#include <string_view>

#include "args.h"
#include "helpers.h"

// KEEP, KEEP/N, PRINT, PRINT/N: the rows of the function line's coordinates (the whole
// screen without them) to the output file or the printer, with or without CR LF.
void ScreenTextOut(FuncCall& call, bool toPrinter, bool lineEnds);
// The whole screen to the printer, CR LF after each row (what PRINT alone does).
void PrintScreenRows();
// SEND: the text of one row between two columns becomes the host's reply.
void SendScreenRow(FuncCall& call);
// PICK: fields of every screen row to the output file as comma-separated values.
void PickFields(FuncCall& call);
// A number field of PICK: the digits and points of the text, "-" in front when it was
// marked negative (a '(', ')', '-', B, C, D or R anywhere, so CR and DB count) and holds a
// digit other than 0; mode '-' inverts the sign. "0" when no digit is left.
ShortStr NumberField(std::string_view text, char mode);

// Screen, window and display functions.
std::span<const FuncHandlerEntry> ScreenHandlers();
