// Seeded random VT220 host output: text (also in line drawing and national sets), C0
// controls, cursor moves, erases, inserts and deletes, scroll regions and scrolls, origin,
// insert and wrap modes, renditions, save and restore, shifts, tab stops, the alignment
// display, 8-bit CSI, and bursts that scroll the whole screen (or, from RegionScrolls, a
// region). No sequence that hands the line to another unit (printing, transfers, host
// functions) or waits for more bytes.
#pragma once

#include <random>
#include <string>

namespace vtstream {

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // One step: a short piece of host output.
  std::string Step() {
    switch (Pick(0, 31)) {
      case 0: case 1: case 2: case 3: return Text();
      case 4: return "\r\n";
      case 5: return std::string(static_cast<std::size_t>(Pick(1, 30)), '\n');  // scrolls in one burst
      case 6: return std::string(1, "\r\b\t\x0b\x0c"[Pick(0, 4)]);
      case 7: return Csi(Num(1, 30) + ";" + Num(1, 85) + "H");
      case 8: return Csi(Num(0, 30) + "ABCDEFGd`"[Pick(0, 8)]);
      case 9: return Csi(Num(0, 3) + "J");
      case 10: return Csi(Num(0, 2) + "K");
      case 11: return Csi(Num(0, 85) + "@");
      case 12: return Csi(Num(0, 85) + "P");
      case 13: return Csi(Num(0, 85) + "X");
      case 14: return Csi(Num(0, 26) + "L");
      case 15: return Csi(Num(0, 26) + "M");
      case 16: return Csi(Num(0, 26) + "ST"[Pick(0, 1)]);
      case 17: return "\x1b" + std::string(1, "DEM"[Pick(0, 2)]);
      case 18: return Pick(0, 3) == 0 ? Csi("r") : Csi(Num(0, 26) + ";" + Num(0, 26) + "r");
      case 19: return Csi(std::string("?") + "67"[Pick(0, 1)] + "hl"[Pick(0, 1)]);
      case 20: return Csi(std::string("4") + "hl"[Pick(0, 1)]);
      case 21: return Sgr();
      case 22: return "\x1b" + std::string(1, "78"[Pick(0, 1)]);
      case 23: return Designate();
      case 24: return std::string(1, "\x0e\x0f"[Pick(0, 1)]);
      case 25: return "\x1b" + std::string(1, "NO"[Pick(0, 1)]) + Text(1);
      case 26: return Pick(0, 1) ? "\x1bH" : Csi(std::string(1, "03"[Pick(0, 1)]) + "g");
      case 27: return Pick(0, 5) == 0 ? "\x1b#8" : Text();
      case 28: return "\x9b" + Num(1, 24) + ";" + Num(1, 80) + "H";
      case 29: return Csi(Num(0, 5) + "Z");
      case 30: return Csi("6n");
      default: return std::string(static_cast<std::size_t>(Pick(1, 90)), static_cast<char>(Pick('a', 'z')));
    }
  }

  // A region set and scrolled by a burst: line feeds at its bottom or reverse index at its
  // top, text written between some of them.
  std::string RegionScrolls() {
    const int top = Pick(1, 20), bottom = Pick(top + 1, 24);
    const bool down = Pick(0, 2) == 0;
    std::string s = Csi(std::to_string(top) + ";" + std::to_string(bottom) + "r");
    s += Csi(std::to_string(down ? top : bottom) + ";1H");
    for (int i = Pick(1, 30); i > 0; --i) s += (Pick(0, 1) ? Text() : std::string()) + (down ? "\r\x1bM" : "\r\n");
    return s;
  }

  // A stream of n steps.
  std::string Stream(int steps) {
    std::string s;
    for (int i = 0; i < steps; ++i) s += Step();
    return s;
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  std::string Num(int lo, int hi) { return Pick(0, 4) == 0 ? std::string() : std::to_string(Pick(lo, hi)); }
  static std::string Csi(const std::string& body) { return "\x1b[" + body; }

  std::string Text(int n = 0) {
    if (n == 0) n = Pick(1, 40);
    std::string t;
    for (int i = 0; i < n; ++i) t.push_back(static_cast<char>(Pick(0x20, 0x7E)));
    return t;
  }

  std::string Sgr() {
    static constexpr int kValues[] = {0, 1, 4, 5, 7, 22, 24, 25, 27};
    std::string body;
    for (int i = Pick(1, 3); i > 0; --i) {
      if (!body.empty()) body += ";";
      body += std::to_string(kValues[Pick(0, 8)]);
    }
    return Csi(body + "m");
  }

  std::string Designate() {
    static constexpr char kSlots[] = "()*+";
    static constexpr char kSets[] = "0BAK";
    return "\x1b" + std::string(1, kSlots[Pick(0, 3)]) + std::string(1, kSets[Pick(0, 3)]);
  }

  std::mt19937 rng_;
};

}  // namespace vtstream
