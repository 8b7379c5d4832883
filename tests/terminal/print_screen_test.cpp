// Screen prints through the menu command, printed to PDF through the private cupsd: the text
// form and the cell form, selections (rectangle and stream), the fitted pitch and line height
// with the print wizard on, wide and zero-width characters, soft-font glyphs, and the window's
// background picture under the printed cells.
#include <cmath>
#include <filesystem>

#include "print_support.h"
#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "printwizard.h"

namespace {

using printtest::PrintTest;

constexpr int kDpi = plat::kPrinterDpi;
constexpr int kPrintScreenCommand = 114;

class ScreenPrintTest : public PrintTest {
 protected:
  std::string pdf;
  void SetUp() override {
    PrintTest::SetUp();
    pdf = File("screen.pdf");
    CrtCreateWindow();
    S::PrinterMetric1.set(0);
    S::PrinterMetric2.set(0);
    S::PrinterFontSize.set(10);
    S::PrinterFontWidth.set(6);
  }
  void TearDown() override {
    ResetCrtWindow();
    PrintTest::TearDown();
  }
  // Writes UTF-16 text into the window's cells at a row (1-based) from column 1.
  static void Put(int row, const std::u16string& text) {
    std::vector<ScreenCell> cells;
    for (char16_t c : text) cells.push_back(MakeCell(0x07, c));
    CrtWriteCells(cells.data(), 0, row - 1, static_cast<int>(cells.size()));
  }
  // Writes text through the screen model (the window follows it).
  static void Write(int row, const std::string& text) {
    ScreenGotoRowCol(row, 1);
    ScreenWriteText(text);
  }
  void Select(int anchorColumn, int anchorRow, int moveColumn, int moveRow) {
    CrtSelection = MouseSelection{anchorColumn, anchorRow, moveColumn, moveRow, false};
    CrtState.selectionShown = true;
  }
  std::string PrintedText() {
    EjectPrintJob(true);
    return cupstest::PdfText(pdf, false);
  }
};

TEST_F(ScreenPrintTest, TheTextFormPrintsEveryRowButTheLast) {
  S::PrintWizard.set(0);
  S::PrintScreenCells.set(0);
  if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
  for (int row = 1; row <= CrtState.rows; ++row) Write(row, "ROW" + std::to_string(row) + " text");
  MenuCommand(kPrintScreenCommand);
  const std::string text = PrintedText();
  EXPECT_NE(text.find("ROW1 text\nROW2 text"), std::string::npos) << text;
  EXPECT_NE(text.find("ROW" + std::to_string(CrtState.rows - 1) + " text"), std::string::npos) << text;
  EXPECT_EQ(text.find("ROW" + std::to_string(CrtState.rows) + " text"), std::string::npos) << text;
}

// A print server with queues and no default: Print Screen prints on the first queue, and
// Printer Setup opens on it, with no "Printer dialog error" and no printer error.
TEST_F(ScreenPrintTest, WithQueuesButNoDefaultTheFirstQueuePrints) {
  cupstest::Server& cups = cupstest::Server::Get();
  if (!cups.Up()) GTEST_SKIP() << "skipped: cupsd missing";
  cups.Use();
  cups.PdfQueue("Zed");
  const std::string out = cups.PdfQueue("Alpha");
  std::filesystem::resize_file(out, 0);
  S::DefaultPrinter.set(1);
  S::PrintToFile.set(0);
  S::PrintScreenCells.set(0);
  Write(1, "FIRST QUEUE");
  const std::size_t boxes = Boxes();
  MenuCommand(kPrintScreenCommand);
  EjectPrintJob(true);
  EXPECT_EQ(Boxes(), boxes) << LastBox();
  EXPECT_NE(cupstest::PdfText(cups.WaitPdf(out).empty() ? "" : out, false).find("FIRST QUEUE"), std::string::npos);
  EXPECT_TRUE(PrinterSetupDialog(CrtState.window));
  EXPECT_EQ(Boxes(), boxes) << LastBox();
  EXPECT_EQ(S::DefaultPrinter.get(), 1);
}

TEST_F(ScreenPrintTest, SelectionsInBothForms) {
  struct Row {
    const char* what;
    bool cells, stream;
    int anchorColumn, anchorRow, moveColumn, moveRow;
    const char* printed;
  } rows[] = {
      {"rectangle, text form", false, false, 3, 2, 6, 3, "cond\nird"},
      {"rectangle, cell form", true, false, 3, 2, 6, 3, "cond\nird"},
      {"stream backwards, text form", false, true, 4, 3, 3, 1, "rst line\nsecond line\nthir"},
      {"stream backwards, cell form", true, true, 4, 3, 3, 1, "rst line\nsecond line\nthir"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(pdf);
    S::PrintWizard.set(0);
    S::PrintScreenCells.set(r.cells ? 1 : 0);
    S::StreamSelection.set(r.stream ? 1 : 0);
    if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
    Write(1, "first line    ");
    Write(2, "second line");
    Write(3, "third line");
    Select(r.anchorColumn, r.anchorRow, r.moveColumn, r.moveRow);
    MenuCommand(kPrintScreenCommand);
    EXPECT_NE(PrintedText().find(r.printed), std::string::npos);
  }
}

TEST_F(ScreenPrintTest, TheWizardFitsTheScreenToThePage) {
  struct Row {
    int columns, rows;
    int cell, lineHeight;
  } rows[] = {
      {132, 40, 8 * kDpi / 132, kDpi / 6},  // 16.5 characters an inch
      {200, 40, kDpi / 10, kDpi / 6},       // 25 would not do: 10 characters an inch
      {60, 40, 8 * kDpi / 80, kDpi / 6},    // narrower than 80: laid out as 80
      {100, 60, 8 * kDpi / 100, kDpi / 6},  // 60 rows take 10 inches at 6 lines an inch
      {100, 66, 8 * kDpi / 100, 10 * kDpi / 66},
  };
  S::PrintWizard.set(1);
  S::PrintScreenCells.set(1);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.columns) + " x " + std::to_string(r.rows));
    std::filesystem::remove(pdf);
    if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
    std::unique_ptr<plat::PrinterDC> dc = CreatePrinterDC(false);
    ASSERT_TRUE(dc);
    if (dc->DeviceCaps(plat::HORZRES) != 8 * kDpi || dc->DeviceCaps(plat::VERTRES) != 10 * kDpi)
      GTEST_SKIP() << "the PDF queue's printable area is not 8 by 10 inches";
    CrtSetScreenSize(std::max(r.columns, 80), r.rows + 1);
    Put(1, u"FIRST");
    Put(r.rows, u"LAST");
    Select(1, 1, r.columns, r.rows);
    MenuCommand(kPrintScreenCommand);
    EXPECT_EQ(static_cast<int>(std::lround(PrintJobState.fontWidth * kDpi / 72.0)), r.cell);
    EXPECT_EQ(PrintJobState.lineHeight, r.lineHeight);
    EXPECT_EQ(S::PrintLevel.get(), kPrintHigh);
    const std::string text = PrintedText();
    EXPECT_EQ(cupstest::PdfPages(pdf), 1) << text;
    const cupstest::WordBox first = cupstest::PdfWord(pdf, "FIRST"), last = cupstest::PdfWord(pdf, "LAST");
    ASSERT_TRUE(first.found && last.found);
    EXPECT_NEAR(last.yMin - first.yMin, (r.rows - 1) * r.lineHeight * 72.0 / kDpi, 1.0);
  }
}

TEST_F(ScreenPrintTest, WideZeroWidthAndGlyphCells) {
  S::PrintWizard.set(0);
  S::PrintScreenCells.set(1);
  if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
  CrtCreateBuiltinGlyphs();
  // A wide character takes two cells, U+200B none; a line-drawing glyph is drawn, one
  // that the window does not have prints as an inverted question mark.
  Put(1, u"A\u4DC0B\u200BC D");
  Put(2, u"X\uE63CY\uE650Z");
  Select(1, 1, 7, 2);
  MenuCommand(kPrintScreenCommand);
  EjectPrintJob(true);
  const cupstest::WordBox a = cupstest::PdfWord(pdf, "A\xe4\xb7\x80"), d = cupstest::PdfWord(pdf, "D");
  ASSERT_TRUE(a.found && d.found) << cupstest::PdfText(pdf);
  EXPECT_NEAR(d.xMin - a.xMin, 6 * 6, 0.5);  // A, two cells, B, C, blank: D in the seventh cell
  const std::string text = cupstest::PdfText(pdf);
  EXPECT_NE(text.find("Y\xc2\xbfZ"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xc2\xbf"), text.rfind("\xc2\xbf")) << text;  // the glyph the window has is drawn
}

TEST_F(ScreenPrintTest, TheBackgroundPictureUnderThePrintedCells) {
  if (cupstest::Run("command -v convert").empty()) GTEST_SKIP() << "skipped: imagemagick missing";
  const std::string picture = File("back.bmp");
  cupstest::Run("convert -size 64x32 xc:blue BMP3:" + picture);
  S::BackgroundBitmap.set(picture);
  struct Row {
    bool wizard, cells;
    int images;
  } rows[] = {{false, false, 1}, {true, false, 1}, {false, true, 1}, {true, true, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.wizard ? "wizard" : "no wizard") + (r.cells ? ", cells" : ", text"));
    std::filesystem::remove(pdf);
    S::PrintWizard.set(r.wizard ? 1 : 0);
    S::PrintScreenCells.set(r.cells ? 1 : 0);
    if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
    Write(1, "OVER THE PICTURE");
    MenuCommand(kPrintScreenCommand);
    EjectPrintJob(true);
    const std::string list = cupstest::Run("pdfimages -list " + pdf + " 2>/dev/null");
    EXPECT_EQ(static_cast<int>(std::count(list.begin(), list.end(), '\n')) - 2, r.images) << list;
    EXPECT_NE(cupstest::PdfText(pdf).find("OVER THE PICTURE"), std::string::npos);
  }
}

}  // namespace
