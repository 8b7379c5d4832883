// The print wizard: text for the Windows printer collected as a job, one slot a line, then
// looked at whole when the job ends or the buffer fills: ESC or PostScript goes unchanged to
// the raw port, markup has its opening tags read, and a host report is fitted to the page
// (characters and lines per inch, margins, paper) before its lines are printed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "helpers.h"

// Slots of the job buffer; collecting stops when the current slot reaches the last.
constexpr int kPrintJobSlots = 701;
// One line's slot holds at most this much; a line without LF goes on in the next slot.
constexpr std::size_t kPrintJobSlotMax = 65536;

struct PrintWizardJobRecord {
  std::vector<std::string> slots;  // empty: none; a form feed is a slot of its own
  int current = 0;                 // the slot being filled
  int charForm = 0, nationalSet = 0;
  int firstLine = 0;               // where printing starts (after the markup head)
  std::size_t firstOffset = 0;
};
extern PrintWizardJobRecord PrintWizardJob;

// Collects wizard-eligible text; false when it could not be printed or kept.
bool PrintJobBuffer(const ShortStr& text, int charForm, int nationalSet);
// Decides the level and layout of the collected job and opens its document and page.
bool AnalyzePrintJob();
// Prints the collected job.
bool FlushPrintJob();
// A fresh buffer: every slot cleared, levels High, the markup state reset.
bool StartPrintJobBuffer();
// Frees the job; the wizard job state goes back to 0.
void FreePrintJobBuffer();
void ResetPrintWizard();

// Fitting a page (the wizard's and the fitted screen print's), in device units.
// The cell width for columns on a width: width / columns at 10 to 20 characters per inch,
// else 10 characters per inch.
int FitCellWidth(int columns, int width, int dpi);
// The settings' margin (points) from the printable area's edge when the device's unprintable
// margin (offset) is smaller; -1 when it is not.
int FitSettingsMargin(double points, int dpi, int offset);
// span centred in room: at least 0, at most half an inch from the paper's edge.
int FitCentred(int room, int span, int dpi, int offset);
// The fitted font: the position back to the page's start, the job's font size and width
// from the line height and cell, the font selected, the line height taken.
void SelectFittedFont(int lineHeight, int cell);
