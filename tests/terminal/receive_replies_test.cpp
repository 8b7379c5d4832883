// Replies and reports to the host, read byte for byte at the far end of a pty pair whose
// other end is the emulator's serial line.
#include <gtest/gtest.h>

#include "pty_terminal.h"

namespace {

class Replies : public recvtest::TerminalOnPty {
 protected:
  void Open(const std::string& type) { OpenTerminal(type, true); }

  // The host writes a query; receive passes run until the reply is back (an expected
  // empty reply waits the whole time, so a late byte would still show).
  std::string Ask(const std::string& query, std::size_t want) {
    commtest::WriteAll(pty.master, query);
    std::string got;
    const uint64_t until = commtest::Now() + (want == 0 ? 300 : 2000);
    while (commtest::Now() < until && (want == 0 || got.size() < want)) {
      ReceiveIncoming();
      got += commtest::ReadFor(pty.master, 10, want == 0 ? SIZE_MAX : want - got.size());
    }
    return got;
  }
};

TEST_F(Replies, VtIdentificationCursorAndStatusReports) {
  Open("VT220");
  struct Case {
    std::string query, reply;
  };
  const Case table[] = {
      {"\x1b[0c", "\x1b[?62;1;2;6;7;8;9c"},
      {"\x1b[c", "\x1b[?62;1;2;6;7;8;9c"},
      {"\x1bZ", "\x1b[?62;1;2;6;7;8;9c"},
      {"\x1b[5;12H\x1b[6n", "\x1b[5;12R"},
      {"\x1b[24;80H\x1b[6n", "\x1b[24;80R"},
      {"\x1b[?15n", "\x1b[?10n"},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[>c", "\x1b[>1;10;0c"},
      // Origin mode: the row is reported within the region.
      {"\x1b[5;10r\x1b[?6h\x1b[2;3H\x1b[6n\x1b[?6l\x1b[r", "\x1b[2;3R"},
  };
  for (const Case& c : table) EXPECT_EQ(Ask(c.query, c.reply.size()), c.reply) << ::testing::PrintToString(c.query);
}

// CAN and SUB cancel a sequence left open, as on the terminals themselves: 8-bit text (UTF-8
// read as 8-bit controls) opens sequences that take the next bytes as parameters, and the
// request after the cancel is still answered.
TEST_F(Replies, CanAndSubCancelAnOpenSequenceOnTheVtTypes) {
  Open("VT220");
  struct Case {
    std::string open;
  };
  const Case table[] = {
      {"\x91"},                    // ESC Q: two parameter bytes follow
      {"\x90 text\x91"},          // inside a device control string
      {"\x1bQ"},
      {"\x1b[12;"},
      {"\xe2\x80\x9d\xe2\x86\x91"},  // UTF-8 text: OSC, then ESC Q
  };
  for (const Case& c : table) {
    EXPECT_EQ(Ask(c.open + "\x18\x1b[5;12H\x1b[6n", 7), "\x1b[5;12R") << ::testing::PrintToString(c.open);
    EXPECT_EQ(Ask(c.open + "\x1a\x1b[6;12H\x1b[6n", 7), "\x1b[6;12R") << ::testing::PrintToString(c.open);
  }
}

TEST_F(Replies, AnswerbackForms) {
  Open("WYSE60");
  S::Answerback.set("ABC");
  S::AnswerbackEnabled.set(1);
  S::AnswerbackSendText.set(1);
  EXPECT_EQ(Ask("\x05", 4), "ABC\x06");
  S::AnswerbackSendText.set(0);
  EXPECT_EQ(Ask("\x05", 1), "\x06");
  S::AnswerbackEnabled.set(0);
  EXPECT_EQ(Ask("\x05", 1), "");
  // The host sets the text itself: ESC c ; text EM, then asks for it.
  S::AnswerbackEnabled.set(1);
  S::AnswerbackSendText.set(1);
  EXPECT_EQ(Ask("\x1b" "c;HOSTSET\x19\x05", 8), "HOSTSET\x06");
}

TEST_F(Replies, WyseCursorAndLineReadback) {
  Open("WYSE60");
  // ESC = row col (offset 31), then ESC ? asks where the cursor is.
  EXPECT_EQ(Ask("\x1b=\x24\x2a\x1b?", 3), std::string("\x24\x2a\r"));
  // Line readback: the row up to and with the cursor column, then CR.
  EXPECT_EQ(Ask("\x1b=  hello\x1b" "6", 7), "hello \r");
  EXPECT_EQ(Ask("\x1b=  xyz\x1b=\x20\x21\x1bM", 1), "y");
}

TEST_F(Replies, VtAnswerbackOnEnq) {
  Open("VT220");
  S::Answerback.set("vt-here");
  EXPECT_EQ(Ask("\x05", 7), "vt-here");
}

}  // namespace
