// Passthrough printing: after the terminal's printer-on sequence the host's bytes are
// printed instead of shown, until the printer-off sequence arrives or the user presses
// alt-A. The print reads the line itself, keeps the keyboard and the outgoing pump alive,
// and writes in blocks to the printer (PrinterOutput) or to the open output file.
#pragma once

#include "helpers.h"

// kind 0 and 1 end at the terminal type's printer-off sequences (control tokens 31 and
// 33), kind 2 at DC4; initialText arrived with the start sequence and is printed first.
void PassthroughPrint(int kind, const ShortStr& initialText);
