// Placeholders for printer output until it lands: printer names open as plain devices or
// files (COMn through the ports mapping, NUL, LPTn and PRN as /dev/lp, other names in the
// printer folder), and the Windows printer takes nothing.
#include "myprintr.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "MyWinCrt.h"
#include "comm_io.h"
#include "vars.h"

TickDeadline PrintFlushDeadline;

namespace {
int gPrinterFd = -1;

std::string PrinterPath(std::string name) {
  name = UpperShortStr(name);
  if (name.back() == ':') name.pop_back();
  if (IsComPortName(name)) return ComPortPath(name);
  if (name == "NUL") return "/dev/null";
  if (name == "PRN") return "/dev/lp0";
  if (name.size() == 4 && name.compare(0, 3, "LPT") == 0) return "/dev/lp" + std::to_string(name[3] - '1');
  return PrinterFolder() + name;
}
}  // namespace

bool OpenPrinterDevice(const std::string& name) {
  ClosePrinterDevice();
  if (name.empty()) return true;  // no printer: what is printed goes nowhere
  if (!PrinterNameAllowed(name)) return false;
  gPrinterFd = open(PrinterPath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
  return gPrinterFd >= 0;
}
void ClosePrinterDevice() {
  if (gPrinterFd >= 0) close(gPrinterFd);
  gPrinterFd = -1;
}
bool PrnWriteWithRetry(const std::string& text, int charForm, int nationalSet) {
  if (UpperShortStr(S::PrinterName.get()) == "WPRN") return PrintPassthrough(text, charForm, nationalSet, true);
  std::size_t done = 0;
  while (gPrinterFd >= 0 && done < text.size()) {
    ssize_t n = write(gPrinterFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
void SetPrinterFont(const ShortStr&, const ShortStr&) {}
bool PrinterSetupDialog(plat::WindowId) { return false; }
bool PrintJobOpen() { return false; }
void EjectPrintJob(bool) {}
void FlushPrinter() { PrintFlushDeadline.Disarm(); }
bool PrintPassthrough(const std::string&, int, int, bool) { return true; }
// Passthrough printing, until it lands: the host's print text is dropped.
void PassthroughPrint(int, const ShortStr&) {}

bool PrintInProgress = false;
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
