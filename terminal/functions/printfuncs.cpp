// The printing functions: choosing the printer device, the print level and the Windows
// printer, writing escaped text to the printer or the output file, and the set-up prompt
// that sends typed keys straight to the printer.
#include "printfuncs.h"

#include "MyWinCrt.h"
#include "args.h"
#include "myprintr.h"
#include "resstr.h"
#include "screen.h"
#include "services.h"
#include "settingsfuncs.h"
#include "transmit.h"
#include "vars.h"

namespace {

constexpr std::size_t kPrinterNameMax = 10;
constexpr std::size_t kPrinterQueueMax = 99;
constexpr char kDLE = 0x10;
constexpr int kFormOem = 1, kFormBytes = 3;
constexpr int kKeyF1 = 315, kKeyBackspace = 264;
constexpr int kPromptColumn = 36, kPromptLastColumn = 78;
constexpr uint8_t kAttrStatusText = 5, kAttrStatusInput = 4;

bool IsWindowsPrinter() { return UpperShortStr(S::PrinterName.get()) == "WPRN"; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// DLE and two hex digits become the byte they spell.
std::string DecodeDleEscapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kDLE && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void PrinterFunction(FuncCall& call) {
  ShortStr name = UpperShortStr(Cut(NextArgWord(call), kPrinterNameMax));
  if (ArgumentBad(call)) return;
  // Only a device, a queue or a file in the printer folder: a path could make the host
  // create or empty any file.
  if (!name.empty() && name != "WPRN" && !PrinterNameAllowed(name)) {
    Services.showErrorAtStatusRow(ResString(610) + name);
    return;
  }
  ShortStr old = UpperShortStr(S::PrinterName.get());
  if (old != "WPRN" && !old.empty()) ClosePrinterDevice();
  S::PrinterName.set(name);
  if (name != "WPRN" && !OpenPrinterDevice(name)) Services.showErrorAtStatusRow(ResString(610) + name);
}

void EjectFunction(FuncCall& call) {
  if (IsWindowsPrinter())
    EjectPrintJob(true);
  else
    SetRecognised(call, PrnWriteWithRetry("\f", kFormBytes, 0));
}

void FlushTimerFunction(FuncCall& call) {
  int32_t n = 0;
  if (!WholeWordNumber(NextArgWord(call), n) || ArgumentBad(call) || n < INT16_MIN || n > INT16_MAX) {
    MarkArgumentBad(call);
    return;
  }
  S::FlushTimer.set(n);
  if (PrintJobOpen()) ArmPrintFlushDeadline();  // armed for a positive time only
}

void PrintLevelFunction(FuncCall& call) {
  ShortStr word = UpperShortStr(NextArgWord(call));
  EjectPrintJob(true);
  S::PrintWizard.set(0);
  if (word == "RAW")
    S::PrintLevel.set(3);
  else if (word == "LOW")
    S::PrintLevel.set(1);
  else if (word == "HIGH")
    S::PrintLevel.set(0);
  else if (word == "WIZARD")
    S::PrintWizard.set(1);
  else
    MarkArgumentBad(call);
}

void PrintLowFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  if (word == "ON") S::PrintLevel.set(1);
  if (word == "OFF") S::PrintLevel.set(0);
  if (word == "RAW") S::PrintLevel.set(3);
}

void ChoosePrinterFunction(FuncCall& call) {
  ShortStr name = RestAfterBlanks(call);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) {
    PrinterSetupDialog(CrtState.window);
    return;
  }
  EjectPrintJob(true);
  if (UpperShortStr(name) == "DEFAULT") {
    S::DefaultPrinter.set(1);
    return;
  }
  S::DefaultPrinter.set(0);
  S::PrinterDevice.set("WINSPOOL," + Cut(name, kPrinterQueueMax));
  S::PrinterDevmode.set(0, 0);  // the stored DEVMODE belonged to the old printer
}

// One typed character echoed on the status row: controls and bytes above '~' as two hex
// digits, the others as themselves.
void EchoSetupChar(uint8_t c) {
  if (ScreenCursorColumn() > kPromptLastColumn) {
    ScreenGoto(ScreenStatusRow(), kPromptColumn);
    ScreenClearToEol();
  }
  if (c < ' ' || c > '~') {
    ScreenSetAttributeSelector(kAttrStatusText);
    ScreenWriteString(ByteToHexText(c));
  } else {
    ScreenSetAttributeSelector(kAttrStatusInput);
    ScreenWriteString(std::string(1, static_cast<char>(c)));
  }
}

// PRINTER-SETUP: the rest of the line goes to the printer; without one, the set-up prompt.
void PrinterSetupFunction(FuncCall& call) {
  ShortStr text = RestOfLine(call);
  if (text.empty())
    PrinterSetupPrompt();
  else
    WriteEscaped(text, true);
}

void PrintFontFunction(FuncCall& call) {
  ShortStr first = NextArgWord(call);
  ShortStr second = NextArgWord(call);
  if (!ArgumentBad(call)) SetPrinterFont(first, second);
}

const FuncHandlerEntry kPrintHandlers[] = {
    {FuncCode::kPrinter, PrinterFunction},
    {FuncCode::kPrinterSetup, PrinterSetupFunction},
    {FuncCode::kWrite, [](FuncCall& call) { WriteEscaped(RestOfLine(call), false); }},
    {FuncCode::kEject, EjectFunction},
    {FuncCode::kFlush, [](FuncCall&) { FlushPrinter(); }},
    {FuncCode::kFlushtimer, FlushTimerFunction},
    {FuncCode::kPrintfont, PrintFontFunction},
    {FuncCode::kPrintlevel, PrintLevelFunction},
    {FuncCode::kPrintlow, PrintLowFunction},
    {FuncCode::kChooseprinter, ChoosePrinterFunction},
};

}  // namespace

void WriteEscaped(const std::string& text, bool toPrinter) {
  if (!toPrinter && !OutputFileOpen()) {
    ShowError(ResString(606));
    return;
  }
  const std::string bytes = text.find(kDLE) == std::string::npos ? text : DecodeDleEscapes(text);
  if (toPrinter)
    PrnWriteWithRetry(bytes, kFormOem, 0);
  else
    WriteOutputText(bytes, kFormOem);
}

void PrinterSetupPrompt() {
  ScreenSaveCursor();
  ScreenSetStatusLineWriting(true);
  ScreenGoto(ScreenStatusRow(), 1);
  ScreenSetAttributeSelector(kAttrStatusText);
  ScreenWriteString(ResString(918));
  ScreenClearToEol();
  for (;;) {
    int k = KeyTranslate(KeyRead());
    if (k == kKeyF1 || SessionEnding()) break;
    if (k == kKeyBackspace) k = 8;
    if (k > 255) continue;
    const auto c = static_cast<uint8_t>(k);
    EchoSetupChar(c);
    if (!PrnWriteWithRetry(std::string(1, static_cast<char>(c)), kFormBytes, 0)) break;
  }
  RequestStatusRefresh();
  ScreenRestoreCursor();
}

std::span<const FuncHandlerEntry> PrintHandlers() { return kPrintHandlers; }
