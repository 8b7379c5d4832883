// The print dialog: the CUPS queues with their paper, source, orientation, copies and
// collation, two-sided printing, colour, quality and "Print to file". It answers with the
// chosen printer as a DEVNAMES and a DEVMODE, like the Windows common print dialog.
//
// On the GTK display it is a modal dialog of plain widgets; on the headless display it is
// answered by a script: answers queued by QueuePrintDialogAnswer, else those in
// ORVEX_PRINT_DIALOG ("ok printer=NAME media=iso_a4_210x297mm orientation=landscape
// copies=2 collate=1 file=1 source=manual sides=two-sided-long-edge color=monochrome
// quality=5", "cancel" or "error=4107", separated by ';'), else OK with what it was given.
// The print-to-file name comes from ORVEX_PRINT_FILE there (none: cancelled).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devmode.h"

namespace plat {

// Extended errors of the dialog (CommDlgExtendedError); 0 with no answer = cancelled.
enum : int {
  PDERR_NODEVICES = 0x1007,
  PDERR_NODEFAULTPRN = 0x1008,
  PDERR_PRINTERNOTFOUND = 0x100B,
};

struct PrintDialogRequest {
  std::optional<DevNames> names;  // the printer to start from; none: the default one
  std::optional<DevMode> devmode;
  bool printToFile = false;
  bool setupForm = false;         // the printer set-up form (no DEVMODE yet)
  bool returnDefault = false;     // answer with the default printer without showing anything
};

struct PrintDialogResult {
  bool ok = false;
  int error = 0;                  // when not ok: the extended error, 0 = cancelled
  DevNames names;
  DevMode devmode;
  bool printToFile = false;
};

PrintDialogResult RunPrintDialog(const PrintDialogRequest& request);

// ---- Scripted answers (headless) ----
struct PrintDialogAnswer {
  enum Action { kOk, kCancel, kError } action = kOk;
  int error = 0;
  std::string printer, media, source, sides, color;
  int orientation = 0;  // 0 keep, DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE
  int copies = 0;       // 0 keep
  int collate = -1;     // -1 keep
  int toFile = -1;      // -1 keep
  int quality = 0;      // 0 keep, 3 draft, 4 normal, 5 high
};
bool ParsePrintDialogAnswer(const std::string& text, PrintDialogAnswer& out);
void QueuePrintDialogAnswer(const PrintDialogAnswer& answer);
// Every dialog shown since the reset (tests): the request it had.
const std::vector<PrintDialogRequest>& PrintDialogLog();
void ResetPrintDialogs();

// The file a print-to-file job is written to; empty when the user cancelled.
std::string AskPrintFileName(const std::string& docName);

// ---- Shared by the dialog's backends ----
// The DEVMODE the dialog answers for a queue: the given one when it is for the same
// device (else a fresh one), with the chosen values written in and their field bits set.
struct PrintDialogChoice {
  std::string printer, media, source, sides, color;
  int orientation = DMORIENT_PORTRAIT;
  int copies = 1;
  bool collate = false;
  bool toFile = false;
  int quality = 0;
};
DevMode DevModeForChoice(const PrintDialogChoice& choice, const std::optional<DevMode>& given);
// The choice a DEVMODE stands for on a queue (the dialog's starting values).
PrintDialogChoice ChoiceFromDevMode(const std::string& printer, const std::optional<DevMode>& dm, bool toFile);
// A paper's name for people: "A4 (210 x 297 mm)".
std::string MediaDisplayName(const std::string& media);
// The GTK dialog (print_dialog_gtk.cpp); false when the user cancelled.
bool RunGtkPrintDialog(PrintDialogChoice& choice, bool setupForm);
std::string RunGtkFileNameDialog(const std::string& suggested);

}  // namespace plat
