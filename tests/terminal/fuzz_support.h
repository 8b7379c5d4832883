// Shared pieces of the random-input tests: a fixed-seed generator (so every run feeds the
// same inputs), host byte streams shaped like what hosts send (controls, escape and control
// sequences with wild parameters, text), the screen sizes every stream runs in, and a
// window that answers a key wait with ESC instead of blocking.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "TERMCAP.h"
#include "screen.h"

namespace fuzz {

class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  bool Chance(int percent) { return In(1, 100) <= percent; }
  uint8_t Byte() { return static_cast<uint8_t>(In(0, 255)); }
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(In(0, static_cast<int>(v.size()) - 1))]; }
  std::string Bytes(int maxLen) {
    std::string s(static_cast<std::size_t>(In(0, maxLen)), '\0');
    for (char& c : s) c = static_cast<char>(Byte());
    return s;
  }
  // A number as a host writes it: small, at a boundary, or far too large.
  std::string Number() {
    switch (In(0, 5)) {
      case 0: return "";
      case 1: return std::to_string(In(0, 9));
      case 2: return std::to_string(In(0, 300));
      case 3: return std::to_string(In(9990, 70000));
      case 4: return std::string(static_cast<std::size_t>(In(1, 40)), static_cast<char>('0' + In(0, 9)));
      default: return std::to_string(In(0, 2147483647));
    }
  }
  std::mt19937& gen() { return gen_; }

 private:
  std::mt19937 gen_;
};

// One piece of a host stream.
inline std::string HostPiece(Rng& r) {
  std::string s;
  switch (r.In(0, 11)) {
    case 0: case 1: {  // text, sometimes with bit 7
      const int n = r.In(1, 40);
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(r.Chance(10) ? r.In(0x80, 0xFF) : r.In(0x20, 0x7E)));
      break;
    }
    case 2: s.push_back(static_cast<char>(r.In(0, 0x1F))); break;
    case 3: s.push_back(static_cast<char>(r.Byte())); break;
    case 4: case 5: {  // CSI with parameters
      s = r.Chance(10) ? "\x9b" : "\x1b[";
      if (r.Chance(30)) s.push_back("?=><"[r.In(0, 3)]);
      const int n = r.In(0, 8);
      for (int i = 0; i < n; ++i) {
        if (i) s.push_back(r.Chance(95) ? ';' : ':');
        s += r.Number();
      }
      if (r.Chance(15)) s.push_back(static_cast<char>(r.In(0x20, 0x2F)));
      s.push_back(static_cast<char>(r.Chance(90) ? r.In(0x40, 0x7E) : r.Byte()));
      break;
    }
    case 6: case 7: {  // ESC and one to four bytes (cursor addressing, attribute bytes ...)
      s = "\x1b";
      const int n = r.In(1, 4);
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(r.Chance(70) ? r.In(0x20, 0x7E) : r.Byte()));
      break;
    }
    case 8: {  // ESC and a text up to a terminator (labels, titles, soft fonts)
      s = "\x1b";
      s.push_back("P]_^fz|{"[r.In(0, 7)]);
      const int n = r.In(0, 200);
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(r.In(0x20, 0x7E)));
      if (r.Chance(70)) s += r.Chance(50) ? std::string("\x1b\\") : std::string(1, static_cast<char>(r.In(0, 0x1F)));
      break;
    }
    case 9: {  // a control that starts a sequence in the block-mode types, and bytes
      s.push_back("\x10\x0b\x17\x18\x1b"[r.In(0, 4)]);
      const int n = r.In(1, 6);
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(r.Byte()));
      break;
    }
    case 10: {  // a long run of parameter bytes
      s = "\x1b[";
      const int n = r.In(100, 400);
      for (int i = 0; i < n; ++i) s.push_back("0123456789;"[r.In(0, 10)]);
      s.push_back(static_cast<char>(r.In(0x40, 0x7E)));
      break;
    }
    default: s = r.Bytes(12); break;
  }
  return s;
}

inline std::string HostStream(Rng& r, int pieces) {
  std::string s;
  for (int i = 0; i < pieces; ++i) s += HostPiece(r);
  return s;
}

// Window sizes (columns x rows, the status row included): the usual ones, 132 columns, and
// odd ones down to a single cell.
inline const std::vector<std::pair<int, int>>& ScreenSizes() {
  static const std::vector<std::pair<int, int>> sizes = {{80, 25}, {132, 25}, {80, 2},  {81, 3},
                                                         {97, 13}, {132, 50}, {255, 40}, {1, 1}};
  return sizes;
}

inline std::vector<std::string> TypeNames() {
  std::vector<std::string> names;
  for (const TerminalTypeEntry& e : TerminalTypeTable) names.push_back(e.name);
  return names;
}

// The cell copy without a window where an ESC key is always waiting, so nothing a host
// sends can block a test on the keyboard or wait for more bytes of a sequence.
class NoWaitSink : public MemorySink {
 public:
  using MemorySink::MemorySink;
  void PumpKeyboard() override {
    if (KeyQueueCount() == 0) KeyQueuePush(27);
  }
  void WaitMessage() override { PumpKeyboard(); }
};

}  // namespace fuzz
