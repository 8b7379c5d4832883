// Start-up and the command line: the option checks and queries, the fixed command order,
// the messages that end the start, and a running copy found by its title taking the
// commands of a second one.
#include <gtest/gtest.h>

#include "app.h"
#include "platform/gui/titlewin.h"
#include "sheet_test_support.h"

using namespace keeper_test;
using keeper::CAppCommandLineInfo;

namespace {

CAppCommandLineInfo Parse(const std::vector<std::string>& args) {
  CAppCommandLineInfo info;
  keeper::ParseCommandLine(args, info);
  return info;
}

struct OptionCase {
  std::vector<std::string> args;
  bool accepted;
};

TEST(CommandLine, OnlyTheKnownOptionWordsPass) {
  const OptionCase cases[] = {
      {{"/Dial"}, true},          {{"-hangup", "/START"}, true},   {{"/Dialx"}, true},  // a prefix is enough
      {{"/Entry:My ISP"}, true},  {{"/?"}, true},                  {{"/h"}, true},
      {{"/H"}, true},             {{"/Entr"}, false},              {{"/x"}, false},
      {{"/Dial", "/x"}, false},   {{"plain", "words"}, true},      {{"/"}, false},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Parse(c.args).CheckOptions(keeper::kCommandLineOptions, ","), c.accepted);
  }
}

TEST(CommandLine, QueriesFindTheLastMatchingParameter) {
  CAppCommandLineInfo info = Parse({"/entry:first", "/DIAL", "-Entry:second", "/?", "/dialing", "word"});
  EXPECT_EQ(info.params, (std::vector<std::string>{"entry:first", "DIAL", "Entry:second", "?", "dialing"}));
  ASSERT_NE(info.FindOptionWithPrefix("entry:"), nullptr);
  EXPECT_EQ(*info.FindOptionWithPrefix("ENTRY:"), "Entry:second");
  ASSERT_NE(info.HasOption("dial"), nullptr);
  EXPECT_EQ(*info.HasOption("dial"), "DIAL");  // not "dialing"
  EXPECT_EQ(info.HasOption("Stop"), nullptr);
  EXPECT_NE(info.HasOptionLetter('?'), nullptr);
  EXPECT_EQ(info.HasOptionLetter('h'), nullptr);
}

class StartUpTest : public SheetTest {
 protected:
  void TearDown() override {
    sheet = nullptr;  // the application destroys its window
    app.reset();
    SheetTest::TearDown();
  }
  bool Start(std::vector<std::string> args) {
    app = std::make_unique<keeper::CKeeperApp>();
    app->args = std::move(args);
    bool ran = app->InitInstance();
    sheet = Window();
    return ran;
  }
  keeper::CPSApp* Window() { return dynamic_cast<keeper::CPSApp*>(app->m_pMainWnd); }
  std::unique_ptr<keeper::CKeeperApp> app;
};

struct EndCase {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(StartUpTest, BadOptionsHelpAndUnknownEntriesEndTheStart) {
  const EndCase cases[] = {
      {{"/x"}, "A specified command line option is undefined."},
      {{"/Dial", "/Entr"}, "A specified command line option is undefined."},
      {{"/?"}, "Please refer to the application help for information on command line usage."},
      {{"-H", "/Dial"}, "Please refer to the application help for information on command line usage."},
      {{"/Entry:Nobody", "/Dial"}, "The phone entry specified in the command line is undefined."},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(Start(c.args));
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_EQ(plat::MessageBoxLog().back().caption, "TovrikPro");
    ASSERT_TRUE(app->Settings().loaded);
    app->ExitInstance();
    EXPECT_TRUE(keeper::FileExists(SettingsPath()));  // the loaded settings are saved all the same
  }
}

TEST_F(StartUpTest, CommandsQueueInTheirFixedOrderAndRunInTheNewWindow) {
  ASSERT_TRUE(Start({"/hangup", "/stop", "/start", "/DIAL", "/Dialx"}));
  EXPECT_EQ(app->Queue(), (std::vector<uint32_t>{3013, 2002, 2003, 3014}));
  ASSERT_NE(Window(), nullptr);
  Pump();
  EXPECT_FALSE(Window()->Started());  // started, then stopped again
  std::vector<std::string> lines = LogBoxTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Connecting to MyISP..."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Started..."), lines.end());
}

TEST_F(StartUpTest, TheEntryOptionSelectsTheRecordsOwnSpelling) {
  settings->SwitchEntry("Backup Line", false);  // an entry has records once it was used
  settings->SwitchEntry("MyISP", false);
  settings->SaveSettings();
  ASSERT_TRUE(Start({"/Entry:backup line"}));
  EXPECT_EQ(app->Settings().currentEntry, "Backup Line");
  EXPECT_EQ(Window()->GetWindowText(), "TovrikPro - Backup Line");
}

TEST_F(StartUpTest, CloseWithoutARunningCopyOpensNoWindowAndDoesNothing) {
  EXPECT_FALSE(Start({"/Dial", "/Close"}));
  EXPECT_EQ(app->m_pMainWnd, nullptr);
  EXPECT_EQ(line->DialCount(), 0);
  EXPECT_TRUE(plat::MessageBoxLog().empty());
  app->ExitInstance();
  EXPECT_TRUE(keeper::FileExists(SettingsPath()));
}

// A copy that only switches the entry and ends keeps the switch in the settings file.
TEST_F(StartUpTest, AnEntrySwitchWithCloseIsSaved) {
  settings->SwitchEntry("Backup Line", false);
  settings->SwitchEntry("MyISP", false);
  settings->SaveSettings();
  EXPECT_FALSE(Start({"/Entry:backup line", "/Close"}));
  app->ExitInstance();
  keeper::CAppSettings reread;
  reread.SetBasePath(nullptr);
  reread.ResetDefaults();
  reread.LoadSettings();
  EXPECT_EQ(reread.currentEntry, "Backup Line");
}

TEST_F(StartUpTest, ARunningCopyOfTheSameTitleTakesTheCommands) {
  std::vector<plat::PostedMessage> got;
  plat::TitleListener running;
  ASSERT_TRUE(running.Listen("TovrikPro", "TovrikPro - MyISP", [&](const plat::PostedMessage& m) { got.push_back(m); }));
  EXPECT_FALSE(Start({"/stop", "/DIAL", "/Close"}));
  EXPECT_EQ(app->m_pMainWnd, nullptr);
  for (int i = 0; i < 20 && got.size() < 3; ++i) plat::PumpWait(10);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, static_cast<uint32_t>(plat::WM_COMMAND));
  EXPECT_EQ(got[0].wParam, 3013u);
  EXPECT_EQ(got[1].wParam, 2003u);
  EXPECT_EQ(got[2].message, static_cast<uint32_t>(plat::WM_QUIT));
  app->ExitInstance();
  EXPECT_TRUE(keeper::FileExists(SettingsPath()));  // the forwarding copy saves what it loaded
}

TEST_F(StartUpTest, ACopyInTestModeIsFoundOnlyByTheTestTitle) {
  settings->appFlags |= keeper::CAppSettings::kTestMode;
  settings->SaveSettings();
  plat::TitleListener plain;
  ASSERT_TRUE(plain.Listen("TovrikPro", "TovrikPro - MyISP", [](const plat::PostedMessage&) {}));
  ASSERT_TRUE(Start({"/Start"}));  // no copy with the "(Test)" title runs
  EXPECT_EQ(Window()->GetWindowText(), "TovrikPro - MyISP (Test)");
  // The new window listens under its own title: a third copy finds it.
  EXPECT_TRUE(plat::PostToWindowByTitle("TovrikPro", "TovrikPro - MyISP (Test)", {{plat::WM_COMMAND, 2003, 0}}));
  for (int i = 0; i < 10; ++i) plat::PumpWait(10);
  Pump();
  EXPECT_FALSE(Window()->Started());
}

TEST_F(StartUpTest, AForwardedCloseRunsTheClosingPathAndTheExitSaves) {
  ASSERT_TRUE(Start({}));
  ASSERT_TRUE(plat::PostToWindowByTitle("TovrikPro", "TovrikPro - MyISP", {{plat::WM_QUIT, 0, 0}}));
  for (int i = 0; i < 10 && app->m_pMainWnd; ++i) {
    plat::PumpWait(10);
    Pump();
  }
  EXPECT_EQ(app->m_pMainWnd, nullptr);  // closed the normal way
  app->ExitInstance();
  EXPECT_TRUE(keeper::FileExists(SettingsPath()));
}

}  // namespace
