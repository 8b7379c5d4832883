// The print dialog on the GTK display (run by tests/scripts/print_dialog_window.sh under
// Xvfb): a user picks the second queue, landscape and two copies with keys, and the answer
// holds them. Skipped on the headless display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "cups_server.h"
#include "platform/gui/display.h"
#include "platform/print/print_dialog.h"

namespace {

using namespace plat;

bool GtkWanted() {
  const char* d = std::getenv("ORVEX_DISPLAY");
  return std::getenv("DISPLAY") && !(d && std::string(d) == "headless") && std::getenv("ORVEX_TEST_GTK_DIALOG");
}

// Keys typed into the dialog once it is shown, from a separate process. They go to the
// focused window: keys sent to a named window arrive as synthetic events, which GTK ignores.
void TypeInto(const std::string& title, const std::string& keys) {
  cupstest::Run("xdotool search --sync --onlyvisible --name '^" + title +
                "$' sleep 0.5 windowfocus --sync >/dev/null 2>&1");  // focused once it is drawn
  cupstest::Run("xdotool " + keys + " >/dev/null 2>&1");
}

TEST(PrintDialogWindow, AUserPicksPrinterOrientationAndCopies) {
  if (!GtkWanted()) GTEST_SKIP() << "skipped: runs under Xvfb from its script";
  REQUIRE_CUPS();
  cupstest::Server& cups = cupstest::Server::Get();
  cups.PdfQueue("DialogOne");
  cups.PdfQueue("DialogTwo");
  cups.SetDefault("DialogOne");
  ResetDisplay();
  ASSERT_FALSE(CurrentDisplay().IsHeadless());
  // Printer: the next queue; Landscape; Copies: 2; then OK.
  std::thread user([] {
    TypeInto("Print", "key --delay 150 alt+p Down alt+l alt+i ctrl+a 2 alt+o");
  });
  PrintDialogRequest request;
  PrintDialogResult r = RunPrintDialog(request);
  user.join();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.names.device, "DialogTwo");
  EXPECT_EQ(r.devmode.Orientation(), DMORIENT_LANDSCAPE);
  EXPECT_EQ(r.devmode.Copies(), 2);

  std::thread cancel([] { TypeInto("Print", "key Escape"); });
  r = RunPrintDialog(request);
  cancel.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 0);
}

}  // namespace
