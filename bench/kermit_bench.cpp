// KSEND and KRECEIVE of 16 MB against Debian's C-Kermit over a socat pty pair, side by side
// in the same run with C-Kermit sending to C-Kermit over the same kind of pair, with two
// sets of C-Kermit options: the emulator's own way (window 1, 2048-byte packets, block
// check 3), and C-Kermit's defaults (sliding windows between two C-Kermits; the emulator
// uses none, so it answers packet by packet). Prints each direction's median time and
// C-Kermit's time over ours: at least 1.0 means the emulator is at least as fast.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <random>
#include <vector>

#include "Kermit.h"
#include "links.h"
#include "screen.h"
#include "tests/peers/kermit_support.h"

namespace {

using commtest::Peer;

constexpr std::size_t kFileBytes = 16u << 20;
const int kRuns = getenv("KERMIT_BENCH_RUNS") ? atoi(getenv("KERMIT_BENCH_RUNS")) : 3;
struct OptionSet {
  const char* title;
  const char* options;
};
const OptionSet kOptionSets[] = {
    {"window 1, 2048 bytes", "set block-check 3, set window 1, set send packet-length 2048, set receive packet-length 2048"},
    {"C-Kermit's defaults", ""},
};

struct Bench {
  commtest::TempDir dir;
  kermittest::PtyRelay relay{dir.File("com1"), dir.File("peer"), nullptr};
  std::string local = dir.File("local") + "/", remote = dir.File("remote") + "/", other = dir.File("other") + "/",
              source = dir.File("source") + "/";

  Bench() {
    for (const std::string& d : {local, remote, other, source}) mkdir(d.c_str(), 0755);
    std::mt19937 rng(5);
    std::string bytes(kFileBytes, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    kermittest::WriteFile(remote + "big.bin", bytes);
    kermittest::WriteFile(source + "big.bin", bytes);
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
    setenv("ORVEX_DISPLAY", "headless", 1);
    LoadFactoryDefaults();
    kermittest::UseKermitLine(relay.com1, local);
  }

  void NewPair() {
    CommClose();
    relay.Start();
  }

  const char* options = kOptionSets[0].options;

  // C-Kermit on a line in a folder; with waitReady, returns once its line is open.
  void StartKermit(Peer& p, const std::string& folder, const std::string& line, const std::string& command,
                   bool waitReady) {
    kermittest::StartKermitOn(p, folder, line, options, command, dir.File("ready"), "/dev/null");
    if (waitReady) commtest::WaitForPath(dir.File("ready"), 5000);
  }

  double Seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  double KermitToKermit() {
    NewPair();
    Peer receiver, sender;
    StartKermit(receiver, other, relay.peer, "receive", true);
    return Seconds([&] {
      StartKermit(sender, remote, relay.com1, "send big.bin", false);
      sender.Wait(600000);
      receiver.Wait(600000);
    });
  }

  double OursReceiving() {
    NewPair();
    CommOpen(true);
    Peer sender;
    return Seconds([&] {
      StartKermit(sender, remote, relay.peer, "send big.bin", false);
      KmReceiveFiles("REPLACE", 255, false, true);
      sender.Wait(600000);
    });
  }

  double OursSending() {
    NewPair();
    CommOpen(true);
    Peer receiver;
    StartKermit(receiver, other, relay.peer, "receive", true);
    return Seconds([&] {
      KmSendFiles(source + "big.bin");
      receiver.Wait(600000);
    });
  }
};

bool FilesEqual(const std::string& a, const std::string& b) { return kermittest::ReadFile(a) == kermittest::ReadFile(b); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintRatios() {
  if (access("/usr/bin/kermit", X_OK) != 0 || access("/usr/bin/socat", X_OK) != 0) {
    std::printf("kermit or socat missing: skipped\n");
    return;
  }
  Bench b;
  const double mb = static_cast<double>(kFileBytes) / (1 << 20);
  for (const OptionSet& set : kOptionSets) {
    b.options = set.options;
    std::vector<double> peer, receiving, sending;
    for (int i = 0; i < kRuns; ++i) {
      peer.push_back(b.KermitToKermit());
      receiving.push_back(b.OursReceiving());
      sending.push_back(b.OursSending());
    }
    const double p = Median(peer);
    std::printf("%-22s %9s %11s %7s\n", set.title, "seconds", "MiB/s", "ratio");
    std::printf("%-22s %9.2f %11.2f %7s\n", "C-Kermit to C-Kermit", p, mb / p, "");
    std::printf("%-22s %9.2f %11.2f %7.2f\n", "KRECEIVE", Median(receiving), mb / Median(receiving), p / Median(receiving));
    std::printf("%-22s %9.2f %11.2f %7.2f\n", "KSEND", Median(sending), mb / Median(sending), p / Median(sending));
    std::printf("files equal: %s, %s\n\n",
                FilesEqual(b.local + "BIG.BIN", b.remote + "big.bin") ? "received" : "RECEIVED DIFFERS",
                FilesEqual(b.other + "big.bin", b.source + "big.bin") ? "sent" : "SENT DIFFERS");
  }
  std::printf("ratio: C-Kermit's time over the emulator's (at least 1.00: as fast as C-Kermit)\n");
  CommClose();
}

}  // namespace

int main(int argc, char** argv) {
  PrintRatios();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::Shutdown();
  return 0;
}
