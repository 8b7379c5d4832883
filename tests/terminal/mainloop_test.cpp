// The outgoing pump and the main loop against a serial line on a pty: what goes out, in
// which order, and when the keyboard waits for the host.
#include <gtest/gtest.h>

#include <vector>

#include "TERMCAP.h"
#include "comm_support.h"
#include "links.h"
#include "clipboard.h"
#include "lineedit.h"
#include "screen.h"
#include "term.h"
#include "transmit.h"
#include "MyWinCrt.h"
#include "Xlate.h"
#include "platform/gui/keymap.h"

namespace {

using commtest::ReadFor;  // waits on real time: the test clock may stand still

// A hand-driven clock for one test; the real clock is back before the line closes.
struct ManualClock {
  uint64_t ms = 1000000;
  ManualClock() { plat::SetClockForTest([this] { return ms; }); }
  ~ManualClock() { plat::SetClockForTest({}); }
};

class MainLoop : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;

  void SetUp() override {
    commtest::LineTest::SetUp();
    commtest::UseSerialPty(pty);
    ResetMainLoopState();
    ASSERT_EQ(CommOpen(true), 0);
    commtest::TickTheQuietWait();
  }

  void Type(const std::string& keys) {
    for (unsigned char c : keys) ASSERT_TRUE(TypeaheadPut(c));
  }

  // Runs n pump passes and returns what reached the far end.
  std::string Pump(int passes) {
    for (int i = 0; i < passes; ++i) PumpOutgoing();
    return ReadFor(pty.master, 100);
  }
};

// Half duplex: what was typed is echoed, not its form for the host, and through the writer
// host text takes (insert mode applies).
TEST_F(MainLoop, HalfDuplexEchoesWhatWasTyped) {
  S::FullDuplex.set(0);
  S::NationalCharset.set(5);  // GERMAN: ä goes out as {
  InitScreenBuffer(0);
  ScreenWriteText("bc");
  ScreenGoto(1, 1);
  ScreenModel.insertMode = true;
  ASSERT_TRUE(SendToHost("\xE4", 0));
  EXPECT_EQ(ReadFor(pty.master, 1000, 1), "{");
  EXPECT_EQ(ScreenReadLine(1, 1, 3, false, 0, false, false), "\xE4" "bc");
}

TEST_F(MainLoop, OneItemPerPassInTheSourcesOrder) {
  PendingSendText = "send;";
  HostReply = "00";
  Type("x");
  EXPECT_EQ(Pump(1), "send;");
  EXPECT_EQ(Pump(1), "00\r");
  EXPECT_EQ(HostPromptState.ResendLine, "00");
  EXPECT_EQ(Pump(1), "x");
  EXPECT_EQ(Pump(2), "");
}

TEST_F(MainLoop, TypedCharacterForms) {
  struct Case {
    const char* setting;
    int key;
    std::string sent;
  };
  const Case table[] = {
      {"", 'a', "a"},
      {"upper", 'a', "A"},
      {"euro", 128, "E"},
      {"autolf", '\r', "\r\n"},
      {"tab", '\t', "\t"},
  };
  for (const Case& c : table) {
    S::UpperCase.set(std::string(c.setting) == "upper");
    S::EuroChar.set(std::string(c.setting) == "euro" ? 'E' : 0);
    S::AutoLinefeed.set(std::string(c.setting) == "autolf");
    S::TabAsIs.set(1);
    ASSERT_TRUE(TypeaheadPut(c.key));
    EXPECT_EQ(Pump(1), c.sent) << c.setting;
  }
}

// A typed character is in the keyboard language's code page (WM_INPUTLANGCHANGE gives the
// language's charset); a host of another code page gets it converted.
TEST_F(MainLoop, TypedCharactersFollowTheKeyboardLanguage) {
  struct Case {
    int charset;  // of the keyboard language; -1 none announced
    int key;
    std::string sent;
  };
  const Case table[] = {
      {-1, 0xE9, "\xC3\xA9"},   // é of code page 1252
      {204, 0xFF, "\xD1\x8F"},  // я of code page 1251 (Russian)
      {161, 0xE1, "\xCE\xB1"},  // α of code page 1253 (Greek)
      {0, 0xE9, "\xC3\xA9"},    // Western again
  };
  CrtCreateWindow();
  S::HostCharsetMode.set(13);
  S::HostCodePage.set(kCharsetUtf8);
  S::ConvertTyped.set(1);
  for (const Case& c : table) {
    if (c.charset >= 0) plat::SendMessage(CrtWindowHandle(), plat::WM_INPUTLANGCHANGE, static_cast<uintptr_t>(c.charset), 0);
    ASSERT_TRUE(TypeaheadPut(c.key));
    EXPECT_EQ(Pump(1), c.sent) << c.charset;
  }
  ResetCrtWindow();
}

// Under CHARSET UTF8 a typed character that the keyboard's code page lacks (WM_CHAR has
// "?" for it, as on Windows) reaches the host as UTF-8, in its place among the keys typed;
// a host of a Windows code page still gets "?".
TEST_F(MainLoop, TypedCharactersOutsideTheKeyboardCodePageReachAUtf8Host) {
  struct Typed {
    int ch;            // what the keyboard's code page (1252) makes of it
    uint32_t unicode;  // the character typed
  };
  auto type = [](const std::vector<Typed>& keys) {
    for (const Typed& t : keys) {
      plat::KeyStroke k;
      k.ch = t.ch;
      k.unicode = t.unicode;
      plat::PostMessage(CrtWindowHandle(), plat::WM_KEYDOWN, 0, plat::KeyMessageParam(k, 0, false));
    }
  };
  const Typed zhe{'?', 0x0416}, zhong{'?', 0x4E2D}, smile{'?', 0x1F600}, e_acute{0xE9, 0};
  const struct {
    uint32_t hostCodePage;
    std::vector<Typed> keys;
    int passes;
    std::string sent;
  } table[] = {
      {kCharsetUtf8, {zhe}, 1, "\xD0\x96"},
      {kCharsetUtf8, {zhong}, 1, "\xE4\xB8\xAD"},
      {kCharsetUtf8, {smile}, 1, "\xF0\x9F\x98\x80"},
      {kCharsetUtf8, {e_acute}, 1, "\xC3\xA9"},  // a character of the page, converted as before
      {kCharsetUtf8, {{'a', 0}, zhe, e_acute, {'b', 0}}, 4, "a\xD0\x96\xC3\xA9" "b"},
      {1251, {zhe}, 1, "?"},
  };
  CrtCreateWindow();
  S::HostCharsetMode.set(13);
  S::ConvertTyped.set(1);
  for (const auto& c : table) {
    S::HostCodePage.set(c.hostCodePage);
    type(c.keys);
    EXPECT_EQ(Pump(c.passes), c.sent) << c.sent.size();
  }
  ResetCrtWindow();
}

TEST_F(MainLoop, LockedKeyboardWaitsForTheImosHostAfterEachReturn) {
  S::KeyboardUnlocked.set(0);
  S::HostType.set(1);
  Type("a\rb");
  EXPECT_EQ(Pump(3), "a\r");
  EXPECT_FALSE(HostPromptState.HostReady);
  EXPECT_TRUE(HostPromptState.WaitingForPrompt);
  EXPECT_TRUE(HandleSystemKey(318, false, false));  // F4 forces the host ready
  EXPECT_EQ(Pump(1), "b");
}

TEST_F(MainLoop, UnlockedKeyboardGoesOnAfterReturn) {
  Type("ls\rpwd\r");
  EXPECT_EQ(Pump(7), "ls\rpwd\r");
}

TEST_F(MainLoop, PromptTimeOutResendsTheLastReplyOnce) {
  ManualClock clock;
  uint64_t& ms = clock.ms;
  S::KeyboardUnlocked.set(0);
  HostPromptState.PromptTimeout = 10;  // one second
  HostReply = "01";
  EXPECT_EQ(Pump(1), "01\r");
  EXPECT_EQ(Pump(1), "");  // arms the prompt deadline
  ms += 500;
  EXPECT_EQ(Pump(1), "");
  ms += 600;
  EXPECT_EQ(Pump(2), "01\r");  // timed out: ready again, the reply goes once more
  EXPECT_EQ(Pump(2), "");
}

TEST_F(MainLoop, GrandAbortStopsEverythingQueued) {
  Type("queued");
  WaitForMatch = "$ ";
  EXPECT_TRUE(HandleSystemKey(323, true, false));  // F9
  EXPECT_TRUE(UserAbort);
  EXPECT_TRUE(TypeaheadEmpty());
  EXPECT_TRUE(WaitForMatch.empty());
  EXPECT_EQ(Pump(1), "");
  EXPECT_FALSE(UserAbort);  // the idle pass clears it
}

TEST_F(MainLoop, SmallMenuIgnoresSystemKeysUnlessAMacroPlaysThem) {
  MenuMask = 5;
  EXPECT_FALSE(HandleSystemKey(323, true, false));
  S::SystemKeys.set(1);
  EXPECT_TRUE(HandleSystemKey(323, true, true));
  MenuMask = -1;
}

TEST_F(MainLoop, RunTimeLimitForcesTheExit) {
  ManualClock clock;
  uint64_t& ms = clock.ms;
  RunTimeDeadline.Arm(SecondsToTicks(2));
  MainLoopStep();
  EXPECT_EQ(RunState, 0);
  ms += 2100;
  MainLoopStep();
  EXPECT_EQ(RunState, 4);
}

// A status-line refresh is done once: an idle prompt does not redraw the status row on
// every tick (each redraw would take the mouse selection away).
TEST_F(MainLoop, AStatusRefreshIsDoneOnce) {
  ManualClock clock;
  uint64_t& ms = clock.ms;
  InitScreenBuffer(0);
  int draws = 0;
  StatusRefreshRequested = true;
  for (int tick = 0; tick < 5; ++tick) {
    ms += 100;
    const bool requested = StatusRefreshRequested;
    MainLoopStep();
    draws += requested && !StatusRefreshRequested;
  }
  EXPECT_EQ(draws, 1);
  EXPECT_FALSE(StatusRefreshRequested);
}

TEST_F(MainLoop, TextReachesTheHostInTheTerminalsSet) {
  InstallUnitLinks();
  S::NationalCharset.set(5);  // GERMAN: the umlauts go out as the ASCII brackets
  ASSERT_TRUE(SelectTerminalType("VT220"));
  EXPECT_TRUE(SendToHost("\xC4\xD6\xDC", 0));
  EXPECT_EQ(ReadFor(pty.master, 100), "[\\]");
  S::NationalCharset.set(0);
  ASSERT_TRUE(SelectTerminalType("SCOANSI"));  // an OEM terminal: ANSI e-acute is 0x82 there
  EXPECT_TRUE(SendToHost("\xE9", 0));
  EXPECT_EQ(ReadFor(pty.master, 100), "\x82");
  EXPECT_TRUE(SendToHost("\xE9", 3));  // bytes already in the host's form stay
  EXPECT_EQ(ReadFor(pty.master, 100), "\xE9");
}

TEST(Typeahead, HoldsAtMost127BytesAndExtendedKeysWhole) {
  TypeaheadFlush();
  int stored = 0;
  while (TypeaheadPut('k')) ++stored;
  EXPECT_EQ(stored, 127);
  TypeaheadFlush();
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(TypeaheadPut(315));
  EXPECT_TRUE(TypeaheadPut('z'));   // 127 bytes used
  EXPECT_FALSE(TypeaheadPut(316));  // no room for both bytes: refused whole
  EXPECT_EQ(TypeaheadTake(), 315);
  TypeaheadFlush();
  EXPECT_EQ(TypeaheadTake(), -1);
}

TEST(HostLines, ScopesNestAndTheLastEndingStopsTheRun) {
  ClearHostLines();
  {
    HostLineScope outer;
    {
      HostLineScope inner;
      EXPECT_TRUE(HostLineRunning());
    }
    EXPECT_TRUE(HostLineRunning());
  }
  EXPECT_FALSE(HostLineRunning());
}

}  // namespace
