// Waiting, timing, macros and program control, and a start-key macro driving a session
// of the real program over a pty.
#include <gtest/gtest.h>

#include "links.h"
#include "KEYS.h"
#include "comm_io.h"
#include "comm_support.h"
#include "functions.h"
#include "hostfunc.h"
#include "platform/core/clock.h"
#include "platform/sound/sound.h"
#include "printfuncs.h"
#include "progctl.h"
#include "screen.h"
#include "term.h"
#include "vars.h"

namespace {

class Control : public ::testing::Test {
 protected:
  commtest::TempDir dir;
  uint64_t fake = 1000000;
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
    LoadFactoryDefaults();
    SettingsSnapshot = gSettings;
    SettingsFileName = dir.File("ORVEXWIN.DEF");
    plat::ResetLoop();
    plat::ResetDisplay();
    ResetFunctions();
    ResetKeys();
    ResetHostFunctions();
    ResetProgramControl();
    ResetScreenModel();
    InitScreenBuffer(0);
    ResetCommState();
    RunState = 0;
    UserAbort = false;
    HostReply.clear();
    PendingSendText.clear();
  }
  void TearDown() override {
    plat::SetClockForTest({});
    plat::ResetDisplay();
    plat::ResetSound();
  }
  // A clock that moves 5 ms each time it is read.
  void FakeClock() {
    plat::SetClockForTest([this] { return fake += 5; });
  }
};

TEST_F(Control, WaitCountsTenthsInTicks) {
  FakeClock();
  uint64_t start = fake;
  ExecFunctionLine("WAIT 10", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  uint64_t waited = (fake - start) / 55;
  EXPECT_GE(waited, 18u);
  EXPECT_LE(waited, 20u);
  StatusRefreshRequested = false;
  ExecFunctionLine("WAIT 51", 0);
  EXPECT_TRUE(StatusRefreshRequested);
}

TEST_F(Control, WaitWithABadNumberSaysSoButIsRecognised) {
  ExecFunctionLine("WAIT soon", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  ASSERT_EQ(plat::MessageBoxLog().size(), 1u);
  EXPECT_EQ(plat::MessageBoxLog()[0].text, "INVALID FUNCTION");
}

TEST_F(Control, WaitForArmsOnlyAfterTheWholeLineIsGood) {
  ExecFunctionLine("WAITFOR login: 5", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(WaitForMatch, "LOGIN:");
  ASSERT_TRUE(WaitForDeadline.armed);
  EXPECT_EQ(WaitForDeadline.due - MonotonicTicks(), 91u);
  ExecFunctionLine("WF other soon", 0);
  EXPECT_FALSE(FunctionStatus.recognised);
  EXPECT_EQ(WaitForMatch, "LOGIN:");
  ExecFunctionLine("WF \"pass word\"", 0);
  EXPECT_EQ(WaitForMatch, "PASS WORD");
  EXPECT_FALSE(WaitForDeadline.armed);
}

TEST_F(Control, ReceivedTextEndsTheWaitInAnyCase) {
  WaitForMatch = "LOGIN:";
  const std::string host = "xx LoGiN:";
  for (char c : host) {
    ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(c);
    ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
    ReceiveRing.read = ReceiveRing.write;
    MatchWaitForText(static_cast<uint8_t>(c));
    if (c == 'i') {
      EXPECT_EQ(WaitForMatch, "LOGIN:");
    }
  }
  EXPECT_TRUE(WaitForMatch.empty());
}

TEST_F(Control, SleepEndsAtOnceForAPastTimeInTheSameHour) {
  int h = 14, m = 40, s = 0;
  TimeOfDayHook = [&](int& hh, int& mm, int& ss) { hh = h; mm = m; ss = s; };
  ExecFunctionLine("SLEEP 14 30 0", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  // From 13:59:58 it waits for 14:30:00; the clock on the status row shows meanwhile.
  h = 13, m = 59, s = 58;
  int reads = 0;
  TimeOfDayHook = [&](int& hh, int& mm, int& ss) {
    if (++reads == 3) h = 14, m = 30, s = 0;
    hh = h; mm = m; ss = s;
  };
  ExecFunctionLine("SLEEP 14 30 0", 0);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(ScreenReadLine(ScreenStatusRow(), 40, 47, false, 0, false, false), "13:59:58");
}

TEST_F(Control, Add128SendsTheKeyWithBit7) {
  KeyQueuePush('A');
  ExecFunctionLine("ADD128", 0);
  EXPECT_EQ(PendingSendText, "\xc1");
  KeyQueuePush(13);
  EXPECT_EQ(FuncKeyPrompt(true), 141);
}

// The session's end (SIGTERM) during the one-key prompts sends nothing to the host.
TEST_F(Control, TheSessionsEndAnswersNoKeyPrompt) {
  plat::CurrentDisplay().CancelModal();
  PendingSendText.clear();
  ExecFunctionLine("ADD128", 0);
  EXPECT_EQ(PendingSendText, "");
  EXPECT_EQ(FuncKeyPrompt(true), 0);
  PrinterSetupPrompt();  // ends instead of sending Esc to the printer for ever
  plat::CurrentDisplay().ResumeModal();
}

TEST_F(Control, EndDropoutAndStaySetTheRunState) {
  struct Case {
    const char* line;
    uint8_t state;
  };
  for (const Case& c : {Case{"E", 1}, Case{"END", 1}, Case{"CPM", 1}, Case{"STOP", 1}, Case{"DROPOUT", 2},
                        Case{"STAY", 3}, Case{"STAY/G", 3}}) {
    RunState = 0;
    ExecFunctionLine(c.line, 0);
    EXPECT_TRUE(FunctionStatus.recognised) << c.line;
    EXPECT_EQ(RunState, c.state) << c.line;
  }
  // A playing macro makes the exit question refuse.
  RunState = 0;
  DefineKey('m', "abc", false);
  StartMacro('m', false);
  ExecFunctionLine("END", 0);
  EXPECT_EQ(RunState, 0);
  StopMacro();
  // STOP with an argument is the stop-bits setting, not an exit.
  ExecFunctionLine("STOP 2", 0);
  EXPECT_EQ(RunState, 0);
}

TEST_F(Control, StayLeavesTheSerialLineUp) {
  commtest::PtyPair pty;
  int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  t.c_cflag |= HUPCL;
  tcsetattr(fd, TCSANOW, &t);
  CommState.serialHandle = fd;
  ExecFunctionLine("STAY", 0);
  EXPECT_EQ(RunState, 3);
  tcgetattr(fd, &t);
  EXPECT_EQ(t.c_cflag & HUPCL, 0u);
  CommState.serialHandle = -1;
  close(fd);
}

std::string TinyWave() {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string data(800, '\x80');
  return "RIFF" + le(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
         le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
}

TEST_F(Control, PlaySoundPlaysTheRestOfTheLine) {
  plat::SetSoundDevice("null");
  dir.Write("ding sound.wav", TinyWave());
  ExecFunctionLine("PLAYSOUND " + dir.File("ding sound.wav"), 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  ExecFunctionLine("PLAYSOUND " + dir.File("missing.wav"), 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_TRUE(plat::MessageBoxLog().empty());
}

// The real program: a key file defines x as "type a command, then F6 WAITFOR the prompt,
// then F6 END"; x is given on the command line as the start key.
TEST(Session, StartKeyMacroDrivesTheProgram) {
  commtest::TempDir dir;
  commtest::PtyPair pty;
  LoadFactoryDefaults();
  commtest::UseSerialPty(pty);
  S::KeyboardUnlocked.set(1);
  S::KeyFileName.set("start.kys");
  ASSERT_EQ(WriteSettingsImage(dir.File("S.DEF")), 0);
  const std::string f6("\0\x40", 2);
  std::string macro = "echo hi|" + f6 + "WAITFOR $ 60|" + f6 + "END|";
  std::string kys("\x00\x01", 2);
  kys += 'x';
  kys += '\0';
  kys += static_cast<char>(macro.size());
  kys += '\0';
  kys += macro;
  dir.Write("start.kys", kys);
  setenv("ORVEX_COM1", pty.slave.c_str(), 1);
  setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
  setenv("ORVEX_DISPLAY", "headless", 1);
  setenv("ORVEX_MSGBOX_ANSWERS", "no,no,no", 1);
  commtest::Peer program({std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", dir.File("S.DEF"), "x"});
  unsetenv("ORVEX_MSGBOX_ANSWERS");
  ASSERT_GT(program.pid, 0);
  std::string got = commtest::ReadUntil(pty.master, "echo hi\r", 5000);
  EXPECT_NE(got.find("echo hi\r"), std::string::npos) << got;
  // WAITFOR sees only what arrives after it is armed, so a prompt racing ahead of the
  // macro's F6 is missed: like a user pressing Return, the host shows its prompt again.
  // Any prompt after the arming ends the 60-second wait at once.
  int status = -1;
  commtest::WriteAll(pty.master, "hi\r\n");
  for (int attempt = 0; attempt < 5 && status == -1; ++attempt) {
    commtest::WriteAll(pty.master, "$ ");
    status = program.Wait(1500);
  }
  EXPECT_EQ(status, 0);
}

}  // namespace
