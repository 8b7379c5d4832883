// TRANSMIT over a serial line on a pty: the test is the host and checks every byte on the
// wire; the transfer files with their replies and the download-folder rule; the prompt
// pacing with its time-out under a test clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/core/clock.h"
#include "transmit_support.h"

namespace {

// What ${KVT_LAST_RECD} gives a function line now.
ShortStr LastReceivedText() {
  bool cut = false;
  return ExpandVariables("${KVT_LAST_RECD}", cut);
}

using xmittest::ReadFile;
using xmittest::RunLine;
using xmittest::WriteFile;

constexpr char ETB = 0x17, DC2 = 0x12, DC4 = 0x14;

class Transmit : public xmittest::TransferLine {
 protected:
  // Opens the file as the input file and sends it with the TRANSMIT words given.
  std::string Send(const std::string& bytes, const std::string& words, bool block = false) {
    WriteFile(File("IN.TXT"), bytes);
    EXPECT_TRUE(RunLine(std::string("OPENI ") + (block ? "BLOCK " : "") + File("IN.TXT")));
    EXPECT_TRUE(InputFileOpen());
    RunLine("TRANSMIT " + words);
    return PumpAll();
  }
};

TEST_F(Transmit, TextLinesAsTheHostTypeWantsThem) {
  struct Case {
    const char* name;
    int host;
    std::string file, words, wire;
  };
  const std::string l300(300, 'x');
  const Case table[] = {
      {"UNIX, empty line as a lone CR", 7, "AB\r\n\r\nC\r\n", "", "AB\r\rC\r"},
      {"other hosts get a blank", 2, "AB\r\n\r\nC\r\n", "", "AB\r \rC\r"},
      {"last line without a line end", 7, "AB\r\nC", "", "AB\rC\r"},
      {"LF and lone CR end lines", 7, "A\nB\rC\r\nD", "", "A\rB\rC\rD\r"},
      {"^Z ends the text", 7, std::string("A\r\nB\x1A" "C\r\n"), "", "A\rB\r"},
      {"300 characters: 255 without CR, then 45", 7, l300 + "\r\n", "", std::string(255, 'x') + std::string(45, 'x') + "\r"},
      {"LONG pieces", 7, l300 + "\r\n", "LONG",
       "77N" + std::string(77, 'x') + "\r77N" + std::string(77, 'x') + "\r77N" + std::string(77, 'x') + "\r69Y" +
           std::string(69, 'x') + "\r"},
      {"LONG short line blank-padded", 7, "abcde\r\n", "LONG", " 5Yabcde\r"},
      {"LONG empty line", 7, "\r\n", "LONG", " 0Y\r"},
      {"CRC on UNIX", 7, "AB\r\n", "CRC", "AB GM\r"},
      {"CRC on other hosts", 2, "AB\r\n", "CRC", std::string("AB") + ETB + "GM\r"},
      {"CRC with LONG: LONG wins", 7, "AB\r\n", "CRC LONG", " 2YAB\r"},
      {"trailer key", 7, "AB\r\n", "TRAILER Z", "AB\rZ\r"},
      {"trailer ^D as hostferry asks", 7, "AB\r\n", "TRAILER \x04", "AB\r\x04\r"},
      {"empty file: only the trailer", 7, "", "TRAILER Z", "Z\r"},
  };
  for (const Case& c : table) {
    S::HostType.set(c.host);
    S::KeyboardUnlocked.set(1);
    ResetHostPromptState();
    EXPECT_EQ(Send(c.file, c.words), c.wire) << c.name;
    EXPECT_FALSE(InputFileOpen()) << c.name;
    EXPECT_FALSE(TransmitActive) << c.name;
  }
}

TEST_F(Transmit, CrcWithLongIsReportedButSent) {
  WriteFile(File("IN.TXT"), "AB\r\n");
  ASSERT_TRUE(RunLine("OPENI " + File("IN.TXT")));
  EXPECT_FALSE(RunLine("TRANSMIT CRC LONG"));
  EXPECT_TRUE(TransmitActive);
  EXPECT_EQ(PumpAll(), " 2YAB\r");
}

TEST_F(Transmit, BinaryFilesGoAsCodedRecords) {
  struct Case {
    const char* name;
    std::string file, words, wire;
  };
  const Case table[] = {
      {"run flushed at the end", "AAAA", "", "A~1\r~S~|~2\r"},
      {"leading zero", std::string("\x00\x7E", 2), "", "~Q~GN~1\r~|~2\r"},
      {"300 blanks", std::string(300, ' '), "", " ~1\r~o~_ ~2\r~b~[~|~3\r"},
      {"with CRC", "AB", "CRC", "AB~1" + BlockChecksum("AB~1") + "\r~|~2" + BlockChecksum("~|~2") + "\r"},
      {"with LONG", "AB", "LONG", " 4YAB~1\r 4Y~|~2\r"},
  };
  for (const Case& c : table) {
    EXPECT_EQ(Send(c.file, c.words, true), c.wire) << c.name;
    EXPECT_FALSE(InputFileOpen());
  }
}

TEST_F(Transmit, LongBinaryRecordsAreNeverCut) {
  std::string noisy;
  for (int i = 0; i < 600; ++i) noisy += static_cast<char>(i * 7 % 256);
  std::string wire = Send(noisy, "LONG L=255", true);
  std::size_t start = 0, pieces = 0;
  while (start < wire.size()) {
    std::size_t cr = wire.find('\r', start);
    ASSERT_NE(cr, std::string::npos);
    std::string piece = wire.substr(start, cr - start);
    ASSERT_GE(piece.size(), 3u);
    EXPECT_EQ(piece[2], 'Y') << piece;  // every record in one piece
    EXPECT_EQ(LongPieceLength(piece), piece.size() - 3) << piece;
    start = cr + 1;
    ++pieces;
  }
  EXPECT_GT(pieces, 10u);
}

TEST_F(Transmit, NcrFramesEveryChunk) {
  NcrMode = true;
  EXPECT_EQ(Send("AB\r\n", ""), std::string(1, DC2) + "AB\r\n" + DC4 + "\r");
  NcrMode = true;
  EXPECT_EQ(Send("A", "", true), std::string(1, DC2) + "A~1" + DC4 + "\r" + DC2 + "~|~2" + DC4 + "\r");
}

TEST_F(Transmit, SingleSendsOneChunkAndStops) {
  WriteFile(File("IN.TXT"), "one\r\ntwo\r\n");
  ASSERT_TRUE(RunLine("OPENI " + File("IN.TXT")));
  ASSERT_TRUE(RunLine("TRANSMIT SINGLE"));
  EXPECT_EQ(PumpAll(), "one\r");
  EXPECT_FALSE(TransmitActive);
  EXPECT_TRUE(InputFileOpen());
  ASSERT_TRUE(RunLine("TRANSMIT SINGLE"));
  EXPECT_EQ(PumpAll(), "two\r");
  ASSERT_TRUE(RunLine("TRANSMIT OFF"));
  EXPECT_FALSE(TransmitActive);
}

TEST_F(Transmit, LockedKeyboardWaitsForThePromptAfterEachLine) {
  S::KeyboardUnlocked.set(0);
  StartTransmit("one\r\ntwo\r\n");
  EXPECT_EQ(Pump(3), "one\r");
  EXPECT_TRUE(HostPromptState.WaitingForPrompt);
  HostPromptSeen();  // BEL from the host
  EXPECT_EQ(Pump(3), "two\r");
  // A UNIX host's DC3 holds the keyboard even through a prompt; DC1 lets it go.
  S::KeyboardUnlocked.set(1);
  HostReply = "00";
  HostPromptState.KeepWaiting = true;
  HostPromptSeen();
  EXPECT_EQ(Pump(3), "");
  HostPromptState.KeepWaiting = false;
  EXPECT_EQ(Pump(2), "00\r");  // the end of the file takes one pass
}

TEST_F(Transmit, ImosHostReadyTokensHoldTheKeyboard) {
  S::HostType.set(1);
  S::KeyboardUnlocked.set(0);
  StartTransmit("one\r\ntwo\r\n");
  EXPECT_EQ(Pump(2), "one\r");
  EXPECT_FALSE(HostPromptState.HostReady);
  HostPromptSeen();
  EXPECT_EQ(Pump(2), "");  // prompted, but the host is not ready yet
  SetHostReady();          // STX
  EXPECT_EQ(Pump(1), "two\r");
  SetHostReady();
  ClearHostReady();        // EOT
  HostPromptSeen();
  EXPECT_EQ(Pump(2), "");
}

// A prompt time-out sends the whole last chunk again, byte for byte as it went first.
TEST_F(Transmit, PromptTimeOutResendsTheWholeChunk) {
  uint64_t ms = 5000000;
  plat::SetClockForTest([&] { return ms; });
  S::KeyboardUnlocked.set(0);
  std::string line = std::string(100, 'x') + "\xE9\xFC";
  WriteFile(File("IN.TXT"), line + "\r\nnext\r\n");
  ASSERT_TRUE(RunLine("OPENI " + File("IN.TXT")));
  ASSERT_TRUE(RunLine("TIMEOUT 10"));  // one second
  ASSERT_TRUE(RunLine("TRANSMIT CRC"));
  std::string chunk = line + BlockChecksum(line) + "\r";
  EXPECT_EQ(Pump(1), chunk);
  EXPECT_EQ(Pump(1), "");  // arms the prompt deadline
  ms += 900;
  EXPECT_EQ(Pump(2), "");
  ms += 200;
  EXPECT_EQ(Pump(1), "");  // timed out: BEL on the screen, ready again
  EXPECT_TRUE(HostPromptState.ResendPending);
  EXPECT_EQ(Pump(1), chunk);
  ms += 1100;
  EXPECT_EQ(Pump(3), "");  // re-armed, not yet passed
  ms += 1100;
  EXPECT_EQ(Pump(3), chunk);
  HostPromptSeen();
  EXPECT_EQ(Pump(1), std::string("next") + BlockChecksum("next") + "\r");
  plat::SetClockForTest({});
}

TEST_F(Transmit, TimeoutTakesTenthsAndClampsItsRange) {
  struct Case {
    const char* line;
    int32_t tenths;
  };
  const Case table[] = {{"TIMEOUT 25", 25}, {"TIMEOUT -5", 0}, {"TIMEOUT 0", 0}, {"TIMEOUT 99999999999", 864000}};
  for (const Case& c : table) {
    RunLine(c.line);
    EXPECT_EQ(HostPromptState.PromptTimeout, c.tenths) << c.line;
  }
  HostPromptState.WaitingForPrompt = true;
  HostPromptState.PromptDeadline.Arm(100);
  RunLine("TIMEOUT 30");
  EXPECT_FALSE(HostPromptState.PromptDeadline.armed);  // timing starts again
}

TEST_F(Transmit, RetransmitSendsTheLastLineAgain) {
  SetResendLine("again", 0);
  ASSERT_TRUE(RunLine("RETRANSMIT"));
  EXPECT_EQ(Pump(1), "again\r");
}

TEST_F(Transmit, InputFileReplies) {
  WriteFile(File("IN.TXT"), "x\r\n");
  struct Case {
    std::string line, reply;
    bool open;
  };
  const Case table[] = {
      {"OPENI/S " + File("MISSING.TXT"), "01", false},
      {"OPENI/S " + File("IN.TXT"), "00", true},
      {"OPENI/S " + File("IN.TXT"), "00", true},  // an open one is closed first
      {"CLOSEI/S", "00", false},
      {"CLOSEI/S", "00", false},
      {"OPENI/S BLOCK " + File("IN.TXT"), "00", true},
      {"OPENI/S B " + File("IN.TXT"), "00", true},
  };
  for (const Case& c : table) {
    HostReply.clear();
    RunLine(c.line);
    EXPECT_EQ(HostReply, c.reply) << c.line;
    EXPECT_EQ(InputFileOpen(), c.open) << c.line;
  }
  EXPECT_EQ(InputFile.InputMode, 'B');
  EXPECT_EQ(Boxes(), 0u);
}

TEST_F(Transmit, InputFileMessagesWithoutReply) {
  WriteFile(File("IN.TXT"), "x\r\n");
  RunLine("OPENI " + File("MISSING.TXT"));
  EXPECT_EQ(LastBox(), "FILE NOT FOUND: " + UpperShortStr(File("MISSING.TXT")));
  RunLine("OPENI " + File("IN.TXT"));
  RunLine("OPENI " + File("IN.TXT"));
  EXPECT_EQ(LastBox(), "AN INPUT FILE IS OPEN");
  EXPECT_TRUE(InputFileOpen());
}

// A file that exists but cannot be read: the status shows even when the host asked /S.
TEST_F(Transmit, UnreadableInputFileShowsItsStatus) {
  std::string name = File("LOCKED.TXT");
  WriteFile(name, "x");
  chmod(name.c_str(), 0);
  if (geteuid() == 0) name = "/sys/bus/pci/rescan";  // write-only, even for root
  struct stat st;
  if (stat(name.c_str(), &st) != 0) GTEST_SKIP() << "no unreadable file here";
  RunLine("OPENI/S " + name);
  EXPECT_EQ(HostReply, "01");
  EXPECT_EQ(LastBox(), "BAD I/O STATUS: 0D");
  EXPECT_FALSE(InputFileOpen());
}

TEST_F(Transmit, OutputFileReplies) {
  WriteFile(File("OLD.TXT"), "old");
  struct Case {
    std::string line, reply;
  };
  const Case table[] = {
      {"OPENO/S " + File("OLD.TXT"), "01"},
      {"OPENO/S " + File("NEW.TXT"), "00"},
      {"OPENO/S " + File("OTHER.TXT"), "02"},
      {"CLOSEO/S", "00"},
      {"OPENO/S " + files + "NOSUCHDIR/X.TXT", "03"},
  };
  for (const Case& c : table) {
    HostReply.clear();
    RunLine(c.line);
    EXPECT_EQ(HostReply, c.reply) << c.line;
  }
  RunLine("OPENO/N " + File("OLD.TXT"));
  EXPECT_TRUE(OutputFileOpen());
  EXPECT_EQ(ReadFile(File("OLD.TXT")), "");
  RunLine("CLOSEO");
  EXPECT_EQ(LastReceivedFile, File("OLD.TXT"));
  EXPECT_EQ(LastReceivedText(), File("OLD.TXT"));
  RunLine("OPENO " + File("OLD.TXT"));
  EXPECT_EQ(LastBox(), "FILE EXISTS");
}

TEST_F(Transmit, DownloadFolderRule) {
  std::string dl = files + "DL";
  mkdir(dl.c_str(), 0755);
  mkdir((dl + "/SUB").c_str(), 0755);
  std::string outside = files + "OUTSIDE.TXT";
  WriteFile(outside, "keep");
  symlink(outside.c_str(), (dl + "/LINK.TXT").c_str());
  S::DownloadDir.set(dl + "\\");
  struct Case {
    int mode;
    std::string name, reply, created;
  };
  const Case table[] = {
      {2, "X.TXT", "00", dl + "/X.TXT"},
      {2, dl + "\\Y.TXT", "00", dl + "/Y.TXT"},
      {2, dl + "/Z.TXT", "00", dl + "/Z.TXT"},
      {2, dl + "\\SUB\\X.TXT", "03", ""},
      {2, "..\\X.TXT", "03", ""},
      {2, dl + "\\..\\X.TXT", "03", ""},
      {2, dl + "\\LINK.TXT", "03", ""},  // the name is in the folder, its file is not
      {1, "W.TXT", "00", dl + "/W.TXT"},
      {1, files + "V.TXT", "00", files + "V.TXT"},
      {0, files + "U.TXT", "00", files + "U.TXT"},
  };
  for (const Case& c : table) {
    S::DownloadMode.set(c.mode);
    HostReply.clear();
    OpenOutputFile(c.name, 2);
    EXPECT_EQ(HostReply, c.reply) << c.mode << " " << c.name;
    if (!c.created.empty()) {
      EXPECT_EQ(access(c.created.c_str(), F_OK), 0) << c.created;
    }
    CloseOutputFile(1);
  }
  EXPECT_EQ(ReadFile(outside), "keep");
  S::DownloadMode.set(2);
  OpenOutputFile("..\\X.TXT", 0);
  EXPECT_EQ(LastBox(), "OUTPUT FILES ALLOWED ONLY IN: " + dl + "\\");
}

// OPENI of a COM port forwards what arrives there; nothing waiting sends nothing.
TEST_F(Transmit, PortInputForwardsItsBytes) {
  commtest::PtyPair port;
  setenv("ORVEX_COM2", port.slave.c_str(), 1);
  ASSERT_TRUE(RunLine("OPENI/S COM2:9600,N,8,1"));
  EXPECT_EQ(HostReply, "00");
  HostReply.clear();
  EXPECT_EQ(InputFile.InputMode, 'C');
  ASSERT_TRUE(RunLine("TRANSMIT SINGLE"));
  EXPECT_EQ(Pump(3), "");
  EXPECT_TRUE(TransmitActive);  // SINGLE waits for a chunk that really went out
  commtest::WriteAll(port.master, "abc");
  xmittest::ReadFor(port.master, 50);
  EXPECT_EQ(Pump(1), "abc");
  EXPECT_FALSE(TransmitActive);
  ASSERT_TRUE(RunLine("CLOSEI/S"));
  EXPECT_EQ(HostReply, "00");
  unsetenv("ORVEX_COM2");
}

TEST_F(Transmit, ClosingInputStopsTransmit) {
  StartTransmit("one\r\ntwo\r\n");
  EXPECT_EQ(Pump(1), "one\r");
  ASSERT_TRUE(RunLine("CLOSEI"));
  EXPECT_FALSE(TransmitActive);
  EXPECT_EQ(Pump(3), "");
}

}  // namespace
