// VT220 streams where the emulator once differed from xterm, libvterm and pyte without its
// escape tables asking for it: the host writes each stream down a pty whose other end is
// the serial line, and the screen rows (model and window copy) and the replies are checked.
#include <gtest/gtest.h>

#include "pty_terminal.h"

namespace {

std::string Hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Line drawing's q is U+2500, held as the window's own glyph U+E600: rows read its low byte.
const std::string kHorizontalLine(1, '\0');

class VtStreams : public recvtest::TerminalOnPty {
 protected:
  void Open() { OpenTerminal("VT220", false); }

  // The stream arrives in one burst; receive passes run until it is read, then idle
  // passes (deferred drawing) and the reply, if any, is collected.
  std::string Run(const std::string& stream, std::size_t replyBytes) {
    commtest::WriteAll(pty.master, stream);
    std::string reply;
    const uint64_t until = commtest::Now() + 2000;
    while (commtest::Now() < until) {
      ReceiveIncoming();
      reply += commtest::ReadFor(pty.master, 10, SIZE_MAX);
      if (RingUnread() == 0 && !CommCharReady() && reply.size() >= replyBytes) break;
    }
    ScreenIdle();
    return reply;
  }

  static std::string ModelRow(int row, int first, int last) {
    return ScreenReadLine(row, first, last, false, 0, false, false);
  }
  std::string WindowRow(int row, int first, int last) const {
    std::string s;
    for (int c = first; c <= last; ++c) s.push_back(static_cast<char>(CellChar(sink.At(row, c)) & 0xFF));
    return s;
  }
};

TEST_F(VtStreams, MendedStreamsShowWhatTheReferencesShow) {
  struct Case {
    const char* what;
    std::string stream;
    int row, first, last;
    std::string text;          // the model's and the window's cells first..last of the row
    std::string reply;  // what the host reads back
  };
  const std::string e10(10, 'E');
  const Case cases[] = {
      {"DCH above half the room", Hex("1b5b313b373148") + e10 + Hex("1b5b313b373148 1b5b3650"), 1, 71, 80,
       "EEEE      ", ""},
      {"SS3 then G0 line drawing", Hex("1b4f78 1b2830 71"), 1, 2, 2, kHorizontalLine, ""},
      {"SS3 then G0's national set", Hex("1b2b41 1b4f23 0d 23"), 1, 1, 1, "#", ""},
      {"cursor report above the region", Hex("1b5b343b333072 1b5b3f3668 1b38 1b5b366e"), 1, 1, 1, " ",
       "\x1b[1;1R"},
      {"scroll then DL in one burst", Hex("1b5b32343b3148 0a 58 1b5b313b3148 1b5b4d"), 23, 1, 1, "X", ""},
      {"scroll then SU in one burst", Hex("1b5b32343b3148 0a 58 1b5b313b3148 1b5b53"), 23, 1, 1, "X", ""},
      {"HT with a wrap pending keeps the last column", Hex("1b5b313b373948 3766 09 62"), 1, 79, 80, "7f", ""},
      {"HT with a wrap pending wraps the next character", Hex("1b5b313b373948 3766 09 62"), 2, 1, 1, "b", ""},
      {"DECALN resets the rendition", Hex("1b5b3f366c 9b303b376d 1b2338 7d"), 1, 1, 2, "}E", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    const std::string reply = Run(c.stream, c.reply.size());
    EXPECT_EQ(reply, c.reply);
    const std::string model = ModelRow(c.row, c.first, c.last);
    EXPECT_EQ(model, c.text);
    EXPECT_EQ(WindowRow(c.row, c.first, c.last), model) << "window copy differs from the model";
    CommClose();
  }
}

// DECALN: the E's and the following character are in the normal attribute.
TEST_F(VtStreams, AlignmentDisplayDrawsInTheNormalRendition) {
  Open();
  Run(Hex("1b5b313b376d 1b2338 7d"), 0);
  ScreenCell cells[2] = {};
  ScreenReadCells(1, 1, 2, cells);
  EXPECT_EQ(CellAttr(cells[0]), ScreenColors[0]);
  EXPECT_EQ(CellAttr(cells[1]), ScreenColors[0]);
  EXPECT_EQ(ScreenModel.AttributeSelector, 0);
}

}  // namespace
