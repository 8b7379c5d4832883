// The clipboard: screen cells copied as text and, for rectangles, as a picture; pasted text
// kept in a paste buffer that the outgoing pump sends to the host one line per pass, so a
// long paste never starves the receive path.
#pragma once

#include <string>

#include "screen.h"

// Copies cells of the terminal window (1-based, put in order first): with stream, the text
// flow from the first cell to the last (rows without their trailing blanks); without, the
// rectangle, which also goes on the clipboard as a picture. The picture never shows the
// selection's highlight.
void CopyToClipboard(const ScreenRect& rect, bool stream);
// The shown selection (Edit Copy, the Alt+drag release).
void CopySelectionToClipboard(bool stream);
// Takes the clipboard's text into the paste buffer (replacing one still being sent).
void PasteFromClipboard();
bool PasteBufferPending();
// Sends the next line of the paste buffer (8-bit or UTF-16); true when the line ended with
// CR, which the caller then sends through its own key path.
bool NextPastedLine();
bool NextPastedLineW();
bool SendNextPastedLine();  // whichever of the two the buffer holds
void DiscardPasteBuffer();
// No paste buffer (tests, start-up).
void ResetClipboard();
