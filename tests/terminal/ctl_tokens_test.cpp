// The control-token executor through the receive path: host bytes in, screen state out.
// Cases are tables of {type, bytes, expectation}; adding a case is adding a line.
#include <gtest/gtest.h>

#include "receive_harness.h"

namespace {

using recvtest::Terminal;

struct ScreenCase {
  const char* type;
  std::string bytes;
  int row1Is;            // the row whose text is checked
  const char* text;      // its text, trailing blanks cut
  int row, column;       // the cursor afterwards
};

class ControlTokens : public Terminal {};

TEST_F(ControlTokens, ScreenEffectsAsTables) {
  const ScreenCase table[] = {
      // ESC [ 2 J clears the screen and leaves the cursor where it was (VT220).
      {"VT220", "abc\x1b[5;10H\x1b[2J", 1, "", 5, 10},
      // FF: a line feed on the DEC types, a clear screen elsewhere.
      {"VT100", "abc\x0c", 1, "abc", 2, 4},
      {"ORVEX", "abc\x0c", 1, "", 1, 1},
      {"AT386", "abc\x0c", 1, "", 1, 1},
      {"SCOANSI", "abc\x0c", 1, "", 1, 1},
      // VT types: ESC [ 2 K erases the whole row; the own types keep erasing to its end.
      {"VT220", "abcdef\x1b[1;3H\x1b[2K", 1, "", 1, 3},
      {"VT100", "abcdef\x1b[1;3H\x1b[2K", 1, "", 1, 3},
      {"ORVEX", "abcdef\x1b[1;3H\x1b[2K", 1, "ab", 1, 3},
      {"VT220", "abcdef\x1b[1;3H\x1b[1K", 1, "   def", 1, 3},
      {"VT220", "abcdef\x1b[1;3H\x1b[K", 1, "ab", 1, 3},
      // A VT220 C1 CSI after text acts as ESC [.
      {"VT220", "abc\x9b" "2;5H", 1, "abc", 2, 5},
      // Counts from the host are clamped to the screen.
      {"VT220", "\x1b[9999B", 1, "", 24, 1},
      {"VT220", "\x1b[9999;9999H", 1, "", 24, 80},
      {"VT220", "\x1b[9999C", 1, "", 1, 80},
      {"VT220", "x\x1b[9999D", 1, "x", 1, 1},
      {"VT220", "\x1b[5;5H\x1b[9999A", 1, "", 1, 5},
      // Insert and delete characters; repeat of the last character.
      {"VT220", "abcdef\x1b[1;2H\x1b[2@", 1, "a  bcdef", 1, 2},
      {"VT220", "abcdef\x1b[1;2H\x1b[2P", 1, "adef", 1, 2},
      {"VT220", "abcdef\x1b[1;2H\x1b[9999P", 1, "a", 1, 2},
      {"VT220", "ab\x1b[3b", 1, "abbbb", 1, 6},
      {"VT220", "abcdef\x1b[1;2H\x1b[3X", 1, "a   ef", 1, 2},
      // Tabs: the VT types stop at the right margin after the last stop.
      {"VT220", "\t\tx", 1, "                x", 1, 18},
      {"VT220", "\x1b[1;75H\tx", 1, "                                                                               x", 1, 81},
      {"VT220", "\x1b[1;20H\x1b[Z", 1, "", 1, 17},
      // Save and restore the cursor (both forms).
      {"VT220", "\x1b[3;4H\x1b" "7\x1b[10;10H\x1b" "8", 1, "", 3, 4},
      {"VT220", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u", 1, "", 3, 4},
      // Scroll region: the cursor homes, a line feed at its bottom scrolls only the region.
      {"VT220", "top\x1b[2;3r", 1, "top", 1, 1},
      {"VT220", "\x1b[2;1Ha\x1b[3;1Hb\x1b[2;3r\x1b[3;1H\n", 2, "b", 3, 1},
      // Reverse index at the region top scrolls the region down.
      {"VT220", "\x1b[2;1Ha\x1b[2;5r\x1b[2;1H\x1bM", 3, "a", 2, 1},
      // On the top row above the region a VT100 or VT220 stays and scrolls nothing; the
      // other families scroll the region.
      {"VT220", "\x1b[5;1Hfive\x1b[5;10r\x1b[1;1H\x1bM", 5, "five", 1, 1},
      {"VT100", "\x1b[5;1Hfive\x1b[5;10r\x1b[1;1H\x1bM", 5, "five", 1, 1},
      {"SCOANSI", "\x1b[5;1Hfive\x1b[5;10r\x1b[1;1H\x1bM", 6, "five", 1, 1},
      // Insert and delete lines return to the left margin on the VT types.
      {"VT220", "a\r\nb\x1b[1;1H\x1b[L", 2, "a", 1, 1},
      {"VT220", "a\r\nb\x1b[1;3H\x1b[M", 1, "b", 1, 1},
      // Unknown VT sequences are dropped whole, the text after them stays.
      {"VT220", "\x1b[1;2;3yabc", 1, "abc", 1, 4},
      // WYSE: ESC and a byte no entry knows drops only those two bytes.
      {"WYSE60", "\x1bkhello", 1, "hello", 1, 6},
      // VIEWPOINT without Zmodem auto-receive: CAN B 0 0 shows B00.
      {"VIEWPOINT", "\x18" "B00", 1, "B00", 1, 4},
      // With IgnoreNul off a NUL ends a run; the NUL is ignored by the type.
      {"VT220", std::string("ab\0cd", 5), 1, "abcd", 1, 5},
  };
  for (const ScreenCase& c : table) {
    Select(c.type);
    Feed(c.bytes);
    EXPECT_EQ(Row(c.row1Is), c.text) << c.type << " " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(Cursor(), std::make_pair(c.row, c.column)) << c.type << " " << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(ControlTokens, SgrSetsSelectorAndLiteralAttribute) {
  Feed("\x1b[1;31;44m");
  EXPECT_EQ(ScreenModel.AttributeSelector, 255);
  EXPECT_EQ(ScreenModel.LiteralAttribute, 0x1C);
  Feed("\x1b[m");
  EXPECT_EQ(ScreenModel.AttributeSelector, 0);
  Feed("\x1b[7mx");
  EXPECT_EQ(ScreenModel.AttributeSelector, 4);
  EXPECT_EQ(AttrAt(1, 1), ScreenColors[4]);
}

// Reverse video ends with SGR 27 also once colours have put the attribute in literal mode
// (after a colour, highlights in less and top would run on across the lines).
TEST_F(ControlTokens, ReverseVideoEndsAfterColoursToo) {
  const struct {
    const char* type;
    const char* bytes;  // writes A (before), R (reverse) and p (after)
  } cases[] = {
      {"VT220", "\x1b[39;49mA\x1b[7mR\x1b[27mp\x1b[m"},
      {"VT220", "\x1b[31;44mA\x1b[7mR\x1b[27mp\x1b[m"},
      {"AT386", "\x1b[32mA\x1b[7mR\x1b[27mp\x1b[m"},
      {"SCOANSI", "\x1b[33mA\x1b[7mR\x1b[27mp\x1b[m"},
      {"VT220", "A\x1b[7mR\x1b[27mp"},
  };
  for (const auto& c : cases) {
    Select(c.type);
    Feed(c.bytes);
    EXPECT_NE(AttrAt(1, 2), AttrAt(1, 1)) << c.type << " " << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(AttrAt(1, 3), AttrAt(1, 1)) << c.type << " " << ::testing::PrintToString(c.bytes);
  }
  // A colour given while reversed is the one seen; it stays after the reverse ends.
  Select("VT220");
  Feed("\x1b[37;40m\x1b[7m\x1b[31mR\x1b[27mp");
  EXPECT_EQ(AttrAt(1, 1) & 0x70, 0x40);  // red behind the reversed text
  EXPECT_EQ(AttrAt(1, 2) & 0x07, 0x04);  // red text after it
}

TEST_F(ControlTokens, ScoColourPairSetsEntriesZeroAndFour) {
  Select("SCOANSI");
  Feed("\x1b[2;7;1m");
  EXPECT_EQ(ScreenColors[0], 0x17);
  EXPECT_EQ(ScreenColors[4], ReverseAttribute(0x17));
  EXPECT_EQ(ScreenModel.LiteralAttribute, 0x17);
  Feed("\x1b[7m");
  EXPECT_EQ(ScreenModel.LiteralAttribute, ScreenColors[4]);
}

TEST_F(ControlTokens, LineDrawingSetAndShifts) {
  Feed("\x1b(0");
  EXPECT_EQ(TermState.CharsetSlots[0], 2);
  EXPECT_EQ(TermState.GLMode, 2);
  Feed("\x0e");  // SO: G1
  EXPECT_EQ(TermState.GLMode, TermState.CharsetSlots[1]);
  Feed("\x0f");  // SI: G0 again
  EXPECT_EQ(TermState.GLMode, 2);
  Feed("qqqq");  // horizontal lines, written as one counted run
  ScreenCell cell = 0;
  ScreenReadCells(1, 4, 1, &cell);
  EXPECT_NE(CellChar(cell), 'q');
  EXPECT_EQ(Cursor(), std::make_pair(1, 5));
  Feed("\x1b(B" "q");
  EXPECT_EQ(Row(1).back(), 'q');
}

TEST_F(ControlTokens, WyseLabelGoesToTheStatusMessage) {
  Select("WYSE60");
  Feed("\x1bz0TEXT\r");
  EXPECT_EQ(ScreenModel.statusMessage.substr(0, 10), "TEXT      ");
  Feed("\x1bz1AB\r");
  EXPECT_EQ(ScreenModel.statusMessage.substr(10, 10), "AB        ");
}

TEST_F(ControlTokens, HostProgrammedKeysHoldSendTextOnly) {
  Select("WYSE60");
  S::IgnoreNul.set(0);
  // ESC z @ (F1) with a text that carries the extended F2 key (NUL <) and CR.
  Feed(std::string("\x1bz@ls\0<x\r\x7f", 10));
  EXPECT_EQ(GetKeyDefinition(315), "lsx|");
  // TV965: ESC 0, key byte x40 (Home), text up to the first NUL.
  Select("TV965");
  S::IgnoreNul.set(0);
  Feed(std::string("\x1b" "0@ab\0\0\0", 8));
  EXPECT_EQ(GetKeyDefinition(327), "ab");
}

TEST_F(ControlTokens, Token98NoLongerSwallowsTheFollowingText) {
  Select("WYSE60");
  Feed("\x1bk" + std::string(200, 'x'));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_TRUE(SequenceBuffer.empty());
}

TEST_F(ControlTokens, EveryTokenOfEveryTypeOnRandomBytesEndsQuickly) {
  // Outside input: no sequence may loop long or leave the screen; random bytes (with
  // large decimal parameters) through every type. A count that was not clamped would make
  // this run for hours.
  const char* types[] = {"N7900", "VIEWPOINT", "VT100", "VT220", "ORVEX", "SCOANSI", "AT386", "WYSE50", "C332", "WYSE60", "TV965"};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (const char* type : types) {
    Select(type);
    std::string bytes;
    for (int i = 0; i < 6000; ++i) {
      const uint32_t r = next();
      if (r % 7 == 0) bytes += "\x1b[" + std::to_string(next() % 10000) + ";" + std::to_string(next()) + "";
      bytes.push_back(static_cast<char>(r % 5 == 0 ? 0x1B : next() & 0xFF));
    }
    S::HostFunctions70.set(0);
    S::HostFunctions147.set(0);
    Feed(bytes);
    EXPECT_GE(ScreenModel.row, 1);
    EXPECT_LE(ScreenModel.row, ScreenModel.screenRows);
    EXPECT_LE(SequenceBuffer.size(), kSequenceMax);
  }
}

}  // namespace
