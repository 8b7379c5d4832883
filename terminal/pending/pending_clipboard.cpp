// Placeholders for the clipboard until it lands: the selection is copied as plain text,
// nothing is ever pasted.
#include "clipboard.h"

#include "MyWinCrt.h"

void CopyToClipboard(bool stream) { plat::CurrentDisplay().SetClipboardText(CrtSelectionText(stream)); }
// A rectangle of the window's rows as text, rows joined by CR LF.
void CopyToClipboard(const ScreenRect& rect, bool, bool) {
  std::string text;
  for (int row = rect.Top < 1 ? 1 : rect.Top; row <= rect.Bottom && row <= ScreenModel.screenRows; ++row) {
    if (!text.empty()) text += "\r\n";
    text += CrtReadRowText(row, rect.Left, rect.Right, false);
  }
  plat::CurrentDisplay().SetClipboardText(text);
}
void PasteFromClipboard() {}
void DiscardPasteBuffer() {}
bool PasteLineWaiting() { return false; }
std::string NextPasteLine(bool& endsWithCr) {
  endsWithCr = false;
  return {};
}
