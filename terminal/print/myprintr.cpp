// Printer output: the printer text device, the print job at its print levels, the raw port,
// ending and flushing the job.
#include "myprintr.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <optional>
#include <sys/stat.h>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "Xlate.h"
#include "formatter.h"
#include "printwizard.h"
#include "resstr.h"
#include "prnsetup.h"
#include "platform/print/printers.h"
#include "screen.h"
#include "services.h"
#include "state.h"
#include "vars.h"

PrintJobRecord PrintJobState;
bool PrintInProgress = false;
TickDeadline PrintFlushDeadline;
PrinterOutputRecord PrinterOutput;
PrintLinksRecord PrintLinks;
void SetPrintLinks(PrintLinksRecord port) { PrintLinks = std::move(port); }

namespace {

constexpr const char* kTitle = "OrvexWin";
constexpr const char* kDocumentName = "ORVEXWIN doc";
constexpr uint32_t kBusyTicks = 180;        // about 10 seconds without progress
constexpr int kRawWriteTimeoutMs = 1000;
constexpr std::size_t kPassthroughBlockMax = 0xFFFF;

int PrinterMessage(const std::string& text, unsigned flags) {
  return plat::MessageBox(0, text, kTitle, flags | plat::MB_SETFOREGROUND);
}

std::string PortsFile() { return ConfigFolder() + "ports"; }

bool IsWindowsPrinter(const std::string& name) { return UpperShortStr(name) == "WPRN"; }

// A size or margin in points from the settings file, kept to what a page can hold.
double Points(double v, double most) { return std::isfinite(v) ? std::clamp(v, 0.0, most) : 0.0; }

int Scaled(double points, int dpi) { return static_cast<int>(std::lround(points * dpi / 72.0)); }

bool WritePrinterOutput(std::string_view text) {
  plat::PrinterPort* port = PrinterOutput.port.get();
  if (!port) return S::PrinterName.get().empty();  // no printer: nothing to write to
  int error = 0;
  const int count = static_cast<int>(text.size());
  if (port->Write(reinterpret_cast<const uint8_t*>(text.data()), count, error) != count) return false;
  return port->Flush(error);
}

// Where a printer name writes: its port, its queue, or its file in the printer folder;
// empty for a name with a drive or a folder in it.
std::string PrinterTarget(const std::string& name) {
  if (plat::IsDosPortName(name)) return name;
  if (name.find_first_of("/\\:") != std::string::npos || name.front() == '.') return {};
  if (std::optional<plat::PrinterQueue> queue = plat::FindPrinterQueue(name)) return "cups:" + queue->name;
  return PrinterFolder() + name;
}

bool OpenPrinterOutput(const std::string& name, bool append) {
  PrinterOutput.port.reset();
  PrinterOutput.name.clear();
  if (name.empty()) return true;  // no printer
  const std::string target = PrinterTarget(name);
  if (target.empty()) return false;
  int error = 0;
  PrinterOutput.port = plat::PrinterPort::Open(target, PortsFile(), append, error);
  PrinterOutput.name = PrinterOutput.port ? name : std::string();
  return PrinterOutput.port != nullptr;
}

bool LowLevelWrite(std::string_view text) {
  PrintJobRecord& job = PrintJobState;
  if (!EnsurePageStarted()) return false;
  int sent = 0;
  do {
    const std::size_t n = std::min(text.size(), kPassthroughBlockMax);
    std::vector<uint8_t> block{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    block.insert(block.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    sent = job.dc->PassThrough(block);
    text.remove_prefix(n);
  } while (sent > 0 && !text.empty());
  return sent > 0;
}

// The text in the print font's set: national characters, then OEM/ANSI as the job's
// character set needs; the job's code page follows the set.
std::string HighLevelText(const std::string& text, int charForm, int nationalSet) {
  PrintJobRecord& job = PrintJobState;
  std::string bytes = text;
  if (nationalSet != 0) XlateNational(bytes, nationalSet, charForm == kKindOem);
  if (job.charset == plat::ANSI_CHARSET && charForm == kKindOem)
    ConvertOemAnsi(bytes, kKindOem, kKindAnsi);
  else if (charForm == kKindAnsi && (job.charset == plat::OEM_CHARSET || job.charset == plat::SYMBOL_CHARSET))
    ConvertOemAnsi(bytes, kKindAnsi, kKindOem);
  job.codePage = CodePageOfCharset(job.charset);
  job.fontCharset = job.charset;
  std::erase(bytes, '\0');
  return bytes;
}

bool OpenRawDocument() {
  PrintJobRecord& job = PrintJobState;
  job.errorCode = kPrinterErrorNoPort;
  const ShortStr name = RawPrinterPortName();
  if (name.empty()) return false;
  int error = 0;
  job.rawPort = plat::PrinterPort::Open(name, PortsFile(), false, error);
  if (!job.rawPort) return false;
  if (job.rawPort->HasTimeouts()) job.rawPort->SetWriteTimeout(kRawWriteTimeoutMs);
  job.documentState = 1;
  plat::SerialDcb dcb;
  if (job.rawPort->GetState(dcb, error)) {  // ports that are no serial line reject these
    dcb.baud = S::RawPortSettings.baud();
    dcb.flags = S::RawPortSettings.flags();
    dcb.byteSize = S::RawPortSettings.dataBits();
    dcb.parity = S::RawPortSettings.parityCode();
    dcb.stopBits = S::RawPortSettings.stopCode();
    dcb.xonLim = dcb.xoffLim = 512;
    dcb.xonChar = 0x11;
    dcb.xoffChar = 0x13;
    dcb.eofChar = 0x7E;
    dcb.evtChar = 0xFF;
    job.rawPort->SetState(dcb, error);
  }
  return true;
}

bool OpenDriverDocument(uint8_t level) {
  PrintJobRecord& job = PrintJobState;
  job.dc = CreatePrinterDC(false);
  if (!job.dc) {
    job.errorCode = kPrinterErrorNoDC;
    ShowPrinterError(kPrinterErrorNoDC);
    // Once more with the stored DEVMODE forgotten.
    job.devNames.reset();
    job.devMode.reset();
    S::PrinterDevmode.set(0, 0);
    job.dc = CreatePrinterDC(false);
    if (!job.dc) return false;
  }
  job.errorCode = 0;
  if (level == kPrintLow && !job.dc->EscapeSupported(plat::PASSTHROUGH)) {
    job.errorCode = kPrinterErrorNoPassthrough;
    return false;
  }
  job.dpiX = job.dc->DeviceCaps(plat::LOGPIXELSX);
  job.dpiY = job.dc->DeviceCaps(plat::LOGPIXELSY);
  if (job.dc->StartDoc(kDocumentName) <= 0) {
    job.errorCode = job.dc->LastError();
    return false;
  }
  job.documentState = 1;
  if (!job.dc->PrintingOffset(job.offsetX, job.offsetY)) job.offsetX = job.offsetY = 0;
  job.fontSize = Points(S::PrinterFontSize.get(), 1000);
  job.lineHeight = Scaled(job.fontSize, job.dpiY);
  job.fontWidth = Points(S::PrinterFontWidth.get(), 1000);
  job.leftMargin = std::max(0, static_cast<int>(std::lround(Points(S::PrinterMetric1.get(), 10000) * job.dpiX / 72.0 - job.offsetX)));
  job.pageWidth = job.dc->DeviceCaps(plat::HORZRES);
  job.topMargin = std::max(0, static_cast<int>(std::lround(Points(S::PrinterMetric2.get(), 10000) * job.dpiY / 72.0 - job.offsetY)));
  job.pageHeight = job.dc->DeviceCaps(plat::VERTRES);
  job.charset = S::PrinterFontCharset.get();
  job.face = S::PrinterFontFace.get();
  job.bold = S::PrinterFontBold.on();
  job.underline = job.italic = false;
  ResetPagePosition();
  return true;
}

}  // namespace

void ArmPrintFlushDeadline() {
  const int seconds = S::FlushTimer.get();
  if (seconds > 0) PrintFlushDeadline.Arm(SecondsToTicks(static_cast<uint32_t>(seconds)));
}

void ShowPrinterError(int number) { PrinterMessage("Windows Printer Error: " + IntToShortStr(number), plat::MB_OK); }

uint32_t CodePageOfCharset(uint8_t charset) {
  const int codePage = CharsetToCodePage(charset);  // the window's fonts know the same sets
  return codePage != 0 ? static_cast<uint32_t>(codePage) : kAnsiCodePage;
}

// ---- The printer text device ----

bool OpenPrinterDevice(const std::string& name) {
  ClosePrinterDevice();
  return OpenPrinterOutput(name, false);
}

void ClosePrinterDevice() {
  if (PrinterOutput.port) {
    int error = 0;
    PrinterOutput.port->Close(error);
  }
  PrinterOutput.port.reset();
  PrinterOutput.name.clear();
}

char AskOutputError() {
  constexpr int kRow = 11, kLeft = 20, kWidth = 41;
  ScreenWriteText("\a");
  ScreenCell saved[kWidth];
  ScreenReadCells(kRow, kLeft, kWidth, saved);
  ScreenSaveCursor();
  {
    ScreenAttributeScope literal(255);
    ScreenSetLiteralAttribute(7);
    ScreenGotoRowCol(kRow, kLeft);
    ScreenWriteText("Output error; Ignore, Retry, Abort  ");
  }
  ScreenGotoRowCol(kRow, ScreenCursorColumn() - 1);
  char answer = 0;
  while (answer != 'A' && answer != 'I' && answer != 'R') {
    const int key = ReadKeyWithMacros(false) & ~kMacroKeyBit;
    answer = key > 0 && key < 256 ? UpperShortStr(std::string(1, static_cast<char>(key)))[0] : 0;
    if (SessionEnding()) answer = 'A';  // the output is given up
  }
  ScreenWriteCells(kRow, kLeft, kWidth, saved);
  ScreenRestoreCursor();
  return answer;
}

bool PrnWriteWithRetry(PrintTarget target, std::string_view text, int charForm, int nationalSet) {
  const bool toDevice = target == PrintTarget::PrinterOutput;
  const std::string name =
      toDevice ? S::PrinterName.get() : (PrintLinks.outputFileName ? PrintLinks.outputFileName() : std::string());
  if (IsWindowsPrinter(name)) return PrintPassthrough(std::string(text), charForm, nationalSet, true);
  const bool go = WriteAskingOnError([&] { return toDevice ? WritePrinterOutput(text) : PrintLinks.writeOutputFile(text); });
  if (!go) return false;
  if (toDevice) ArmPrintFlushDeadline();
  return true;
}

bool WriteAskingOnError(const std::function<bool()>& write) {
  while (!write()) {
    const char answer = AskOutputError();
    if (answer == 'A') return false;
    if (answer == 'I') return true;
  }
  return true;
}

bool PrnWriteWithRetry(const std::string& text, int charForm, int nationalSet) {
  return PrnWriteWithRetry(PrintTarget::PrinterOutput, text, charForm, nationalSet);
}

// ---- The print job ----

bool PrintJobOpen() { return PrintJobState.dc != nullptr || PrintJobState.documentState != 0; }

bool BeginPrintDocument() {
  PrintJobRecord& job = PrintJobState;
  const uint8_t level = job.wizardState != 0 ? job.analysedLevel : S::PrintLevel.get();
  job.levelInUse = level == kPrintLow || level == kPrintRaw ? level : uint8_t{kPrintHigh};
  if (job.levelInUse == kPrintRaw) return OpenRawDocument();
  return OpenDriverDocument(job.levelInUse);
}

bool EnsurePageStarted() {
  PrintJobRecord& job = PrintJobState;
  if (job.documentState == 0) {
    if (!BeginPrintDocument()) {
      ShowPrinterError(job.errorCode);
      return false;
    }
    ArmPrintFlushDeadline();
  }
  if (job.documentState == 1 && !StartPrintPage()) {
    ShowPrinterError(job.errorCode);
    return false;
  }
  return true;
}

bool RawPortWrite(std::string text) {
  PrintJobRecord& job = PrintJobState;
  if (!job.rawPort) return false;
  TickDeadline busy = TickDeadline::After(kBusyTicks);
  int error = 0;
  for (;;) {
    const int count = static_cast<int>(text.size());
    const int written = count == 0 ? 0 : job.rawPort->Write(reinterpret_cast<const uint8_t*>(text.data()), count, error);
    if (written < count) {
      text.erase(0, static_cast<std::size_t>(std::max(written, 0)));
      if (written > 0) busy = TickDeadline::After(kBusyTicks);
      error = plat::kErrorAccessDenied;  // a port that takes only part is busy
    }
    if (error != plat::kErrorAccessDenied && error != 1121 && error != plat::kErrorSemTimeout) break;
    PrintInProgress = true;
    if (Services.pollKeyboard) Services.pollKeyboard(false);
    PrintInProgress = false;
    if (busy.Passed()) {
      if (PrinterMessage("Printer busy", plat::MB_RETRYCANCEL) == IDCANCEL) return false;
      busy = TickDeadline::After(kBusyTicks);
    }
  }
  int flushError = 0;
  const bool flushed = job.rawPort->Flush(flushError);
  return error == 0 && flushed;
}

bool PrintPassthrough(const std::string& text, int charForm, int nationalSet, bool wizardEligible) {
  PrintJobRecord& job = PrintJobState;
  ArmPrintFlushDeadline();
  if (wizardEligible && S::PrintWizard.on()) return PrintJobBuffer(text, charForm, nationalSet);
  if (job.documentState == 0) {
    if (!BeginPrintDocument()) {
      ShowPrinterError(job.errorCode);
      return false;
    }
    if (charForm == kKindOem) job.charset = plat::OEM_CHARSET;
    ArmPrintFlushDeadline();
  }
  switch (job.levelInUse) {
    case kPrintLow: return LowLevelWrite(text);
    case kPrintRaw: return RawPortWrite(text);
    default: return PrintFormattedText(HighLevelText(text, charForm, nationalSet), true);
  }
}

bool EjectPrintJob(bool releaseSelection) {
  PrintJobRecord& job = PrintJobState;
  bool delivered = true;
  if (job.wizardState == 1) {
    delivered = AnalyzePrintJob() && FlushPrintJob();
    job.wizardState = 2;
  }
  if (job.wizardState == 2) FreePrintJobBuffer();
  const bool raw = job.levelInUse == kPrintRaw;
  if (raw || job.dc) {
    if (!raw && !job.carryOver.empty()) PrintFormattedText("", false);
    if (job.documentState == 2 && !raw) job.dc->EndPage();
    if (job.documentState >= 1) {
      int error = 0;
      const bool ended = raw ? !job.rawPort || job.rawPort->Close(error) : job.dc->EndDoc() > 0;
      if (!ended) job.errorCode = raw ? error : job.dc->LastError();
      delivered = delivered && ended;
    }
    job.rawPort.reset();
    job.dc.reset();
    job.fontSelected = false;
    job.documentState = 0;
  }
  if (releaseSelection) {
    job.devNames.reset();
    job.devMode.reset();
  }
  return delivered;
}

void FlushPrinter() {
  const std::string name = S::PrinterName.get();
  if (!IsWindowsPrinter(name)) {
    ClosePrinterDevice();
    // Reopened for appending: what was printed before the flush stays.
    if (!OpenPrinterOutput(name, true)) Services.showErrorAtStatusRow(ResString(610) + name);
  } else {
    EjectPrintJob(true);
  }
  PrintFlushDeadline.Disarm();
}

void SetPrinterFont(const std::string& word1, const std::string& word2) {
  for (const std::string& word : {word1, word2}) {
    if (word.empty()) continue;
    const std::string upper = UpperShortStr(word);
    if (!std::isdigit(static_cast<unsigned char>(upper[0]))) {
      S::PrinterFontFace.set(Cut(word, 80));
      continue;
    }
    double numbers[2] = {0, 0};
    std::size_t count = 0, start = 0;
    bool good = true;
    while (good) {
      const std::size_t x = upper.find('X', start);
      const std::string part = upper.substr(start, x == std::string::npos ? std::string::npos : x - start);
      char* end = nullptr;
      const double v = part.empty() ? 0 : std::strtod(part.c_str(), &end);
      good = count < 2 && !part.empty() && *end == '\0' && std::isfinite(v);
      if (good) numbers[count++] = v;
      if (x == std::string::npos) break;
      start = x + 1;
    }
    if (!good) continue;
    S::PrinterFontSize.set(numbers[0]);
    S::PrinterFontWidth.set(numbers[1]);
  }
  const PrintJobRecord& job = PrintJobState;
  SelectPrinterFont(job.bold, job.underline, job.italic, job.charset);
}

void ResetPrinter() {
  PrintJobState = PrintJobRecord{};
  PrinterOutput.port.reset();
  PrinterOutput.name.clear();
  PrintInProgress = false;
  PrintFlushDeadline.Disarm();
}
