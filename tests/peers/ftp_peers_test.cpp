// FTPGET and FTPPUT against Debian's pure-ftpd, started here on a free loopback port with a
// virtual user "tester" whose password holds an at sign.
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>

#include "ftpfuncs.h"
#include "functions.h"
#include "myinet.h"
#include "platform/inet/ftp.h"
#include "tests/terminal/comm_support.h"
#include "tests/terminal/test_util.h"
#include "transmit.h"

using namespace commtest;

namespace {

// What ${KVT_LAST_RECD} gives a function line now.
ShortStr LastReceivedText() {
  bool cut = false;
  return ExpandVariables("${KVT_LAST_RECD}", cut);
}

namespace fs = std::filesystem;

constexpr const char* kPassword = "se@cret";

std::string AllByteValues(std::size_t size, bool withoutCr = false) {
  std::string s;
  for (std::size_t i = 0; s.size() < size; ++i)
    if (!(withoutCr && i % 256 == '\r')) s.push_back(static_cast<char>(i % 256));
  return s;
}

class FtpPeer : public LineTest {
 protected:
  Peer server;
  uint16_t port = 0;
  std::string root, cwd;

  void SetUp() override {
    LineTest::SetUp();
    ASSERT_EQ(access("/usr/sbin/pure-ftpd", X_OK), 0) << "pure-ftpd is missing: run scripts/install-deps";
    // Virtual users log in only when the server starts as root; it then serves as nobody.
    if (geteuid() != 0) GTEST_SKIP() << "skipped: pure-ftpd serves virtual users only when started by root";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    root = dir.File("root");
    mkdir(root.c_str(), 0755);
    chmod(dir.path.c_str(), 0755);
    ASSERT_EQ(chown(root.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The user's line written here with a SHA-512 crypt hash: pure-pw's own argon2 hash
    // takes seconds to check at every login.
    const std::string users = dir.File("users"), db = dir.File("users.pdb");
    const std::string hash = testutil::RunCapture(
        "/usr/bin/python3 -W ignore -c \"import crypt; print(crypt.crypt('" + std::string(kPassword) +
        "', '\\$6\\$orvextst'), end='')\"");
    ASSERT_EQ(hash.rfind("$6$", 0), 0u) << hash;
    testutil::WriteFile(users, "tester:" + hash + ":" + std::to_string(nobody->pw_uid) + ":" +
                                   std::to_string(nobody->pw_gid) + "::" + root + "/./::::::::::::\n");
    testutil::RunCapture("pure-pw mkdb '" + db + "' -f '" + users + "'");
    ASSERT_TRUE(fs::exists(db));
    port = FreePort();
    // -A keeps every user in its folder, -E refuses anonymous logins, -H resolves no names.
    server.Start({"pure-ftpd", "-S", "127.0.0.1," + std::to_string(port), "-l", "puredb:" + db, "-A", "-E", "-H"});
    ASSERT_TRUE(WaitForListener(port, 5000));
    S::CommType.set(kCommWinsock);
    ConnectedHost = "127.0.0.1:23";
    cwd = fs::current_path().string();
    fs::current_path(dir.path);
    HostReply.clear();
  }
  void TearDown() override {
    if (!cwd.empty()) fs::current_path(cwd);
    plat::ResetInternet();
    LineTest::TearDown();
  }

  std::string Address(const std::string& path, const std::string& password = "se%40cret") const {
    return "tester:" + password + "@127.0.0.1:" + std::to_string(port) + "/" + path;
  }
  // Writes a file into the server's folder, owned by the user it serves as.
  void ServerFile(const std::string& name, const std::string& bytes) const {
    testutil::WriteFile(root + "/" + name, bytes);
    const passwd* nobody = getpwnam("nobody");
    if (nobody) (void)!chown((root + "/" + name).c_str(), nobody->pw_uid, nobody->pw_gid);
  }
  std::string Reply(const std::string& line) {
    HostReply = "unset";
    ExecFunctionLine(line, 0);
    return HostReply;
  }
};

TEST_F(FtpPeer, ImageModeKeepsEveryByteBothWays) {
  const std::string bytes = AllByteValues(3 * 4096 + 17);
  ServerFile("all.bin", bytes);
  EXPECT_EQ(Reply("FTPGET/S " + Address("all.bin") + " " + dir.File("got.bin")), "00");
  EXPECT_EQ(testutil::ReadFile(dir.File("got.bin")), bytes);
  EXPECT_EQ(LastReceivedText(), dir.File("got.bin"));

  testutil::WriteFile(dir.File("mine.bin"), bytes);
  EXPECT_EQ(Reply("FTPPUT/S " + Address("up.bin") + " " + dir.File("mine.bin")), "00");
  EXPECT_EQ(testutil::ReadFile(root + "/up.bin"), bytes);
}

TEST_F(FtpPeer, AsciiModeSendsTypeAWithLinuxLineEndsHere) {
  // Every byte but CR goes both ways unchanged; LF is the line end on either side.
  const std::string text = AllByteValues(2000, true);
  testutil::WriteFile(dir.File("text.txt"), text);
  EXPECT_EQ(Reply("FTPPUT/S ascii " + Address("text.txt") + " " + dir.File("text.txt")), "00");
  EXPECT_EQ(testutil::ReadFile(root + "/text.txt"), text);
  EXPECT_EQ(Reply("FTPGET/S Ascii " + Address("text.txt") + " " + dir.File("back.txt")), "00");
  EXPECT_EQ(testutil::ReadFile(dir.File("back.txt")), text);
  // A CR LF line end goes out as a line end in ASCII mode; image mode sends the bytes.
  testutil::WriteFile(dir.File("dos.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(Reply("FTPPUT/S ASCII " + Address("a.txt") + " " + dir.File("dos.txt")), "00");
  EXPECT_EQ(Reply("FTPPUT/S " + Address("i.txt") + " " + dir.File("dos.txt")), "00");
  EXPECT_EQ(testutil::ReadFile(root + "/a.txt"), "one\ntwo\n");
  EXPECT_EQ(testutil::ReadFile(root + "/i.txt"), "one\r\ntwo\r\n");
}

TEST_F(FtpPeer, WithoutALocalNameTheFileKeepsItsRemoteName) {
  fs::create_directory(root + "/sub");
  ServerFile("sub/named.dat", "named");
  EXPECT_EQ(Reply("FTPGET/S " + Address("sub/named.dat")), "00");
  EXPECT_EQ(testutil::ReadFile(dir.File("named.dat")), "named");
  EXPECT_EQ(LastReceivedText(), dir.File("named.dat"));
}

TEST_F(FtpPeer, FailuresAnswer01AndKeepTheLocalFile) {
  ServerFile("all.bin", "x");
  testutil::WriteFile(dir.File("keep.bin"), "kept");
  const std::string lastBefore = LastReceivedFile;
  struct Case {
    std::string line;
  } cases[] = {
      {"FTPGET/S " + Address("all.bin", "wrong") + " keep.bin"},  // a wrong password
      {"FTPGET/S " + Address("missing.bin") + " keep.bin"},       // no such file
      {"FTPPUT/S " + Address("up.bin") + " " + dir.File("no-such-local")},
      {"FTPGET/S " + Address("") + " keep.bin"},                  // a folder, not a file
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.line), "01") << c.line;
  EXPECT_EQ(testutil::ReadFile(dir.File("keep.bin")), "kept");
  EXPECT_EQ(LastReceivedFile, lastBefore);
  for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_NE(e.path().filename().string().rfind(".orvex-", 0), 0u);
  // The plain form says nothing itself: the line is not recognised ("INVALID FUNCTION").
  ExecFunctionLine("FTPGET " + Address("missing.bin") + " keep.bin", 0);
  EXPECT_FALSE(FunctionStatus.recognised);
}

TEST_F(FtpPeer, NoServerIsContactedForABadAddressOrAnotherLine) {
  uint16_t listenPort = 0;
  int listener = ListenLoopback(listenPort);
  const std::string at = "tester:x@127.0.0.1:" + std::to_string(listenPort);
  EXPECT_EQ(Reply("FTPGET/S " + at + " x.bin"), "01");         // no "/" after the host
  EXPECT_EQ(Reply("FTPGET/S tester@127.0.0.1:2x/f x.bin"), "01");  // a port that is no number
  S::CommType.set(kCommSerial);
  EXPECT_EQ(Reply("FTPPUT/S " + at + "/f " + dir.File("x.bin")), "01");
  EXPECT_EQ(AcceptWithin(listener, 300), -1);
  close(listener);
}

TEST_F(FtpPeer, TheStoredPasswordGoesOnlyToTheConnectedHost) {
  ServerFile("all.bin", "secret data");
  S::UserName.set("tester");
  S::Password.set(ScramblePassword(kPassword));
  const std::string tail = ":" + std::to_string(port) + "/all.bin";
  EXPECT_EQ(Reply("FTPGET/S tester@127.0.0.1" + tail + " one.bin"), "00");
  EXPECT_EQ(Reply("FTPGET/S tester@localhost" + tail + " two.bin"), "01");
  EXPECT_EQ(testutil::ReadFile(dir.File("one.bin")), "secret data");
  EXPECT_FALSE(fs::exists(dir.File("two.bin")));
}

TEST_F(FtpPeer, TheDownloadFolderRuleHoldsForGets) {
  ServerFile("all.bin", "data");
  const std::string dl = dir.File("dl");
  fs::create_directory(dl);
  fs::create_directory(dir.File("other"));
  S::DownloadMode.set(2);
  S::DownloadDir.set(dl + "\\");
  EXPECT_EQ(Reply("FTPGET/S " + Address("all.bin") + " " + dir.File("other/x.bin")), "03");
  EXPECT_FALSE(fs::exists(dir.File("other/x.bin")));
  ExecFunctionLine("FTPGET " + Address("all.bin") + " " + dir.File("other/x.bin"), 0);
  ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
  EXPECT_EQ(plat::MessageBoxLog()[0].text, "OUTPUT FILES ALLOWED ONLY IN: " + dl + "\\");
  // A bare name goes into the folder; so does a name in the folder itself.
  EXPECT_EQ(Reply("FTPGET/S " + Address("all.bin")), "00");
  EXPECT_EQ(testutil::ReadFile(dl + "/all.bin"), "data");
  EXPECT_EQ(LastReceivedText(), dl + "/all.bin");
  EXPECT_EQ(Reply("FTPGET/S " + Address("all.bin") + " " + dl + "\\in.bin"), "00");
  EXPECT_EQ(testutil::ReadFile(dl + "/in.bin"), "data");
  // Puts are not confined.
  EXPECT_EQ(Reply("FTPPUT/S " + Address("back.bin") + " " + dl + "/all.bin"), "00");
  S::DownloadMode.set(1);
  EXPECT_EQ(Reply("FTPGET/S " + Address("all.bin") + " bare.bin"), "00");
  EXPECT_EQ(testutil::ReadFile(dl + "/bare.bin"), "data");
}

TEST_F(FtpPeer, ActiveModeOnRequest) {
  ServerFile("all.bin", AllByteValues(700));
  plat::FtpSettings().activeMode = true;
  EXPECT_EQ(Reply("FTPGET/S " + Address("all.bin") + " active.bin"), "00");
  EXPECT_EQ(testutil::ReadFile(dir.File("active.bin")), AllByteValues(700));
}

TEST_F(FtpPeer, ASilentServerTimesOut) {
  uint16_t silentPort = 0;
  int listener = ListenLoopback(silentPort);  // accepts, never greets
  plat::FtpSettings().responseSeconds = 1;
  const uint64_t start = Now();
  EXPECT_EQ(Reply("FTPGET/S tester:x@127.0.0.1:" + std::to_string(silentPort) + "/f x.bin"), "01");
  EXPECT_LT(Now() - start, 5000u);
  close(listener);
}

}  // namespace
