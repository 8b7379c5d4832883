// An FTP server that accepts and then says nothing: the get no longer holds the program.
// In-process, the abort key stops it and the loop's timers keep running; the real program
// answers its screen dump during the get and ends on SIGTERM.
#include "myinet.h"
#include "screen.h"
#include "state.h"
#include "tests/peers/program_support.h"
#include "platform/inet/ftp.h"

namespace {

using commtest::Now;

class FtpStall : public commtest::LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    stalled = commtest::ListenLoopback(port);  // accepts (the backlog) and never greets
  }
  void TearDown() override {
    close(stalled);
    LineTest::TearDown();
  }
  bool Get() {
    return FtpTransferFile("127.0.0.1", port, "tester", true, true, dir.File("got.bin"), "f.bin", "x");
  }
  int stalled = -1;
  uint16_t port = 0;
};

TEST_F(FtpStall, TheAbortKeyStopsAGetFromASilentServer) {
  ASSERT_TRUE(KeyQueuePush(0x1E00));  // Alt+A, waiting when the get starts
  const uint64_t start = Now();
  EXPECT_FALSE(Get());
  EXPECT_LT(Now() - start, 2000u);
  EXPECT_EQ(plat::FtpLastError(), "stopped");
  EXPECT_NE(access(dir.File("got.bin").c_str(), F_OK), 0) << "a stopped get leaves no file";
}

TEST_F(FtpStall, TheLoopRunsWhileTheServerSaysNothing) {
  int ticks = 0;
  const plat::WindowId w = plat::RegisterWindowProc([&](plat::WindowId, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == plat::WM_TIMER && ++ticks == 5) UserAbort = true;  // the fifth tick stops it
    return 0;
  });
  plat::SetTimer(w, 1, 100);
  const uint64_t start = Now();
  EXPECT_FALSE(Get());
  EXPECT_EQ(ticks, 5);
  EXPECT_LT(Now() - start, 3000u);
  plat::UnregisterWindowProc(w);
}

// The real program on a telnet line: the host asks for a file from a silent FTP server.
class FtpStallProgram : public progtest::ProgramOnPty {};

TEST_F(FtpStallProgram, AnswersItsScreenDumpAndEndsOnSigterm) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  uint16_t hostPort = 0, ftpPort = 0;
  const int hostListener = commtest::ListenLoopback(hostPort);
  const int ftpListener = commtest::ListenLoopback(ftpPort);
  LoadFactoryDefaults();
  S::CommType.set(kCommWinsock);
  S::HostName.set("127.0.0.1:" + std::to_string(hostPort));
  S::Reconnect.set(0);
  S::SaveOnExit.set(2);
  S::HostFunctions147.set(1);
  S::DownloadDir.set(dir.path);
  ASSERT_EQ(WriteSettingsImage(dir.File("S.DEF")), 0);
  commtest::Peer program;
  ASSERT_TRUE(Start(program));
  const int host = commtest::AcceptWithin(hostListener, 5000);
  ASSERT_GE(host, 0);
  commtest::WriteAll(host, "\x1c" "FTPGET tester:x@127.0.0.1:" + std::to_string(ftpPort) + "/f.bin got.bin\x1d");
  const int ftp = commtest::AcceptWithin(ftpListener, 5000);
  ASSERT_GE(ftp, 0) << "the get never started";
  poll(nullptr, 0, 300);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(AnswersScreenDump(program.pid)) << "no screen dump during the get";
  const uint64_t signalled = Now();
  EXPECT_EQ(EndWithSigterm(program, 1, 2000), 0);
  EXPECT_LT(Now() - signalled, 2000u);
  for (int fd : {ftp, host, ftpListener, hostListener}) close(fd);
}

}  // namespace
