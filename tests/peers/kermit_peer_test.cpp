// Files both ways between the emulator's Kermit and Debian's C-Kermit over a pty pair, with
// the options of each case set on C-Kermit's side; every file compared byte for byte.
#include "tests/peers/kermit_support.h"

#include <cairo.h>

#include "MyWinCrt.h"
#include "TERMCAP.h"
#include "platform/gui/display.h"
#include "myprintr.h"
#include "receive.h"
#include "term.h"

using namespace kermittest;

namespace {

// C-Kermit's settings for one case.
struct Options {
  int blockCheck;
  int packetLength;
  int window;
  bool evenParity;
  const char* prefixing;
};

std::string KermitSettings(const Options& o, bool sending) {
  return "set block-check " + std::to_string(o.blockCheck) + ", set " + (sending ? "send" : "receive") +
         " packet-length " + std::to_string(o.packetLength) + ", set window " + std::to_string(o.window) +
         ", set parity " + (o.evenParity ? "even" : "none") + ", set prefixing " + o.prefixing;
}

std::string Name(const Options& o) {
  return "check " + std::to_string(o.blockCheck) + ", length " + std::to_string(o.packetLength) + ", window " +
         std::to_string(o.window) + (o.evenParity ? ", 7E1" : "") + ", prefixing " + o.prefixing;
}

// Every value of each option at least once, most pairs of them.
const Options kMatrix[] = {
    {1, 94, 1, false, "cautious"},  {2, 500, 4, false, "all"},     {3, 2048, 32, false, "minimal"},
    {3, 9024, 1, false, "cautious"}, {1, 2048, 4, true, "cautious"}, {2, 94, 32, true, "all"},
    {3, 500, 1, true, "minimal"},    {2, 9024, 4, false, "minimal"}, {1, 500, 32, false, "all"},
};

class KermitPeer : public KermitLine {
 protected:
  void UseSevenBitLine(bool on) {
    S::DataBits.set(on ? 7 : 8);
    S::Parity.set(on ? 'E' : 'N');
    NewLine();
  }
};

TEST_F(KermitPeer, ReceivesWhatKermitSendsOverTheMatrix) {
  for (const Options& o : kMatrix) {
    SCOPED_TRACE(Name(o));
    UseSevenBitLine(o.evenParity);
    if (HasFatalFailure()) return;
    const std::string bytes = HardBytes(30000, static_cast<unsigned>(o.packetLength + o.window));
    WriteFile(remote + "m.bin", bytes);
    StartKermit("send m.bin", KermitSettings(o, true));
    ASSERT_TRUE(RunLine("KRECEIVE REPLACE"));
    EXPECT_EQ(KermitDone(), 0);
    EXPECT_EQ(ReadFile(local + "M.BIN"), bytes) << ScreenText();
  }
}

TEST_F(KermitPeer, SendsToKermitOverTheMatrix) {
  for (const Options& o : kMatrix) {
    SCOPED_TRACE(Name(o));
    UseSevenBitLine(o.evenParity);
    if (HasFatalFailure()) return;
    const std::string bytes = HardBytes(30000, static_cast<unsigned>(o.packetLength * 3 + o.window));
    WriteFile(local + "s.bin", bytes);
    unlink((remote + "s.bin").c_str());
    StartKermit("receive", KermitSettings(o, false));
    ASSERT_TRUE(RunLine("KSEND " + local + "s.bin"));
    EXPECT_EQ(KermitDone(), 0);
    EXPECT_EQ(ReadFile(remote + "s.bin"), bytes) << ScreenText();
  }
}

TEST_F(KermitPeer, SeveralFilesUnderTheirAsNamesAndAnEmptyOne) {
  WriteFile(local + "README.TXT", HardBytes(5000, 7));
  WriteFile(local + "NOTES.TXT", "");
  WriteFile(local + "OTHER.BIN", "not sent");
  StartKermit("receive");
  ASSERT_TRUE(RunLine("KSEND " + local + "*.TXT AS *.DOC"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(remote + "readme.doc"), ReadFile(local + "README.TXT"));
  EXPECT_TRUE(Exists(remote + "notes.doc"));
  EXPECT_EQ(ReadFile(remote + "notes.doc"), "");
  EXPECT_FALSE(Exists(remote + "other.bin"));
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("has been sent as README.DOC"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Sending FILEs completed OK"), std::string::npos) << screen;
}

TEST_F(KermitPeer, ReceivedFilesGetUniqueNamesUnlessReplaced) {
  WriteFile(remote + "foo.txt", "new");
  WriteFile(local + "FOO.TXT", "old");
  StartKermit("send foo.txt");
  ASSERT_TRUE(RunLine("KRECEIVE"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(local + "FOO.TXT"), "old");
  EXPECT_EQ(ReadFile(local + "FOO&.TXT"), "new");
  StartKermit("send foo.txt");
  ASSERT_TRUE(RunLine("KRECEIVE"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(local + "FOO&&.TXT"), "new");
  StartKermit("send foo.txt");
  ASSERT_TRUE(RunLine("KRECEIVE R"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(local + "FOO.TXT"), "new");
  EXPECT_EQ(LastReceivedFile, local + "FOO.TXT");
}

TEST_F(KermitPeer, ReceiveUnderAnAsName) {
  WriteFile(remote + "a1.dat", "first");
  StartKermit("send a1.dat");
  ASSERT_TRUE(RunLine("KRECEIVE AS renamed.bin"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(local + "RENAMED.BIN"), "first");
  EXPECT_NE(ScreenText().find("Receiving files completed OK."), std::string::npos) << ScreenText();
}

// A file C-Kermit sends as "LPT:" goes to the printer: PRINTER's device, here a file in
// the printer folder, as it came. C-Kermit sends a .txt file in text mode: its lines end
// in CR LF on the line, and so they reach the printer.
TEST_F(KermitPeer, AFileSentAsLptReachesThePrinter) {
  const std::string printDir = dir.File("print");
  mkdir(printDir.c_str(), 0755);
  setenv("ORVEX_PRINT_DIR", printDir.c_str(), 1);
  ASSERT_TRUE(RunLine("PRINTER PRN.OUT"));
  WriteFile(remote + "page.txt", "first line\nsecond line\n\f");
  StartKermit("send page.txt LPT:");
  ASSERT_TRUE(RunLine("KRECEIVE"));
  EXPECT_EQ(KermitDone(), 0);
  ClosePrinterDevice();
  unsetenv("ORVEX_PRINT_DIR");
  EXPECT_EQ(ReadFile(printDir + "/PRN.OUT"), "first line\r\nsecond line\r\n\f");
  EXPECT_FALSE(Exists(local + "LPT:"));
  EXPECT_NE(ScreenText().find("Receiving files completed OK."), std::string::npos) << ScreenText();
}

// Files are stored as they come: the receiver has no text mode, so the CR LF line ends of
// a file C-Kermit sends in text mode stay (a binary file must never be changed).
TEST_F(KermitPeer, ATextModeFileKeepsTheLineEndsOfTheLine) {
  WriteFile(remote + "notes.txt", "one\ntwo\n");
  StartKermit("set file type text, send notes.txt");
  ASSERT_TRUE(RunLine("KRECEIVE"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(local + "NOTES.TXT"), "one\r\ntwo\r\n");
}

// Without a remote name the mask is the received name itself: a wildcard in the AS
// pattern has nothing to fill it, and no file of that name is made.
TEST_F(KermitPeer, AWildcardAsNameWithoutRemoteNameMakesNoFile) {
  WriteFile(remote + "a1.dat", "first");
  StartKermit("send a1.dat");
  ASSERT_TRUE(RunLine("KRECEIVE AS *.OUT"));
  EXPECT_FALSE(Exists(local + "*.OUT"));
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("FILE OR SUBDIRECTORY ERROR"), std::string::npos) << screen;
  EXPECT_NE(screen.find("RECEIVEing file(s)   ABORTED"), std::string::npos) << screen;
}

// C-Kermit as a server: the generic commands, their answers on the screen, and FINISH. The
// server empties its input when it goes back to waiting for a command, so a command sent
// at once after a transfer is lost; its idle NAK every second makes us send it again.
TEST_F(KermitPeer, ServerCommands) {
  mkdir((remote + "sub").c_str(), 0755);
  WriteFile(remote + "t.txt", "hello ~#& there\nline two\n");
  StartKermit("enable delete, set server timeout 1, server");
  auto run = [](const std::string& line) {
    ResetScreenModel();
    InitScreenBuffer(0);
    EXPECT_TRUE(RunLine(line)) << line;
    return ScreenText();
  };
  EXPECT_NE(run("KCOMMAND CWD sub").find(remote + "sub"), std::string::npos);
  EXPECT_NE(run("KCOMMAND CWD ..").find(remote.substr(0, remote.size() - 1)), std::string::npos);
  const std::string listing = run("KCOMMAND DIRECTORY");
  EXPECT_NE(listing.find("t.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("sub"), std::string::npos) << listing;
  const std::string typed = run("KCOMMAND TYPE t.txt");
  EXPECT_NE(typed.find("hello ~#& there\nline two\n"), std::string::npos) << typed;
  run("KCOMMAND COPY t.txt;u.txt");
  EXPECT_EQ(ReadFile(remote + "u.txt"), ReadFile(remote + "t.txt"));
  run("KCOMMAND RENAME u.txt;v.txt");
  EXPECT_FALSE(Exists(remote + "u.txt"));
  EXPECT_TRUE(Exists(remote + "v.txt"));
  EXPECT_NE(run("KCOMMAND ERASE v.txt").find("deleted"), std::string::npos);
  EXPECT_FALSE(Exists(remote + "v.txt"));
  run("KCOMMAND WHO");
  // This server runs no Kermit commands; its answer is shown.
  EXPECT_NE(run("KCOMMAND KERMIT echo hi").find("Unimplemented server function"), std::string::npos);
  run("KCOMMAND FINISH");
  EXPECT_GE(KermitDone(5000), 0);  // the server has ended (its status counts the refused commands)
}

TEST_F(KermitPeer, GetFromTheServerThroughKreceive) {
  const std::string bytes = HardBytes(40000, 9);
  WriteFile(remote + "data.bin", bytes);
  WriteFile(remote + "a1.dat", "one");
  WriteFile(remote + "a2.dat", "two");
  // The server empties its input when it starts and after each transfer: a GET it lost
  // goes again when its NAK comes, once a second while it waits for a command.
  StartKermit("set server timeout 1, server");
  ASSERT_TRUE(RunLine("KRECEIVE data.bin"));
  EXPECT_EQ(ReadFile(local + "DATA.BIN"), bytes) << ScreenText();
  // The mask's wildcard captures what stands for it in each name the server sends.
  ASSERT_TRUE(RunLine("KRECEIVE a*.dat AS *.OUT"));
  EXPECT_EQ(ReadFile(local + "1.OUT"), "one") << ScreenText();
  EXPECT_EQ(ReadFile(local + "2.OUT"), "two");
  ASSERT_TRUE(RunLine("KCOMMAND FINISH"));
  EXPECT_EQ(KermitDone(5000), 0);
}

// A GIF that C-Kermit sends becomes the window's background when ShowReceivedPictures
// asks for it; the picture is made by netpbm and probed in the window's back buffer.
TEST_F(KermitPeer, AReceivedGifBecomesTheWindowBackground) {
  plat::SetHeadlessPainting(true);
  CrtCreateWindow();
  CrtClearScreen();
  S::ShowReceivedPictures.set(1);
  const std::string ppm = remote + "red.ppm";
  std::string bytes = "P6\n40 20\n255\n";
  for (int i = 0; i < 40 * 20; ++i) bytes += "\xD0\x20\x30";
  WriteFile(ppm, bytes);
  ASSERT_EQ(std::system(("ppmtogif " + ppm + " > " + remote + "red.gif 2>/dev/null").c_str()), 0)
      << "netpbm (scripts/install-deps)";
  StartKermit("send red.gif");
  ASSERT_TRUE(RunLine("KRECEIVE REPLACE"));
  EXPECT_EQ(KermitDone(), 0);
  EXPECT_EQ(ReadFile(local + "RED.GIF"), ReadFile(remote + "red.gif")) << ScreenText();
  EXPECT_EQ(S::BackgroundBitmap.get(), local + "RED.GIF");
  ASSERT_TRUE(CrtPictureLoaded());
  CrtUpdateWindow();
  cairo_surface_t* buffer = plat::CurrentDisplay().BackBuffer(CrtWindowHandle());
  cairo_surface_flush(buffer);
  const uint8_t* row = cairo_image_surface_get_data(buffer) +
                       static_cast<std::ptrdiff_t>(CrtState.topMargin + 10) * cairo_image_surface_get_stride(buffer);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(row)[CrtState.leftMargin + 20] & 0xFFFFFF, 0xD02030u);
}

// A shell on the far end: `kermit -s` there sends its Send-Init, and the receive path
// starts the receive by itself when KermitAutoReceive is on.
class KermitShell : public KermitLine {
 protected:
  void SetUp() override {
    KermitLine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CommClose();
    relay.socat = std::make_unique<Peer>();
    unlink(relay.com1.c_str());
    relay.socat->Start({"socat", "PTY,link=" + relay.com1 + ",raw,echo=0",
                        "EXEC:bash --norc --noprofile -i,pty,setsid,ctty,stderr"});
    ASSERT_TRUE(commtest::WaitForPath(relay.com1, 3000));
    ASSERT_EQ(CommOpen(true), 0);
    ASSERT_TRUE(SelectTerminalType("VT220"));
  }
  // Runs the main loop until done() or ms pass.
  bool Loop(const std::function<bool()>& done, int ms) {
    const uint64_t until = commtest::Now() + static_cast<uint64_t>(ms);
    while (commtest::Now() < until) {
      MainLoopStep();
      if (done()) return true;
    }
    return false;
  }
};

TEST_F(KermitShell, TheHostsSendInitStartsTheReceive) {
  const std::string bytes = HardBytes(25000, 11);
  WriteFile(remote + "auto.bin", bytes);
  S::KermitAutoReceive.set(1);
  ASSERT_TRUE(SendToHost("cd " + remote + " && kermit -Y -q -i -s auto.bin\r", 0));
  EXPECT_TRUE(Loop([&] { return ReadFile(local + "AUTO.BIN") == bytes; }, 20000)) << ScreenText();
  EXPECT_EQ(LastReceivedFile, local + "AUTO.BIN");
}

TEST_F(KermitShell, WithoutAutoReceiveThePacketsAreOnlyShown) {
  WriteFile(remote + "auto.bin", "x");
  ASSERT_TRUE(SendToHost("cd " + remote + " && kermit -Y -q -i -s auto.bin\r", 0));
  Loop([] { return false; }, 3000);
  EXPECT_FALSE(Exists(local + "AUTO.BIN"));
}

// C-Kermit inside a telnet session (telnetd runs it instead of a login): the packets go
// through the telnet layer both ways (CR NUL, doubled 255).
class KermitTelnet : public KermitLine {
 protected:
  Peer listener;
  void SetUp() override {
    KermitLine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Installed("/usr/sbin/telnetd")) GTEST_SKIP() << "telnetd missing";
    CommClose();
    const uint16_t port = commtest::FreePort();
    dir.Write("run-telnetd.sh", "#!/bin/sh\nexec /usr/sbin/telnetd -h -E \"" + dir.File("session.sh") + "\"\n", true);
    listener.Start({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                    "EXEC:" + dir.File("run-telnetd.sh")});
    ASSERT_TRUE(commtest::WaitForListener(port, 3000));
    S::CommType.set(kCommWinsock);
    S::HostName.set("127.0.0.1:" + std::to_string(port));
  }
  // The session runs C-Kermit with these arguments once telnetd has set its modes.
  void Session(const std::string& kermitArguments) {
    dir.Write("session.sh", "#!/bin/sh\nsleep 1\ncd " + remote + " && exec kermit -Y -q " + kermitArguments + "\n", true);
    ASSERT_EQ(CommOpen(true), 0);
  }
};

TEST_F(KermitTelnet, ReceiveThroughTheSession) {
  const std::string bytes = HardBytes(30000, 13) + std::string(300, '\xff') + "\r\n\r";
  WriteFile(remote + "t.bin", bytes);
  Session("-i -s t.bin");
  ASSERT_TRUE(RunLine("KRECEIVE"));
  EXPECT_EQ(ReadFile(local + "T.BIN"), bytes) << ScreenText();
}

TEST_F(KermitTelnet, SendThroughTheSession) {
  const std::string bytes = HardBytes(30000, 14) + std::string(300, '\xff') + "\r\n\r";
  WriteFile(local + "u.bin", bytes);
  Session("-i -r");
  ASSERT_TRUE(RunLine("KSEND " + local + "u.bin"));
  const uint64_t until = commtest::Now() + 5000;
  while (ReadFile(remote + "u.bin") != bytes && commtest::Now() < until) poll(nullptr, 0, 20);
  EXPECT_EQ(ReadFile(remote + "u.bin"), bytes) << ScreenText();
}

}  // namespace
