// The print wizard: collecting the job, analysing and fitting it, flushing it.
#include "printwizard.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <strings.h>

#include "markup.h"
#include "myprintr.h"
#include "prnsetup.h"
#include "vars.h"

PrintWizardJobRecord PrintWizardJob;

namespace {

constexpr int kLastSlot = kPrintJobSlots - 1;
constexpr std::size_t kPieceMax = 255;
constexpr int kDefaultPageLines = 66;
constexpr int kLeastColumns = 80;
constexpr char kEsc = 0x1B, kFormFeed = '\f';

int Rounded(double v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -1e7, 1e7))) : 0; }

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::char_traits<char>::length(prefix);
  return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

bool IsFormFeedSlot(const std::string& slot) { return slot.size() == 1 && slot[0] == kFormFeed; }

// Appends what fits of text to the current slot; the slot ends at a LF or when full.
void Collect(std::string_view& text) {
  PrintWizardJobRecord& w = PrintWizardJob;
  while (!text.empty() && w.current < kLastSlot) {
    if (text.front() == kFormFeed) {
      if (!w.slots[static_cast<std::size_t>(w.current)].empty() && ++w.current >= kLastSlot) break;
      w.slots[static_cast<std::size_t>(w.current++)] = std::string(1, kFormFeed);
      text.remove_prefix(1);
      continue;
    }
    std::string& slot = w.slots[static_cast<std::size_t>(w.current)];
    const std::size_t stop = text.find_first_of("\n\f");
    std::size_t take = stop == std::string_view::npos ? text.size() : stop + (text[stop] == '\n' ? 1 : 0);
    take = std::min(take, kPrintJobSlotMax - slot.size());
    slot.append(text.substr(0, take));
    text.remove_prefix(take);
    if (slot.back() == '\n' || slot.size() >= kPrintJobSlotMax) ++w.current;
  }
}

// ---- Analysis ----

// Reads the markup head without printing, up to the first preformatted section.
void ScanMarkupHead() {
  PrintWizardJobRecord& w = PrintWizardJob;
  for (int s = 0; s <= w.current && s < kPrintJobSlots; ++s) {
    const std::string& slot = w.slots[static_cast<std::size_t>(s)];
    std::size_t pos = 0;
    while (pos < slot.size() && !MarkupState.Preformatted()) {
      const std::size_t next = ScanMarkupTag(slot, pos, false);
      pos = next == pos ? pos + 1 : next;
    }
    if (MarkupState.Preformatted()) {
      if (slot.compare(pos, std::string::npos, "\r\n") == 0) {
        w.firstLine = s + 1;
      } else {
        w.firstLine = s;
        w.firstOffset = pos;
      }
      return;
    }
  }
  w.firstLine = w.current + 1;  // no preformatted section: nothing is printed
}

// The largest number of slots between two form feeds (from the first line to the first
// form feed counts too); -1 without two form feeds.
int PageLengthOfJob() {
  const PrintWizardJobRecord& w = PrintWizardJob;
  int longest = 0, run = 0, formFeeds = 0;
  for (int s = w.firstLine; s <= w.current && s < kPrintJobSlots; ++s) {
    if (IsFormFeedSlot(w.slots[static_cast<std::size_t>(s)])) {
      ++formFeeds;
      longest = std::max(longest, run);
      run = 0;
    } else {
      ++run;
    }
  }
  return formFeeds >= 2 ? longest : -1;
}

// The widest line in columns.
int WidestLineOfJob() {
  const PrintWizardJobRecord& w = PrintWizardJob;
  const bool pre = MarkupState.pre;
  int widest = 0;
  for (int s = w.firstLine; s <= w.current && s < kPrintJobSlots; ++s) {
    const std::string& slot = w.slots[static_cast<std::size_t>(s)];
    if (slot.empty()) continue;
    const std::size_t end = slot.size() - 1;  // the last byte (the LF) is not counted
    int count = 0;
    for (std::size_t i = s == w.firstLine ? w.firstOffset : 0; i < end; ++i) {
      const char c = slot[i];
      if (c == '\0') continue;
      if (c == '\b') --count;
      else if (c == '\t') count = (count - 1) / 8 * 8 + 9;
      else if (c == '\r') widest = std::max(widest, count), count = 0;
      else if (pre && c == '<') {
        const std::size_t gt = slot.find('>', i);
        i = gt == std::string::npos ? end : gt;
      } else if (pre && c == '&') {
        const std::size_t semicolon = slot.find(';', i);
        if (semicolon != std::string::npos && semicolon < end) i = semicolon;
        ++count;
      } else {
        ++count;
      }
    }
    widest = std::max(widest, count);
  }
  return widest;
}

// The paper, orientation and bin the markup asked for, put into the selection's DEVMODE.
void ApplyPaper() {
  const MarkupStateRecord& m = MarkupState;
  PrintJobRecord& job = PrintJobState;
  if (m.orientation < 0 && m.paper < 0 && m.paperWidth < 0 && m.paperLength < 0 && m.bin < 0) return;
  if (!EnsurePrinterSelection(0) || !job.devNames) return;
  if (!job.devMode) job.devMode = plat::DevMode::ForDevice(job.devNames->device);
  plat::DevMode& dm = *job.devMode;
  uint32_t fields = dm.Fields();
  if (m.orientation >= 0) {
    dm.SetOrientation(m.orientation == 1 ? plat::DMORIENT_LANDSCAPE : plat::DMORIENT_PORTRAIT);
    fields |= plat::DM_ORIENTATION;
  }
  if (m.bin >= 0) {
    dm.SetDefaultSource(static_cast<int16_t>(std::min(m.bin, 32767)));
    fields |= plat::DM_DEFAULTSOURCE;
  }
  if (m.paper >= 0) {
    dm.SetPaperSize(static_cast<int16_t>(std::min(m.paper, 32767)));
    fields |= plat::DM_PAPERSIZE;
  }
  if (m.paperWidth >= 0 || m.paperLength >= 0) {
    dm.SetPaperSize(plat::DMPAPER_USER);
    dm.SetPaperWidth(static_cast<int16_t>(std::min(m.paperWidth >= 0 ? m.paperWidth : 2159, 32767)));
    dm.SetPaperLength(static_cast<int16_t>(std::min(m.paperLength >= 0 ? m.paperLength : 2794, 32767)));
    fields |= plat::DM_PAPERSIZE | plat::DM_PAPERLENGTH | plat::DM_PAPERWIDTH;
  }
  dm.SetFields(fields);
  if (job.dc && job.documentState != 0) {
    job.dc->SelectStockFont();
    job.fontSelected = false;
    if (job.documentState == 2) EndPrintPage();
    job.dc->Reset(dm);
  }
}

// A margin given in the markup's dots, as device units from the printable area's edge.
int MarkupMargin(int dots, int dpi, int offset) {
  return Rounded(static_cast<double>(dots) * dpi / MarkupState.dotsPerInch - offset);
}

// One direction's margins. The far edge the markup gives (RIGHTMARGIN, BOTTOMMARGIN) is the
// page's extent; the near margin is the markup's, else the settings' one; room is what is
// left for the text. False when the near margin is left to centring.
bool DecideMargins(int farDots, int nearDots, double settingsPoints, int dpi, int offset, int& extent, int& margin,
                   int& room) {
  if (farDots != kMarginUnset) room = extent = MarkupMargin(farDots, dpi, offset);
  if (nearDots != kMarginUnset) {
    margin = MarkupMargin(nearDots, dpi, offset);
  } else if (const int settings = FitSettingsMargin(settingsPoints, dpi, offset); settings >= 0) {
    margin = settings;
  } else {
    return false;
  }
  room -= margin;
  return true;
}

}  // namespace

int FitCellWidth(int columns, int width, int dpi) {
  const double perInch = columns / (static_cast<double>(std::max(width, 1)) / dpi);
  return perInch > 20 || perInch < 10 ? dpi / 10 : width / std::max(columns, 1);
}

int FitSettingsMargin(double points, int dpi, int offset) {
  const double wanted = std::isfinite(points) ? points * dpi / 72.0 : 0;
  return offset < wanted ? Rounded(wanted) - offset : -1;
}

int FitCentred(int room, int span, int dpi, int offset) {
  return std::clamp((room - span) / 2, 0, std::max(0, Rounded(dpi * 0.5 - offset)));
}

void SelectFittedFont(int lineHeight, int cell) {
  PrintJobRecord& job = PrintJobState;
  ResetPagePosition();
  job.fontSize = lineHeight * 72.0 / std::max(job.dpiY, 1);
  job.fontWidth = cell * 72.0 / std::max(job.dpiX, 1);
  SelectPrinterFont(S::PrinterFontBold.on(), false, false, job.charset);
  job.lineHeight = lineHeight;
}

bool StartPrintJobBuffer() {
  PrintWizardJobRecord& w = PrintWizardJob;
  try {
    w.slots.assign(kPrintJobSlots, std::string());
  } catch (const std::bad_alloc&) {
    return false;
  }
  w.current = 0;
  w.firstLine = 0;
  w.firstOffset = 0;
  PrintJobState.levelInUse = PrintJobState.analysedLevel = kPrintHigh;
  ResetMarkupState();
  return true;
}

void FreePrintJobBuffer() {
  PrintWizardJob.slots.clear();
  PrintWizardJob.slots.shrink_to_fit();
  PrintWizardJob.current = 0;
  PrintJobState.wizardState = 0;
}

void ResetPrintWizard() { PrintWizardJob = PrintWizardJobRecord{}; }

bool PrintJobBuffer(const ShortStr& text, int charForm, int nationalSet) {
  PrintJobRecord& job = PrintJobState;
  if (job.wizardState == 2) return PrintPassthrough(text, charForm, nationalSet, false);
  if (job.wizardState == 0 && !StartPrintJobBuffer()) return false;
  std::string_view rest(text);
  try {
    Collect(rest);
  } catch (const std::bad_alloc&) {
    return false;
  }
  PrintWizardJob.charForm = charForm;
  PrintWizardJob.nationalSet = nationalSet;
  job.wizardState = 1;
  if (PrintWizardJob.current < kLastSlot) return true;
  const bool ok = AnalyzePrintJob() && FlushPrintJob();
  job.wizardState = 2;
  if (!ok) return false;
  return rest.empty() || PrintPassthrough(std::string(rest), charForm, nationalSet, false);
}

bool AnalyzePrintJob() {
  PrintWizardJobRecord& w = PrintWizardJob;
  PrintJobRecord& job = PrintJobState;
  MarkupStateRecord& m = MarkupState;
  if (w.slots.empty() || w.slots[0].empty()) return true;
  const bool escape = std::any_of(w.slots.begin(), w.slots.end(),
                                  [](const std::string& s) { return s.find(kEsc) != std::string::npos; });
  if (escape || w.slots[0].starts_with("%!")) {
    job.analysedLevel = job.levelInUse = kPrintRaw;
    return true;
  }
  w.firstLine = 0;
  w.firstOffset = 0;
  if (StartsWithNoCase(w.slots[0], "<!DOCTYPE") || StartsWithNoCase(w.slots[0], "<HTML")) ScanMarkupHead();
  int lines = PageLengthOfJob();
  if (m.pageLength > 0) lines = m.pageLength;
  int columns = m.pageWidth > 0 ? m.pageWidth : WidestLineOfJob();

  ApplyPaper();
  if (!EnsurePageStarted()) return false;
  if (!m.fontFace.empty()) job.face = m.fontFace;
  int width = job.dc->DeviceCaps(plat::HORZRES), height = job.dc->DeviceCaps(plat::VERTRES);
  int offX = 0, offY = 0;
  if (!job.dc->PrintingOffset(offX, offY)) offX = offY = 0;
  const int dpiX = std::max(1, job.dpiX), dpiY = std::max(1, job.dpiY);

  // Across: the right and left margins.
  const bool leftDecided =
      DecideMargins(m.rightMargin, m.leftMargin, S::PrinterMetric1.get(), dpiX, offX, job.pageWidth, job.leftMargin, width);
  // The cell: the pitch asked for, the font's own widths, or the width over the columns.
  columns = std::max(columns, kLeastColumns);
  int cell = 0;
  if (m.pitch > 0) {
    cell = Rounded(m.pitch * dpiX / 72.0);
  } else if (m.fontSize <= 0) {
    cell = FitCellWidth(columns, width, dpiX);
  }
  if (!leftDecided) job.leftMargin = FitCentred(width, cell * columns, dpiX, offX);

  // Down: the bottom and top margins, then the line height.
  bool topDecided =
      DecideMargins(m.bottomMargin, m.topMargin, S::PrinterMetric2.get(), dpiY, offY, job.pageHeight, job.topMargin, height);
  const double inches = static_cast<double>(height) / dpiY;
  auto perInchFits = [&](int n) { return n / inches >= 6 && n / inches <= 12; };
  int lineHeight = 0;
  if (m.fontSize > 0) {
    lineHeight = Rounded(m.fontSize * dpiY / 72.0);
  } else if (lines > 0 && lines / 6.0 <= inches) {
    lineHeight = dpiY / 6;
  } else if (lines < 1 && perInchFits(kDefaultPageLines)) {
    lineHeight = height / kDefaultPageLines;
    lines = m.pageLength = kDefaultPageLines;
  } else if (lines >= 1 && perInchFits(lines)) {
    lineHeight = height / lines;
  } else {
    lineHeight = dpiY / 6;
    if (!topDecided) job.topMargin = std::max(0, Rounded(dpiY * 0.5 - offY));
    topDecided = true;
  }
  if (!topDecided) job.topMargin = FitCentred(height, lineHeight * lines, dpiY, offY);

  SelectFittedFont(lineHeight, cell);
  if (m.lineSpacing > 0) job.lineHeight = Rounded(static_cast<double>(m.lineSpacing) * dpiY / m.dotsPerInch);
  return true;
}

bool FlushPrintJob() {
  const PrintWizardJobRecord& w = PrintWizardJob;
  if (w.slots.empty()) return true;
  // Blank lines and form feeds before the first text make no empty first page.
  int start = w.firstLine;
  for (int s = w.firstLine; s <= w.current && s < kPrintJobSlots; ++s) {
    const std::string& slot = w.slots[static_cast<std::size_t>(s)];
    const std::size_t from = s == w.firstLine ? std::min(w.firstOffset, slot.size()) : 0;
    if (slot.find_first_not_of("\n\f\r ", from) != std::string::npos) break;
    if (IsFormFeedSlot(slot)) start = s + 1;
  }
  for (int s = start; s <= w.current && s < kPrintJobSlots; ++s) {
    const std::string& slot = w.slots[static_cast<std::size_t>(s)];
    std::size_t at = s == w.firstLine ? std::min(w.firstOffset, slot.size()) : 0;
    while (at < slot.size()) {
      const std::string piece = slot.substr(at, kPieceMax);
      if (!PrintPassthrough(piece, w.charForm, w.nationalSet, false)) return false;
      at += piece.size();
    }
  }
  return true;
}
