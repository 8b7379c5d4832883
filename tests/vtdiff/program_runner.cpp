// The emulator's side of the differential harness (vtdiff.py): host streams read from
// standard input, each run on a fresh VT220 screen through the receive path, with a pty
// as the serial line so that the terminal's replies can be read back.
//
// Input: for each stream a line with its length in bytes, then the bytes.
// Output: for each stream the screen as vtdiff.py reads it from every runner: 24 rows of
// text (80 characters, UTF-8), 24 rows of rendition flags (a hexadecimal digit per cell:
// 1 bold, 2 underline, 4 reverse, 8 blink; '?' where the cell's attribute is a colour
// rather than a rendition), the cursor as "row column" (and the model's own column, which
// is one past the last while a wrap is pending), the replies in hexadecimal ("-"
// when none), and a line ".".
#include <glib.h>

#include <cstdio>
#include <iostream>

#include "comm_support.h"
#include "receive_harness.h"

namespace {

constexpr int kRows = 24, kColumns = 80;

// The character a cell shows (the window's box glyphs stand for the box characters).
std::string Shown(uint16_t ch) {
  gunichar u = ch;
  if ((ch >> 8) == 0xE6) u = 0x2500 + (ch & 0xFF);
  if (ch == 0 || (ch >= 0xD800 && ch <= 0xDFFF)) u = ' ';
  char buf[8];
  return std::string(buf, static_cast<std::size_t>(g_unichar_to_utf8(u, buf)));
}

// The rendition of a cell from its attribute class (the colour-table entry it came from).
char Rendition(uint8_t attr) {
  for (int i = 0; i < 16; ++i)
    if (ScreenColors[i] == attr) {
      const int flags = ((i & 1) ? 1 : 0) | ((i & 8) ? 2 : 0) | ((i & 4) ? 4 : 0) | ((i & 2) ? 8 : 0);
      return "0123456789abcdef"[flags];
    }
  return '?';
}

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  std::string out;
  char buf[4];
  for (char c : bytes) {
    snprintf(buf, sizeof buf, "%02x", static_cast<uint8_t>(c));
    out += buf;
  }
  return out;
}

class Runner {
 public:
  Runner() {
    setenv("ORVEX_CONFIG_DIR", dir_.path.c_str(), 1);
    setenv("ORVEX_DISPLAY", "headless", 1);
  }

  std::string Run(const std::string& stream) {
    Open();
    recvtest::FeedRing(stream);
    ScreenIdleDraw();
    const std::string replies = Replies();
    std::string out;
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) out += Shown(CellChar(sink_.At(row, column)));
      out += "\n";
    }
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) out.push_back(Rendition(CellAttr(sink_.At(row, column))));
      out += "\n";
    }
    const ScreenState& m = ScreenModel;
    // The column past the margin (a wrap pending) shows as the last, with the real one after.
    out += std::to_string(m.row) + " " + std::to_string(std::min(m.column, kColumns)) + " " + std::to_string(m.column) + "\n";
    out += Hex(replies) + "\n.\n";
    Close();
    return out;
  }

 private:
  void Open() {
    ResetAllUnits();
    LoadFactoryDefaults();
    ResetCommState();
    ResetCommws();
    InstallUnitLinks();
    plat::ResetLoop();
    plat::ResetDisplay();
    recvtest::StartTerminal("VT220", sink_);
    S::StatusLine.set(1);
    S::CharDelay.set(0);
    S::Reconnect.set(0);
    S::FullDuplex.set(1);
    commtest::UseSerialPty(pty_);
    CommOpen(true);
  }
  void Close() {
    CommShutdown();
    ResetCommState();
    SetScreenSink(nullptr);
  }

  // The replies written to the line: read until it has been quiet for a few milliseconds.
  std::string Replies() const {
    std::string got;
    pollfd p{pty_.master, POLLIN, 0};
    while (poll(&p, 1, 3) > 0) {
      char buf[4096];
      const ssize_t n = read(pty_.master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  commtest::TempDir dir_;
  commtest::PtyPair pty_;
  MemorySink sink_{kColumns, kRows + 1};
};

}  // namespace

int main() {
  Runner runner;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t n = std::stoul(line);
    std::string stream(n, '\0');
    std::cin.read(stream.data(), static_cast<std::streamsize>(n));
    std::cout << runner.Run(stream) << std::flush;
  }
  return 0;
}
