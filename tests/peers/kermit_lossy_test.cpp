// Kermit against Debian's C-Kermit through a line that loses and damages bytes: a small
// relay between two pty pairs drops one byte in 2000 and flips a bit of another one in
// 2000, both ways. The files must still arrive byte for byte, in both directions.
#include "tests/peers/kermit_support.h"

#include <atomic>
#include <thread>

using namespace kermittest;

namespace {

// Copies between two pty masters, damaging bytes at the rate above (a fixed seed).
class LossyRelay {
 public:
  LossyRelay(int a, int b, unsigned seed) : a_(a), b_(b), rng_(seed), thread_([this] { Run(); }) {}
  ~LossyRelay() {
    stop_ = true;
    thread_.join();
  }
  int Damaged() const { return damaged_; }

 private:
  struct Direction {
    int from, to;
    std::string pending;  // damaged bytes the other end has not taken yet
  };

  void Damage(std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
      const unsigned roll = rng_() % 2000;
      if (roll == 0) {
        ++damaged_;
        continue;  // dropped
      }
      if (roll == 1) {
        ++damaged_;
        c = static_cast<char>(c ^ (1 << (rng_() % 8)));
      }
      out += c;
    }
    bytes.swap(out);
  }

  // Moves what one end has to the other; false when the end was closed.
  bool Pass(Direction& d) {
    char buf[4096];
    const ssize_t n = read(d.from, buf, sizeof buf);
    if (n > 0) {
      std::string bytes(buf, static_cast<std::size_t>(n));
      Damage(bytes);
      d.pending += bytes;
    }
    while (!d.pending.empty()) {
      const ssize_t w = write(d.to, d.pending.data(), d.pending.size());
      if (w <= 0) break;
      d.pending.erase(0, static_cast<std::size_t>(w));
    }
    return true;
  }

  void Run() {
    Direction ab{a_, b_, {}}, ba{b_, a_, {}};
    while (!stop_) {
      pollfd p[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
      if (poll(p, 2, 20) < 0) continue;
      if (p[0].revents & POLLIN) Pass(ab);
      if (p[1].revents & POLLIN) Pass(ba);
      // A full far end: what is pending goes as soon as it has room.
      if (!ab.pending.empty()) Pass(ab);
      if (!ba.pending.empty()) Pass(ba);
      if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)) poll(nullptr, 0, 10);
    }
  }

  int a_, b_;
  std::mt19937 rng_;
  std::atomic<int> damaged_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class KermitLossy : public KermitLine {
 protected:
  commtest::PtyPair ours, theirs;
  std::unique_ptr<LossyRelay> lossy;

  void SetUp() override {
    KermitLine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CommClose();
    setenv("ORVEX_COM1", ours.slave.c_str(), 1);
    ASSERT_EQ(CommOpen(true), 0);
    lossy = std::make_unique<LossyRelay>(ours.master, theirs.master, 1000);
  }
  void TearDown() override {
    lossy.reset();
    KermitLine::TearDown();
  }

  // C-Kermit on the far end of the relay: short packets (a long one would rarely pass
  // whole), CRC block checks (a flipped bit never passes), and short time-outs both ways.
  void StartLossyKermit(const std::string& commands) {
    StartKermitOn(kermit, remote, theirs.slave,
                  "set block-check 3, set send packet-length 94, set receive packet-length 94, "
                  "set receive timeout 2, set send timeout 2 fixed, set retry-limit 20",
                  commands, dir.File("ready"), dir.File("kermit.out"));
    ASSERT_GT(kermit.pid, 0);
    ASSERT_TRUE(commtest::WaitForPath(dir.File("ready"), 5000));
  }
};

TEST_F(KermitLossy, ReceiveArrivesWhole) {
  const std::string bytes = HardBytes(30000, 21);
  WriteFile(remote + "lossy.bin", bytes);
  StartLossyKermit("send lossy.bin");
  ASSERT_TRUE(RunLine("KRECEIVE REPLACE"));
  EXPECT_EQ(KermitDone(120000), 0) << ReadFile(dir.File("kermit.out"));
  EXPECT_EQ(ReadFile(local + "LOSSY.BIN"), bytes) << ScreenText();
  EXPECT_GT(lossy->Damaged(), 5);
  EXPECT_NE(ScreenText().find("Receiving files completed OK."), std::string::npos) << ScreenText();
}

TEST_F(KermitLossy, SendArrivesWhole) {
  const std::string bytes = HardBytes(30000, 22);
  WriteFile(local + "lossy.bin", bytes);
  StartLossyKermit("receive");
  ASSERT_TRUE(RunLine("KSEND " + local + "lossy.bin"));
  EXPECT_EQ(KermitDone(120000), 0) << ReadFile(dir.File("kermit.out"));
  EXPECT_EQ(ReadFile(remote + "lossy.bin"), bytes) << ScreenText();
  EXPECT_GT(lossy->Damaged(), 5);
  EXPECT_NE(ScreenText().find("Sending FILEs completed OK"), std::string::npos) << ScreenText();
}

}  // namespace
