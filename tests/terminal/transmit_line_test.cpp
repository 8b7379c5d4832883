// The host's side of the handshake as it arrives on the line: BEL, STX, EOT, DC3 and DC1
// through the receive path and the control tokens; host blocks and in-band transfer
// functions from the line; host output captured into a file.
#include <gtest/gtest.h>

#include "TERMCAP.h"
#include "receive.h"
#include "transmit_support.h"

namespace {

using xmittest::ReadFile;
using xmittest::RunLine;
using xmittest::WriteFile;

constexpr char FS = 0x1C, GS = 0x1D;

class HostLine : public xmittest::TransferLine {
 protected:
  void Select(const std::string& type) {
    S::TermName.set(type);
    ASSERT_TRUE(SelectTerminalType(type));
  }
  // The host sends bytes and the receive path takes them all.
  void HostWrites(const std::string& bytes) {
    HostSends(bytes);
    for (int pass = 0; pass < 1000 && RingUnread() > 0; ++pass) ReceiveIncoming();
  }
};

TEST_F(HostLine, BelReleasesTheLockedKeyboard) {
  Select("VT220");
  S::KeyboardUnlocked.set(0);
  StartTransmit("one\r\ntwo\r\n");
  EXPECT_EQ(Pump(3), "one\r");
  HostWrites("one\r\n$ ");
  EXPECT_EQ(Pump(3), "");
  HostWrites("\x07");
  EXPECT_EQ(Pump(1), "two\r");
}

TEST_F(HostLine, StxAndEotSayWhetherTheHostIsReady) {
  Select("VIEWPOINT");
  S::HostType.set(2);
  HostWrites("\x04");  // EOT
  EXPECT_FALSE(HostPromptState.HostReady);
  HostReply = "00";
  EXPECT_EQ(Pump(3), "");
  HostWrites("\x02");  // STX
  EXPECT_TRUE(HostPromptState.HostReady);
  EXPECT_EQ(Pump(1), "00\r");
}

TEST_F(HostLine, Dc3HoldsAUnixHostUntilDc1) {
  Select("VT220");
  StartTransmit("one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(Pump(1), "one\r");
  HostWrites("\x13");  // DC3
  EXPECT_TRUE(HostPromptState.KeepWaiting);
  EXPECT_EQ(Pump(3), "");
  HostWrites("\x07");  // a prompt does not end the hold
  EXPECT_EQ(Pump(3), "");
  HostWrites("\x11");  // DC1
  EXPECT_FALSE(HostPromptState.KeepWaiting);
  EXPECT_EQ(PumpAll(), "two\rthree\r");
}

TEST_F(HostLine, HostBlockFromTheLine) {
  Select("VT220");
  OpenOutputFile(File("BLOCK.BIN"), 1);
  HostWrites("\x12" "AB\x17" "GM\x14");
  EXPECT_EQ(Pump(2), "OK\r");
  CloseOutputFile(1);
  EXPECT_EQ(ReadFile(File("BLOCK.BIN")), "AB");
}

TEST_F(HostLine, TransferFunctionsInBand) {
  Select("VT220");
  WriteFile(File("PC.TXT"), "alpha\r\nbeta\r\n");
  HostWrites(std::string(1, FS) + "OPENI/S " + File("PC.TXT") + GS + "\n");
  EXPECT_EQ(Pump(1), "00\r");
  HostWrites(std::string(1, FS) + "TRANSMIT TRAILER \x04" + GS + "\n");
  EXPECT_EQ(PumpAll(), "alpha\rbeta\r\x04\r");
  HostWrites(std::string(1, FS) + "OPENI/S " + File("NONE.TXT") + GS + "\n");
  EXPECT_EQ(Pump(1), "01\r");
}

TEST_F(HostLine, HostOutputCapturedIntoAFile) {
  Select("VT220");
  ASSERT_TRUE(RunLine("CAPTURE " + File("CAP.TXT")));
  HostWrites("first line\r\nsecond\r\n\tthird");
  ASSERT_TRUE(RunLine("CAPTURE CLOSE"));
  EXPECT_EQ(ReadFile(File("CAP.TXT")), "first line\r\nsecond\r\n\tthird");
}

TEST_F(HostLine, HostOutputCapturedThroughTheQueue) {
  Select("VT220");
  OpenOutputFile(File("QUEUE.TXT"), 1);
  ASSERT_TRUE(RunLine("CAPTURE ON"));
  HostWrites("one\r\ntwo\r\n");
  EXPECT_EQ(Pump(2), "");  // nothing is answered for screen capture on a UNIX host
  ASSERT_TRUE(RunLine("CAPTURE OFF"));
  CloseOutputFile(1);
  EXPECT_EQ(ReadFile(File("QUEUE.TXT")), "one\r\ntwo\r\n");
}

}  // namespace
