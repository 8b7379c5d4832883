// The clipboard: copying the window's selection, and pasted text going to the host line
// by line.
#pragma once

#include <string>

#include "screen.h"

// Copies the window's selection (stream or rectangle) to the clipboard.
void CopyToClipboard(bool stream);
// Copies a rectangle of the window's cells (1-based; the stream form follows the text
// flow) to the clipboard; invert copies the picture inverted.
void CopyToClipboard(const ScreenRect& rect, bool stream, bool invert);
// Takes the clipboard's text into the paste buffer the outgoing pump sends line by line.
void PasteFromClipboard();
void DiscardPasteBuffer();
bool PasteLineWaiting();
// The next pasted line; endsWithCr tells whether a CR must follow through the send step.
std::string NextPasteLine(bool& endsWithCr);
