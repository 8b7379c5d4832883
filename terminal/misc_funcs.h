// Routines of the function language that the main loop calls directly.
#pragma once

#include <string>

#include "helpers.h"

// Line editor: reads at most maxLen characters at the cursor; false when cancelled.
bool LineEditorRead(std::string& line, int maxLen);
void LocalLineEditor();
// F3 prompt: returns the character to send (0 = nothing).
int FuncKeyPrompt(bool add128);
std::string ScramblePassword(const std::string& plain);
// WAITFOR state.
extern std::string WaitForMatch;
extern TickDeadline WaitForDeadline;
// Clipboard paste buffer.
void DiscardPasteBuffer();
bool PasteLineWaiting();
// The next pasted line; endsWithCr tells whether a CR must follow through the send step.
std::string NextPasteLine(bool& endsWithCr);
bool PlainFileExists(const std::string& name);
void RingBell(int pitch);
