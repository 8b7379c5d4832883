// A 50 MB and a 1 MB file each way between the emulator's Zmodem and lrzsz, side by side with lrzsz alone on
// the same link (sz -> rz). The link: the emulator's line is a pty (COM1); the far end runs
// on a socket pair that a relay thread joins to the pty's master. lrzsz alone runs rz (or
// sz) on the same pty instead of the emulator. Prints per direction lrzsz's time over ours:
// at least 1.0 means the emulator is at least as fast. The whole transfer is timed, and the
// data phase alone (from the first data header to the end of the file header on the line).
// The emulator receives as a user sees it: the host's sz starts the receive by itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <algorithm>

#include "COMMWS.h"
#include "TERMCAP.h"
#include "receive.h"
#include "transmit.h"
#include "comm_io.h"
#include "links.h"
#include "myZmodem.h"
#include "screen.h"
#include "state.h"
#include "vars.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSizes[] = {50u << 20, 1u << 20};
constexpr int kRounds = 5;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Joins two fds; notes when a data header (ZDATA) first passes and when the ZEOF header does,
// in the direction the file travels.
struct Relay {
  int a = -1, b = -1;  // a: the pty master, b: the far end's socket
  bool fileFromA = true;
  std::atomic<bool> stop{false};
  std::atomic<double> dataStart{0}, dataEnd{0}, finish{0};
  std::thread worker;

  void Start() {
    stop = false;
    dataStart = dataEnd = finish = 0;
    worker = std::thread([this] { Run(); });
  }
  void Stop() {
    stop = true;
    if (worker.joinable()) worker.join();
  }

 private:
  // Headers seen on the line: '*' ZDLE and 'A' or 'C' (binary) or 'B' (hex), then the type:
  // ZDATA (10) and ZEOF (11) of the file, the receiver's ZFIN ("08" in hex) at the end.
  char last[4] = {};
  void Watch(const char* bytes, ssize_t n, bool fileDirection) {
    for (ssize_t i = 0; i < n; ++i) {
      last[0] = last[1];
      last[1] = last[2];
      last[2] = last[3];
      last[3] = bytes[i];
      if (last[0] != '*' || last[1] != 0x18) continue;
      const bool binary = last[2] == 'A' || last[2] == 'C';
      if (fileDirection && binary && last[3] == 10 && dataStart == 0) dataStart = Now();
      if (fileDirection && binary && last[3] == 11) dataEnd = Now();
      if (!fileDirection && last[2] == 'B' && last[3] == '0' && i + 1 < n && bytes[i + 1] == '8' && finish == 0)
        finish = Now();
    }
  }
  bool Pass(int from, int to, bool fileDirection) {
    char buf[65536];
    const ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    Watch(buf, n, fileDirection);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buf + done, static_cast<std::size_t>(n - done));
      if (w > 0) done += w;
      else if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
      else poll(nullptr, 0, 1);
    }
    return true;
  }
  void Run() {
    bool open[2] = {true, true};
    while (!stop && (open[0] || open[1])) {
      pollfd p[2] = {{open[0] ? a : -1, POLLIN, 0}, {open[1] ? b : -1, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) open[0] = Pass(a, b, fileFromA);
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) open[1] = Pass(b, a, !fileFromA);
    }
  }
};

pid_t Spawn(const std::string& folder, const std::string& command, int fd) {
  const std::string script = "cd '" + folder + "' && exec " + command + " 2>/dev/null";
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd, 0);
  posix_spawn_file_actions_adddup2(&fa, fd, 1);
  pid_t pid = -1;
  posix_spawnp(&pid, "sh", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

struct Timing {
  double whole = 0, data = 0;
  bool ok = false;
};

class Bench {
 public:
  explicit Bench(std::size_t fileBytes) : fileBytes_(fileBytes) {
    char tmpl[] = "/tmp/orvex-zmbench-XXXXXX";
    root_ = mkdtemp(tmpl);
    near_ = root_ + "/near";
    far_ = root_ + "/far";
    std::filesystem::create_directories(near_);
    std::filesystem::create_directories(far_);
    std::string bytes(fileBytes, '\0');
    uint32_t x = 12345;
    for (auto& c : bytes) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    std::ofstream(root_ + "/big.bin", std::ios::binary) << bytes;
  }
  ~Bench() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // direction: true sends from the pty side to the far end.
  Timing Run(bool emulator, bool send) {
    Clean();
    Copy(send ? near_ : far_);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    const std::string slave = ptsname(master);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    Relay relay;
    relay.a = master;
    relay.b = sv[0];
    relay.fileFromA = send;
    relay.Start();
    Timing t;
    const double start = Now();
    const pid_t farEnd = Spawn(far_, send ? "rz -y" : "sz big.bin", sv[1]);
    close(sv[1]);
    if (emulator) {
      StartEmulatorLine(slave);
      t.ok = send ? ZSendFunction(near_ + "/big.bin") : ReceiveAsStartedByTheHost();
      WaitExit(farEnd);
      CommClose();
    } else {
      const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      const pid_t nearEnd = Spawn(near_, send ? "sz big.bin" : "rz -y", fd);
      close(fd);
      t.ok = WaitExit(nearEnd) == 0;
      WaitExit(farEnd);
    }
    // The transfer ends with the receiver's ZFIN: lrzsz on a pty may then lose the sender's
    // "OO" to its own tty flush and wait for it, which is no part of the transfer.
    relay.Stop();
    t.whole = (relay.finish > 0 ? relay.finish.load() : Now()) - start;
    t.data = relay.dataEnd > relay.dataStart ? relay.dataEnd - relay.dataStart : 0;
    close(sv[0]);
    close(master);
    t.ok = t.ok && SameFile(root_ + "/big.bin", (send ? far_ : near_) + "/big.bin");
    return t;
  }

  std::size_t FileBytes() const { return fileBytes_; }

 private:
  std::size_t fileBytes_;
  std::string root_, near_, far_;

  void Clean() {
    std::filesystem::remove(near_ + "/big.bin");
    std::filesystem::remove(far_ + "/big.bin");
  }
  void Copy(const std::string& folder) {
    std::filesystem::copy_file(root_ + "/big.bin", folder + "/big.bin");
  }
  // The receive path reads the host's bytes; sz's ZRQINIT starts the receive by itself.
  static bool ReceiveAsStartedByTheHost() {
    const double until = Now() + 60;
    while (LastReceivedFile.empty() && Now() < until) {
      if (CommCharReady(0)) ReceiveIncoming();
      else plat::PumpWait(5);
    }
    return !LastReceivedFile.empty() && LastZmodemEvent.empty();
  }
  void StartEmulatorLine(const std::string& slave) {
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", root_.c_str(), 1);
    setenv("ORVEX_DISPLAY", "headless", 1);
    setenv("ORVEX_COM1", slave.c_str(), 1);
    LoadFactoryDefaults();
    S::CharDelay.set(0);
    S::CommType.set(kCommSerial);
    S::ComPort.set(1);
    S::Baud.set(1152);
    S::Parity.set('N');
    S::DataBits.set(8);
    S::DownloadMode.set(1);
    S::DownloadDir.set(near_ + "/");
    S::ZmodemAutoReceive.set(1);
    InstallUnitLinks();
    plat::ResetLoop();
    plat::ResetDisplay();
    ResetScreenModel();
    InitScreenBuffer(0);
    SelectTerminalType("VT220");
    CommOpen(true);
  }
};

template <class F>
double Median(const Timing (&runs)[kRounds], F field) {
  std::vector<double> v;
  for (const Timing& t : runs) v.push_back(field(t));
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Report(Bench& bench, bool send) {
  Timing lrzsz[kRounds], ours[kRounds];
  bool ok = true;
  for (int i = 0; i < kRounds; ++i) {
    lrzsz[i] = bench.Run(false, send);
    ours[i] = bench.Run(true, send);
    ok = ok && lrzsz[i].ok && ours[i].ok;
  }
  auto whole = [](const Timing& t) { return t.whole; };
  auto data = [](const Timing& t) { return t.data; };
  const double theirWhole = Median(lrzsz, whole), ourWhole = Median(ours, whole);
  const double theirData = Median(lrzsz, data), ourData = Median(ours, data);
  const double mb = static_cast<double>(bench.FileBytes()) / (1 << 20);
  std::printf("%5.0f MB  %-9s sz -> rz %6.3f s (data %6.3f s, %6.1f MB/s)   %s %6.3f s (data %6.3f s, %6.1f MB/s)%s\n",
              mb, send ? "ZSEND" : "ZRECEIVE", theirWhole, theirData, mb / theirData, send ? "ZSEND -> rz" : "sz -> ZRECEIVE",
              ourWhole, ourData, mb / ourData, ok ? "" : "   (A FILE DIFFERED)");
  std::printf("%5.0f MB  %-9s ratio (lrzsz time / ours): whole %.2f, data phase %.2f\n", mb, send ? "ZSEND" : "ZRECEIVE",
              theirWhole / ourWhole, theirData / ourData);
}

}  // namespace

int main(int argc, char** argv) {
  if (access("/usr/bin/sz", X_OK) != 0 || access("/usr/bin/rz", X_OK) != 0) {
    std::printf("lrzsz is not installed: skipped\n");
    return 0;
  }
  // "send" or "receive" [MB]: one run of the emulator alone (for a profiler).
  if (argc > 1) {
    Bench bench(argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) << 20 : kFileSizes[0]);
    const Timing t = bench.Run(true, std::string(argv[1]) == "send");
    std::printf("%s %.3f s, data %.3f s%s\n", argv[1], t.whole, t.data, t.ok ? "" : " (A FILE DIFFERED)");
    return 0;
  }
  for (std::size_t bytes : kFileSizes) {
    Bench bench(bytes);
    Report(bench, true);
    Report(bench, false);
  }
  return 0;
}
