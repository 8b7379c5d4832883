// Placeholders for printer output until it lands: names open as plain files.
#include "myprintr.h"

#include <algorithm>

#include "MyWinCrt.h"
#include "vars.h"

TickDeadline PrintFlushDeadline;
bool OpenPrinterDevice(const std::string&) { return true; }
void ClosePrinterDevice() {}
void EjectPrintJob(bool) {}
void FlushPrinter() { PrintFlushDeadline.Disarm(); }
bool PrintPassthrough(const std::string&, int, int, bool) { return true; }
// Passthrough printing, until it lands: the host's print text is dropped.
void PassthroughPrint(int, const ShortStr&) {}

bool PrintInProgress = false;
bool PrinterSetupDialog(plat::WindowId) { return false; }
ShortStr RawPrinterPortName() { return S::RawPortSettings.portName(); }
void PrintScreenText() {}
void PrintScreenUnicode() {}
ScreenRect NormalizeSelection(const ScreenRect& selection, bool stream) {
  ScreenRect r = selection;
  if (!stream) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
  } else if (r.Top == r.Bottom) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
  } else if (r.Bottom < r.Top) {
    std::swap(r.Top, r.Bottom);
    std::swap(r.Left, r.Right);
  }
  r.Left = std::max(r.Left, 1);
  r.Top = std::max(r.Top, 1);
  r.Right = std::min(r.Right, CrtState.columns);
  r.Bottom = std::min(r.Bottom, CrtState.rows);
  return r;
}
