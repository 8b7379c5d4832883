// Shared pieces of the printing tests: factory settings in a folder of their own, the
// screen model, the printer units at their start, the private cupsd, and the printer routed
// to files (a raw port file, print-to-file PDFs, a device file behind PrinterName).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../platform/cups_server.h"
#include "comm_support.h"
#include "myprintr.h"
#include "platform/gui/display.h"
#include "platform/print/print_dialog.h"
#include "prnsetup.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "test_util.h"
#include "vars.h"

namespace printtest {

using testutil::ReadFile;

class PrintTest : public commtest::LineTest {
 protected:
  void SetUp() override {
    commtest::LineTest::SetUp();
    plat::ResetPrintDialogs();
    ResetScreenModel();
    InitScreenBuffer(0);
    S::PrintWizard.set(0);
    S::PrinterFontFace.set("DejaVu Sans Mono");
    cupsSetServer("/nonexistent/orvex-no-cups.sock");  // tests that print start their own
    setenv("ORVEX_PRINT_DIR", dir.path.c_str(), 1);     // printer names that are files land here
  }
  void TearDown() override {
    ResetPrinter();
    unsetenv("ORVEX_PRINT_FILE");
    unsetenv("ORVEX_PRINT_DIALOG");
    unsetenv("ORVEX_PRINT_DIR");
    unsetenv("ORVEX_LPT3");
    plat::ResetPrintDialogs();
    commtest::LineTest::TearDown();
  }
  std::string File(const std::string& name) const { return dir.File(name); }
  // The raw level on a port that is a file.
  void RawToFile(const std::string& path) {
    S::PrintLevel.set(kPrintRaw);
    S::RawPortSettings.setPortName(path);
  }
  // The private server with a PDF queue that is the default; documents go to a file.
  bool PrintToPdf(const std::string& path, const std::string& queue = "PdfOut") {
    cupstest::Server& cups = cupstest::Server::Get();
    if (!cups.Up()) return false;
    cups.Use();
    cups.PdfQueue(queue);
    cups.SetDefault(queue);
    S::DefaultPrinter.set(1);
    S::PrintToFile.set(1);
    setenv("ORVEX_PRINT_FILE", path.c_str(), 1);
    return true;
  }
  // PrinterName and the printer text device opened on it.
  static bool UseDevice(const std::string& name) {
    S::PrinterName.set(name);
    return OpenPrinterDevice(name);
  }
  // A printer whose every write fails (LPT3 is the full device).
  static bool UseFullDevice() {
    setenv("ORVEX_LPT3", "/dev/full", 1);
    return UseDevice("LPT3");
  }
  static std::size_t Boxes() { return plat::MessageBoxLog().size(); }
  static std::string LastBox() {
    return plat::MessageBoxLog().empty() ? std::string() : plat::MessageBoxLog().back().text;
  }
  static bool BoxShown(const std::string& text) {
    for (const plat::MessageBoxRecord& r : plat::MessageBoxLog())
      if (r.text == text) return true;
    return false;
  }
  // The text of a screen row, trailing blanks cut.
  static std::string Row(int row) {
    std::string s = ScreenReadLine(row, 1, ScreenModel.Width(), false, 0, false, false);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
};

// The current folder is the test's own for its lifetime (output files named as users name
// them land there).
class InFolder {
 public:
  explicit InFolder(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InFolder() { std::filesystem::current_path(old_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path old_;
};

// A clock that moves on by itself at every reading, so time-outs pass at once.
inline void FastClock(uint64_t stepMs) {
  auto now = std::make_shared<uint64_t>(1000000);
  plat::SetClockForTest([now, stepMs] { return *now += stepMs; });
}

}  // namespace printtest
