// The receive path: printable runs, the control path, capture, auto-login, WAITFOR,
// monitor mode and giving bytes back to the ring.
#include <gtest/gtest.h>

#include "receive_harness.h"
#include "Xlate.h"
#include "keyfuncs.h"

namespace {

using recvtest::Terminal;

class ReceivePath : public Terminal {};

TEST_F(ReceivePath, CrAfterTextActsOnceAsOnItsOwn) {
  S::AutoLinefeed.set(1);
  Feed("abc\r");
  EXPECT_EQ(Cursor(), std::make_pair(2, 1));
  Feed("\r");
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));
}

TEST_F(ReceivePath, IgnoreNulDropsNulInsideARun) {
  S::IgnoreNul.set(1);
  Feed(std::string("ab\0\0cd\0e", 8));
  EXPECT_EQ(Row(1), "abcde");
  EXPECT_EQ(Cursor(), std::make_pair(1, 6));
}

TEST_F(ReceivePath, RunsWrapAtTheMarginInDeferredMode) {
  Feed(std::string(85, 'x'));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(2), "xxxxx");
  Feed("\x1b[1;1H" + std::string(80, 'y'));
  EXPECT_EQ(Cursor(), std::make_pair(1, 81));  // waits for the next character
  Feed("\r");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
}

TEST_F(ReceivePath, InsertModeShiftsTheRowForARun) {
  Feed("world\x1b[1;1H\x1b[4hhello \x1b[4l");
  EXPECT_EQ(Row(1), "hello world");
}

TEST_F(ReceivePath, CaptureFilterTwoKeepsEscapeSequencesActing) {
  CaptureMode = 1;
  S::CaptureFilter.set(2);
  Feed("a\x07" "b\x1b[2;5H");
  EXPECT_EQ(Row(1), "a b");
  EXPECT_EQ(Cursor(), std::make_pair(2, 5));
  EXPECT_EQ(CaptureState.CaptureLine.substr(0, 3), "a\x07" "b");
}

TEST_F(ReceivePath, AutoLoginAnswersAtTheColonBeforeAnySpace) {
  S::UserName.set("joe");
  S::Password.set(ScramblePassword("secret"));
  AutoLoginState = 1;
  Feed("Welcome\r\nLOGIN:");
  EXPECT_EQ(PendingSendText, "joe\r");
  EXPECT_EQ(AutoLoginState, 2);
  PendingSendText.clear();
  Feed(" \r\nPassword:");
  EXPECT_EQ(PendingSendText, "secret\r");
  EXPECT_EQ(AutoLoginState, 0);
}

TEST_F(ReceivePath, AnEmptyPromptNeverMatches) {
  S::LoginPrompts.set("name:||user:");
  S::UserName.set("joe");
  AutoLoginState = 1;
  Feed("anything at all");
  EXPECT_EQ(PendingSendText, "");
  EXPECT_EQ(AutoLoginState, 1);
  Feed("user:");
  EXPECT_EQ(PendingSendText, "joe\r");
  EXPECT_EQ(AutoLoginState, 0);  // no password stored
}

TEST_F(ReceivePath, MatchPromptListLooksBackFromTheReadIndex) {
  Feed("xyz login:");
  EXPECT_TRUE(MatchPromptList("nope|login:"));
  EXPECT_FALSE(MatchPromptList("login"));
  EXPECT_FALSE(MatchPromptList(""));
  EXPECT_FALSE(MatchPromptList("|"));
}

TEST_F(ReceivePath, WaitForCompletesWithBytesStillUnread) {
  WaitForMatch = "READY";
  Feed("not yet rea");
  EXPECT_EQ(WaitForMatch, "READY");
  Feed("dy and more text after it");
  EXPECT_EQ(WaitForMatch, "");
}

TEST_F(ReceivePath, MonitorModeShowsBytesInHex) {
  MonitorMode = true;
  Feed("\x1b[A");
  EXPECT_EQ(Row(1), "1B [A");
  Select("VT220");
  MonitorMode = true;
  Feed(std::string(76, 'x') + "\x1b\x1b");
  EXPECT_EQ(Row(1), std::string(76, 'x') + "1B");
  EXPECT_EQ(Row(2), "1B");
}

TEST_F(ReceivePath, UnreadReceivedGivesExactBytesBackWithinTheRoom) {
  Feed("hello");
  EXPECT_TRUE(UnreadReceived(std::string_view("XY")));
  EXPECT_EQ(RingUnread(), 2);
  EXPECT_EQ(CommGetChar(false, false), 'X');
  EXPECT_EQ(CommGetChar(false, false), 'Y');
  EXPECT_TRUE(UnreadReceived(2));
  EXPECT_EQ(CommGetChar(false, false), 'X');
  // The room is 2047 minus what is still unread.
  CommResetRing();
  for (int i = 0; i < 2000; ++i) {
    ReceiveRing.bytes[ReceiveRing.write] = 'a';
    ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
  }
  EXPECT_FALSE(UnreadReceived(48));
  EXPECT_FALSE(UnreadReceived(std::string(48, 'b')));
  EXPECT_TRUE(UnreadReceived(47));
  EXPECT_FALSE(UnreadReceived(1));
  EXPECT_FALSE(UnreadReceived(-1));
}

TEST_F(ReceivePath, EchoSuppressedHidesTextAndCrEndsIt) {
  HostPromptState.EchoSuppressed = true;
  Feed("secret\r");
  EXPECT_EQ(Row(1), "");
  EXPECT_FALSE(HostPromptState.EchoSuppressed);
  Feed("shown");
  EXPECT_EQ(Row(1), "shown");
}

TEST_F(ReceivePath, NationalSetTranslatesRuns) {
  S::NationalCharset.set(2);  // a national replacement set
  Feed("a#b");
  std::string row = Row(1);
  ASSERT_EQ(row.size(), 3u);
  std::string plain = "a#b";
  XlateNational(plain, 2, false);
  EXPECT_EQ(static_cast<uint8_t>(row[1]), static_cast<uint8_t>(plain[1]));
}

}  // namespace
