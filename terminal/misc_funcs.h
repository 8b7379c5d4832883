// Routines of the function language that the main loop calls directly.
#pragma once

#include <string>

#include "helpers.h"
#include "keyfuncs.h"
#include "progctl.h"

// Line editor: reads at most maxLen characters at the cursor; false when cancelled.
bool LineEditorRead(std::string& line, int maxLen);
void LocalLineEditor();
// Clipboard paste buffer.
void DiscardPasteBuffer();
bool PasteLineWaiting();
// The next pasted line; endsWithCr tells whether a CR must follow through the send step.
std::string NextPasteLine(bool& endsWithCr);
bool PlainFileExists(const std::string& name);
