// Printer ports: names to files, devices, sockets and queues; files, a pty with its serial
// settings read back through termios, a busy port, and a socket printer on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cups_server.h"
#include "platform/print/printport.h"

namespace {

using namespace plat;

struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/orvex-port-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

int WriteText(PrinterPort& port, const std::string& text, int& error) {
  return port.Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), error);
}

TEST(PrinterPortNames, ResolveToTheirTargets) {
  Folder f;
  const std::string ports = f / "ports";
  std::ofstream(ports) << "# printers\nLPT2 socket://127.0.0.1:9101\nLPT3=cups:Office\nCOM3 /dev/ttyUSB7\n";
  setenv("ORVEX_LPT1", "/dev/usb/lp0", 1);
  struct Row {
    std::string name;
    bool ok;
    PrinterPortTarget::Kind kind;
    std::string path;
    std::string host;
    uint16_t port;
  } rows[] = {
      {"LPT1", true, PrinterPortTarget::kFile, "/dev/usb/lp0", "", 9100},
      {"prn:", true, PrinterPortTarget::kFile, "/dev/usb/lp0", "", 9100},
      {"LPT2:", true, PrinterPortTarget::kSocket, "", "127.0.0.1", 9101},
      {"lpt3", true, PrinterPortTarget::kQueue, "Office", "", 9100},
      {"LPT4", true, PrinterPortTarget::kFile, "/dev/lp3", "", 9100},
      {"COM3", true, PrinterPortTarget::kFile, "/dev/ttyUSB7", "", 9100},
      {"NUL", true, PrinterPortTarget::kDevice, "/dev/null", "", 9100},
      {"file:///tmp/x.prn", true, PrinterPortTarget::kFile, "/tmp/x.prn", "", 9100},
      {"serial:/dev/ttyS1?baud=9600", true, PrinterPortTarget::kDevice, "/dev/ttyS1", "", 9100},
      {"parallel:/dev/lp0", true, PrinterPortTarget::kDevice, "/dev/lp0", "", 9100},
      {"socket://printer.example", true, PrinterPortTarget::kSocket, "", "printer.example", 9100},
      {"socket://10.0.0.5:99999", false, PrinterPortTarget::kSocket, "", "", 0},
      {"cups:", true, PrinterPortTarget::kQueue, "", "", 9100},
      {"", false, PrinterPortTarget::kFile, "", "", 0},
  };
  for (const Row& r : rows) {
    PrinterPortTarget t;
    ASSERT_EQ(ResolvePrinterPort(r.name, ports, t), r.ok) << r.name;
    if (!r.ok) continue;
    if (r.kind != PrinterPortTarget::kFile || t.kind != PrinterPortTarget::kDevice) {
      EXPECT_EQ(t.kind, r.kind) << r.name;  // a device path that exists here reads as a device
    }
    EXPECT_EQ(t.path, r.path) << r.name;
    EXPECT_EQ(t.host, r.host) << r.name;
    EXPECT_EQ(t.port, r.port) << r.name;
  }
  unsetenv("ORVEX_LPT1");
}

TEST(PrinterPortNames, DosPathsFindExistingFilesCaseBlind) {
  Folder f;
  std::ofstream(f / "Report.PRN") << "";
  PrinterPortTarget t;
  ASSERT_TRUE(ResolvePrinterPort(f.path + "\\REPORT.prn", "", t));
  EXPECT_EQ(t.kind, PrinterPortTarget::kFile);
  EXPECT_EQ(t.path, f / "Report.PRN");
}

TEST(PrinterPortFile, OpenEmptiesAndAppendKeeps) {
  Folder f;
  int error = 0;
  auto port = PrinterPort::Open(f / "out.prn", "", false, error);
  ASSERT_TRUE(port) << error;
  EXPECT_FALSE(port->HasTimeouts());
  EXPECT_EQ(WriteText(*port, "first\n", error), 6);
  ASSERT_TRUE(port->Close(error));
  port = PrinterPort::Open(f / "out.prn", "", true, error);
  WriteText(*port, "second\n", error);
  port->Close(error);
  EXPECT_EQ(cupstest::ReadAll(f / "out.prn"), "first\nsecond\n");
  port = PrinterPort::Open(f / "out.prn", "", false, error);
  port->Close(error);
  EXPECT_EQ(cupstest::ReadAll(f / "out.prn"), "");
  SerialDcb dcb;
  EXPECT_FALSE(port->GetState(dcb, error));  // a file is no serial line
}

TEST(PrinterPortFile, OpenFailuresGiveWindowsErrors) {
  Folder f;
  int error = 0;
  EXPECT_FALSE(PrinterPort::Open(f / "missing/dir/out.prn", "", false, error));
  EXPECT_EQ(error, kErrorFileNotFound);
  mkfifo((f / "fifo").c_str(), 0600);  // a pipe nobody reads
  EXPECT_FALSE(PrinterPort::Open(f / "fifo", "", false, error));
  EXPECT_EQ(error, kErrorFileNotFound);
}

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { close(master); }
  std::string Read(int ms) {
    std::string got;
    const uint64_t until = cupstest::NowMs() + static_cast<uint64_t>(ms);
    while (cupstest::NowMs() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

TEST(PrinterPortSerial, SettingsReachTheLineThroughTermios) {
  Pty pty;
  int error = 0;
  auto port = PrinterPort::Open(pty.slave, "", false, error);
  ASSERT_TRUE(port) << error;
  SerialDcb dcb;
  ASSERT_TRUE(port->GetState(dcb, error));
  dcb.baud = 2400;
  dcb.flags = kDcbBinary | kDcbOutX | kDcbInX | kDcbDtrEnable;
  dcb.stopBits = kTwoStopBits;
  ASSERT_TRUE(port->SetState(dcb, error)) << error;
  // Another opener of the line sees what was set.
  int fd = open(pty.slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(WriteText(*port, "LINE\r\n", error), 6);
  EXPECT_TRUE(port->Flush(error));
  EXPECT_EQ(pty.Read(300), "LINE\r\n");
}

TEST(PrinterPortSerial, ABusyLineTakesOnlyWhatFitsWithinTheTimeOut) {
  Pty pty;  // nobody reads the master: the line fills up
  int error = 0;
  auto port = PrinterPort::Open(pty.slave, "", false, error);
  ASSERT_TRUE(port);
  port->SetWriteTimeout(200);
  const std::string big(1 << 20, 'x');
  const uint64_t start = cupstest::NowMs();
  const int taken = WriteText(*port, big, error);
  EXPECT_LT(taken, static_cast<int>(big.size()));
  EXPECT_EQ(error, kErrorSemTimeout);
  EXPECT_LT(cupstest::NowMs() - start, 2000u);
}

TEST(PrinterPortSocket, ANetworkPrinterOnLoopback) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  listen(listener, 1);
  socklen_t len = sizeof sa;
  getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  const std::string uri = "socket://127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  int error = 0;
  auto port = PrinterPort::Open(uri, "", false, error);
  ASSERT_TRUE(port) << error;
  int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(WriteText(*port, "\x1b%-12345X@PJL\r\n", error), 15);
  ASSERT_TRUE(port->Close(error));
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(peer, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "\x1b%-12345X@PJL\r\n");
  close(peer);
  close(listener);
  EXPECT_FALSE(PrinterPort::Open(uri, "", false, error));  // nobody listens any more
}

}  // namespace
