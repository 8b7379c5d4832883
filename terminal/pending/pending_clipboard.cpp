// Placeholders for the clipboard until it lands: the selection is copied as plain text,
// nothing is ever pasted.
#include "clipboard.h"

#include "MyWinCrt.h"

void CopyToClipboard(bool stream) { plat::CurrentDisplay().SetClipboardText(CrtSelectionText(stream)); }
void DiscardPasteBuffer() {}
bool PasteLineWaiting() { return false; }
std::string NextPasteLine(bool& endsWithCr) {
  endsWithCr = false;
  return {};
}
