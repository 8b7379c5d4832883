// Printer selection and setup: the printer the emulator prints to is the system's default
// printer or a named one (DefaultPrinter, PrinterDevice), with a stored copy of its DEVMODE
// (PrinterDevmode, PrinterDriverExtra). This unit turns the stored choice into the printer
// selection of the print job (a DEVNAMES and a DEVMODE), runs the print dialog, makes the
// printer's device or information context, and finds the port for the raw print level.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "helpers.h"
#include "platform/core/messages.h"
#include "platform/print/devmode.h"
#include "platform/print/printdc.h"

bool EnsurePrinterSelection(plat::WindowId owner);
// The print dialog; true on OK, with the chosen printer stored in the settings.
bool PrinterSetupDialog(plat::WindowId owner);
// A device context for printing, or an information context; none when no printer is selected.
std::unique_ptr<plat::PrinterDC> CreatePrinterDC(bool informationContext);
// PrinterDevice and DefaultPrinter rewritten from the selection's DEVNAMES.
void StoreDeviceText();
ShortStr RawPrinterPortName();
void ShowPrintDialogError(int error);
// The stored DEVMODE's fields (those its dmFields marks) written into target.
void CopyDevModeFields(const plat::DevMode& stored, plat::DevMode& target);

// The selection as the settings hold it: the DEVNAMES of PrinterDevice and the DEVMODE of
// PrinterDevmode with PrinterDriverExtra (none when the stored copy is empty or damaged).
plat::DevNames DevNamesFromSettings();
std::optional<plat::DevMode> DevModeFromSettings();
// A DEVMODE into PrinterDevmode and PrinterDriverExtra (the driver bytes only when they fit).
void StoreDevModeInSettings(const plat::DevMode& dm);
