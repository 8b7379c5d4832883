// The property pages on the headless forms: what each page loads from its record, what a
// save writes back, the range checks that keep the record as it was, and the pages' own
// buttons and rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records.h"
#include "sheet_test_support.h"
#include "timing.h"

using namespace keeper_test;
using keeper::CRasKeeper;

namespace {

enum Page { kSession, kConnection, kTimeLog, kNotification, kTiming, kBatch, kLogFile, kTesting };

class PagesTest : public SheetTest {};

struct RangeCase {
  int control;
  const char* text;
  const char* message;  // empty: accepted
};

TEST_F(PagesTest, ConnectionValuesOutsideTheirRangesKeepTheRecord) {
  const RangeCase cases[] = {
      {3006, "86401", "Please enter an integer between 0 and 86400."},
      {3006, "-5", "Please enter a positive integer."},
      {3009, "32001", "Please enter an integer between 0 and 32000."},
      {3009, "two", "Please enter an integer."},
      {3021, "86401", "Please enter an integer between 0 and 86400."},
      {3007, "1e3", "Please enter a positive integer."},
      {3007, "86400", ""},
      {3006, "0", ""},
  };
  keeper::CPSApp& s = OpenSheet(kConnection);
  CRasKeeper& record = *settings->currentKeeper;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    CRasKeeper before = record;
    size_t boxes = plat::MessageBoxLog().size();
    Type(s.filters, c.control, c.text);
    bool saved = s.CommitActivePage();
    EXPECT_EQ(saved, *c.message == 0);
    if (*c.message) {
      ASSERT_GT(plat::MessageBoxLog().size(), boxes);
      EXPECT_EQ(LastMessage(), c.message);
      EXPECT_EQ(record.verifyInterval, before.verifyInterval);
      EXPECT_EQ(record.redialAttempts, before.redialAttempts);
      EXPECT_EQ(record.redialInterval, before.redialInterval);
      EXPECT_EQ(record.signalInterval, before.signalInterval);
      EXPECT_EQ(plat::CurrentForms().Focus(), Control(s.filters, c.control));  // back to the field
      Type(s.filters, c.control, "60");  // mended, the next case starts from a valid page
      EXPECT_TRUE(s.CommitActivePage());
    }
  }
  EXPECT_EQ(record.signalInterval, 86400u);
  EXPECT_EQ(record.verifyInterval, 0u);
}

TEST_F(PagesTest, SavingTheConnectionPageKeepsOnlyItsFourBits) {
  settings->currentKeeper->flags = CRasKeeper::kVerify | CRasKeeper::kSignal | 0x1 | 0x200000;
  keeper::CPSApp& s = OpenSheet(kConnection);
  EXPECT_EQ(State(s.filters, 3025).check, 1);
  EXPECT_EQ(State(s.filters, 3026).check, 0);
  Click(s.filters, 3026);
  Click(s.filters, 3011);
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(settings->currentKeeper->flags,
            CRasKeeper::kVerify | CRasKeeper::kSignal | CRasKeeper::kRedial | CRasKeeper::kNoFirstDial);
}

TEST_F(PagesTest, LoweringTheRedialAttemptsRestartsTheRedialCount) {
  settings->currentKeeper->redialAttempts = 5;
  keeper::CPSApp& s = OpenSheet(kConnection);
  s.engine.redialCount = 3;
  Type(s.filters, 3009, "8");
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(s.engine.redialCount, 3);  // raising keeps it
  Type(s.filters, 3009, "2");
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(s.engine.redialCount, 0);
  EXPECT_EQ(settings->currentKeeper->redialAttempts, 2);
}

TEST_F(PagesTest, LeavingAnInvalidPageIsRefusedAndApplyFollowsTheModifiedPages) {
  keeper::CPSApp& s = OpenSheet(kConnection);
  plat::CWnd* apply = s.GetDlgItem(plat::ID_APPLY_NOW);
  Type(s.filters, 3006, "86401");
  EXPECT_TRUE(apply->IsWindowEnabled());
  EXPECT_FALSE(s.SetActivePage(kTimeLog));
  EXPECT_EQ(s.GetActiveIndex(), kConnection);
  EXPECT_EQ(State(s, plat::AFX_IDC_TAB_CONTROL).selection, kConnection);  // the tab went back
  Type(s.filters, 3006, "20");
  EXPECT_TRUE(s.SetActivePage(kTimeLog));
  EXPECT_FALSE(apply->IsWindowEnabled());  // the save cleared the page's modified state
  EXPECT_EQ(settings->currentKeeper->verifyInterval, 20u);
}

TEST_F(PagesTest, TimeLogShowsPreviousAboveCurrentAndChecksBasicHours) {
  keeper::CTimeLogAndFees& log = *settings->currentTimeLog;
  log.yearPrevious = 3600 * 100;
  log.sessionPrevious = 59;
  log.yearCurrent = 61;
  log.sessionCurrent = 3600 * 30 + 62;
  log.basicFee = 20;
  log.basicHours = 30;
  log.extraHourFee = 1.5;
  keeper::CPSApp& s = OpenSheet(kTimeLog);
  EXPECT_EQ(State(s.log, 3059).text, "100:00:00");
  EXPECT_EQ(State(s.log, 3055).text, "00:00:59");
  EXPECT_EQ(State(s.log, 3054).text, "00:01:01");
  EXPECT_EQ(State(s.log, 3050).text, "30:01:02");
  EXPECT_EQ(State(s.log, 3070).text, "20");
  EXPECT_EQ(State(s.log, 3072).text, "1.5");
  Type(s.log, 3071, "ten");
  EXPECT_FALSE(s.CommitActivePage());
  EXPECT_EQ(LastMessage(), "Please enter an integer.");
  EXPECT_EQ(log.basicHours, 30);
  Type(s.log, 3071, "-1");  // any signed number is taken
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(log.basicHours, -1);
  Type(s.log, 3071, "10");
  Type(s.log, 3072, "2.25");
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(log.basicHours, 10);
  EXPECT_DOUBLE_EQ(log.extraHourFee, 2.25);
}

TEST_F(PagesTest, NotificationAndBatchPagesStoreExactlyTheirBits) {
  settings->currentNotification->flags = 0xFFFFFFFF;
  settings->currentBatch->flags = 0x1;
  keeper::CPSApp& s = OpenSheet(kNotification);
  Click(s.notification, 3140);  // off
  Type(s.notification, 3135, "/sounds/open.wav");
  ASSERT_TRUE(s.SetActivePage(kBatch));
  EXPECT_EQ(settings->currentNotification->flags, 0x10000u | 0x100000u | 0x200000u);
  EXPECT_EQ(settings->currentNotification->openWave, "/sounds/open.wav");
  Click(s.batch, 3080);
  Type(s.batch, 3082, "fetch-mail --quiet");
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(settings->currentBatch->flags, keeper::CBatch::kRunOnOpen);
  EXPECT_EQ(settings->currentBatch->openFile, "fetch-mail --quiet");
}

TEST_F(PagesTest, BatchTestButtonRunsTheFileTypedSoFar) {
  setenv("TOVRIK_OPENER", "true", 1);
  keeper::CPSApp& s = OpenSheet(kBatch);
  Type(s.batch, 3082, "true");
  Click(s.batch, 3088);
  unsetenv("TOVRIK_OPENER");
  auto lines = LogBoxTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Opening batch true..."), lines.end());
}

TEST_F(PagesTest, BrowseButtonsPutTheChosenFileIntoTheirEdit) {
  keeper::CPSApp& s = OpenSheet(kLogFile);
  plat::CurrentForms().QueueFileAnswer("/var/tmp/keeper.log");
  Click(s.fileLog, 3151);
  EXPECT_EQ(State(s.fileLog, 3153).text, "/var/tmp/keeper.log");
  EXPECT_TRUE(s.fileLog.IsModified());
  plat::CurrentForms().QueueFileAnswer("");  // cancelled
  Click(s.fileLog, 3151);
  EXPECT_EQ(State(s.fileLog, 3153).text, "/var/tmp/keeper.log");
}

// The log file's Open button: the desktop's opener when it has a program for the type and
// says it worked, else the text viewer; a missing file is reported. The opener, the type
// query and the viewer are scripts that note what they were asked.
TEST_F(PagesTest, OpenLogFileFallsBackToTheViewerAndReportsAMissingFile) {
  const std::string bin = dir + "/bin", ran = dir + "/ran", code = dir + "/open-code", app = dir + "/default-app";
  mkdir(bin.c_str(), 0755);
  const std::pair<const char*, std::string> tools[] = {
      {"xdg-open", "echo \"open $1\" >> '" + ran + "'\nexit $(cat '" + code + "')\n"},
      {"xdg-mime", "if [ \"$2\" = filetype ]; then echo text/plain; else cat '" + app + "'; fi\n"},
      {"x-terminal-emulator", "echo \"view $3\" >> '" + ran + "'\n"},
  };
  for (const auto& [name, body] : tools) {
    const std::string path = bin + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  unsetenv("TOVRIK_OPENER");
  const std::string log = dir + "/keeper.log";
  struct Case {
    const char* openCode;
    const char* defaultApp;
    bool exists;
    std::string noted, message;
  } cases[] = {
      {"0", "editor.desktop\n", true, "open " + log + "\n", ""},
      {"4", "editor.desktop\n", true, "open " + log + "\nview " + log + "\n", ""},
      {"0", "", true, "view " + log + "\n", ""},  // no program for the type: straight to the viewer
      {"0", "editor.desktop\n", false, "", "The system cannot find the file specified."},
  };
  settings->currentFileLog->path = log;
  keeper::CPSApp& s = OpenSheet(kLogFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.openCode) + " " + c.defaultApp + (c.exists ? "" : "missing"));
    std::ofstream(code) << c.openCode;
    std::ofstream(app) << c.defaultApp;
    unlink(ran.c_str());
    if (c.exists) std::ofstream(log) << "line\n";
    else unlink(log.c_str());
    const std::size_t boxes = plat::MessageBoxLog().size();
    Click(s.fileLog, 3152);
    for (int i = 0; i < 200 && keeper_test::ReadText(ran) != c.noted; ++i) usleep(10000);
    EXPECT_EQ(keeper_test::ReadText(ran), c.noted);
    if (c.message.empty()) {
      EXPECT_EQ(plat::MessageBoxLog().size(), boxes);
    } else {
      ASSERT_GT(plat::MessageBoxLog().size(), boxes);
      EXPECT_EQ(LastMessage(), c.message);
    }
  }
  setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(PagesTest, LogFileChecksSetTheirFilterBitsOnly) {
  settings->currentFileLog->filter = 0x1 | keeper::kFilterControl;
  settings->currentFileLog->flags = 0x200000;
  keeper::CPSApp& s = OpenSheet(kLogFile);
  EXPECT_EQ(State(s.fileLog, 3154).check, 1);
  Click(s.fileLog, 3150);
  Click(s.fileLog, 3154);
  Click(s.fileLog, 3155);
  Click(s.fileLog, 3158);
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_EQ(settings->currentFileLog->flags, 0x200000u | keeper::CFileLogEx::kEnabled);
  EXPECT_EQ(settings->currentFileLog->filter, 0x1u | keeper::kFilterConnection | keeper::kFilterAll);
}

TEST_F(PagesTest, TestModeRetitlesTheWindowAndFailDialupsStartsOff) {
  keeper::CPSApp& s = OpenSheet(kTesting);
  EXPECT_FALSE(State(s.general, 3020).enabled);
  Click(s.general, 3019);
  EXPECT_TRUE(State(s.general, 3020).enabled);
  Click(s.general, 3020);
  ASSERT_TRUE(s.CommitActivePage());
  EXPECT_TRUE(settings->TestMode());
  EXPECT_TRUE(s.engine.testMode);
  EXPECT_TRUE(s.engine.failDialups);
  EXPECT_EQ(s.GetWindowText(), "TovrikPro - MyISP (Test)");
  auto lines = LogBoxTexts();
  EXPECT_EQ(lines.back(), "Test mode active");
  CloseSheet();
  keeper::CPSApp& again = OpenSheet(kTesting);
  EXPECT_EQ(State(again.general, 3019).check, 1);
  EXPECT_EQ(State(again.general, 3020).check, 0);  // never stored
}

TEST_F(PagesTest, SwitchingTheEntrySavesTheCredentialsIntoTheEntryLeft) {
  keeper::CPSApp& s = OpenSheet(kSession);
  const plat::Widget& list = State(s.session, 3012);
  ASSERT_EQ(list.items, (std::vector<std::string>{"Backup Line", "MyISP"}));  // sorted
  EXPECT_EQ(list.selection, 1);
  Type(s.session, 3016, "joe");
  Type(s.session, 3017, "secret");
  Select(s.session, 3012, 0);
  EXPECT_EQ(settings->currentEntry, "Backup Line");
  keeper::CSession* left = settings->FindOrCreateSession("MyISP");
  EXPECT_EQ(left->user, "joe");
  EXPECT_EQ(left->password, "secret");
  settings->SwitchEntry("Backup Line", true);
  EXPECT_EQ(State(s.session, 3016).text, "");  // the new entry's own credentials
  EXPECT_EQ(s.GetWindowText(), "TovrikPro - Backup Line");
  auto lines = LogBoxTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Switched to session: Backup Line"), lines.end());
}

TEST_F(PagesTest, TheEntryListIsDisabledWhileTheLineIsBusy) {
  keeper::CPSApp& s = OpenSheet(kSession);
  EXPECT_TRUE(State(s.session, 3012).enabled);
  s.engine.DialSession();  // the simulated line starts dialling
  s.session.OnTimerRefresh();
  EXPECT_FALSE(State(s.session, 3012).enabled);
  plat::DeliverRasNotifications();
  s.session.OnTimerRefresh();
  EXPECT_FALSE(State(s.session, 3012).enabled);  // connected
  EXPECT_EQ(State(s.session, 3040).text, "10.64.0.2");
  s.engine.HangUp("MyISP");
  s.session.OnTimerRefresh();
  EXPECT_TRUE(State(s.session, 3012).enabled);
}

}  // namespace
