// Passthrough printing with a scripted host on a pty: printer-on, data split across reads,
// printer-off; the bytes printed, the screen around the print, keys typed meanwhile, the
// blocks a slow host gets, alt-A, write errors, HTML for the print wizard, RMCOS host
// functions, and random host streams.
#include <poll.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "MyWinCrt.h"
#include "TERMCAP.h"
#include "passthrough.h"
#include "print_support.h"
#include "printwizard.h"
#include "receive.h"
#include "term.h"
#include "transmit.h"

namespace {

using printtest::PrintTest;
using testutil::ReadFile;

// The VT pair for printer controller mode, which fits the VT220 that SetUp selects. A test that
// switches to another terminal type has to send that type's own sequences instead.
constexpr const char* kOn = "\x1b[5i";
constexpr const char* kOff = "\x1b[4i";

// With no descriptors to watch, poll is a plain sleep in milliseconds.
void Pause(int ms) { poll(nullptr, 0, ms); }

// Two threads take part: host writes to the pty's master side, while the test's own thread is the
// terminal and runs the receive path. A test starts the host, waits for text sent after the print
// to reach the screen, then reads the printed file.
class Passthrough : public PrintTest {
 protected:
  commtest::PtyPair pty;
  std::unique_ptr<printtest::InFolder> here;
  std::thread host;
  const std::string printed = "PT.PRN";  // in the test's folder: PrinterName holds 10 characters

  void SetUp() override {
    PrintTest::SetUp();
    here = std::make_unique<printtest::InFolder>(dir.path);
    commtest::UseSerialPty(pty);
    S::KeyboardUnlocked.set(1);
    ResetMainLoopState();
    ASSERT_EQ(CommOpen(true), 0);
    ASSERT_TRUE(SelectTerminalType("VT220"));
    ASSERT_TRUE(UseDevice(printed));
  }
  void TearDown() override {
    // A std::thread destroyed while joinable ends the whole program, and the host still uses pty.
    // Joining here also covers a test that left early at a failed ASSERT.
    if (host.joinable()) host.join();
    ClosePrinterDevice();
    here.reset();
    PrintTest::TearDown();
  }
  // The host sends the pieces one after another, pausing between them.
  void HostSends(std::vector<std::string> pieces, int pauseMs = 80) {
    // The pieces are captured by value because the thread outlives this call; pty is reached
    // through the fixture, which lives until TearDown has joined.
    host = std::thread([this, pieces, pauseMs] {
      for (const std::string& p : pieces) {
        commtest::WriteAll(pty.master, p);
        Pause(pauseMs);
      }
    });
  }
  static bool ScreenShows(const std::string& text) {
    for (int r = 1; r <= ScreenModel.emuRows; ++r)
      if (Row(r).find(text) != std::string::npos) return true;
    return false;
  }
  // The receive path runs until the screen shows the text (or ms passed).
  bool ReceiveUntilShown(const std::string& text, int ms = 5000) {
    const uint64_t until = commtest::Now() + static_cast<uint64_t>(ms);
    // The deadline is checked only between passes. A ReceiveIncoming that runs through a long
    // print can overrun it, and the screen is still examined once afterwards.
    while (commtest::Now() < until) {
      while (CommCharReady(0)) ReceiveIncoming();
      if (ScreenShows(text)) return true;
      plat::PumpWait(10);
    }
    return false;
  }
  std::string Printed() {
    // The device is closed before reading so that the file is complete. Nothing more can be
    // printed until a device is opened again.
    ClosePrinterDevice();
    return ReadFile(printed);
  }
};

TEST_F(Passthrough, PrintsUntilTheEndSequenceSplitAcrossReads) {
  // The end sequence arrives in three reads, ESC, then [, then 4i, so a partial match has to
  // survive from one read to the next without being printed.
  HostSends({std::string("before ") + kOn + "hello wor", "ld\r\n\x1b", "[", "4i after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_TRUE(ScreenShows("before"));
  EXPECT_FALSE(ScreenShows("hello"));
  EXPECT_EQ(Printed(), "hello world\r\n");
}

TEST_F(Passthrough, ABrokenStartOfTheEndIsScannedAgain) {
  // ESC ESC [ 4 i: the first ESC is data, the second begins the end sequence.
  HostSends({std::string(kOn) + "x\x1b\x1b[4i after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  // The second ESC breaks the match begun by the first. Only the first is released as data, and
  // matching starts over at the second; dropping both would print the rest as text.
  EXPECT_EQ(Printed(), "x\x1b");
}

TEST_F(Passthrough, BytesThatOnlyBeginLikeTheEndArePrinted) {
  HostSends({std::string(kOn) + "a\x1b[4", "xb" + std::string(kOff) + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  // ESC [ 4 is held back as a possible end until the x of the next read disproves it. The three
  // held bytes must then come out ahead of the x.
  EXPECT_EQ(Printed(), "a\x1b[4xb");
}

TEST_F(Passthrough, AOneByteEndIsNotPrinted) {
  ASSERT_TRUE(SelectTerminalType("WYSE50"));  // ESC d # starts, DC4 ends
  // The literal is split after \x1b because d is a hex digit and would otherwise become part of
  // the escape.
  HostSends({"\x1b" "d#wyse data\r\n\x14 after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_EQ(Printed(), "wyse data\r\n");
}

TEST_F(Passthrough, KeysTypedDuringThePrintReachTheHost) {
  TypeaheadPut('k');
  std::atomic<bool> keySeen{false};
  host = std::thread([&] {
    commtest::WriteAll(pty.master, std::string(kOn) + "waiting for a key\r\n");
    // The host withholds the end sequence until it has the key, so the key must be sent while
    // printing is still on. After five seconds it goes on regardless and keySeen stays false.
    keySeen = commtest::ReadUntil(pty.master, "k", 5000).find('k') != std::string::npos;
    commtest::WriteAll(pty.master, std::string(kOff) + " after");
  });
  ASSERT_TRUE(ReceiveUntilShown("after", 8000));
  EXPECT_TRUE(keySeen);
  EXPECT_EQ(Printed(), "waiting for a key\r\n");
}

TEST_F(Passthrough, ASlowHostGetsItsTextInBlocks) {
  std::vector<std::size_t> sizes;
  host = std::thread([&] {
    auto size = [&] {
      // The error_code form reports a missing file as the largest value instead of throwing, so a
      // size of 0 means the file exists and is empty.
      std::error_code ec;
      return static_cast<std::size_t>(std::filesystem::file_size(dir.path + "/" + printed, ec));
    };
    commtest::WriteAll(pty.master, std::string(kOn) + "short text");
    Pause(400);
    sizes.push_back(size());  // ten characters wait for more
    commtest::WriteAll(pty.master, std::string(60, '-'));
    Pause(400);
    sizes.push_back(size());  // more than fifty: written while the host pauses
    commtest::WriteAll(pty.master, "end" + std::string(kOff) + " after");
  });
  ASSERT_TRUE(ReceiveUntilShown("after", 8000));
  // The join comes before sizes is read, since the host thread fills it.
  host.join();
  // The first 10 characters are still held at the first look; with the 60 dashes they make 70,
  // written in one block without waiting for the end sequence.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 70}));
  EXPECT_EQ(Printed(), "short text" + std::string(60, '-') + "end");
}

TEST_F(Passthrough, ALongPrintArrivesWhole) {
  std::string data;
  // The lines add up to 7090 bytes, and the cut at 3000 falls in the middle of one.
  for (int i = 0; i < 300; ++i) data += "line " + std::to_string(i) + " of the report\r\n";
  HostSends({std::string(kOn) + data.substr(0, 3000), data.substr(3000) + kOff + " after"}, 10);
  ASSERT_TRUE(ReceiveUntilShown("after", 10000));
  EXPECT_EQ(Printed(), data);
}

TEST_F(Passthrough, AltAEndsThePrintAtOnce) {
  // An extended key carries its scan code in the high byte and zero in the low one. It is queued
  // before the host starts, so the abort is already waiting when the print begins.
  KeyQueuePush(static_cast<uint16_t>(30 << 8));  // alt-A
  HostSends({std::string(kOn) + "dropped text"});
  ASSERT_TRUE(ReceiveUntilShown("dropped text"));  // what follows the abort is shown
  EXPECT_TRUE(UserAbort);
  EXPECT_EQ(Printed(), "");
}

TEST_F(Passthrough, GrandAbortFromTheMenuEndsThePrint) {
  // The Grand Abort command (alt-A's accelerator) arrives while the print waits for data.
  const plat::WindowId menu = plat::RegisterWindowProc([](plat::WindowId w, uint32_t msg, uintptr_t, intptr_t) {
    if (msg == plat::WM_TIMER) {
      plat::KillTimer(w, 1);
      CrtHooks.menuCommand(608);
    }
    return intptr_t{0};
  });
  plat::SetTimer(menu, 1, 300);
  // The empty pieces only add pauses: the last text leaves after six of them, about 900 ms, so the
  // 300 ms timer fires while the print has nothing to read.
  HostSends({std::string(kOn) + "printed before\r\n", "", "", "", "", "", "shown after the abort"}, 150);
  ASSERT_TRUE(ReceiveUntilShown("shown after the abort"));
  plat::UnregisterWindowProc(menu);
  EXPECT_TRUE(UserAbort);
  EXPECT_FALSE(ScreenShows("printed before"));
}

TEST_F(Passthrough, TheOutputFileTakesThePrintAndTheScreenShowsIt) {
  OpenOutputFile("CAPTURE.TXT", 0);
  ASSERT_TRUE(OutputFileOpen());
  HostSends({std::string(kOn) + "into the file\r\n" + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_TRUE(ScreenShows("into the file"));
  CloseOutputFile(0);
  EXPECT_EQ(ReadFile("CAPTURE.TXT"), "into the file\r\n");
  // An open output file replaces the printer as the target, so the device file stays empty.
  EXPECT_EQ(Printed(), "");
}

TEST_F(Passthrough, AQuietOutputFileDoesNotShowThePrint) {
  S::ReceiveQuiet.set(1);
  OpenOutputFile("CAPTURE.TXT", 0);
  HostSends({std::string(kOn) + "quietly\r\n" + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_FALSE(ScreenShows("quietly"));
  CloseOutputFile(0);
  EXPECT_EQ(ReadFile("CAPTURE.TXT"), "quietly\r\n");
}

TEST_F(Passthrough, AbortAtAFailedWriteEndsThePrint) {
  ASSERT_TRUE(UseFullDevice());
  // The answer is typed once the question stands on the screen.
  const plat::WindowId keys = plat::RegisterWindowProc([](plat::WindowId w, uint32_t msg, uintptr_t, intptr_t) {
    if (msg == plat::WM_TIMER && PrintTest::Row(11).find("Output error") != std::string::npos) {
      plat::KillTimer(w, 1);
      // The key is pushed only once the question is up, because a key waiting earlier could be
      // taken as typing for the host.
      KeyQueuePush('A');
    }
    return intptr_t{0};
  });
  plat::SetTimer(keys, 1, 20);
  HostSends({std::string(kOn) + "cannot be written\r\n" + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after", 8000));
  plat::UnregisterWindowProc(keys);
  EXPECT_FALSE(ScreenShows("Output error"));
}

// ---- HTML for the print wizard ----

class PassthroughHtml : public Passthrough {
 protected:
  void SetUp() override {
    Passthrough::SetUp();
    S::PrinterName.set("WPRN");
    S::PrintWizard.set(1);
    S::PassthroughCodePage.set(932);
    RawToFile(dir.path + "/wizard.prn");  // where a job the wizard sends raw goes
  }
  // What the wizard was handed, byte for byte; the job is then ended.
  std::string Wizard() {
    // The slots are collected before the job ends. A test that also reads wizard.prn must call
    // this first, because ending the job completes that file.
    std::string handed;
    for (const std::string& slot : PrintWizardJob.slots) handed += slot;
    EjectPrintJob(true);
    return handed;
  }
};

TEST_F(PassthroughHtml, TextBecomesMarkupWithCharacterReferences) {
  HostSends({std::string(kOn) + "a<b & c \x82\xa0!" + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  // In code page 932 the bytes 82 A0 are one character, U+3042, which is 12354 in decimal.
  EXPECT_EQ(Wizard(), "<HTML><BODY><PRE>a&lt;b &amp; c &#12354;!");
}

TEST_F(PassthroughHtml, PrinterControlDataGoesOutAsSent) {
  const std::string data = "x<y & \x1b(s3B bold\x82\xa0";
  // The first read ends before the ESC, yet its < must stay unescaped, so the choice between
  // markup and raw data cannot be settled on that read alone.
  HostSends({std::string(kOn) + data.substr(0, 4), data.substr(4) + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_EQ(Wizard(), data);
  EXPECT_EQ(ReadFile(dir.path + "/wizard.prn"), data);  // ESC: the wizard sent it raw
}

TEST_F(PassthroughHtml, ADoubleByteCharacterSplitAcrossReads) {
  // The lead byte 82 ends the first read and has to be kept until A0 arrives; converted
  // separately, the two would not give the character.
  HostSends({std::string(kOn) + "\x82", "\xa0" + std::string(kOff) + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_EQ(Wizard(), "<HTML><BODY><PRE>&#12354;");
}

TEST_F(PassthroughHtml, WithoutACodePageThereIsNoMarkup) {
  // 0x10000 is one above the largest 16-bit code page number and stands for no code page here.
  S::PassthroughCodePage.set(0x10000);
  HostSends({std::string(kOn) + "a<b &" + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_EQ(Wizard(), "a<b &");
}

// ---- RMCOS hosts ----

TEST_F(Passthrough, AnRmcosHostFunctionComesAfterWhatWasCollected) {
  S::HostType.set(6);
  std::string printedBefore;
  PrintLinks.runHostFunction = [&] {
    // The file is read while the device is still open, which shows that the collected text was
    // written before the function ran.
    printedBefore = ReadFile(printed);
    for (int c = 0; c != 0x1D && c != kCommNone;) c = CommCharReady(0) ? CommGetChar(false, false) : kCommNone;
  };
  HostSends({std::string(kOn) + "before the function", std::string("\x1c" "ECHO\x1d rest of its line\rafter it") + kOff + " after"});
  ASSERT_TRUE(ReceiveUntilShown("after"));
  EXPECT_EQ(printedBefore, "before the function");
  EXPECT_EQ(Printed(), "before the functionafter it");
}

TEST_F(Passthrough, AnRmcosWyseTerminalReceivesAHostBlockInstead) {
  S::HostType.set(6);
  ASSERT_TRUE(SelectTerminalType("WYSE60"));
  int blocks = 0;
  PrintLinks.receiveHostBlock = [&] { ++blocks; };
  PassthroughPrint(0, "");
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(Printed(), "");
}

// ---- Random host streams ----

TEST_F(Passthrough, RandomStreamsPrintUpToTheirEnd) {
  CommClose();  // the bytes are all in the ring: the print ends at its end or when they run out
  // The fixed seed gives the same streams on every run, so a failing round can be repeated.
  std::mt19937 gen(1742);
  const std::string end = kOff;
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    const int n = std::uniform_int_distribution<int>(0, 1500)(gen);
    for (int i = 0; i < n; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(gen);
      if (pick == 0) stream += "\x1b[4";  // beginnings of the end sequence
      else if (pick == 1) stream.push_back('\x1b');
      else stream.push_back(static_cast<char>(std::uniform_int_distribution<int>(0, 255)(gen)));
    }
    // Every third round gets no end appended, so the print normally stops there when the ring is
    // empty.
    if (round % 3) stream += end;
    std::string expected = stream;
    // The high bits go before the search for the end, because stripping can create one: 9B [ 4 i
    // becomes ESC [ 4 i.
    if (!TermState.table->EightBitData)
      for (char& c : expected) c = static_cast<char>(c & 0x7F);
    // The random part may contain an end of its own, and the first one counts. Without any, find
    // gives npos and the whole stream is expected.
    expected = expected.substr(0, expected.find(end));

    CommResetRing();
    for (char c : stream) {
      ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(c);
      // The write index wraps at the ring's size. A stream must stay shorter than the ring, or the
      // index would run over bytes not yet read.
      ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
    }
    // Printed closed the device in the round before. The expected text covers this round only, so
    // opening has to start the file empty.
    ASSERT_TRUE(OpenPrinterDevice(printed));
    PassthroughPrint(1, "");
    ASSERT_EQ(Printed(), expected) << "round " << round;
  }
}

}  // namespace
