// A scripted Kermit on the master end of a pty pair, for the cases no real Kermit makes on
// purpose: lost answers, bad packets, odd names. It builds and checks packets with its own
// code (a bitwise CRC, not the emulator's table), and runs its script on a thread while the
// emulator's Kermit runs on the test's thread.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm_support.h"
#include "platform/core/loop.h"
#include "screen.h"

namespace kermitfake {

inline char ToChar(int v) { return static_cast<char>(v + 32); }
inline int UnChar(char c) { return static_cast<uint8_t>(c) - 32; }

inline std::string Check(const std::string& chars, int type) {
  unsigned sum = 0;
  unsigned crc = 0;
  for (char ch : chars) {
    const auto c = static_cast<uint8_t>(ch);
    sum += c;
    crc ^= c;
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
  }
  if (type == 2) return {ToChar((sum >> 6) & 63), ToChar(sum & 63)};
  if (type == 3) return {ToChar((crc >> 12) & 0x0F), ToChar((crc >> 6) & 0x3F), ToChar(crc & 0x3F)};
  return {ToChar((sum + ((sum & 192) >> 6)) & 63)};
}

// A whole packet: MARK, header (extended when LEN would pass 94), data, check, CR.
inline std::string Packet(char type, int seq, const std::string& data, int check = 1) {
  const int n = static_cast<int>(data.size());
  std::string body;
  if (n + check + 2 <= 94) {
    body = {ToChar(n + check + 2), ToChar(seq % 64), type};
  } else {
    body = {ToChar(0), ToChar(seq % 64), type, ToChar((n + check) / 95), ToChar((n + check) % 95)};
    body += Check(body, 1);
  }
  body += data;
  return "\x01" + body + Check(body, check) + "\r";
}

struct Read {
  bool ok = false;   // a whole packet with a good check came
  char type = 0;
  int seq = -1;
  std::string data;
  std::string raw;   // from MARK to the last check character
};

class Fake {
 public:
  explicit Fake(int fd) : fd_(fd) {}
  ~Fake() { Join(); }

  void Run(std::function<void(Fake&)> script) {
    thread_ = std::thread([this, script] { script(*this); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  void Send(const std::string& bytes) { commtest::WriteAll(fd_, bytes); }
  void Send(char type, int seq, const std::string& data, int check = 1) { Send(Packet(type, seq, data, check)); }

  // The next packet (bytes before its MARK are skipped), checked with type check.
  Read Next(int check = 1, int ms = 5000) {
    Read r;
    char c = 0;
    do {
      if (!Byte(c, ms)) return r;
    } while (c != 1);
    r.raw = "\x01";
    std::string header;
    for (int i = 0; i < 3; ++i) {
      if (!Byte(c, ms)) return r;
      header += c;
    }
    int len = UnChar(header[0]);
    r.seq = UnChar(header[1]);
    r.type = header[2];
    if (len == 0) {
      for (int i = 0; i < 3; ++i) {
        if (!Byte(c, ms)) return r;
        header += c;
      }
      len = UnChar(header[3]) * 95 + UnChar(header[4]) + 2;
    }
    const int dataLength = len - 2 - check;
    for (int i = 0; i < dataLength; ++i) {
      if (!Byte(c, ms)) return r;
      r.data += c;
    }
    std::string got;
    for (int i = 0; i < check; ++i) {
      if (!Byte(c, ms)) return r;
      got += c;
    }
    r.raw += header + r.data + got;
    r.ok = got == Check(header + r.data, check);
    return r;
  }

  // Every byte that arrives within ms.
  std::string Drain(int ms) {
    std::string s;
    char c = 0;
    while (Byte(c, ms)) s += c;
    return s;
  }

 private:
  bool Byte(char& c, int ms) {
    if (pos_ < buffer_.size()) {
      c = buffer_[pos_++];
      return true;
    }
    buffer_.clear();
    pos_ = 0;
    const uint64_t until = commtest::Now() + static_cast<uint64_t>(ms);
    while (commtest::Now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) continue;
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      c = buffer_[pos_++];
      return true;
    }
    return false;
  }

  int fd_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::thread thread_;
};

// Bounds every wait of a test: once ms have passed, a Ctrl-C reaches the program's keys
// every second (it stops a transfer at once and answers a message waiting for a key), so a
// test whose peer went silent fails instead of hanging.
class KeyWatchdog {
 public:
  explicit KeyWatchdog(int ms) : thread_([this, ms] { Run(ms); }) {}
  ~KeyWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto stopped = [this] { return stop_; };
    if (wake_.wait_for(lock, std::chrono::milliseconds(ms), stopped)) return;
    while (!wake_.wait_for(lock, std::chrono::seconds(1), stopped)) plat::RunOnMainThread([] { KeyQueuePush(3); });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// A Send-Init: MAXL 94, TIME t (a wait ends at the t-th change of the clock's second, so
// t = 1 can end it at once), no padding, CR, '#', QBIN, CHKT, REPT '~', long packets of
// maxlx, no window.
inline std::string SendInit(int time = 5, char qbin = 'Y', char chkt = '1', int maxlx = 2048) {
  return std::string{ToChar(94), ToChar(time), ToChar(0), '@', ToChar(13), '#', qbin, chkt, '~', ToChar(2),
                     ToChar(0), ToChar(maxlx / 95), ToChar(maxlx % 95)};
}

}  // namespace kermitfake
