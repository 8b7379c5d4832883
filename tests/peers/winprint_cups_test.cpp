// WINPRINT through CUPS: a private cupsd started here on loopback with a raw queue whose
// socket device is a listener of this test, so the printed bytes come back to the test.
#include <filesystem>
#include <sys/stat.h>

#include "functions.h"
#include "tests/terminal/comm_support.h"
#include "tests/terminal/test_util.h"

using namespace commtest;

namespace {

namespace fs = std::filesystem;

class WinPrintCups : public LineTest {
 protected:
  Peer cupsd;
  std::string root, cwd;

  void SetUp() override {
    LineTest::SetUp();
    for (const char* tool : {"/usr/sbin/cupsd", "/usr/bin/lp", "/usr/sbin/lpadmin"})
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing: run scripts/install-deps";
    // Its filters and backends run as the user lp, which only root can switch to.
    if (geteuid() != 0) GTEST_SKIP() << "skipped: a private cupsd needs root to run its backends as lp";
    root = dir.path;
    chmod(root.c_str(), 0755);
    for (const char* d : {"etc", "log", "spool", "cache", "state", "run", "tmp"}) fs::create_directory(root + "/" + d);
    chmod((root + "/tmp").c_str(), 0777);
    testutil::WriteFile(root + "/etc/cups-files.conf",
                        "ServerRoot " + root + "/etc\nRequestRoot " + root + "/spool\nTempDir " + root +
                            "/tmp\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nAccessLog " + root +
                            "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root +
                            "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n"
                            "SystemGroup root\nUser lp\nGroup lp\n");
    const uint16_t port = FreePort();
    testutil::WriteFile(root + "/etc/cupsd.conf",
                        "Listen 127.0.0.1:" + std::to_string(port) + "\nListen " + root +
                            "/run/cups.sock\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                            "ErrorPolicy abort-job\n<Location />\n  Order allow,deny\n  Allow from all\n</Location>\n"
                            "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow from all\n  </Limit>\n"
                            "</Policy>\n");
    cupsd.Start({"cupsd", "-f", "-c", root + "/etc/cupsd.conf", "-s", root + "/etc/cups-files.conf"});
    ASSERT_TRUE(WaitForListener(port, 10000));
    setenv("CUPS_SERVER", ("localhost:" + std::to_string(port)).c_str(), 1);
    cwd = fs::current_path().string();
    fs::current_path(root);
  }
  void TearDown() override {
    if (!cwd.empty()) fs::current_path(cwd);
    unsetenv("CUPS_SERVER");
    unsetenv("LPDEST");
    LineTest::TearDown();
  }
};

TEST_F(WinPrintCups, TheDocumentReachesTheDefaultQueue) {
  uint16_t printerPort = 0;
  int printer = ListenLoopback(printerPort);
  testutil::RunCapture("lpadmin -p OrvexRaw -E -v socket://127.0.0.1:" + std::to_string(printerPort) +
                       " -m raw 2>&1");
  setenv("LPDEST", "OrvexRaw", 1);
  const std::string page = "Report line 1\r\nReport line 2\f";
  testutil::WriteFile(root + "/report.txt", page);

  ExecFunctionLine("WINPRINT report.txt", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  int job = AcceptWithin(printer, 20000);
  ASSERT_GE(job, 0) << testutil::ReadFile(root + "/log/error_log");
  EXPECT_EQ(ReadFor(job, 3000, page.size()), page);
  close(job);
  close(printer);

  ExecFunctionLine("WINPRINT missing.txt", 0);
  EXPECT_FALSE(FunctionStatus.recognised);
}

}  // namespace
