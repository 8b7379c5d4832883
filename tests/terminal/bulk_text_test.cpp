// Text written in bulk (row pieces of decoded characters) against the byte-by-byte path:
// random, hostile and recorded host streams on every terminal type, with and without
// CHARSET UTF8, fed in the same random pieces both ways, leave the same screen (model cells,
// flags and attributes, the window's cells, the cursor, the last character for the repeat
// token). A table of edge cases states what both ways show.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Xlate.h"
#include "ctltoken_handover.h"
#include "fuzz_support.h"
#include "receive_harness.h"
#include "test_util.h"
#include "vt_random_stream.h"
#include "winbgi.h"

namespace {

// What a pass of host bytes leaves, and where two of them first differ.
struct Screen {
  std::vector<ScreenCell> cells;
  std::vector<uint8_t> flags;
  std::vector<ScreenCell> window;
  int row = 0, column = 0;
  LastCharRecord last;

  static Screen Take(const MemorySink& sink) {
    ScreenDrawPendingScrolls();
    Screen s;
    const ScreenState& m = ScreenModel;
    for (int r = 1; r <= m.emuRows; ++r) {
      for (int c = 1; c <= m.Width(); ++c) {
        ScreenCell cell = 0;
        ScreenReadCells(r, c, 1, &cell);
        s.cells.push_back(cell);
        s.flags.push_back(m.flags.empty() ? 0 : m.flags[ScreenCellIndex(r, c)]);
      }
    }
    for (int r = 1; r <= sink.Rows(); ++r)
      for (int c = 1; c <= sink.Columns(); ++c) s.window.push_back(sink.At(r, c));
    s.row = m.row;
    s.column = m.column;
    s.last = LastChar;
    return s;
  }

  // Empty when equal, else the first difference.
  static std::string Difference(const Screen& a, const Screen& b) {
    std::ostringstream out;
    out << std::hex;
    if (a.cells.size() != b.cells.size() || a.window.size() != b.window.size()) return "sizes";
    for (std::size_t i = 0; i < a.cells.size() && out.tellp() == 0; ++i)
      if (a.cells[i] != b.cells[i] || a.flags[i] != b.flags[i])
        out << "model cell " << std::dec << i << std::hex << ": " << a.cells[i] << "/" << int{a.flags[i]} << " vs "
            << b.cells[i] << "/" << int{b.flags[i]};
    for (std::size_t i = 0; i < a.window.size() && out.tellp() == 0; ++i)
      if (a.window[i] != b.window[i]) out << "window cell " << std::dec << i << std::hex << ": " << a.window[i] << " vs " << b.window[i];
    if (out.tellp() == 0 && (a.row != b.row || a.column != b.column))
      out << std::dec << "cursor " << a.row << "," << a.column << " vs " << b.row << "," << b.column;
    if (out.tellp() == 0 && (a.last.byte != b.last.byte || a.last.translated != b.last.translated)) out << "last character";
    return out.str();
  }
};

// Text as hosts send it under UTF-8: words, accented letters, Cyrillic and Greek, wide
// characters (a second cell each), box and line drawing, now and then a broken or
// unshowable sequence and a lone C1 byte.
std::string Utf8Text(fuzz::Rng& r) {
  static const std::vector<std::string> kPieces = {
      "plain ", "text", " ", "ä", "ß", "é", "Ж", "я", "λ", "€", "—", "“", "”", "→", "█", "▒", "─", "│",
      "中", "文", "한", "日本", "\xef\xbc\xa1" /* fullwidth A */, "\xef\xbf\xbe" /* U+FFFE */};
  static const std::vector<std::string> kBroken = {
      "\xc3", "\xc3(", "\xe2\x82", "\xe2\x82(", "\x80", "\xbf", "\xc0\xaf", "\xed\xa0\x80", "\xf0\x9f\x98\x80",
      "\xef\xbf\xbd", "\xef\xbf\xbf", "\xf8", "\xff", "\x9b", "\x85", "\xe2\x1b[m"};
  std::string s;
  for (int n = r.Chance(20) ? r.In(60, 200) : r.In(1, 30); n > 0; --n) s += r.Chance(4) ? r.Pick(kBroken) : r.Pick(kPieces);
  return s;
}

// The cursor near the margin, as the ANSI types and the Wyse types address it.
std::string NearTheMargin(fuzz::Rng& r) {
  const int row = r.In(1, 24), column = r.In(72, 80);
  if (r.Chance(50)) return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  return std::string("\x1b=") + static_cast<char>(31 + row) + static_cast<char>(31 + column);
}

// A stream of VT220 requests, hostile pieces and text, UTF-8 text most of all.
std::string MixedStream(fuzz::Rng& r, vtstream::Generator& vt, int pieces) {
  std::string s;
  for (int i = 0; i < pieces; ++i) {
    switch (r.In(0, 6)) {
      case 0: case 1: s += vt.Step(); break;
      case 2: s += fuzz::HostPiece(r); break;
      case 3: s += NearTheMargin(r); break;
      default: s += Utf8Text(r); break;
    }
  }
  return s;
}

// Host output recorded from real programs through `script` on an 80x24 pty, LANG=C.UTF-8,
// over a text of mixed scripts: vim (TERM=vt220 and xterm) paging and typing into a line,
// less (TERM=vt220) paging to the end.
std::vector<std::string> RecordedStreams() {
  std::vector<std::string> streams;
  for (const char* name : {"vim_utf8_vt220.bin", "vim_utf8_xterm.bin", "less_utf8_vt220.bin"})
    streams.push_back(testutil::ReadFile(testutil::SourceDir() + "/tests/terminal/fixtures/streams/" + name));
  return streams;
}

// The benchmark's kinds in small: a screen of coloured words, a screen of characters, lines
// of UTF-8 text.
std::string BenchmarkStreams(fuzz::Rng& r) {
  std::string s = "\x1b[H";
  for (int i = 0; i < 240; ++i)
    s += "\x1b[" + std::to_string(30 + r.In(0, 7)) + ";" + std::to_string(40 + r.In(0, 7)) + "mwords ok";
  s += "\x1b[0m\x1b[H";
  for (int i = 0; i < 80 * 23; ++i) s.push_back(static_cast<char>(r.In(0x21, 0x7E)));
  static const std::vector<std::string> kAlphabet = {"ä", "ö", "ü", "ß", "é", "Ж", "я", "λ", "π", "Ω", "€",
                                                     "—", "…", "“", "”", "→", "█", "▒", "a", "b", " "};
  for (int line = 0; line < 40; ++line) {
    for (int n = r.In(5, 90); n > 0; --n) s += r.Pick(kAlphabet);
    s += "\r\n";
  }
  return s;
}

class BulkText : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  std::unique_ptr<fuzz::NoWaitSink> sink;

  void SetUp() override {
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    SetScreenSink(nullptr);
    unsetenv("ORVEX_CONFIG_DIR");
  }

  void Start(const std::string& type, bool utf8, bool bulk) {
    sink = std::make_unique<fuzz::NoWaitSink>(80, 25);
    recvtest::StartTerminal(type, *sink);
    // The in-band channel waits for its terminator, and a soft font for keys: neither is
    // text, and both would wait on the line here.
    S::HostFunctions147.set(0);
    S::HostFunctions70.set(0);
    HandOverTo.loadSoftFont = [](const int32_t (&)[6], const ShortStr&) {};
    if (utf8) {
      S::HostCharsetMode.set(13);
      S::HostCodePage.set(kCharsetUtf8);
      SelectTerminalType(type);
    }
    SetBulkTextWrites(bulk);
  }

  // The stream in pieces of the given sizes, each read before the next comes.
  Screen Run(const std::string& type, bool utf8, bool bulk, const std::string& stream, const std::vector<int>& pieces) {
    Start(type, utf8, bulk);
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
      const std::size_t n = i < pieces.size() ? static_cast<std::size_t>(pieces[i]) : stream.size() - at;
      recvtest::FeedRing(std::string_view(stream).substr(at, n));
      at += n;
    }
    return Screen::Take(*sink);
  }

  void ExpectSameBothWays(const std::string& type, bool utf8, const std::string& stream, fuzz::Rng& r,
                          const std::string& what) {
    std::vector<int> pieces;
    for (std::size_t total = 0; total < stream.size(); total += static_cast<std::size_t>(pieces.back()))
      pieces.push_back(r.Chance(30) ? r.In(1, 4) : r.In(5, 700));
    const Screen bulk = Run(type, utf8, true, stream, pieces);
    const Screen single = Run(type, utf8, false, stream, pieces);
    const std::string diff = Screen::Difference(bulk, single);
    EXPECT_EQ(diff, "") << what << " on " << type << (utf8 ? " under UTF8" : "");
  }
};

TEST_F(BulkText, RandomStreamsGiveTheSameScreenOnEveryType) {
  for (const std::string& type : fuzz::TypeNames()) {
    for (bool utf8 : {true, false}) {
      fuzz::Rng r(4411);
      vtstream::Generator vt(97);
      for (int round = 0; round < 30; ++round) ExpectSameBothWays(type, utf8, MixedStream(r, vt, 120), r, "random");
      if (HasFailure()) return;
    }
  }
}

TEST_F(BulkText, RecordedAndBenchmarkStreamsGiveTheSameScreenOnEveryType) {
  const std::vector<std::string> recorded = RecordedStreams();
  for (const std::string& stream : recorded) ASSERT_GT(stream.size(), 1000u);
  for (const std::string& type : fuzz::TypeNames()) {
    for (bool utf8 : {true, false}) {
      fuzz::Rng r(90210);
      for (std::size_t i = 0; i < recorded.size(); ++i)
        ExpectSameBothWays(type, utf8, recorded[i], r, "recording " + std::to_string(i));
      ExpectSameBothWays(type, utf8, BenchmarkStreams(r), r, "benchmark kinds");
      if (HasFailure()) return;
    }
  }
}

// A row's characters as the cells hold them (line drawing as the window's own glyphs).
std::u16string RowChars(int row, int first, int last) {
  std::u16string s;
  for (int c = first; c <= last; ++c) {
    ScreenCell cell = 0;
    ScreenReadCells(row, c, 1, &cell);
    s.push_back(static_cast<char16_t>(CellChar(cell)));
  }
  return s;
}

TEST_F(BulkText, EdgesShowTheSameEitherWay) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // each read by the receive path before the next comes
    int row, first, last;
    std::u16string text;
    std::pair<int, int> cursor;
  };
  const Case table[] = {
      {"host characters up to the margin, the next wraps", {"\x1b[1;79H\xc3\xa9\xc3\xa8\xc3\xa0" "b"}, 1, 79, 80,
       u"éè", {2, 3}},
      {"the wrapped part", {"\x1b[1;79H\xc3\xa9\xc3\xa8\xc3\xa0" "b"}, 2, 1, 2, u"àb", {2, 3}},
      {"ASCII onto the margin, a host character after it", {"\x1b[1;78Habc\xc3\xa9"}, 2, 1, 1, u"é", {2, 2}},
      {"a wide character's second cell wraps", {"\x1b[1;80H\xe4\xb8\xad" "x"}, 2, 1, 2, u"\u200bx", {2, 3}},
      {"insert mode moves the row for ASCII", {"abcd\x1b[1;1H\x1b[4hxy\xc3\xa9\x1b[4l"}, 1, 1, 6, u"xyébcd", {1, 4}},
      {"a sequence split across reads", {"\x1b[3;1Hs\xe2", "\x82", "\xac" "t\xd0", "\x96"}, 3, 1, 4, u"s€tЖ", {3, 5}},
      {"a broken sequence shows U+FFFD as a marked ?", {"\x1b[4;1Ha\xc3\xc3\xa9\xf0\x9f\x98\x80" "c"}, 4, 1, 5,
       u"a?é?c", {4, 6}},
      {"a lone continuation byte", {"\x1b[5;1H\xbf" "d"}, 5, 1, 2, u"?d", {5, 3}},
      {"the text that breaks a host character is shown", {"\x1b[6;1H\xc3(b\xe2\x82" "c"}, 6, 1, 5, u"?(b?c", {6, 6}},
  };
  for (const Case& c : table) {
    for (bool bulk : {true, false}) {
      Start("VT220", true, bulk);
      for (const std::string& read : c.reads) recvtest::FeedRing(read);
      EXPECT_EQ(RowChars(c.row, c.first, c.last), c.text) << c.what << (bulk ? " (bulk)" : "");
      EXPECT_EQ(std::make_pair(ScreenModel.row, ScreenModel.column), c.cursor) << c.what << (bulk ? " (bulk)" : "");
    }
  }
}

// An ASCII byte the byte-by-byte path takes alone (on the last column after a host character,
// or past the margin) is left to it: the repeat token then writes it as that path noted it.
TEST_F(BulkText, AnAsciiByteThatGoesAloneIsNotedAsBefore) {
  for (const char* stream : {"\x1b[1;79H\xc3\xa9x", "\x1b[1;80H\xc3\xa9x", "\x1b[1;10Hx"}) {
    LastCharRecord seen[2];
    for (bool bulk : {true, false}) {
      Start("VT220", true, bulk);
      recvtest::FeedRing(stream);
      seen[bulk ? 0 : 1] = LastChar;
    }
    EXPECT_EQ(seen[0].byte, 'x');
    EXPECT_EQ(seen[0].byte, seen[1].byte);
    EXPECT_EQ(seen[0].translated, seen[1].translated) << "after " << stream + 1;
  }
}

// Plain text under UTF-8 takes the bulk path: a screenful is drawn as one span a row piece.
TEST_F(BulkText, TextIsDrawnOneSpanARowPiece) {
  struct CountingSink : fuzz::NoWaitSink {
    using fuzz::NoWaitSink::NoWaitSink;
    void WriteCells(int row, int column, const ScreenCell* cells, int count) override {
      ++writes;
      fuzz::NoWaitSink::WriteCells(row, column, cells, count);
    }
    int writes = 0;
  };
  CountingSink counting(80, 25);
  recvtest::StartTerminal("VT220", counting);
  S::HostCharsetMode.set(13);
  S::HostCodePage.set(kCharsetUtf8);
  SelectTerminalType("VT220");
  std::string line;
  for (int i = 0; i < 20; ++i) line += "éa€中";  // 100 cells: 80 on the first row, 20 on the next
  counting.writes = 0;
  recvtest::FeedRing(line);
  EXPECT_EQ(counting.writes, 2);
  EXPECT_EQ(RowChars(2, 1, 4), u"éa€中");
}

}  // namespace
