// Printer output at its print levels: drawn text on PDF pages (through the private cupsd,
// print-to-file), the driver's passthrough, raw bytes to a file and to a serial line, the
// busy port, the flush timer, the printer text device and its write errors, PRINTFONT.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "print_support.h"
#include "capture.h"
#include "term.h"
#include "transmit.h"

namespace {

using printtest::PrintTest;
using testutil::ReadFile;

class PrinterOutputTest : public PrintTest {
 protected:
  std::string pdf;
  void SetUp() override {
    PrintTest::SetUp();
    pdf = File("job.pdf");
  }
  // Prints text at the High level to a PDF and ends the job; false when no cupsd is here.
  bool PrintHigh(const std::string& text, int form = 0) {
    if (!PrintToPdf(pdf)) return false;
    EXPECT_TRUE(PrintPassthrough(text, form, 0, false));
    EjectPrintJob(true);
    return true;
  }
};

TEST_F(PrinterOutputTest, HighLevelLinesAndPages) {
  S::PrinterFontSize.set(12);
  S::PrinterMetric1.set(72);  // an inch from the paper's left edge
  if (!PrintHigh("LINE ONE\r\nLINE TWO\r\n\fPAGE TWO\r\n")) GTEST_SKIP() << "skipped: cupsd missing";
  EXPECT_EQ(cupstest::PdfPages(pdf), 2);
  const std::string text = cupstest::PdfText(pdf);
  EXPECT_NE(text.find("LINE ONE"), std::string::npos) << text;
  EXPECT_NE(text.find("PAGE TWO"), std::string::npos) << text;
  cupstest::WordBox one = cupstest::PdfWord(pdf, "ONE"), two = cupstest::PdfWord(pdf, "TWO");
  ASSERT_TRUE(one.found && two.found);
  EXPECT_NEAR(two.yMin - one.yMin, 12, 0.5);  // 12 points a line
  cupstest::WordBox line = cupstest::PdfWord(pdf, "LINE");
  EXPECT_NEAR(line.xMin, 72, 1.5);
  EXPECT_NE(cupstest::PdfFonts(pdf).find("DejaVuSansMono"), std::string::npos);
}

TEST_F(PrinterOutputTest, ALineWaitsForItsEnd) {
  if (!PrintToPdf(pdf)) GTEST_SKIP() << "skipped: cupsd missing";
  ASSERT_TRUE(PrintPassthrough("PART", 0, 0, false));
  EXPECT_EQ(PrintJobState.carryOver, "PART");
  ASSERT_TRUE(PrintPassthrough("IAL\r\nLAST WITHOUT END", 0, 0, false));
  EjectPrintJob(true);  // the carried-over end is printed with the job's end
  const std::string text = cupstest::PdfText(pdf);
  EXPECT_NE(text.find("PARTIAL"), std::string::npos) << text;
  EXPECT_NE(text.find("LAST WITHOUT END"), std::string::npos) << text;
  EXPECT_EQ(PrintJobState.documentState, 0);
  EXPECT_FALSE(PrintJobState.dc);
}

TEST_F(PrinterOutputTest, CharacterFormsAndFontSets) {
  // OEM text on an ANSI font is turned to ANSI, ANSI text on an OEM font to OEM, form 3
  // text never: each way the printed character is the one meant.
  struct Row {
    uint8_t charset;
    int form;
    std::string bytes;
    std::string printed;  // UTF-8 as pdftotext gives it
  } rows[] = {{0, 1, "\x82t\x82", "\xc3\xa9t\xc3\xa9"},  // CP437 é on an ANSI font
              {255, 0, "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},  // CP1252 é on an OEM font
              {0, 3, "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
              {255, 3, "\x82t\x82", "\xc3\xa9t\xc3\xa9"}};
  for (const Row& r : rows) {
    S::PrinterFontCharset.set(r.charset);
    if (!PrintHigh(r.bytes + "\r\n", r.form)) GTEST_SKIP() << "skipped: cupsd missing";
    EXPECT_NE(cupstest::PdfText(pdf).find(r.printed), std::string::npos)
        << int(r.charset) << "/" << r.form << ": " << cupstest::PdfText(pdf);
  }
}

TEST_F(PrinterOutputTest, FixedCellsFromTheFontWidth) {
  S::PrinterFontSize.set(12);
  S::PrinterFontWidth.set(12);  // 6 characters per inch
  if (!PrintHigh("ABCDEF\r\n")) GTEST_SKIP() << "skipped: cupsd missing";
  cupstest::WordBox word = cupstest::PdfWord(pdf, "ABCDEF");
  ASSERT_TRUE(word.found) << cupstest::Run("pdftotext -bbox " + pdf + " -");
  EXPECT_NEAR(word.xMax - word.xMin, 72, 8);  // six cells of a sixth of an inch
}

TEST_F(PrinterOutputTest, ALongLineBreaksAtThePageWidth) {
  S::PrinterFontSize.set(12);
  S::PrinterFontWidth.set(12);
  if (!PrintHigh(std::string(100, 'W') + "\r\n")) GTEST_SKIP() << "skipped: cupsd missing";
  // Letter paper less the queue's quarter-inch edges: 8 inches, 48 cells a line.
  std::istringstream text(cupstest::PdfText(pdf));
  std::vector<std::size_t> lines;
  for (std::string line; std::getline(text, line);)
    if (line.find('W') != std::string::npos) lines.push_back(std::count(line.begin(), line.end(), 'W'));
  EXPECT_EQ(lines, (std::vector<std::size_t>{48, 48, 4}));
}

TEST_F(PrinterOutputTest, TheLowLevelSendsTheBytesUnchanged) {
  S::PrintLevel.set(kPrintLow);
  const std::string out = File("low.prn");
  if (!PrintToPdf(out)) GTEST_SKIP() << "skipped: cupsd missing";
  const std::string bytes = std::string("\x1b" "E\x00\x80\xff", 5) + "PCL\r\n";
  ASSERT_TRUE(PrintPassthrough(bytes, 1, 0, false));
  ASSERT_TRUE(PrintPassthrough("more", 1, 0, false));
  EjectPrintJob(true);
  EXPECT_EQ(ReadFile(out), bytes + "more");
}

TEST_F(PrinterOutputTest, TheRawLevelWritesToAFile) {
  const std::string out = File("raw.prn");
  RawToFile(out);
  const std::string bytes = std::string("\x1b" "E\x00\x80\xff", 5) + "RAW\f";
  ASSERT_TRUE(PrintPassthrough(bytes, 0, 0, false));
  EXPECT_EQ(PrintJobState.documentState, 1);
  EXPECT_EQ(PrintJobState.levelInUse, kPrintRaw);
  ASSERT_TRUE(PrintPassthrough("TAIL", 0, 0, false));
  EjectPrintJob(true);
  EXPECT_EQ(PrintJobState.documentState, 0);
  EXPECT_EQ(ReadFile(out), bytes + "TAIL");
  ASSERT_TRUE(PrintPassthrough("NEXT", 0, 0, false));  // the next job opens the port again
  EjectPrintJob(true);
  EXPECT_EQ(ReadFile(out), "NEXT");
}

TEST_F(PrinterOutputTest, TheRawLevelSetsUpASerialPort) {
  commtest::PtyPair pty;
  RawToFile(pty.slave);
  S::RawPortSettings.setBaud(4800);
  S::RawPortSettings.setFlags(plat::kDcbBinary | plat::kDcbOutX | plat::kDcbInX);
  S::RawPortSettings.setStopCode(plat::kTwoStopBits);
  ASSERT_TRUE(PrintPassthrough("TO THE LINE\r\n", 0, 0, false));
  int fd = open(pty.slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), B4800);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(PrintJobState.rawPort->WriteTimeout(), 1000);
  EXPECT_EQ(commtest::ReadFor(pty.master, 300), "TO THE LINE\r\n");
  EjectPrintJob(true);
}

TEST_F(PrinterOutputTest, ABusyPortAsksAfterTenSecondsWithoutProgress) {
  commtest::PtyPair pty;  // nobody reads: the port stays full
  RawToFile(pty.slave);
  printtest::FastClock(100);
  plat::QueueMessageBoxAnswer(plat::IDRETRY);
  plat::QueueMessageBoxAnswer(plat::IDCANCEL);
  EXPECT_FALSE(PrintPassthrough(std::string(1 << 20, 'x'), 0, 0, false));
  ASSERT_EQ(Boxes(), 2u);
  EXPECT_EQ(plat::MessageBoxLog()[0].text, "Printer busy");
  EXPECT_EQ(plat::MessageBoxLog()[0].caption, "OrvexWin");
  EXPECT_EQ(plat::MessageBoxLog()[0].flags & 0xF, plat::MB_RETRYCANCEL);
  EXPECT_FALSE(PrintInProgress);
}

TEST_F(PrinterOutputTest, APortTakingPartGetsTheRestAndNoQuestion) {
  commtest::PtyPair pty;
  RawToFile(pty.slave);
  const std::string bytes = [] {
    std::string s;
    for (int i = 0; i < 40000; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
  }();
  std::string got;
  std::thread reader([&] {
    poll(nullptr, 0, 1500);  // the port is full for a while: partial writes, then it drains
    got = commtest::ReadFor(pty.master, 6000, bytes.size());
  });
  const bool ok = PrintPassthrough(bytes, 0, 0, false);
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(PrinterOutputTest, TheFlushTimerEndsTheJob) {
  auto now = std::make_shared<uint64_t>(5000000);
  plat::SetClockForTest([now] { return *now; });
  RawToFile(File("raw.prn"));
  S::FlushTimer.set(5);
  ASSERT_TRUE(PrintPassthrough("job", 0, 0, false));
  ASSERT_TRUE(PrintFlushDeadline.armed);
  *now += 89 * 55;
  EXPECT_FALSE(PrintFlushDeadline.Passed());
  *now += 2 * 55;
  EXPECT_TRUE(PrintFlushDeadline.Passed());
  PumpOutgoing();  // the main loop's idle pass ends the job
  EXPECT_EQ(PrintJobState.documentState, 0);
  EXPECT_FALSE(PrintFlushDeadline.armed);

  S::FlushTimer.set(0);  // never
  ASSERT_TRUE(PrintPassthrough("again", 0, 0, false));
  EXPECT_FALSE(PrintFlushDeadline.armed);
  EjectPrintJob(true);
}

TEST_F(PrinterOutputTest, CaptureToThePrinterIsNeverEndedByTheTimer) {
  auto now = std::make_shared<uint64_t>(5000000);
  plat::SetClockForTest([now] { return *now; });
  RawToFile(File("raw.prn"));
  ASSERT_TRUE(PrintPassthrough("captured", 0, 0, false));
  *now += 200 * 55;
  CaptureMode = 2;
  PumpOutgoing();
  EXPECT_EQ(PrintJobState.documentState, 1);
  CaptureMode = 0;
  PumpOutgoing();
  EXPECT_EQ(PrintJobState.documentState, 0);
}

TEST_F(PrinterOutputTest, FlushKeepsWhatADevicePrintedBefore) {
  const std::string out = "DEVICE.PRN";  // a file in the printer folder
  ASSERT_TRUE(UseDevice(out));
  ASSERT_TRUE(PrnWriteWithRetry(PrintTarget::PrinterOutput, "before flush\r\n", 0, 0));
  EXPECT_TRUE(PrintFlushDeadline.armed);
  FlushPrinter();
  EXPECT_FALSE(PrintFlushDeadline.armed);
  ASSERT_TRUE(PrnWriteWithRetry(PrintTarget::PrinterOutput, "after flush\r\n", 0, 0));
  ClosePrinterDevice();
  EXPECT_EQ(ReadFile(File(out)), "before flush\r\nafter flush\r\n");
}

TEST_F(PrinterOutputTest, ADeviceThatCannotBeReopenedIsReported) {
  S::PrinterName.set("NODIR/P");
  FlushPrinter();
  EXPECT_EQ(LastBox(), "CAN'T OPEN PRINTER NAMED: NODIR/P");
}

TEST_F(PrinterOutputTest, EjectOnADeviceIsOneFormFeed) {
  const std::string out = "EJECT.PRN";
  ASSERT_TRUE(UseDevice(out));
  ASSERT_TRUE(PrnWriteWithRetry("\f", 3, 0));
  ClosePrinterDevice();
  EXPECT_EQ(ReadFile(File(out)), "\f");
}

TEST_F(PrinterOutputTest, AFailedWriteAsksIgnoreRetryAbort) {
  ASSERT_TRUE(UseFullDevice());
  ScreenGotoRowCol(11, 1);
  ScreenWriteText(std::string(70, '.'));
  ScreenGotoRowCol(3, 5);
  for (char c : std::string("ri")) TypeaheadPut(c);  // Retry (fails again), then Ignore
  EXPECT_TRUE(PrnWriteWithRetry(PrintTarget::PrinterOutput, "text", 0, 0));
  EXPECT_EQ(Row(11), std::string(70, '.'));  // the question is gone again
  EXPECT_EQ(ScreenCursorRow(), 3);
  EXPECT_EQ(ScreenCursorColumn(), 5);
  for (char c : std::string("xA")) TypeaheadPut(c);  // other keys are not answers
  EXPECT_FALSE(PrnWriteWithRetry(PrintTarget::PrinterOutput, "text", 0, 0));
}

TEST_F(PrinterOutputTest, TheOutputFileIsATarget) {
  const std::string out = File("OUT.TXT");
  OpenOutputFile(out, 0);
  ASSERT_TRUE(OutputFileOpen());
  ASSERT_TRUE(PrnWriteWithRetry(PrintTarget::OutputFile, "to the file\r\n", 1, 0));
  CloseOutputFile(0);
  EXPECT_EQ(ReadFile(out), "to the file\r\n");
}

TEST_F(PrinterOutputTest, PrinterErrorsAndTheirNumbers) {
  ShowPrinterError(5002);
  EXPECT_EQ(LastBox(), "Windows Printer Error: 5002");
  EXPECT_EQ(plat::MessageBoxLog().back().caption, "OrvexWin");
  // No printer at all: the High level cannot make a context, the stored DEVMODE is forgotten.
  S::PrinterDevmode.set(0, 'X');
  EXPECT_FALSE(PrintPassthrough("text", 0, 0, false));
  EXPECT_TRUE(BoxShown("Windows Printer Error: 5002"));
  EXPECT_EQ(S::PrinterDevmode.get(0), 0);
  EXPECT_EQ(PrintJobState.documentState, 0);  // the next output tries again
  // The raw level without a port name.
  S::PrintLevel.set(kPrintRaw);
  EXPECT_FALSE(PrintPassthrough("text", 0, 0, false));
  EXPECT_EQ(LastBox(), "Windows Printer Error: 5001");
}

TEST_F(PrinterOutputTest, PrintFontWords) {
  struct Row {
    const char* word1;
    const char* word2;
    double size, width;
    const char* face;
  } rows[] = {{"10X6", "", 10, 6, "Start"},       {"12", "", 12, 0, "Start"},
              {"10X6X2", "", 99, 99, "Start"},    {"10XQ", "", 99, 99, "Start"},
              {"12X", "", 99, 99, "Start"},       {"Lucida Console", "", 99, 99, "Lucida Console"},
              {"9.5x4", "Courier", 9.5, 4, "Courier"}, {"", "", 99, 99, "Start"}};
  for (const Row& r : rows) {
    S::PrinterFontSize.set(99);
    S::PrinterFontWidth.set(99);
    S::PrinterFontFace.set("Start");
    SetPrinterFont(r.word1, r.word2);
    EXPECT_EQ(S::PrinterFontSize.get(), r.size) << r.word1;
    EXPECT_EQ(S::PrinterFontWidth.get(), r.width) << r.word1;
    EXPECT_EQ(S::PrinterFontFace.get(), r.face) << r.word1;
  }
}

TEST_F(PrinterOutputTest, CodePagesOfFontSets) {
  struct Row {
    uint8_t charset;
    uint32_t codePage;
  } rows[] = {{0, 1252},   {128, 932},  {129, 949},  {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
              {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {255, 1252}};
  for (const Row& r : rows) EXPECT_EQ(CodePageOfCharset(r.charset), r.codePage) << int(r.charset);
}

}  // namespace

namespace {

TEST_F(PrinterOutputTest, PrinterNamesArePortsQueuesOrFilesInThePrinterFolder) {
  for (const char* name : {"../VICTIM", "/tmp/x", "C:X", "A\\B", ".PROFILE", "file:/etc/x"})
    EXPECT_FALSE(OpenPrinterDevice(name)) << name;
  ASSERT_TRUE(OpenPrinterDevice("REPORT.TXT"));
  EXPECT_TRUE(std::filesystem::exists(File("REPORT.TXT")));
  EXPECT_TRUE(OpenPrinterDevice("NUL"));
  EXPECT_TRUE(OpenPrinterDevice(""));  // no printer: what is printed goes nowhere
  S::PrinterName.set("");
  EXPECT_TRUE(PrnWriteWithRetry("nowhere", 0, 0));
  ClosePrinterDevice();
}

TEST_F(PrinterOutputTest, APrinterNameThatIsAQueueGetsARawJob) {
  REQUIRE_CUPS();
  uint16_t port = 0;
  const int listener = commtest::ListenLoopback(port);
  cupstest::Server::Get().Lp("lpadmin -p RAWDESK -E -m raw -v socket://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(UseDevice("RAWDESK"));
  ASSERT_TRUE(PrnWriteWithRetry("\x1b" "Eto the queue\f", 3, 0));
  EXPECT_FALSE(std::filesystem::exists(File("RAWDESK")));
  FlushPrinter();  // the job goes when the device is closed
  const int job = commtest::AcceptWithin(listener, 20000);
  ASSERT_GE(job, 0);
  EXPECT_EQ(commtest::ReadFor(job, 3000, 15), "\x1b" "Eto the queue\f");
  close(job);
  close(listener);
  ClosePrinterDevice();
}

}  // namespace

namespace {

TEST_F(PrinterOutputTest, AnOutputFileNamedLikeAPortIsThePort) {
  commtest::PtyPair pty;
  setenv("ORVEX_LPT1", pty.slave.c_str(), 1);
  S::PrinterName.set("LPT1");
  OpenOutputFile("LST:", 0);  // LST: is the printer's name: the device, not a file "LPT1"
  ASSERT_TRUE(OutputFileOpen());
  ASSERT_TRUE(WriteOutputText("to the printer port\r\n", 3));
  EXPECT_EQ(commtest::ReadFor(pty.master, 300), "to the printer port\r\n");
  CloseOutputFile(0);
  unsetenv("ORVEX_LPT1");
  EXPECT_FALSE(std::filesystem::exists("LPT1"));

  // The ports file maps a port to a file too.
  testutil::WriteFile(File("ports"), "LPT2 " + File("spool.prn") + "\n");
  OpenOutputFile("LPT2:", 0);
  ASSERT_TRUE(OutputFileOpen()) << LastBox();
  ASSERT_TRUE(WriteOutputText("spooled", 3));
  CloseOutputFile(0);
  EXPECT_EQ(ReadFile(File("spool.prn")), "spooled");
}

}  // namespace
