// The printer device context as a virtual PDF printer: print-to-file documents read back
// with poppler-utils (pages, sizes, text and where it stands, fonts).
#include <gtest/gtest.h>

#include <cstdlib>

#include "cups_server.h"
#include "platform/gui/display.h"
#include "platform/print/print_dialog.h"
#include "platform/print/printdc.h"
#include "platform/print/printers.h"

namespace {

using namespace plat;
using cupstest::PdfPages;
using cupstest::PdfPageSize;
using cupstest::PdfText;
using cupstest::PdfWord;


class PrinterDcTest : public ::testing::Test {
 protected:
  std::string dir;
  std::string file;
  void SetUp() override {
    setenv("ORVEX_DISPLAY", "headless", 1);
    ResetDisplay();
    ResetPrintDialogs();
    char tmpl[] = "/tmp/orvex-dc-XXXXXX";
    dir = mkdtemp(tmpl);
    file = dir + "/out.pdf";
  }
  void TearDown() override {
    unsetenv("ORVEX_PRINT_FILE");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static DevMode Paper(int16_t code, bool landscape = false) {
    DevMode dm = DevMode::ForDevice("Virtual");
    dm.SetFields(DM_PAPERSIZE | DM_ORIENTATION);
    dm.SetPaperSize(code);
    dm.SetOrientation(landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT);
    return dm;
  }
  // A print-to-file context on a queue no server knows: its paper comes from the DEVMODE.
  static std::unique_ptr<PrinterDC> ToFile(const DevMode& dm) { return PrinterDC::Create("Virtual", "FILE:", &dm, false); }
  static void Text(PrinterDC& dc, int x, int y, const std::u16string& s, const int* advances = nullptr) {
    ASSERT_TRUE(dc.TextOut(x, y, s, advances));
  }
};

TEST_F(PrinterDcTest, PagesSizesAndTextOfAPdfDocument) {
  DevMode a4 = Paper(9);
  auto dc = ToFile(a4);
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->DeviceCaps(LOGPIXELSX), 600);
  EXPECT_EQ(dc->DeviceCaps(LOGPIXELSY), 600);
  EXPECT_NEAR(dc->DeviceCaps(HORZRES), 210 / 25.4 * 600, 1);
  EXPECT_NEAR(dc->DeviceCaps(VERTRES), 297 / 25.4 * 600, 1);
  ASSERT_GT(dc->StartDoc("ORVEXWIN doc", file), 0);
  ASSERT_GT(dc->StartPage(), 0);
  PrintFontSpec font;
  font.height = 100;
  font.face = "DejaVu Sans Mono";
  dc->SelectFont(font);
  Text(*dc, 600, 600, u"FIRSTPAGE");
  ASSERT_GT(dc->EndPage(), 0);
  ASSERT_GT(dc->StartPage(), 0);
  Text(*dc, 1200, 1800, u"SECONDPAGE");
  ASSERT_GT(dc->EndPage(), 0);
  ASSERT_GT(dc->EndDoc(), 0);

  EXPECT_EQ(PdfPages(file), 2);
  double w = 0, h = 0;
  ASSERT_TRUE(PdfPageSize(file, w, h));
  EXPECT_NEAR(w, 595.3, 0.5);
  EXPECT_NEAR(h, 841.9, 0.5);
  const std::string text = PdfText(file);
  EXPECT_NE(text.find("FIRSTPAGE"), std::string::npos);
  EXPECT_NE(text.find("SECONDPAGE"), std::string::npos);
  EXPECT_NE(text.find('\f'), std::string::npos);
  // One inch in and one inch down: the top of the cell at y, the word's box starts there.
  cupstest::WordBox first = PdfWord(file, "FIRSTPAGE");
  ASSERT_TRUE(first.found);
  EXPECT_NEAR(first.xMin, 72, 2);
  EXPECT_NEAR(first.yMin, 72, 3);
  EXPECT_NE(cupstest::PdfFonts(file).find("DejaVuSansMono"), std::string::npos);
}

TEST_F(PrinterDcTest, LandscapeTurnsThePageAndScaleWidensIt) {
  DevMode letter = Paper(1, true);
  auto dc = ToFile(letter);
  EXPECT_NEAR(dc->DeviceCaps(HORZRES), 11 * 600, 1);
  EXPECT_NEAR(dc->DeviceCaps(VERTRES), 8.5 * 600, 1);
  letter.SetFields(letter.Fields() | DM_SCALE);
  letter.SetScale(50);
  auto half = ToFile(letter);
  EXPECT_NEAR(half->DeviceCaps(HORZRES), 22 * 600, 2);
  ASSERT_GT(half->StartDoc("d", file), 0);
  half->StartPage();
  Text(*half, 1200, 1200, u"SCALED");  // two logical inches are one inch on paper
  half->EndPage();
  ASSERT_GT(half->EndDoc(), 0);
  double w = 0, h = 0;
  ASSERT_TRUE(PdfPageSize(file, w, h));
  EXPECT_NEAR(w, 792, 0.5);
  EXPECT_NEAR(h, 612, 0.5);
  cupstest::WordBox box = PdfWord(file, "SCALED");
  ASSERT_TRUE(box.found);
  EXPECT_NEAR(box.xMin, 72, 2);
}

TEST_F(PrinterDcTest, ResetBetweenPagesChangesTheNextPage) {
  auto dc = ToFile(Paper(9));
  ASSERT_GT(dc->StartDoc("d", file), 0);
  dc->StartPage();
  Text(*dc, 0, 0, u"ONE");
  dc->EndPage();
  ASSERT_TRUE(dc->Reset(Paper(9, true)));
  EXPECT_NEAR(dc->DeviceCaps(HORZRES), 297 / 25.4 * 600, 1);
  dc->StartPage();
  Text(*dc, 0, 0, u"TWO");
  dc->EndPage();
  ASSERT_GT(dc->EndDoc(), 0);
  const std::string sizes = cupstest::Run("pdfinfo -f 1 -l 2 " + file);
  EXPECT_NE(sizes.find("Page    1 size:  595.276 x 841.89"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  841.89 x 595.276"), std::string::npos) << sizes;
}

TEST_F(PrinterDcTest, FontCellsAndWidths) {
  auto dc = ToFile(Paper(1));
  PrintFontSpec font;
  font.height = 100;  // 12 points at 600 dpi
  font.face = "DejaVu Sans Mono";
  dc->SelectFont(font);
  PrintTextMetrics m;
  ASSERT_TRUE(dc->TextMetrics(m));
  EXPECT_NEAR(m.height, 100, 1);
  EXPECT_GT(m.aveCharWidth, 40);
  font.width = 50;  // 12 characters per inch
  dc->SelectFont(font);
  ASSERT_TRUE(dc->TextMetrics(m));
  EXPECT_NEAR(m.aveCharWidth, 50, 1);
  int cx = 0, cy = 0;
  ASSERT_TRUE(dc->TextExtent(u"0123456789", cx, cy));
  EXPECT_NEAR(cx, 500, 3);
  EXPECT_NEAR(cy, 100, 1);
  font.charSet = DEFAULT_CHARSET;
  dc->SelectFont(font);
  dc->TextMetrics(m);
  EXPECT_EQ(m.charSet, ANSI_CHARSET);
  font.charSet = OEM_CHARSET;
  font.weight = 700;
  dc->SelectFont(font);
  dc->TextMetrics(m);
  EXPECT_EQ(m.charSet, OEM_CHARSET);
  EXPECT_EQ(m.weight, 700);
}

TEST_F(PrinterDcTest, AdvancesPlaceEveryCharacterInItsCell) {
  auto dc = ToFile(Paper(1));
  ASSERT_GT(dc->StartDoc("d", file), 0);
  dc->StartPage();
  PrintFontSpec font;
  font.height = 100;
  font.face = "DejaVu Sans Mono";
  dc->SelectFont(font);
  const int cells[] = {120, 120, 120, 120, 120};  // 5 characters per inch
  Text(*dc, 0, 0, u"WIDER", cells);
  dc->EndPage();
  ASSERT_GT(dc->EndDoc(), 0);
  const std::string words = cupstest::Run("pdftotext -bbox " + file + " -");
  // Each letter stands in its own 0.2-inch cell: the last begins 0.8 inch in.
  cupstest::WordBox r = PdfWord(file, "R");
  if (!r.found) r = PdfWord(file, "WIDER");
  ASSERT_TRUE(r.found) << words;
  EXPECT_GT(r.xMax, 0.8 * 72);
}

TEST_F(PrinterDcTest, PassthroughBytesAloneMakeNoPdf) {
  auto dc = ToFile(Paper(1));
  EXPECT_TRUE(dc->EscapeSupported(PASSTHROUGH));
  EXPECT_TRUE(dc->EscapeSupported(GETPRINTINGOFFSET));
  ASSERT_GT(dc->StartDoc("d", file), 0);
  ASSERT_GT(dc->StartPage(), 0);  // the low level opens pages too
  const std::string bytes = std::string("\x1b" "E\x00\xff", 4) + "PCL data\f";
  std::vector<uint8_t> block{static_cast<uint8_t>(bytes.size()), 0};
  block.insert(block.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(dc->PassThrough(block), static_cast<int>(bytes.size()));
  std::vector<uint8_t> lying{200, 0, 'x'};  // a count beyond the block is cut to it
  EXPECT_EQ(dc->PassThrough(lying), 1);
  ASSERT_GT(dc->EndPage(), 0);
  ASSERT_GT(dc->EndDoc(), 0);
  EXPECT_EQ(cupstest::ReadAll(file), bytes + "x");
}

TEST_F(PrinterDcTest, ABlankDocumentStillHasItsPage) {
  auto dc = ToFile(Paper(1));
  ASSERT_GT(dc->StartDoc("d", file), 0);
  dc->StartPage();
  dc->EndPage();
  ASSERT_GT(dc->EndDoc(), 0);
  EXPECT_EQ(PdfPages(file), 1);
}

TEST_F(PrinterDcTest, PrintToFileAsksForTheName) {
  auto dc = ToFile(Paper(1));
  EXPECT_LE(dc->StartDoc("d"), 0);  // headless without ORVEX_PRINT_FILE: the user cancelled
  EXPECT_EQ(dc->LastError(), kPrintErrorCancelled);
  setenv("ORVEX_PRINT_FILE", file.c_str(), 1);
  ASSERT_GT(dc->StartDoc("d"), 0);
  dc->StartPage();
  Text(*dc, 0, 0, u"NAMED");
  dc->EndPage();
  ASSERT_GT(dc->EndDoc(), 0);
  EXPECT_NE(PdfText(file).find("NAMED"), std::string::npos);
}

TEST_F(PrinterDcTest, AnInformationContextMeasuresButDoesNotPrint) {
  DevMode a4 = Paper(9);
  auto ic = PrinterDC::Create("Virtual", "", &a4, true);
  ASSERT_TRUE(ic);
  EXPECT_LE(ic->StartDoc("d", file), 0);
  PrintTextMetrics m;
  EXPECT_TRUE(ic->TextMetrics(m));
  EXPECT_FALSE(ic->TextOut(0, 0, u"x"));
}

TEST_F(PrinterDcTest, UnicodeOutsideTheBasicPlaneAndBrokenPairs) {
  EXPECT_EQ(Utf16ToUtf8(u"A\u00e9\u20ac"), "A\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  const char16_t lone[] = {0xD800, u'x', 0};
  EXPECT_EQ(Utf16ToUtf8(lone), "\xef\xbf\xbdx");
}

}  // namespace
