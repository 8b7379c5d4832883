// The in-band host function channel against a serial line on a pty: the host's bytes go
// in at the far end, the replies come back there byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "KEYS.h"
#include "comm_support.h"
#include "functions.h"
#include "hostfunc.h"
#include "keyfuncs.h"
#include "platform/core/clock.h"
#include "progctl.h"
#include "screen.h"
#include "term.h"

namespace {

using commtest::ReadFor;

constexpr char FS = 0x1C, GS = 0x1D, US = 0x1F, DC3 = 0x13;

class HostChannel : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  std::string files;
  plat::WindowId ticker = 0;

  void SetUp() override {
    commtest::LineTest::SetUp();
    commtest::UseSerialPty(pty);
    ResetMainLoopState();
    ResetFunctions();
    ResetKeys();
    ResetHostFunctions();
    ResetProgramControl();
    ResetScreenModel();
    InitScreenBuffer(0);
    ASSERT_EQ(CommOpen(true), 0);
    ticker = commtest::TickTheQuietWait();
    files = dir.path + "/";
    SettingsFileName = files + "ORVEXWIN.DEF";
  }

  // The host sends a line; the executor has just taken the lead-in FS.
  void HostSends(const std::string& body, int token = kTokenFsLeadIn) {
    commtest::WriteAll(pty.master, body);
    commtest::PumpUntil([] { return CommCharReady(0); }, 1000);
    HostFunctionLeadIn(token);
  }
  // Runs the pump and returns what reached the host.
  std::string Reply() {
    for (int i = 0; i < 3; ++i) PumpOutgoing();
    return ReadFor(pty.master, 150);
  }
  void Touch(const std::string& name) { std::ofstream(files + name) << "x"; }
  static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  static int Boxes() { return static_cast<int>(plat::MessageBoxLog().size()); }
};

TEST_F(HostChannel, DeleteRepliesDoneThenFailed) {
  Touch("gone.txt");
  HostSends("DELETE/S " + files + "gone.txt" + GS);
  EXPECT_EQ(Reply(), "00\r");
  EXPECT_FALSE(Exists(files + "gone.txt"));
  HostSends("DELETE/S " + files + "gone.txt" + GS);
  EXPECT_EQ(Reply(), "01\r");
}

TEST_F(HostChannel, EveryTerminatorEndsTheLine) {
  for (char t : {GS, US, DC3}) {
    HostSends(std::string("VERSION/S") + t);
    EXPECT_EQ(Reply(), "12.0\r") << static_cast<int>(t);
  }
}

TEST_F(HostChannel, Dc1LeadInOnlyWhenItsSettingIsOn) {
  commtest::WriteAll(pty.master, std::string("VERSION/S") + GS);
  commtest::PumpUntil([] { return CommCharReady(0); }, 1000);
  EXPECT_FALSE(HostFunctionLeadIn(kTokenDc1LeadIn));
  EXPECT_TRUE(HostReply.empty());
  S::HostFunctions70.set(1);
  EXPECT_TRUE(HostFunctionLeadIn(kTokenDc1LeadIn));
  EXPECT_EQ(Reply(), "12.0\r");
  S::HostFunctions147.set(0);
  EXPECT_FALSE(HostFunctionLeadIn(kTokenFsLeadIn));
}

TEST_F(HostChannel, NothingRunsWhenTheLineDoesNotEndWithinThreeSeconds) {
  uint64_t fake = plat::MonotonicMs();
  uint64_t start = fake;
  plat::KillTimer(ticker, 1);  // on a clock this fast it would be due at every look
  plat::SetClockForTest([&fake] { return fake += 5; });
  HostSends("VERSION/S");  // no terminator
  EXPECT_GE(fake - start, 54u * 55u);
  EXPECT_LT(fake - start, 56u * 55u + 1000u);
  EXPECT_TRUE(HostReply.empty());
  EXPECT_EQ(Boxes(), 0);
  // The bytes were echoed on the screen.
  EXPECT_NE(ScreenReadLine(1, 1, 20, false, 0, false, false).find("VERSION/S"), std::string::npos);
}

TEST_F(HostChannel, QuietReceiveDoesNotEcho) {
  S::ReceiveQuiet.set(1);
  HostSends(std::string("VERSION/S") + GS);
  EXPECT_EQ(ScreenReadLine(1, 1, 20, false, 0, false, false).find("VERSION"), std::string::npos);
  EXPECT_EQ(HostReply, "12.0");
}

TEST_F(HostChannel, LineOf255BytesRunsALongerOneIsDroppedWhole) {
  std::string line = "VERSION/S" + std::string(246, ' ');
  ASSERT_EQ(line.size(), 255u);
  HostSends(line + GS);
  EXPECT_EQ(Reply(), "12.0\r");
  // 256 bytes whose tail would read as a function on its own.
  std::string longer = std::string(256 - 9, 'x') + "VERSION/S";
  HostSends(longer + GS);
  EXPECT_TRUE(HostReply.empty());
  ASSERT_EQ(Boxes(), 1);
  EXPECT_EQ(plat::MessageBoxLog().back().text, "INVALID FUNCTION");
}

TEST_F(HostChannel, UnrecognisedLineShowsTheMessageAndAnswersNothing) {
  HostSends(std::string("NOSUCHTHING") + GS);
  EXPECT_EQ(Reply(), "");
  ASSERT_EQ(Boxes(), 1);
  EXPECT_EQ(plat::MessageBoxLog().back().text, "INVALID FUNCTION");
}

TEST_F(HostChannel, QueryAnswers) {
  S::CharDelay.set(12);
  S::LineDelay.set(2000);
  S::HostName.set("host.example:2323");
  S::UserName.set("bob");
  S::ScreenMode.set("");
  setenv("ORVEX_ENV_TEST", "envvalue", 1);
  TimeOfDayHook = [](int& h, int& m, int& s) { h = 7; m = 5; s = 9; };
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {"DELAY/S", "    12  2000\r"},
      {"HOSTNAME/S", "host.example:2323\r"},
      {"ENV/S  orvex_env_test", "envvalue\r"},
      {"ENV/S KVT_USERNAME", "bob\r"},
      {"TIME", "07:05:09\r"},
      {"SCREENMODE/S", "C00025080080\r"},
      {"USERNAME/S", "bob\r"},
      {"PASSWORD/S", "\r"},
  };
  for (const Case& c : cases) {
    HostSends(c.line + GS);
    EXPECT_EQ(Reply(), c.reply) << c.line;
  }
  S::Password.set(ScramblePassword("pw"));
  HostSends(std::string("PASSWORD/S") + GS);
  EXPECT_EQ(Reply(), "pw\r");
  unsetenv("ORVEX_ENV_TEST");
}

TEST_F(HostChannel, FindAndFindNext) {
  mkdir((files + "Sub").c_str(), 0700);
  Touch("Alpha.TXT");
  Touch("beta.txt");
  HostSends("FIND/S " + files + "*.*" + GS);
  EXPECT_EQ(Reply(), "alpha.txt\r");
  HostSends(std::string("FINDNEXT/S") + GS);
  EXPECT_EQ(Reply(), "beta.txt\r");
  HostSends(std::string("FINDNEXT/S") + GS);
  EXPECT_EQ(Reply(), "sub\\\r");
  HostSends(std::string("FINDNEXT/S") + GS);
  EXPECT_EQ(Reply(), "\\\\\r");
  HostSends("FIND/S " + files + "*.none" + GS);
  EXPECT_EQ(Reply(), "\\\\\r");
}

class LockedHost : public HostChannel {
 protected:
  std::string inside, outside;
  void SetUp() override {
    HostChannel::SetUp();
    inside = files + "dl/";
    outside = files + "out/";
    mkdir(inside.c_str(), 0700);
    mkdir(outside.c_str(), 0700);
    S::DownloadMode.set(2);
    // The folder as a DOS-style text, backslash-ended, as DOWNLOAD-LOCK stores it.
    S::DownloadDir.set(files + "DL\\");
  }
};

TEST_F(LockedHost, PathsMustLieInsideTheFolder) {
  std::ofstream(inside + "a.txt") << "x";
  std::ofstream(outside + "b.txt") << "x";
  symlink(outside.c_str(), (inside + "link").c_str());
  HostSends("DELETE/S " + files + "DL\\A.TXT" + GS);
  EXPECT_EQ(Reply(), "00\r");
  for (const std::string& path : {outside + "b.txt", files + "DL\\..\\OUT\\B.TXT", inside + "link/b.txt",
                                  files + "DLX/b.txt"}) {
    HostSends("DELETE/S " + path + GS);
    EXPECT_EQ(Reply(), "03\r") << path;
  }
  EXPECT_TRUE(Exists(outside + "b.txt"));
  // The same line typed locally is the user's own.
  ExecFunctionLine("DELETE/S " + outside + "b.txt", 0);
  EXPECT_EQ(HostReply, "00");
}

TEST_F(LockedHost, TheHostCannotChangeTheLockOrStartPrograms) {
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {"DOWNLOAD-DIR", "01\r"},
      {"DOWNLOAD-LOCK " + outside, "01\r"},
      {"HEXPATCH 9DC 00", "01\r"},
      {"DEFAULTS", "01\r"},
      {"RUN /bin/true", "01\r"},
      {"RUN/S /bin/true", "-5\r"},
      {"LAUNCH /bin/true", "01\r"},
      {"SAVE " + outside + "keys.kys", "03\r"},
  };
  auto before = gSettings.bytes;
  for (const Case& c : cases) {
    HostSends(c.line + GS);
    EXPECT_EQ(Reply(), c.reply) << c.line;
  }
  EXPECT_EQ(gSettings.bytes, before);
  EXPECT_FALSE(Exists(outside + "keys.kys"));
  EXPECT_EQ(Boxes(), 0);
}

TEST_F(LockedHost, HostDefinedKeysHoldNoLocalCommandKeys) {
  HostSends(std::string("DEFINE k a\0\x40RUN x|", 18) + GS);
  EXPECT_EQ(GetKeyDefinition('k'), "aRUN x|");
  EXPECT_FALSE(KeysChanged);
  // Once the host line is done, the user's own definitions are whole again.
  ExecFunctionLine(std::string("DEFINE k a\0\x40", 12), 0);
  EXPECT_EQ(GetKeyDefinition('k'), std::string("a\0\x40", 3));
}

TEST_F(HostChannel, UnlockedHostMayChangeTheRule) {
  HostSends("DOWNLOAD-LOCK " + files + "dl" + GS);
  EXPECT_EQ(S::DownloadMode.get(), 2);
  EXPECT_EQ(S::DownloadDir.get(), UpperShortStr(files + "dl") + "\\");
  HostSends(std::string("DOWNLOAD-DIR") + GS);  // now locked: refused
  EXPECT_EQ(Reply(), "01\r");
  EXPECT_EQ(S::DownloadMode.get(), 2);
  ExecFunctionLine("DOWNLOAD-DIR", 0);  // the user turns it off
  EXPECT_EQ(S::DownloadMode.get(), 0);
}

}  // namespace
