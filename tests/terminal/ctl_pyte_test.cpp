// VT100/VT220 streams against an independent screen model (python3-pyte): random cursor
// moves, erases, inserts, deletes, scroll regions and text, compared cell by cell with the
// cursor. Each step is chosen from the emulator's own cursor so that the stream stays out
// of the corners where the two models are known to differ on purpose (pyte's margin reset
// without homing, its cursor moves outside a region, the column past the margin, and NEL,
// which pyte takes as a bare line feed).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "comm_support.h"
#include "receive_harness.h"

namespace {

using recvtest::Terminal;

constexpr int kRows = 24, kColumns = 80;

class PyteOracle : public Terminal {
 protected:
  std::string stream;
  bool region = false;
  bool saved = false;
  std::mt19937 rng;

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  std::string Csi(const std::string& body) { return "\x1b[" + body; }

  std::string NextStep() {
    const int column = ScreenModel.column;
    switch (Pick(0, 19)) {
      case 0:
      case 1:
      case 2: {
        if (column >= kColumns) return "\r";
        std::string t;
        for (int n = Pick(1, std::min(25, kColumns - column)); n > 0; --n) t.push_back(static_cast<char>(Pick(0x21, 0x7E)));
        return t;
      }
      case 3: {
        // Inside the region while one is set (pyte pulls a cursor below it back up).
        const int row = Pick(ScreenModel.regionTop, ScreenModel.regionBottom);
        return Csi(std::to_string(row) + ";" + std::to_string(Pick(1, kColumns)) + "H");
      }
      case 4: return region ? "\r" : Csi(std::to_string(Pick(1, 30)) + "ABCD"[Pick(0, 3)]);
      case 5: return Csi(std::to_string(Pick(0, 2)) + "J");
      case 6: return Csi(std::to_string(Pick(0, 2)) + "K");
      case 7: return Csi(std::to_string(Pick(1, 10)) + "@");
      case 8: return Csi(std::to_string(Pick(1, 10)) + "P");
      case 9: return Csi(std::to_string(Pick(1, 10)) + "X");
      case 10: return Csi(std::to_string(Pick(1, 5)) + "L");
      case 11: return Csi(std::to_string(Pick(1, 5)) + "M");
      case 12: return "\n";
      case 13: return "\r";
      case 14: return column > 1 && column <= kColumns ? "\b" : "\r";
      case 15: return column < kColumns - 8 ? "\t" : "\r";
      case 16: return region ? "\x1b" "D" : "\x1bM";
      case 17: {
        if (region) {
          region = false;
          return Csi("1;" + std::to_string(kRows) + "r");
        }
        region = true;
        const int top = Pick(1, kRows - 2);
        return Csi(std::to_string(top) + ";" + std::to_string(Pick(top + 1, kRows)) + "r");
      }
      case 18: {
        const int v = Pick(0, 47);  // 10-12 switch the emulator's own character sets
        return Csi(std::to_string(v >= 10 && v <= 12 ? 0 : v) + "m");
      }
      default:
        // Save, then one restore (pyte keeps a stack and pops it, and puts a restored
        // cursor inside the region).
        if (saved && region) return "\r";
        saved = !saved;
        return saved ? "\x1b" "7" : "\x1b" "8";
    }
  }

  // The oracle's rows and cursor for the whole stream.
  std::vector<std::string> Oracle() {
    const std::string file = configDir + "/stream.bin";
    std::ofstream(file, std::ios::binary) << stream;
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::string out = commtest::RunWithStdin({"/usr/bin/python3", ORVEX_TEST_SOURCE_DIR "/tests/scripts/pyte_screen.py",
                                              file, std::to_string(kColumns), std::to_string(kRows)},
                                             fds[0]);
    close(fds[0]);
    close(fds[1]);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(PyteOracle, RandomStreamsAgreeCellByCell) {
  for (const char* type : {"VT100", "VT220"}) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
      Select(type);
      rng.seed(seed);
      stream.clear();
      region = false;
      saved = false;
      for (int step = 0; step < 400; ++step) {
        const std::string s = NextStep();
        stream += s;
        Feed(s);
      }
      const std::vector<std::string> want = Oracle();
      ASSERT_EQ(want.size(), static_cast<std::size_t>(kRows + 1)) << "pyte gave no screen";
      for (int r = 1; r <= kRows; ++r) {
        std::string got = ScreenReadLine(r, 1, kColumns, false, 0, false, false);
        for (int c = 0; c < kColumns; ++c)
          ASSERT_EQ(got[c], want[r - 1][c]) << type << " seed " << seed << " row " << r << " column " << c + 1
                                            << "\nours:  " << got << "\npyte:  " << want[r - 1];
      }
      EXPECT_EQ(std::to_string(ScreenModel.row) + " " + std::to_string(ScreenModel.column), want[kRows])
          << type << " seed " << seed;
    }
  }
}

}  // namespace
