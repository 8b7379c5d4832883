// Printers as CUPS queues, through a private cupsd: the queues and the default (lpadmin -d),
// media with margins, PDF pages and raw bytes end to end, and the print dialog's answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "cups_server.h"
#include "platform/gui/display.h"
#include "platform/print/print_dialog.h"
#include "platform/print/printdc.h"
#include "platform/print/printers.h"

namespace {

using namespace plat;

// A network printer on loopback that keeps everything one job sends.
class SocketPrinter {
 public:
  SocketPrinter() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener_, 4);
    socklen_t len = sizeof sa;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    reader_ = std::thread([this] {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return;
      int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      char buf[4096];
      for (ssize_t n; (n = read(peer, buf, sizeof buf)) > 0;) got_.append(buf, static_cast<std::size_t>(n));
      close(peer);
    });
  }
  ~SocketPrinter() {
    shutdown(listener_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    close(listener_);
  }
  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // Everything received, once the job has closed its connection.
  std::string Received() {
    if (reader_.joinable()) reader_.join();
    return got_;
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread reader_;
  std::string got_;
};

class PrintQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVEX_DISPLAY", "headless", 1);
    ResetDisplay();
    ResetPrintDialogs();
  }
  void TearDown() override {
    ResetPrintDialogs();
    unsetenv("ORVEX_PRINT_DIALOG");
  }
  cupstest::Server& Cups() { return cupstest::Server::Get(); }
};

TEST_F(PrintQueues, TheQueuesAndTheDefaultFollowLpadmin) {
  REQUIRE_CUPS();
  const std::string out = Cups().PdfQueue("QueueOne");
  Cups().PdfQueue("QueueTwo");
  Cups().SetDefault("QueueOne");
  std::vector<PrinterQueue> all = ListPrinterQueues();
  auto one = FindPrinterQueue("queueone");  // names are case-blind
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, "QueueOne");
  EXPECT_EQ(one->deviceUri, "file://" + out);
  ASSERT_TRUE(DefaultPrinterQueue());
  EXPECT_EQ(DefaultPrinterQueue()->name, "QueueOne");
  Cups().SetDefault("QueueTwo");
  EXPECT_EQ(DefaultPrinterQueue()->name, "QueueTwo");
  EXPECT_FALSE(FindPrinterQueue("NoSuchQueue"));
}

// A server with queues but no default: the first queue is the default printer, as Windows
// always has one while a printer is installed, so the dialog's default request succeeds.
TEST_F(PrintQueues, WithoutADefaultTheFirstQueueStandsIn) {
  REQUIRE_CUPS();
  Cups().PdfQueue("QueueTwo");
  Cups().PdfQueue("QueueOne");
  ASSERT_TRUE(DefaultPrinterQueue());
  EXPECT_EQ(DefaultPrinterQueue()->name, "QueueOne");
  PrintDialogRequest request;
  request.returnDefault = true;
  const PrintDialogResult r = RunPrintDialog(request);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.names.device, "QueueOne");
}

TEST_F(PrintQueues, MediaWithMarginsFromTheQueue) {
  REQUIRE_CUPS();
  Cups().PdfQueue("QueueOne");
  QueueCapabilities caps;
  ASSERT_TRUE(QueueCapabilitiesOf("QueueOne", caps));
  EXPECT_TRUE(caps.raw);
  ASSERT_TRUE(caps.defaultMedia);
  bool a4 = false;
  for (const PrinterMedia& m : caps.media) a4 |= m.name == "iso_a4_210x297mm";
  EXPECT_TRUE(a4);
  PrinterMedia m = MediaOnQueue("QueueOne", "iso_a4_210x297mm");
  EXPECT_NEAR(m.width, 21000, 20);  // the driver's A4 in whole points
  EXPECT_NEAR(m.length, 29700, 20);
  EXPECT_GT(m.left, 0);  // the driver's unprintable edge
  // A paper the queue does not list keeps its size with the default paper's margins.
  PrinterMedia custom = MediaOnQueue("QueueOne", "custom_100x150mm_100x150mm");
  EXPECT_EQ(custom.width, 10000);
  EXPECT_EQ(custom.length, 15000);
  // The DC's printable area and offset come from those margins.
  DevMode dm = DevMode::ForDevice("QueueOne");
  dm.SetFields(DM_PAPERSIZE);
  dm.SetPaperSize(9);
  auto dc = PrinterDC::Create("QueueOne", "", &dm, true);
  int x = 0, y = 0;
  ASSERT_TRUE(dc->PrintingOffset(x, y));
  EXPECT_NEAR(x, m.left * 600 / 2540.0, 1);
  EXPECT_NEAR(dc->DeviceCaps(HORZRES), (m.width - m.left - m.right) * 600 / 2540.0, 1);
}

TEST_F(PrintQueues, APdfDocumentPrintsThroughTheQueue) {
  REQUIRE_CUPS();
  const std::string out = Cups().PdfQueue("PdfOut");
  std::filesystem::resize_file(out, 0);
  auto dc = PrinterDC::Create("PdfOut", "", nullptr, false);
  ASSERT_TRUE(dc);
  ASSERT_GT(dc->StartDoc("ORVEXWIN doc"), 0);
  ASSERT_GT(dc->StartPage(), 0);
  PrintFontSpec font;
  font.height = 100;
  font.face = "DejaVu Sans Mono";
  dc->SelectFont(font);
  ASSERT_TRUE(dc->TextOut(0, 0, u"THROUGH CUPS"));
  ASSERT_GT(dc->EndPage(), 0);
  ASSERT_GT(dc->EndDoc(), 0) << dc->LastError();
  ASSERT_FALSE(Cups().WaitPdf(out).empty()) << Cups().Lp("lpstat -l -o");
  EXPECT_NE(cupstest::PdfText(out).find("THROUGH CUPS"), std::string::npos);
  EXPECT_EQ(cupstest::PdfPages(out), 1);
}

TEST_F(PrintQueues, RawBytesReachANetworkPrinterUnchanged) {
  REQUIRE_CUPS();
  SocketPrinter printer;
  Cups().Lp("lpadmin -p RawNet -E -m raw -v " + printer.Uri());
  const std::string bytes = std::string("\x1b" "E\x00\x80\xff", 5) + "raw data\r\n\f";
  int error = 0;
  auto job = PrintJob::Start("RawNet", "t", "application/vnd.cups-raw", {}, error);
  ASSERT_TRUE(job) << error;
  ASSERT_TRUE(job->Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(job->Finish(error)) << error;
  EXPECT_EQ(printer.Received(), bytes);
}

TEST_F(PrintQueues, TheLowLevelMakesOneRawJobAndNoPdf) {
  REQUIRE_CUPS();
  SocketPrinter printer;
  Cups().Lp("lpadmin -p RawLow -E -m raw -v " + printer.Uri());
  auto dc = PrinterDC::Create("RawLow", "", nullptr, false);
  ASSERT_TRUE(dc->EscapeSupported(PASSTHROUGH));
  ASSERT_GT(dc->StartDoc("d"), 0);
  dc->StartPage();
  std::vector<uint8_t> block{5, 0, 'H', 'E', 'L', 'L', 'O'};
  EXPECT_EQ(dc->PassThrough(block), 5);
  dc->EndPage();
  ASSERT_GT(dc->EndDoc(), 0);
  EXPECT_EQ(printer.Received(), "HELLO");
  EXPECT_TRUE(Cups().WaitIdle("RawLow"));
  const std::string jobs = Cups().Lp("lpstat -W completed -o RawLow");
  std::size_t count = 0;
  for (std::size_t at = jobs.find("RawLow-"); at != std::string::npos; at = jobs.find("RawLow-", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << jobs;
}

TEST_F(PrintQueues, AJobOnAQueueThatIsGoneFails) {
  REQUIRE_CUPS();
  int error = 0;
  EXPECT_FALSE(PrintJob::Start("GoneQueue", "t", "application/pdf", {}, error));
  EXPECT_NE(error, 0);
}

TEST_F(PrintQueues, TheDialogAnswersTheDefaultWithoutShowingAnything) {
  REQUIRE_CUPS();
  const std::string out = Cups().PdfQueue("QueueOne");
  Cups().SetDefault("QueueOne");
  PrintDialogRequest request;
  request.returnDefault = true;
  PrintDialogResult r = RunPrintDialog(request);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.names.driver, "WINSPOOL");
  EXPECT_EQ(r.names.device, "QueueOne");
  EXPECT_EQ(r.names.output.value_or(""), "file://" + out);
  EXPECT_TRUE(r.names.isDefault);
  EXPECT_EQ(r.devmode.DeviceName(), "QueueOne");
  EXPECT_TRUE(PrintDialogLog().empty());
}

TEST_F(PrintQueues, ScriptedAnswersChooseThePrinterAndItsFields) {
  REQUIRE_CUPS();
  Cups().PdfQueue("QueueOne");
  Cups().PdfQueue("QueueTwo");
  Cups().SetDefault("QueueOne");
  setenv("ORVEX_PRINT_DIALOG",
         "ok printer=QueueTwo media=iso_a5_148x210mm orientation=landscape copies=3 collate=1 file=1 quality=5;cancel;"
         "error=4107",
         1);
  PrintDialogRequest request;
  PrintDialogResult r = RunPrintDialog(request);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.names.device, "QueueTwo");
  EXPECT_FALSE(r.names.isDefault);
  EXPECT_TRUE(r.printToFile);
  EXPECT_EQ(r.devmode.DeviceName(), "QueueTwo");
  EXPECT_EQ(r.devmode.PaperSize(), 11);
  EXPECT_EQ(r.devmode.Orientation(), DMORIENT_LANDSCAPE);
  EXPECT_EQ(r.devmode.Copies(), 3);
  EXPECT_EQ(r.devmode.Collate(), 1);
  EXPECT_EQ(r.devmode.PrintQuality(), DMRES_HIGH);
  EXPECT_TRUE(r.devmode.Has(DM_PAPERSIZE | DM_ORIENTATION | DM_COPIES | DM_COLLATE | DM_PRINTQUALITY));

  r = RunPrintDialog(request);  // cancelled: no error
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 0);
  r = RunPrintDialog(request);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, PDERR_PRINTERNOTFOUND);
  EXPECT_EQ(PrintDialogLog().size(), 3u);
}

TEST_F(PrintQueues, TheDialogStartsFromTheGivenSelection) {
  REQUIRE_CUPS();
  Cups().PdfQueue("QueueOne");
  Cups().PdfQueue("QueueTwo");
  PrintDialogRequest request;
  request.names = DevNames{"WINSPOOL", "QueueTwo", std::nullopt, false};
  DevMode dm = DevMode::ForDevice("QueueTwo");
  dm.SetFields(DM_PAPERSIZE | DM_COPIES);
  dm.SetPaperSize(5);
  dm.SetCopies(2);
  dm.Bytes().insert(dm.Bytes().end(), {1, 2, 3});  // the driver's own bytes stay with it
  dm.SetDriverExtra(3);
  request.devmode = dm;
  PrintDialogResult r = RunPrintDialog(request);  // OK with what it was given
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.names.device, "QueueTwo");
  EXPECT_EQ(r.devmode.PaperSize(), 5);
  EXPECT_EQ(r.devmode.Copies(), 2);
  EXPECT_EQ(r.devmode.DriverExtra(), 3);
  EXPECT_EQ(r.devmode.Bytes().size(), kDevModeSize + 3u);

  request.names->device = "Vanished";
  EXPECT_EQ(RunPrintDialog(request).error, PDERR_PRINTERNOTFOUND);
}

TEST_F(PrintQueues, WithoutAnyPrinterTheDialogSaysSo) {
  cupsSetServer("/nonexistent/orvex-no-cups.sock");
  PrintDialogRequest request;
  request.returnDefault = true;
  EXPECT_EQ(RunPrintDialog(request).error, PDERR_NODEFAULTPRN);
  request.returnDefault = false;
  EXPECT_EQ(RunPrintDialog(request).error, PDERR_NODEVICES);
  cupsSetServer(nullptr);
}

TEST(PrintDialogScript, AnswersParse) {
  PrintDialogAnswer a;
  EXPECT_TRUE(ParsePrintDialogAnswer("ok printer=P sides=two-sided-long-edge color=monochrome source=manual", a));
  EXPECT_EQ(a.action, PrintDialogAnswer::kOk);
  EXPECT_EQ(a.printer, "P");
  EXPECT_EQ(a.sides, "two-sided-long-edge");
  EXPECT_TRUE(ParsePrintDialogAnswer("error=4104", a));
  EXPECT_EQ(a.action, PrintDialogAnswer::kError);
  EXPECT_EQ(a.error, 4104);
  EXPECT_FALSE(ParsePrintDialogAnswer("ok bogus=1", a));
  EXPECT_FALSE(ParsePrintDialogAnswer("   ", a));
  EXPECT_EQ(MediaDisplayName("iso_a4_210x297mm"), "A4 (210 x 297 mm)");
  EXPECT_EQ(MediaDisplayName("na_number-10_4.125x9.5in"), "Number 10 (4.125 x 9.5 in)");
  EXPECT_EQ(MediaDisplayName("custom_100x150mm_100x150mm"), "Custom (100 x 150 mm)");
}

}  // namespace
