// Copies of a program finding each other's windows through UNIX sockets in the runtime
// folder: a command reaches another copy's socket, never its own; a socket nobody listens
// on is removed when found.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/core/instance.h"
#include "platform/core/loop.h"

namespace {

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvex-runtime-XXXXXX";
    runtime = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    plat::ResetLoop();
  }
  void TearDown() override {
    plat::StopListeningAsWindowClass();
    plat::ResetLoop();
    std::filesystem::remove_all(runtime);
  }
  // A socket of the class as another copy would have it; listening or not.
  int OtherCopy(const std::string& name, bool listening) {
    std::filesystem::create_directories(runtime + "/app");
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = runtime + "/app/" + name;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
      return fd;
    }
    close(fd);  // the file stays, nobody listens
    return -1;
  }
  std::string runtime;
};

TEST_F(InstanceTest, ACommandReachesAnotherCopyOnly) {
  std::string got;
  ASSERT_TRUE(plat::ListenAsWindowClass("app", "Win", [&](const std::string& c) { got = c; }));
  EXPECT_FALSE(plat::SendToWindowClass("app", "Win", "RAISE"));  // only this copy: nobody else
  int other = OtherCopy("Win.99999", true);
  ASSERT_TRUE(plat::SendToWindowClass("app", "Win", "CLOSE"));
  int client = accept(other, nullptr, nullptr);
  char buf[16] = {};
  EXPECT_EQ(read(client, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "CLOSE\n");
  close(client);
  close(other);
  EXPECT_EQ(got, "");
}

TEST_F(InstanceTest, ThisCopysListenerRunsTheCommandInThePump) {
  // Another copy of the program sends to this one: a child process stands for it.
  std::string got;
  ASSERT_TRUE(plat::ListenAsWindowClass("app", "Win", [&](const std::string& c) { got = c; }));
  const std::string path = runtime + "/app/Win." + std::to_string(getpid());
  pid_t child = fork();
  if (child == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && write(fd, "RAISE\n", 6) == 6;
    _exit(ok ? 0 : 1);
  }
  for (int i = 0; i < 200 && got.empty(); ++i) plat::PumpWait(10);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, "RAISE");
}

TEST_F(InstanceTest, AStaleSocketIsRemovedWhenFound) {
  OtherCopy("Win.88888", false);
  EXPECT_FALSE(plat::SendToWindowClass("app", "Win", "RAISE"));
  EXPECT_FALSE(std::filesystem::exists(runtime + "/app/Win.88888"));
}

}  // namespace
