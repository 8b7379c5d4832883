// The clipboard: copying the window's selection, and pasted text going to the host line
// by line.
#pragma once

#include <string>

// Copies the window's selection (stream or rectangle) to the clipboard.
void CopyToClipboard(bool stream);
void DiscardPasteBuffer();
bool PasteLineWaiting();
// The next pasted line; endsWithCr tells whether a CR must follow through the send step.
std::string NextPasteLine(bool& endsWithCr);
