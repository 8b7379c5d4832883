// Markup printing and the formatted text printer: tags and attributes, units, colours, Code
// 39 check characters against zint, character entities, and marked-up jobs printed to PDF
// through the private cupsd (laid-out text, tab stops, bold, bar codes, rules, pictures).
#include <cmath>
#include <filesystem>
#include <random>

#include "print_support.h"
#include "formatter.h"
#include "markup.h"
#include "printwizard.h"

namespace {

using printtest::PrintTest;

constexpr int kDpi = plat::kPrinterDpi;

// Runs tags through the scanner line by line, reading only (the wizard's pass).
void ReadTag(const std::string& tags) {
  for (std::size_t start = 0; start < tags.size();) {
    const std::size_t end = std::min(tags.find('\n', start), tags.size() - 1) + 1;
    const std::string line = tags.substr(start, end - start);
    for (std::size_t pos = 0; pos < line.size();) pos = ScanMarkupTag(line, pos, false);
    start = end;
  }
}

class MarkupTest : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    ResetMarkupState();
  }
};

TEST_F(MarkupTest, TagsSetTheMarkupState) {
  struct Row {
    const char* tags;
    std::function<bool()> holds;
  } rows[] = {
      {"<PRE>", [] { return MarkupState.pre && MarkupState.tagMode == 2 && MarkupState.entities; }},
      {"<XMP>", [] { return MarkupState.xmp && MarkupState.tagMode == 1 && !MarkupState.entities && MarkupState.pageWidth == 80; }},
      {"<LISTING></LISTING>", [] { return !MarkupState.listing && MarkupState.tagMode == 2 && MarkupState.pageWidth == 132; }},
      {"<plaintext>", [] { return MarkupState.plaintext && MarkupState.tagMode == 0 && !MarkupState.entities; }},
      {"<PAGESIZE X=6120 Y=7920>", [] { return MarkupState.paperWidth == 2159 && MarkupState.paperLength == 2794; }},
      {"<PAGESIZE LENGTH=60 LINESPACING='100' ORIENTATION=LANDSCAPE BIN=2 PAPER=9>",
       [] {
         const MarkupStateRecord& m = MarkupState;
         return m.pageLength == 60 && m.lineSpacing == 100 && m.orientation == 1 && m.bin == 2 && m.paper == 9 &&
                m.dotsPerInch == 720 && m.imgDotsPerInch == 300;
       }},
      {"<PAGESIZE ORIENTATION=\"portrait\" DOTSPERINCH=100>", [] { return MarkupState.orientation == 0 && MarkupState.dotsPerInch == 100; }},
      {"<BODY LEFTMARGIN=120 TOPMARGIN = 60 RIGHTMARGIN=960 BOTTOMMARGIN=1200>",
       [] {
         const MarkupStateRecord& m = MarkupState;
         return m.leftMargin == 120 && m.topMargin == 60 && m.rightMargin == 960 && m.bottomMargin == 1200 &&
                PrintJobState.leftMargin == kDpi && PrintJobState.topMargin == kDpi / 2;
       }},
      {"<PRE WIDTH=100>", [] { return MarkupState.pageWidth == 100; }},
      {"<HR WIDTH=240 SIZE=12 COLOR=GREY OUTLINE=0>",
       [] {
         const MarkupStateRecord& m = MarkupState;
         return m.pageWidth == -1 && m.hrLength == 2 * kDpi && m.hrThickness == kDpi / 10 && m.hrColor == 0xBFBFBF &&
                m.hrOutline == 1;
       }},
      {"<FONT FACE='Courier New' SIZE=+1>", [] { return PrintJobState.face == "Courier New" && MarkupState.fontSize == 12; }},
      {"<FONT PITCH=12>", [] { return MarkupState.pitch == 7.2 && PrintJobState.fontWidth == 7.2; }},
      {"<IMG SRC=\"a b.bmp\" WIDTH=60 ALIGN=top BORDER=12>",
       [] { return MarkupState.imgSrc == "a b.bmp" && MarkupState.imgWidth == 300 && MarkupState.imgAlign == 0 && MarkupState.imgBorder == 60; }},
      {"<PAGESIZE><IMG HEIGHT=150>", [] { return MarkupState.imgHeight == 300; }},
      {"<BARCODE FACE=Code39 POINTSIZE=24 SRC=X1 LEADIN=* LEADOUT=* TRANSLATION=code39>",
       [] {
         const MarkupStateRecord& m = MarkupState;
         return m.barFace == "Code39" && m.barPointSize == 24 && m.barData == "X1" && m.barLeadIn == "*" &&
                m.barTranslation == "code39";
       }},
      {"<BASE HREF=C:/pics>", [] { return MarkupState.base == "C:/pics/"; }},
      {"<BASE HREF=http://host/p/>", [] { return MarkupState.base == "http://host/p/"; }},
      {"<UNKNOWN WIDTH=5><B>", [] { return MarkupState.pageWidth == -1 && PrintJobState.bold; }},
      {"<PRE\r\n WIDTH=90\r\n>", [] { return MarkupState.pre && MarkupState.pageWidth == 90; }},  // over lines
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tags);
    ResetMarkupState();
    PrintJobState = PrintJobRecord{};
    PrintJobState.fontSize = 10;
    ReadTag(r.tags);
    EXPECT_FALSE(MarkupState.insideTag);
    EXPECT_TRUE(r.holds());
  }
}

TEST_F(MarkupTest, ATagOfMoreThan1024CharactersIsDroppedAsText) {
  const std::string first = "<PRE " + std::string(600, 'x') + "\r\n", second = std::string(600, 'y') + "\r\n";
  EXPECT_EQ(ScanMarkupTag(first, 0, false), 1u);
  EXPECT_EQ(ScanMarkupTag(first, 1, false), first.size());  // the tag goes on in the next line
  EXPECT_TRUE(MarkupState.insideTag);
  EXPECT_EQ(ScanMarkupTag(second, 0, false), 0u);  // dropped: the line is left to print
  EXPECT_FALSE(MarkupState.insideTag);
  EXPECT_FALSE(MarkupState.pre);
}

TEST_F(MarkupTest, LengthsAndUnits) {
  struct Row {
    const char* value;
    double base, points;
  } rows[] = {{"0.5in", 10, 36},     {"10mm", 10, 28.3465}, {"2.54cm", 10, 72}, {"150%", 10, 15},
              {"+2", 10, 12},        {"-2.5pt", 10, 7.5},   {"12pt", 10, 12},   {"12", 10, 12},
              {"'14 pt'", 10, 14},   {"3em", 10, 216},      {"1px", 10, 72},    {"x", 10, 0}};
  for (const Row& r : rows) EXPECT_NEAR(MarkupLength(r.value, r.base), r.points, 0.001) << r.value;
}

TEST_F(MarkupTest, HtmlFontSizes) {
  struct Row {
    const char* value;
    double current, points;
  } rows[] = {{"+1", 10, 12}, {"7", 10, 24}, {"9", 10, 24}, {"-1", 10, 8}, {"0", 10, 6},
              {"200%", 10, 20}, {"+1", 30, 24}, {"1", 30, 6}, {"-3", 12, 6}};
  for (const Row& r : rows) EXPECT_EQ(MarkupHtmlSize(r.value, r.current), r.points) << r.value << " at " << r.current;
}

TEST_F(MarkupTest, Colours) {
  struct Row {
    const char* value;
    uint32_t rgb;
  } rows[] = {{"#FF0000", 0xFF0000}, {"#00ff80", 0x00FF80}, {"GREY", 0xBFBFBF}, {"gray40", 0x666666},
              {"GREY25%", 0x404040}, {"BLACK", 0},          {"WHITE", 0xFFFFFF}, {"RED", 0xFFFFFF},
              {"#12345", 0xFFFFFF},  {"#12345G", 0xFFFFFF}, {"'#000080'", 0x000080}};
  for (const Row& r : rows) EXPECT_EQ(MarkupColor(r.value), r.rgb) << r.value;
}

// ---- Code 39 ----

std::string Zint(const std::string& args) { return cupstest::Run("zint " + args + " --dump 2>&1"); }

TEST_F(MarkupTest, Code39CheckCharactersAgreeWithZint) {
  if (cupstest::Run("command -v zint").empty()) GTEST_SKIP() << "skipped: zint missing";
  // Each row: data, and the full-ASCII Code 39 symbols that write it (which zint's extended
  // Code 39 confirms below).
  struct Row {
    std::string data, symbols;
  } rows[] = {{"CODE39", "CODE39"},
              {"abc", "+A+B+C"},
              {"Hello World", "H+E+L+L+O W+O+R+L+D"},
              {"12.5% OFF", "12.5/E OFF"},
              {"A-B $/+", "A-B /D/O/K"},
              {"x@[`{~", "+X%V%K%W%P%S"},
              {"0000", "0000"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.data);
    MarkupState.barData = r.data;
    AppendCode39Check();
    ASSERT_EQ(MarkupState.barData.size(), r.data.size() + 1);
    const std::string check(1, MarkupState.barData.back());
    EXPECT_EQ(Zint("-b 9 -d '" + r.data + "'"), Zint("-b 8 -d '" + r.symbols + "'"));
    // zint's mod-43 check on the symbols draws what the symbols and our character draw.
    const std::string withCheck = Zint("-b 8 --vers=1 -d '" + r.symbols + "'");
    EXPECT_FALSE(withCheck.empty());
    EXPECT_EQ(withCheck, Zint("-b 8 -d '" + r.symbols + check + "'"));
  }
  MarkupState.barData = "CODE39";
  AppendCode39Check();
  EXPECT_EQ(MarkupState.barData, "CODE39W");
  MarkupState.barData = "abc";
  AppendCode39Check();
  EXPECT_EQ(MarkupState.barData, "abcR");
}

// ---- Entities ----

TEST_F(MarkupTest, CharacterEntities) {
  struct Row {
    const char* entity;
    char32_t code;  // 0: not an entity
  } rows[] = {{"&amp", '&'},     {"&quot", '"'},    {"&lt", '<'},         {"&gt", '>'},        {"&#65", 'A'},
              {"&#H41", 'A'},    {"&#h1F600", 0x1F600}, {"&#D65", 'A'},   {"&#d233", 0xE9},    {"&icirc", 0xEE},
              {"&nbsp", 0xA0},   {"&yuml", 0xFF},   {"&Agrave", 0xC0},    {"&#x41", 0},        {"&AMP", 0},
              {"&#", 0},         {"&#65x", 0},      {"&#119808", 0x1D400}, {"&#1114112", 0xFFFF}, {"&#HD800", 0xFFFF},
              {"&#99999999999", 0xFFFF}, {"&bogus", 0}};
  for (const Row& r : rows) {
    const std::optional<char32_t> code = DecodeEntity(r.entity);
    EXPECT_EQ(code.value_or(0), r.code) << r.entity;
  }
}

TEST_F(MarkupTest, TheClosingTagOfAPreformattedSection) {
  struct Row {
    const char* text;
    bool listing;
    bool matched;
  } rows[] = {{"</XMP>", false, true},       {"< / xmp >", false, true}, {"</XMP >tail", false, true},
              {"</LISTING>", false, false},  {"</LISTING>", true, true}, {"<XMP>", false, false},
              {"</XMPX>", false, false},     {"</XMP", false, false}};
  for (const Row& r : rows) {
    MarkupState.xmp = !r.listing;
    MarkupState.listing = r.listing;
    const std::string text = r.text;
    const std::size_t gt = MatchPreformattedEndTag(text, 0);
    EXPECT_EQ(gt != 0, r.matched) << r.text;
    if (r.matched) {
      EXPECT_EQ(text[gt], '>') << r.text;
    }
    EXPECT_EQ(MarkupState.xmp || MarkupState.listing, !r.matched) << r.text;
  }
}

// ---- Printed ----

// Pixels of the PDF's first page near the colour, rendered at 30 dots an inch.
int PixelsOfColour(const std::string& pdf, uint32_t rgb) {
  const std::string ppm = cupstest::Run("pdftoppm -r 30 -f 1 -l 1 " + pdf + " 2>/dev/null");
  int width = 0, height = 0, most = 0, header = 0;
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &most, &header) != 3) return -1;
  const std::size_t start = static_cast<std::size_t>(header) + 1;
  int count = 0;
  for (std::size_t i = start; i + 2 < ppm.size(); i += 3) {
    const int r = static_cast<uint8_t>(ppm[i]), g = static_cast<uint8_t>(ppm[i + 1]), b = static_cast<uint8_t>(ppm[i + 2]);
    if (std::abs(r - static_cast<int>(rgb >> 16)) < 40 && std::abs(g - static_cast<int>((rgb >> 8) & 0xFF)) < 40 &&
        std::abs(b - static_cast<int>(rgb & 0xFF)) < 40)
      ++count;
  }
  return count;
}

class MarkupPrintTest : public MarkupTest {
 protected:
  std::string pdf;
  void SetUp() override {
    MarkupTest::SetUp();
    pdf = File("job.pdf");
    S::PrintWizard.set(1);
    S::PrinterMetric1.set(0);
    S::PrinterMetric2.set(0);
  }
  bool Print(const std::string& job) {
    if (!PrintToPdf(pdf)) return false;
    for (std::size_t at = 0; at < job.size(); at += 255) EXPECT_TRUE(PrintPassthrough(job.substr(at, 255), 0, 0, true));
    EjectPrintJob(true);
    return true;
  }
  std::string Text() const { return cupstest::PdfText(pdf); }
  int Images() const {
    const std::string list = cupstest::Run("pdfimages -list " + pdf + " 2>/dev/null");
    return static_cast<int>(std::count(list.begin(), list.end(), '\n')) - 2;
  }
};

TEST_F(MarkupPrintTest, AMarkedUpJobPrintsItsTextStylesAndBarCode) {
  const std::string job =
      "<!DOCTYPE HTML>\r\n<HTML><BODY LEFTMARGIN=120 TOPMARGIN=120>\r\n<PRE>\r\n"
      "PLAIN &amp; <B>BOLD</B> &lt;TAG&gt; caf&eacute;&#33\r\n"
      "TAB\tSTOP\r\n"
      "<BARCODE TRANSLATION=CODE39 LEADIN=* LEADOUT=* SRC=CODE39>\r\n"
      "<HR SIZE=12 WIDTH=480 COLOR=#FF0000 OUTLINE=2>AFTER\r\n"
      "<XMP>&amp; <B>as typed</XMP>&amp;<B>\r\n"
      "</PRE></BODY></HTML>\r\n";
  if (!Print(job)) GTEST_SKIP() << "skipped: cupsd missing";
  const std::string text = Text();
  EXPECT_NE(text.find("PLAIN & BOLD <TAG> caf\xc3\xa9!"), std::string::npos) << text;
  EXPECT_NE(text.find("*CODE39W*"), std::string::npos) << text;
  EXPECT_NE(text.find("&amp; <B>as typed&amp;<B>"), std::string::npos) << text;  // literal after XMP
  EXPECT_EQ(text.find("DOCTYPE"), std::string::npos) << text;
  EXPECT_EQ(text.find("<PRE>"), std::string::npos) << text;
  // After the closing XMP tag the rest of the job prints without tags.
  EXPECT_NE(text.find("</PRE></BODY></HTML>"), std::string::npos) << text;
  // The margin of the BODY tag (an inch at 120 dots an inch), and the tab stop at column 9.
  const cupstest::WordBox plain = cupstest::PdfWord(pdf, "PLAIN"), tab = cupstest::PdfWord(pdf, "TAB"),
                          stop = cupstest::PdfWord(pdf, "STOP");
  ASSERT_TRUE(plain.found && tab.found && stop.found);
  EXPECT_NEAR(plain.xMin, 72, 1.0);
  EXPECT_NEAR(plain.yMin, 72, 12);
  const double cell = PrintJobState.fontWidth;  // points
  EXPECT_GT(cell, 0);
  EXPECT_NEAR(stop.xMin - tab.xMin, 8 * cell, 0.5);
  EXPECT_NE(cupstest::PdfFonts(pdf).find("Bold"), std::string::npos);
  // The rule: 4 inches of red, 0.1 inch thick, framed in black.
  EXPECT_GT(PixelsOfColour(pdf, 0xFF0000), 100);
}

TEST_F(MarkupPrintTest, PagesizeTurnsAndSizesThePaper) {
  struct Row {
    const char* tag;
    double width, height;  // points
  } rows[] = {{"<PAGESIZE ORIENTATION=LANDSCAPE>", 792, 612},
              {"<PAGESIZE X=4320 Y=5760>", 432, 576},  // 6 by 8 inches at 720 dots an inch
              {"<PAGESIZE DOTSPERINCH=100 X=500 ORIENTATION=0>", 360, 792}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tag);
    std::filesystem::remove(pdf);
    if (!Print(std::string("<HTML>") + r.tag + "<PRE>\r\nON THE PAGE\r\n")) GTEST_SKIP() << "skipped: cupsd missing";
    double width = 0, height = 0;
    ASSERT_TRUE(cupstest::PdfPageSize(pdf, width, height));
    EXPECT_NEAR(width, r.width, 1.0);
    EXPECT_NEAR(height, r.height, 1.0);
    EXPECT_NE(Text().find("ON THE PAGE"), std::string::npos);
  }
}

TEST_F(MarkupPrintTest, PassthroughMarkupWithoutALineEndPrintsAtTheJobsEnd) {
  // As passthrough printing hands it over with a code page: the head, then references.
  if (!Print("<HTML><BODY><PRE>a&lt;b &amp; c &#233;!")) GTEST_SKIP() << "skipped: cupsd missing";
  EXPECT_NE(Text().find("a<b & c \xc3\xa9!"), std::string::npos) << Text();
}

TEST_F(MarkupPrintTest, PicturesComeFromBasePlusSrcOrAFullSrc) {
  if (cupstest::Run("command -v convert").empty()) GTEST_SKIP() << "skipped: imagemagick missing";
  namespace fs = std::filesystem;
  const std::string base = File("pics"), elsewhere = File("elsewhere");
  for (const std::string& d : {base, elsewhere}) fs::create_directories(d);
  for (const std::string& d : {base, elsewhere}) cupstest::Run("convert -size 8x4 xc:red BMP3:" + d + "/pic.bmp");
  // A compressed picture is placed like any other.
  cupstest::Run("convert -size 8x4 xc:red xc:blue -append -type Palette -compress RLE BMP3:" + base + "/rle.bmp");
  struct Row {
    std::string markup;
    int images;
  } rows[] = {
      {"<BASE HREF=" + base + "><IMG SRC=pic.bmp WIDTH=60>", 1},
      {"<BASE HREF=" + base + "/><IMG SRC=../elsewhere/pic.bmp>", 1},
      {"<IMG SRC=" + elsewhere + "/pic.bmp>", 1},
      {"<BASE HREF=" + base + "><IMG SRC=" + elsewhere + "/pic.bmp>", 1},  // a full SRC ignores BASE
      {"<BASE HREF=" + base + "><IMG SRC=rle.bmp>", 1},
      {"<IMG SRC=pic.bmp>", 0},                                            // no BASE: not in the folder
      {"<BASE HREF=http://example.com/><IMG SRC=pic.bmp>", 0},            // addresses are not fetched
      {"<BASE HREF=" + base + "><IMG SRC=missing.bmp>", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.markup);
    fs::remove(pdf);
    if (!Print("<HTML><PRE>\r\nBEFORE " + r.markup + " AFTER\r\n</PRE></HTML>\r\n")) GTEST_SKIP() << "skipped: cupsd missing";
    EXPECT_EQ(Images(), r.images);
    EXPECT_NE(Text().find("BEFORE"), std::string::npos);
  }
}

TEST_F(MarkupPrintTest, RandomMarkupFromAHostPrintsWithoutHarm) {
  // Pieces of tags, attributes, entities and control characters in random order.
  const char* const pieces[] = {"<PRE>", "<XMP>", "</XMP>", "<LISTING>", "</LISTING >", "<PLAINTEXT>", "<B>", "</B>",
                                "<U>", "<I>", "<HR", " SIZE=", " WIDTH=", " COLOR=#", "GREY", " OUTLINE=", " X=", " Y=",
                                "<IMG SRC=", "<BARCODE", " TRANSLATION=CODE39", " SRC=", "<FONT", " POINTSIZE=",
                                " PITCH=", " SIZE=+", "<GOTO", "<BR>", "<PAGESIZE", " LENGTH=", " LINESPACING=",
                                " DOTSPERINCH=", "<BODY", " LEFTMARGIN=", " BOTTOMMARGIN=", ">", "<", "&", ";", "&#",
                                "&#H", "&amp;", "99999999999", "-7", "0", "12", "'", "\"", "\r\n", "\n", "\f", "\b",
                                "\t", "\x1b", "\0", "text", "\xff\xfe"};
  std::mt19937 random(7);
  for (int job = 0; job < 6; ++job) {
    std::string text = job % 2 ? "<HTML>\r\n<PRE>\r\n" : "<!DOCTYPE html>\r\n";
    while (text.size() < 3000) text += pieces[random() % std::size(pieces)];
    std::erase(text, '\x1b');  // an ESC would send the job raw
    std::filesystem::remove(pdf);
    if (!Print(text)) GTEST_SKIP() << "skipped: cupsd missing";
    EXPECT_EQ(PrintJobState.wizardState, 0);
    ResetMarkupState();
  }
}

// ---- The formatted text printer without markup ----

class FormatterTest : public MarkupPrintTest {
 protected:
  void SetUp() override {
    MarkupPrintTest::SetUp();
    S::PrintWizard.set(0);
    S::PrinterFontSize.set(10);
    S::PrinterFontWidth.set(6);  // fixed cells of 6 points
  }
};

TEST_F(FormatterTest, LinesTabsOverstrikesAndEntitiesOnThePage) {
  if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
  ASSERT_TRUE(PrintFormattedText("A\tNINE\tSEVENTEEN\r\n", true));
  ASSERT_TRUE(PrintFormattedText("BOLD A\bA UNDER _\bU\r\n", true));
  ASSERT_TRUE(PrintFormattedText("&amp; <B> stay\r\n", true));  // no markup: as they are
  MarkupState.entities = true;
  ASSERT_TRUE(PrintFormattedText("&amp; &#65; &#H41; &#D65; &#x41; &AMP; &icirc; &#H1D400; &#H110000;\r\n", true));
  ASSERT_TRUE(PrintFormattedText("&" + std::string(12, 'z') + ";\r\n", true));
  EjectPrintJob(true);
  const std::string text = Text();
  EXPECT_NE(text.find("&amp; <B> stay"), std::string::npos) << text;
  EXPECT_NE(text.find("& A A A &#x41 &AMP \xc3\xae \xf0\x9d\x90\x80 ?"), std::string::npos) << text;
  EXPECT_NE(text.find("&" + std::string(12, 'z') + ";"), std::string::npos) << text;
  const cupstest::WordBox a = cupstest::PdfWord(pdf, "A"), nine = cupstest::PdfWord(pdf, "NINE"),
                          seventeen = cupstest::PdfWord(pdf, "SEVENTEEN");
  ASSERT_TRUE(a.found && nine.found && seventeen.found);
  EXPECT_NEAR(nine.xMin - a.xMin, 8 * 6, 0.5);
  EXPECT_NEAR(seventeen.xMin - a.xMin, 16 * 6, 0.5);
  EXPECT_NE(cupstest::PdfFonts(pdf).find("Bold"), std::string::npos);  // the overstruck A
}

TEST_F(FormatterTest, ALineWiderThanThePageBreaksInsideAWord) {
  if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
  ASSERT_TRUE(BeginPrintDocument());
  const int perLine = (PrintJobState.pageWidth - PrintJobState.leftMargin) / (6 * kDpi / 72);
  const std::string word(static_cast<std::size_t>(perLine + 5), 'w');
  ASSERT_TRUE(PrintFormattedText(word + "\r\n", true));
  EjectPrintJob(true);
  const std::string text = cupstest::PdfText(pdf, false);
  EXPECT_NE(text.find(std::string(static_cast<std::size_t>(perLine), 'w') + "\nwwwww\n"), std::string::npos) << text;
}

TEST_F(FormatterTest, AnUnendedLineIsHeldThenPrintedWholeButNeverHeldWithoutBound) {
  if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
  ASSERT_TRUE(PrintFormattedText("PART", true));
  ASSERT_TRUE(PrintFormattedText("IAL", true));
  EXPECT_EQ(PrintJobState.carryOver, "PARTIAL");
  ASSERT_TRUE(PrintFormattedText("\r\n", true));
  EXPECT_TRUE(PrintJobState.carryOver.empty());
  // A host that never ends its line: the held text stays bounded and nothing is lost.
  std::size_t most = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(PrintFormattedText(std::string(255, 'y'), true));
    most = std::max(most, PrintJobState.carryOver.size());
  }
  EXPECT_LE(most, 65536u + 255u);
  EjectPrintJob(true);
  const std::string text = cupstest::PdfText(pdf, false);
  EXPECT_NE(text.find("PARTIAL"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'y'), 400 * 255);
}

}  // namespace
