// The print dialog's logic: the queue to start from, the scripted answers of the headless
// display, and the DEVNAMES and DEVMODE it answers with.
#include "print_dialog.h"

#include <cctype>
#include <cstdlib>
#include <deque>
#include <sstream>

#include "platform/gui/display.h"
#include "printers.h"

namespace plat {

namespace {

std::deque<PrintDialogAnswer> gAnswers;
bool gAnswersFromEnvironment = false;
std::vector<PrintDialogRequest> gLog;

int NumberOf(const std::string& v) { return static_cast<int>(std::strtol(v.c_str(), nullptr, 10)); }

void ReadEnvironmentAnswers() {
  if (gAnswersFromEnvironment) return;
  gAnswersFromEnvironment = true;
  const char* env = std::getenv("ORVEX_PRINT_DIALOG");
  if (!env) return;
  std::stringstream list(env);
  std::string item;
  std::deque<PrintDialogAnswer> fromEnv;
  while (std::getline(list, item, ';')) {
    PrintDialogAnswer a;
    if (ParsePrintDialogAnswer(item, a)) fromEnv.push_back(a);
  }
  gAnswers.insert(gAnswers.begin(), fromEnv.begin(), fromEnv.end());
}

// The scripted answer applied to the choice; the action taken.
PrintDialogAnswer::Action AnswerHeadless(PrintDialogChoice& choice, int& error) {
  ReadEnvironmentAnswers();
  PrintDialogAnswer a;
  if (!gAnswers.empty()) {
    a = gAnswers.front();
    gAnswers.pop_front();
  }
  error = a.error;
  if (a.action != PrintDialogAnswer::kOk) return a.action;
  if (!a.printer.empty()) choice.printer = a.printer;
  if (!a.media.empty()) choice.media = a.media;
  if (!a.source.empty()) choice.source = a.source;
  if (!a.sides.empty()) choice.sides = a.sides;
  if (!a.color.empty()) choice.color = a.color;
  if (a.orientation) choice.orientation = a.orientation;
  if (a.copies > 0) choice.copies = a.copies;
  if (a.collate >= 0) choice.collate = a.collate != 0;
  if (a.toFile >= 0) choice.toFile = a.toFile != 0;
  if (a.quality) choice.quality = a.quality;
  return PrintDialogAnswer::kOk;
}

DevNames NamesOf(const PrinterQueue& q) {
  DevNames names;
  names.driver = "WINSPOOL";
  names.device = q.name;
  if (!q.deviceUri.empty()) names.output = q.deviceUri;
  // The default printer may be the queue standing in for a default CUPS does not name.
  names.isDefault = q.isDefault || DefaultPrinterQueue().value_or(PrinterQueue{}).name == q.name;
  return names;
}

PrintDialogResult Failure(int error) {
  PrintDialogResult r;
  r.error = error;
  return r;
}

std::string Capitalised(std::string word) {
  bool start = true;
  for (char& c : word) {
    if (c == '-') c = ' ';
    c = static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c)) : c);
    start = c == ' ';
  }
  return word;
}

}  // namespace

bool ParsePrintDialogAnswer(const std::string& text, PrintDialogAnswer& out) {
  out = PrintDialogAnswer{};
  std::stringstream words(text);
  std::string word;
  bool any = false;
  while (words >> word) {
    any = true;
    const std::size_t eq = word.find('=');
    const std::string key = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    if (key == "ok") out.action = PrintDialogAnswer::kOk;
    else if (key == "cancel") out.action = PrintDialogAnswer::kCancel;
    else if (key == "error") {
      out.action = PrintDialogAnswer::kError;
      out.error = NumberOf(value);
    }
    else if (key == "printer") out.printer = value;
    else if (key == "media") out.media = value;
    else if (key == "source") out.source = value;
    else if (key == "sides") out.sides = value;
    else if (key == "color") out.color = value;
    else if (key == "orientation") out.orientation = value == "landscape" ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    else if (key == "copies") out.copies = NumberOf(value);
    else if (key == "collate") out.collate = NumberOf(value) != 0;
    else if (key == "file") out.toFile = NumberOf(value) != 0;
    else if (key == "quality") out.quality = NumberOf(value);
    else return false;
  }
  return any;
}

void QueuePrintDialogAnswer(const PrintDialogAnswer& answer) { gAnswers.push_back(answer); }
const std::vector<PrintDialogRequest>& PrintDialogLog() { return gLog; }

void ResetPrintDialogs() {
  gAnswers.clear();
  gAnswersFromEnvironment = false;
  gLog.clear();
}

std::string AskPrintFileName(const std::string& docName) {
  if (CurrentDisplay().IsHeadless()) {
    const char* env = std::getenv("ORVEX_PRINT_FILE");
    return env ? env : "";
  }
  return RunGtkFileNameDialog(docName + ".pdf");
}

PrintDialogChoice ChoiceFromDevMode(const std::string& printer, const std::optional<DevMode>& dm, bool toFile) {
  PrintDialogChoice c;
  c.printer = printer;
  c.toFile = toFile;
  if (!dm || dm->Empty()) return c;
  const PageWish wish = PageWishOf(*dm);
  c.media = wish.media;
  c.orientation = wish.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  if (dm->Has(DM_COPIES) && dm->Copies() > 0) c.copies = dm->Copies();
  c.collate = dm->Has(DM_COLLATE) && dm->Collate() == 1;
  if (dm->Has(DM_DEFAULTSOURCE)) c.source = MediaSourceOf(dm->DefaultSource());
  if (dm->Has(DM_DUPLEX))
    c.sides = dm->Duplex() == DMDUP_VERTICAL     ? "two-sided-long-edge"
              : dm->Duplex() == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                 : "one-sided";
  if (dm->Has(DM_COLOR)) c.color = dm->Color() == DMCOLOR_COLOR ? "color" : "monochrome";
  if (dm->Has(DM_PRINTQUALITY)) {
    const int q = dm->PrintQuality();
    c.quality = (q == DMRES_DRAFT || q == DMRES_LOW) ? 3 : q == DMRES_HIGH ? 5 : 4;
  }
  return c;
}

DevMode DevModeForChoice(const PrintDialogChoice& choice, const std::optional<DevMode>& given) {
  DevMode dm = DevMode::ForDevice(choice.printer);
  if (given && given->Size() >= kDevModeMinSize && given->DeviceName() == dm.DeviceName()) dm = *given;
  uint32_t fields = dm.Fields() & ~(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  int width = 0, length = 0;
  if (int16_t code = PaperCodeForMedia(choice.media)) {
    dm.SetPaperSize(code);
    fields |= DM_PAPERSIZE;
  } else if (MediaSizeFromName(choice.media, width, length)) {
    dm.SetPaperSize(DMPAPER_USER);
    dm.SetPaperWidth(static_cast<int16_t>(width / 10));
    dm.SetPaperLength(static_cast<int16_t>(length / 10));
    fields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
  }
  dm.SetOrientation(static_cast<int16_t>(choice.orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT));
  dm.SetCopies(static_cast<int16_t>(choice.copies < 1 ? 1 : choice.copies > 999 ? 999 : choice.copies));
  dm.SetCollate(choice.collate ? 1 : 0);
  fields |= DM_ORIENTATION | DM_COPIES | DM_COLLATE;
  if (int16_t bin = BinOfMediaSource(choice.source)) {
    dm.SetDefaultSource(bin);
    fields |= DM_DEFAULTSOURCE;
  }
  if (!choice.sides.empty()) {
    dm.SetDuplex(choice.sides == "two-sided-long-edge"    ? DMDUP_VERTICAL
                 : choice.sides == "two-sided-short-edge" ? DMDUP_HORIZONTAL
                                                          : DMDUP_SIMPLEX);
    fields |= DM_DUPLEX;
  }
  if (!choice.color.empty()) {
    dm.SetColor(choice.color == "monochrome" ? DMCOLOR_MONOCHROME : DMCOLOR_COLOR);
    fields |= DM_COLOR;
  }
  if (choice.quality >= 3 && choice.quality <= 5) {
    static constexpr int16_t kQuality[] = {DMRES_DRAFT, DMRES_MEDIUM, DMRES_HIGH};
    dm.SetPrintQuality(kQuality[choice.quality - 3]);
    fields |= DM_PRINTQUALITY;
  }
  dm.SetFields(fields);
  return dm;
}

std::string MediaDisplayName(const std::string& media) {
  const std::size_t first = media.find('_'), last = media.rfind('_');
  if (first == std::string::npos || last == first) return media;
  std::string name = media.substr(first + 1, last - first - 1);
  std::string size = media.substr(last + 1);
  const std::string unit = size.size() > 2 ? size.substr(size.size() - 2) : "";
  size = size.substr(0, size.size() - unit.size());
  if (const std::size_t x = size.find('x'); x != std::string::npos) size = size.substr(0, x) + " x " + size.substr(x + 1);
  if (media.starts_with("custom_")) name = "Custom";
  else if (media.starts_with("iso_") || media.starts_with("jis_"))
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  else name = Capitalised(name);
  return name + " (" + size + " " + unit + ")";
}

PrintDialogResult RunPrintDialog(const PrintDialogRequest& request) {
  if (!request.returnDefault) gLog.push_back(request);
  std::optional<PrinterQueue> start;
  if (request.names && !request.returnDefault) {
    start = FindPrinterQueue(request.names->device);
    if (!start) return Failure(PDERR_PRINTERNOTFOUND);
  } else {
    start = DefaultPrinterQueue();
  }
  if (!start && request.returnDefault) return Failure(PDERR_NODEFAULTPRN);
  if (!start) {
    std::vector<PrinterQueue> all = ListPrinterQueues();
    if (all.empty()) return Failure(PDERR_NODEVICES);
    start = all.front();
  }
  const bool sameDevice = request.devmode && request.devmode->DeviceName() == DevMode::ForDevice(start->name).DeviceName();
  PrintDialogChoice choice = ChoiceFromDevMode(start->name, sameDevice ? request.devmode : std::nullopt, request.printToFile);
  if (choice.media.empty()) choice.media = MediaOnQueue(start->name, "").name;

  if (!request.returnDefault) {
    if (CurrentDisplay().IsHeadless()) {
      int error = 0;
      PrintDialogAnswer::Action action = AnswerHeadless(choice, error);
      if (action != PrintDialogAnswer::kOk) return Failure(action == PrintDialogAnswer::kError ? error : 0);
    } else if (!RunGtkPrintDialog(choice, request.setupForm)) {
      return Failure(0);
    }
  }
  std::optional<PrinterQueue> chosen = choice.printer == start->name ? start : FindPrinterQueue(choice.printer);
  if (!chosen) return Failure(PDERR_PRINTERNOTFOUND);
  PrintDialogResult r;
  r.ok = true;
  r.names = NamesOf(*chosen);
  r.devmode = DevModeForChoice(choice, request.devmode);
  r.printToFile = choice.toFile;
  return r;
}

}  // namespace plat
