// The print wizard over synthetic host reports printed to PDF through the private cupsd:
// the fitting of columns and lines to an 8 by 10 inch printable area, raw jobs (ESC,
// PostScript) byte for byte, long jobs, leading blank pages, and a host line without end.
#include <algorithm>
#include <cmath>

#include "print_support.h"
#include "markup.h"
#include "printwizard.h"

namespace {

using printtest::PrintTest;

constexpr int kDpi = plat::kPrinterDpi;

class PrintWizardTest : public PrintTest {
 protected:
  std::string pdf;
  void SetUp() override {
    PrintTest::SetUp();
    pdf = File("job.pdf");
    S::PrintWizard.set(1);
    S::PrintLevel.set(kPrintHigh);
  }
  // The PDF printer with a printable area of 8 by 10 inches (the settings' margins cut a
  // larger one down to that).
  int offsetX = 0, offsetY = 0;
  bool EightByTenInches() {
    if (!PrintToPdf(pdf)) return false;
    std::unique_ptr<plat::PrinterDC> dc = CreatePrinterDC(false);
    if (!dc) return false;
    dc->PrintingOffset(offsetX, offsetY);
    const int w = dc->DeviceCaps(plat::HORZRES), h = dc->DeviceCaps(plat::VERTRES);
    S::PrinterMetric1.set(w > 8 * kDpi ? (w - 8 * kDpi + offsetX) * 72.0 / kDpi : 0);
    S::PrinterMetric2.set(h > 10 * kDpi ? (h - 10 * kDpi + offsetY) * 72.0 / kDpi : 0);
    return w >= 8 * kDpi && h >= 10 * kDpi;
  }
  // Hands a job to the printer as a host does: in pieces of at most 255 bytes.
  static void Print(const std::string& job) {
    for (std::size_t at = 0; at < job.size(); at += 255) ASSERT_TRUE(PrintPassthrough(job.substr(at, 255), 0, 0, true));
  }
  static int Cell() { return static_cast<int>(std::lround(PrintJobState.fontWidth * PrintJobState.dpiX / 72.0)); }
};

// pages of lines, each line `columns` wide (its first word "L<n>" and its last "E"), with a
// form feed after every page when formFeeds is set.
std::string Report(int columns, int lines, int pages, bool formFeeds) {
  std::string job;
  for (int p = 0; p < pages; ++p) {
    for (int l = 1; l <= lines; ++l) {
      std::string line = "L" + std::to_string(l);
      line.resize(static_cast<std::size_t>(columns - 1), ' ');
      job += line + "E\r\n";
    }
    if (formFeeds) job += "\f";
  }
  return job;
}

TEST_F(PrintWizardTest, ReportsAreFittedToThePage) {
  struct Row {
    const char* what;
    int columns, lines;
    bool formFeeds;
    int cell, lineHeight, pageLength;
  } rows[] = {
      {"132 columns: 16.5 cpi", 132, 60, true, 8 * kDpi / 132, kDpi / 6, -1},
      {"200 columns: 10 cpi", 200, 60, true, kDpi / 10, kDpi / 6, -1},
      {"narrower than 80: laid out as 80", 60, 60, true, 8 * kDpi / 80, kDpi / 6, -1},
      {"60 lines on 10 inches: 6 lpi", 100, 60, true, 8 * kDpi / 100, kDpi / 6, -1},
      {"70 lines: 7 lpi", 100, 70, true, 8 * kDpi / 100, 10 * kDpi / 70, -1},
      {"130 lines: back to 6 lpi", 100, 130, true, 8 * kDpi / 100, kDpi / 6, -1},
      {"no page length: 66 lines", 100, 40, false, 8 * kDpi / 100, 10 * kDpi / 66, 66},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (!EightByTenInches()) GTEST_SKIP() << "skipped: cupsd missing";
    Print(Report(r.columns, r.lines, 2, r.formFeeds));
    ASSERT_EQ(PrintJobState.wizardState, 1);
    ASSERT_TRUE(AnalyzePrintJob());
    EXPECT_EQ(Cell(), r.cell);
    EXPECT_EQ(PrintJobState.lineHeight, r.lineHeight);
    EXPECT_EQ(MarkupPageLength(), r.pageLength);
    PrintJobState.wizardState = 2;  // analysed: the job ends without a second analysis
    ASSERT_TRUE(FlushPrintJob());
    EjectPrintJob(true);
  }
}

TEST_F(PrintWizardTest, TheFittedPitchAndLinesReachThePaper) {
  if (!EightByTenInches()) GTEST_SKIP() << "skipped: cupsd missing";
  Print(Report(132, 70, 1, true) + Report(132, 70, 1, true));
  EjectPrintJob(true);
  EXPECT_EQ(cupstest::PdfPages(pdf), 2);
  const cupstest::WordBox first = cupstest::PdfWord(pdf, "L1"), second = cupstest::PdfWord(pdf, "L2");
  const cupstest::WordBox end = cupstest::PdfWord(pdf, "E");
  ASSERT_TRUE(first.found && second.found && end.found);
  const double cellPoints = (8 * kDpi / 132) * 72.0 / kDpi;  // 16.5 characters an inch
  EXPECT_NEAR(end.xMin - first.xMin, 131 * cellPoints, 1.0);
  EXPECT_NEAR(second.yMin - first.yMin, (10 * kDpi / 70) * 72.0 / kDpi, 0.2);  // 7 lines an inch
  EXPECT_NEAR(first.xMin, (PrintJobState.leftMargin + offsetX) * 72.0 / kDpi, 1.0);
}

TEST_F(PrintWizardTest, ATabAtTheStartOfALineCountsNineColumns) {
  if (!EightByTenInches()) GTEST_SKIP() << "skipped: cupsd missing";
  // A TAB and 123 characters: 132 columns (124 if the TAB counted one).
  Print("\t" + std::string(123, 'x') + "\r\nshort\r\n");
  ASSERT_TRUE(AnalyzePrintJob());
  EXPECT_EQ(Cell(), 8 * kDpi / 132);
}

TEST_F(PrintWizardTest, EscapeAndPostScriptJobsGoRawByteForByte) {
  struct Row {
    const char* what;
    std::string job;
  } rows[] = {
      {"one ESC in the middle", "REPORT LINE\r\nBOLD \x1b" "E ON\r\nLAST\r\n\f"},
      {"PostScript", "%!PS-Adobe-3.0\n/Courier findfont 12 scalefont setfont\nshowpage\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string out = File(std::string("raw-") + r.job.substr(0, 2) + ".out");
    RawToFile(out);
    S::PrintLevel.set(kPrintHigh);  // the wizard decides the level itself
    Print(r.job);
    EXPECT_TRUE(testutil::ReadFile(out).empty());  // collected, not yet printed
    EjectPrintJob(true);
    EXPECT_EQ(testutil::ReadFile(out), r.job);
    EXPECT_EQ(PrintJobState.wizardState, 0);
  }
}

TEST_F(PrintWizardTest, AJobOfMoreThan700LinesIsFittedAt700AndPrintedWhole) {
  if (!EightByTenInches()) GTEST_SKIP() << "skipped: cupsd missing";
  std::string job;
  for (int i = 1; i <= 750; ++i) job += "LINE" + std::to_string(i) + "\r\n";
  Print(job);
  EXPECT_EQ(PrintJobState.wizardState, 2);  // analysed and flushed at slot 700
  EjectPrintJob(true);
  const std::string text = cupstest::PdfText(pdf, false);
  EXPECT_NE(text.find("LINE1\n"), std::string::npos);
  EXPECT_NE(text.find("LINE700\n"), std::string::npos);
  EXPECT_NE(text.find("LINE750"), std::string::npos);
  EXPECT_EQ(cupstest::PdfPages(pdf), (750 + 65) / 66);  // no page length: 66 lines a page
}

TEST_F(PrintWizardTest, BlankLinesAndFormFeedsFirstMakeNoEmptyPage) {
  if (!EightByTenInches()) GTEST_SKIP() << "skipped: cupsd missing";
  Print("\r\n\f  \r\n\fREPORT\r\nEND\r\n");
  EjectPrintJob(true);
  EXPECT_EQ(cupstest::PdfPages(pdf), 1);
  const std::string text = cupstest::PdfText(pdf, false);
  EXPECT_NE(text.find("REPORT\nEND"), std::string::npos) << text;
}

TEST_F(PrintWizardTest, AHostLineWithoutEndFillsItsSlotAndGoesOn) {
  if (!EightByTenInches()) GTEST_SKIP() << "skipped: cupsd missing";
  S::PrinterFontSize.set(10);
  const std::string line(600 * 255, 'x');
  Print(line + "\r\n");
  ASSERT_EQ(PrintJobState.wizardState, 1);
  EXPECT_EQ(PrintWizardJob.slots[0].size(), kPrintJobSlotMax);
  EXPECT_EQ(PrintWizardJob.slots[1].size(), kPrintJobSlotMax);
  EXPECT_EQ(PrintWizardJob.slots[2], line.substr(2 * kPrintJobSlotMax) + "\r\n");
  EjectPrintJob(true);
  const std::string text = cupstest::PdfText(pdf, false);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), static_cast<long>(line.size()));  // nothing lost
}

}  // namespace
