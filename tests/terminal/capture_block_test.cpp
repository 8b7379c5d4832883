// Host blocks from a host on a pty into the capture queue and the output file, with the
// acknowledgements on the wire; CAPTURE in its modes, REC and PURGE.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/core/clock.h"
#include "transmit_support.h"

namespace {

using xmittest::ReadFile;
using xmittest::RunLine;
using xmittest::WriteFile;

constexpr char ETB = 0x17, DC4 = 0x14;

class HostBlocks : public xmittest::TransferLine {
 protected:
  std::string out;

  void SetUp() override {
    xmittest::TransferLine::SetUp();
    out = File("OUT.BIN");
    OpenOutputFile(out, 1);
    ASSERT_TRUE(OutputFileOpen());
  }
  // The host sends a block; the executor has just taken its DC2.
  void Block(const std::string& body) {
    HostSends(body);
    ReceiveHostBlock();
  }
  static std::string Checked(const std::string& data) {
    std::string check = BlockChecksum(data);
    return data + ETB + check.substr(1) + DC4;
  }
  std::string Stored() {
    CloseOutputFile(1);
    return ReadFile(out);
  }
};

TEST_F(HostBlocks, CheckedBlockIsStoredAndAnsweredOk) {
  Block(std::string("AB") + ETB + "GM" + DC4);
  EXPECT_EQ(Pump(2), "OK\r");
  EXPECT_EQ(HostPromptState.ResendLine, "RRR");  // a time-out now asks for the block again
  EXPECT_EQ(Stored(), "AB");
}

TEST_F(HostBlocks, FailedCheckIsAnsweredRrrAndNothingStays) {
  Block(std::string("AB") + ETB + "GN" + DC4);
  EXPECT_EQ(Pump(2), "RRR\r");
  EXPECT_FALSE(CaptureQueued());
  EXPECT_EQ(CaptureState.BlockSum, 0);
  EXPECT_EQ(Stored(), "");
}

TEST_F(HostBlocks, UncheckedBlockGetsABareCr) {
  Block(std::string("AB") + DC4);
  EXPECT_EQ(Pump(2), "\r");
  EXPECT_EQ(Stored(), "AB");
}

TEST_F(HostBlocks, ScreenCaptureOnUnixAnswersNothing) {
  ASSERT_TRUE(RunLine("CAPTURE ON"));
  Block(std::string("AB") + DC4);
  EXPECT_EQ(Pump(2), "");
  EXPECT_EQ(Stored(), "AB");
}

TEST_F(HostBlocks, LongBlockGoesInQueuedPiecesInOrder) {
  std::string data;
  for (int i = 0; i < 600; ++i) data += static_cast<char>('a' + i % 26);
  Block(data + DC4);
  EXPECT_EQ(CaptureState.Queue.size(), 2u);
  EXPECT_EQ(CaptureState.CurrentBlock.size(), 90u);
  EXPECT_EQ(Pump(2), "\r");
  EXPECT_EQ(Stored(), data);
}

TEST_F(HostBlocks, LongCheckedBlockIsAnsweredPerPiece) {
  std::string data(600, 'q');
  Block(Checked(data));
  EXPECT_EQ(Pump(2), "OK\rOK\rOK\r");
  EXPECT_EQ(Stored(), data);
}

TEST_F(HostBlocks, EveryByteValueIsData) {
  std::string data;
  for (int i = 0; i < 256; ++i)
    if (i != 0x12 && i != 0x14 && i != 0x17) data += static_cast<char>(i);
  data += "\xFF\xFF";
  Block(Checked(data));
  EXPECT_EQ(Pump(2), "OK\r");
  EXPECT_EQ(Stored(), data);
}

// A block that cannot be queued is lost: the host must hear RRR, never OK.
TEST_F(HostBlocks, LostBlockIsAnsweredRrr) {
  CaptureState.QueueLimit = 1;
  Block(Checked(std::string(600, 'z')));
  EXPECT_TRUE(CaptureState.BlockLost);
  EXPECT_EQ(LastBox(), "INSUFFICIENT MEMORY");
  EXPECT_EQ(Pump(2), "RRR\r");
  EXPECT_EQ(Stored(), "");
  EXPECT_FALSE(CaptureState.BlockLost);
}

TEST_F(HostBlocks, CodedRecordsAreDecodedAndSequenced) {
  ASSERT_TRUE(RunLine("REC CODED ON"));
  struct Step {
    std::string record, answer;
  };
  const Step steps[] = {
      {"AB~1", "OK\r"},
      {"AB~1", "OK\r"},   // sent again after a lost OK: acknowledged, not stored twice
      {"~S~2", "OK\r"},   // three more of the previous record's last byte
      {"C~4", "XXX\r"},   // a digit skipped: stored all the same, refused
      {"~!~4", "X\r"},
      {"D~|~5", "OK\r"},
  };
  for (const Step& s : steps) {
    Block(Checked(s.record));
    EXPECT_EQ(Pump(2), s.answer) << s.record;
  }
  EXPECT_EQ(Stored(), "ABBBBCD");
}

TEST_F(HostBlocks, WriteErrorAbortStopsTheStoreWithoutAnswer) {
  CloseOutputFile(1);
  OpenOutputFile("/dev/full", 1);
  ASSERT_TRUE(OutputFileOpen());
  Block(Checked("AB"));
  ASSERT_TRUE(TypeaheadPut('a'));  // the answer to "Output error; Ignore, Retry, Abort"
  EXPECT_EQ(Pump(2), "");
  EXPECT_FALSE(CaptureQueued());
  HostReply.clear();
  CloseOutputFile(2);
  EXPECT_EQ(HostReply, "01");  // the file did not get everything
}

TEST_F(HostBlocks, PurgeAndF9EmptyTheQueue) {
  Block(std::string("AB") + DC4);
  ASSERT_TRUE(RunLine("PURGE"));
  EXPECT_FALSE(CaptureQueued());
  Block(std::string("AB") + DC4);
  UserAbort = true;  // F9 while data is queued
  EXPECT_EQ(Pump(1), "XXX\r");
  EXPECT_FALSE(CaptureQueued());
  EXPECT_EQ(Stored(), "");
}

TEST_F(HostBlocks, CheckPairTimesOut) {
  HostSends(std::string("AB") + ETB + "G");
  uint64_t ms = 7000000;
  plat::SetClockForTest([&] { return ms += 50; });  // time runs while the block waits
  ReceiveHostBlock();  // the M never comes
  plat::SetClockForTest({});
  EXPECT_EQ(CaptureState.CurrentBlock, "AB");
  EXPECT_FALSE(CaptureState.BlockSumSeen);
}

// ---- Capture lines ----
class Capture : public xmittest::TransferLine {
 protected:
  // A screen line as the receive path fills the capture line, flushed with a line end.
  void Line(int row, const std::string& text) {
    CaptureLineRow = row;
    CaptureAt(1, text);
    CaptureLineRow = row;
    FlushCaptureLine(true);
  }
};

TEST_F(Capture, LongPiecesJoinIntoLines) {
  std::string out = File("LONG.TXT");
  OpenOutputFile(out, 1);
  ASSERT_TRUE(RunLine("CAPTURE LONG"));
  Line(1, "05Yabcde");
  Line(2, "03Nxyz");
  Line(3, "02Yuv");
  Line(4, " 3Yabc");   // the blank-padded form TRANSMIT LONG writes
  Line(5, " 5Yab");    // a short piece is filled up with blanks
  for (int i = 0; i < 3; ++i) PumpOutgoing();
  CloseOutputFile(1);
  EXPECT_EQ(ReadFile(out), "abcde\r\nxyzuv\r\nabc\r\nab   \r\n");
}

TEST_F(Capture, CodedScreenLinesOnRmcos) {
  S::HostType.set(6);
  std::string out = File("CODED.BIN");
  OpenOutputFile(out, 1);
  ASSERT_TRUE(RunLine("CAPTURE CODED"));
  Line(1, "A~1");
  EXPECT_EQ(Pump(2), "\r");
  Line(1, "A~1");  // the same line shown again after the PC's CR
  EXPECT_EQ(Pump(2), "\r");
  CloseOutputFile(1);
  EXPECT_EQ(ReadFile(out), "A");
}

TEST_F(Capture, CaptureFileGetsEachScreenLine) {
  std::string name = File("CAP.TXT");
  WriteFile(name, "old contents");
  ASSERT_TRUE(RunLine("CAPTURE " + name));
  EXPECT_EQ(CaptureMode, 3);
  Line(1, "first");
  CaptureLineRow = 2;
  CaptureAt(3, "x\ty");
  ASSERT_TRUE(RunLine("CAPTURE CLOSE"));
  EXPECT_EQ(CaptureMode, 0);
  EXPECT_FALSE(OutputFileOpen());
  EXPECT_EQ(ReadFile(name), "first\r\n  x\ty");
  EXPECT_TRUE(HostReply.empty());
}

TEST_F(Capture, CaptureNeverDeletesTheOpenOutputFile) {
  std::string name = File("OPEN.TXT");
  OpenOutputFile(name, 1);
  ASSERT_TRUE(WriteOutputText("kept", 3));
  EXPECT_FALSE(RunLine("CAPTURE " + name));  // an output file is open: refused
  CloseOutputFile(1);
  EXPECT_EQ(ReadFile(name), "kept");
}

TEST_F(Capture, CaptureFileOutsideTheDownloadFolderIsRefused) {
  std::string outside = File("OUTSIDE.TXT");
  WriteFile(outside, "keep");
  mkdir((files + "DL").c_str(), 0755);
  S::DownloadDir.set(files + "DL\\");
  S::DownloadMode.set(2);
  EXPECT_FALSE(RunLine("CAPTURE " + outside));
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_EQ(CaptureMode, 0);
}

TEST_F(Capture, PrinterModeAndOffFlushWithoutLineEnd) {
  ASSERT_TRUE(RunLine("CAPTURE WPRN"));
  EXPECT_EQ(CaptureMode, 2);
  CaptureLineRow = 1;
  CaptureAt(1, "part");
  ASSERT_TRUE(RunLine("CAPTURE OFF"));
  EXPECT_EQ(CaptureMode, 0);
  EXPECT_EQ(CaptureLineRow, 0);
  EXPECT_TRUE(CaptureState.CaptureLine.empty());
}

TEST_F(Capture, CaptureLineStaysWithinItsBuffer) {
  ASSERT_TRUE(RunLine("CAPTURE"));
  CaptureLineRow = 1;
  CaptureAt(250, std::string(20, 'w'));
  CaptureAt(-5, "a");
  EXPECT_EQ(CaptureState.CaptureLine.size(), kCaptureLineMax);
  FlushCaptureLine(true);
  std::string queued;
  while (TakeCaptureBlock(queued, true)) {
  }
  EXPECT_EQ(queued, "a" + std::string(248, ' ') + std::string(7, 'w') + "\r\n");
}

TEST_F(Capture, ReceiveSwitches) {
  struct Case {
    const char* line;
    bool recognised;
  };
  const Case table[] = {{"REC CRC ON", true}, {"REC QUIET", true}, {"RECEIVE CODED TOGGLE", true},
                        {"REC NOTHING", false}, {"REC", false}, {"REC CRC MAYBE", false}};
  for (const Case& c : table) EXPECT_EQ(RunLine(c.line), c.recognised) << c.line;
  EXPECT_TRUE(CaptureState.BlockSumSeen);
  EXPECT_TRUE(S::ReceiveQuiet.on());
  EXPECT_TRUE(CaptureState.CaptureCoded);
}

}  // namespace
