// Loading and saving the settings: first start, pruning, old layouts with their registry
// values, backups, damaged files, an unreadable phone book, entry switching, placement.
#include <gtest/gtest.h>

#include "keeper_test_support.h"
#include <sys/stat.h>

#include "platform/mfc/exceptions.h"

using namespace keeper_test;
using keeper::CAppSettings;

class SettingsTest : public KeeperTest {
 protected:
  void InstallFixture(const char* name) { WriteBytes(SettingsPath(), ReadHexFixture(name)); }
  keeper::CRegistryKey Registry() {
    keeper::CRegistryKey key;
    key.SetBasePath(nullptr);
    return key;
  }
};

TEST_F(SettingsTest, FirstStartCreatesTheFirstEntrysRecords) {
  CAppSettings& s = LoadSettings();
  EXPECT_EQ(s.currentEntry, "MyISP");
  EXPECT_EQ(s.sessionList.size(), 1u);
  EXPECT_EQ(s.keeperList.size(), 1u);
  EXPECT_EQ(s.timeLogList.size(), 1u);
  EXPECT_EQ(s.scheduleList.size(), 1u);
  EXPECT_EQ(s.batchList.size(), 1u);
  EXPECT_EQ(s.fileLogList.size(), 1u);
  ASSERT_EQ(s.notificationList.size(), 1u);
  EXPECT_EQ(s.currentNotification->entry, "*");
  EXPECT_EQ(s.currentFileLog->path, dir + "/TovrikPro.log");
  EXPECT_TRUE(s.loaded);
  EXPECT_TRUE(s.currentSchedule->flags & keeper::CSchedule::kRunning);
  // The registry got the program's path and version.
  EXPECT_EQ(Registry().GetDWord("CurrentVersion", "Version", 0), 0x00010005u);
  EXPECT_FALSE(Registry().GetString("CurrentVersion", "Path", "").empty());
}

TEST_F(SettingsTest, SavedFileStartsWithTheSchemaAndIsReadBack) {
  CAppSettings& s = LoadSettings();
  s.SwitchEntry("Backup Line", false);
  s.currentSession->password = "x y";
  s.SaveSettings();
  std::vector<uint8_t> bytes = ReadBytes(SettingsPath());
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 0x20000);
  CAppSettings& again = LoadSettings();
  EXPECT_EQ(again.currentEntry, "Backup Line");
  EXPECT_EQ(again.currentSession->password, "x y");
  EXPECT_EQ(again.sessionList.size(), 2u);
}

TEST_F(SettingsTest, EntriesGoneFromThePhoneBookArePrunedButFileLogsStay) {
  InstallFixture("two_entries");
  line->SetEntries({"MyISP"});
  CAppSettings& s = LoadSettings();
  EXPECT_EQ(s.currentEntry, "MyISP");  // the stored "Backup Line" is gone
  EXPECT_EQ(s.sessionList.size(), 1u);
  EXPECT_EQ(s.keeperList.size(), 1u);
  EXPECT_EQ(s.timeLogList.size(), 1u);
  EXPECT_EQ(s.scheduleList.size(), 1u);
  EXPECT_EQ(s.batchList.size(), 1u);
  EXPECT_EQ(s.fileLogList.size(), 2u);
}

TEST_F(SettingsTest, UnreadablePhoneBookIsAnErrorAndPrunesNothing) {
  InstallFixture("two_entries");
  std::vector<uint8_t> before = ReadBytes(SettingsPath());
  line->SetPhoneBookError(621);
  NewSettings();
  EXPECT_THROW(settings->LoadSettings(), plat::ResourceException);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0], "You must install Windows Dial-Up Networking before using this application.");
  EXPECT_EQ(settings->sessionList.size(), 2u);
  // A failed start does not count as loaded, so nothing is saved at exit.
  EXPECT_FALSE(settings->loaded);
  EXPECT_EQ(ReadBytes(SettingsPath()), before);
}

TEST_F(SettingsTest, EmptyPhoneBookEndsStartUp) {
  line->SetEntries({});
  NewSettings();
  EXPECT_THROW(settings->LoadSettings(), plat::ResourceException);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0],
            "You must create a connection entry in Windows Dial-Up Networking before running this application.");
}

TEST_F(SettingsTest, OldLayoutsTakeRegistryValuesAndAreBackedUp) {
  for (const char* fixture : {"old_10000", "old_80000001"}) {
    SCOPED_TRACE(fixture);
    (void)!system(("rm -f '" + dir + "'/*").c_str());
    plat::ResetRegistry();
    InstallFixture(fixture);
    keeper::CRegistryKey reg = Registry();
    reg.SetDWord("CurrentVersion", "Version", 0x00010004);
    reg.SetString("General", "Entry", "Backup Line");
    reg.SetDWord("Window", "Page", 5);
    reg.SetDWord("Window", "Visible", 0);
    reg.SetDWord("General", "Testing", 1);
    CAppSettings& s = LoadSettings();
    EXPECT_EQ(s.fileSchema, 0x10000u);
    EXPECT_EQ(s.currentEntry, "Backup Line");
    EXPECT_EQ(s.pageIndex, 5u);
    EXPECT_EQ(s.appFlags, 0x10000u);
    EXPECT_EQ(s.sessionList.front()->password, "pw");
    EXPECT_TRUE(keeper::FileExists(SettingsPath() + ".1.4.bak"));
    // The version-change backup came first; the old-layout copy got the counter.
    EXPECT_TRUE(keeper::FileExists(SettingsPath() + ".1.4.bak1"));
    s.SaveSettings();
    std::vector<uint8_t> bytes = ReadBytes(SettingsPath());
    EXPECT_EQ(bytes[2], 0x02);  // schema 0x20000
  }
}

TEST_F(SettingsTest, BackupNamesCountUp) {
  std::string path = dir + "/TovrikPro.dat";
  WriteBytes(path, {1, 2, 3});
  EXPECT_TRUE(keeper::BackupSettingsFile(path, 0x00010005, false));
  EXPECT_TRUE(keeper::BackupSettingsFile(path, 0x00010005, false));
  EXPECT_TRUE(keeper::BackupSettingsFile(path, 0x00010005, false));
  EXPECT_TRUE(keeper::FileExists(path + ".1.5.bak"));
  EXPECT_TRUE(keeper::FileExists(path + ".1.5.bak1"));
  EXPECT_TRUE(keeper::FileExists(path + ".1.5.bak2"));
  EXPECT_FALSE(keeper::BackupSettingsFile(path, 0, false));
  EXPECT_FALSE(keeper::BackupSettingsFile(path, 0xFFFFFFFF, false));
  EXPECT_TRUE(keeper::BackupSettingsFile(path, 0x00010005, true));
  EXPECT_FALSE(keeper::FileExists(path));
  EXPECT_FALSE(keeper::BackupSettingsFile(path, 0x00010005, false));
}

TEST_F(SettingsTest, DamagedFileIsRetriedThenMovedAsideAndTheProgramEnds) {
  InstallFixture("truncated");
  Registry().SetDWord("CurrentVersion", "Version", 0x00010005);
  NewSettings();
  uint32_t before = clock.tick;
  try {
    settings->LoadSettings();
    FAIL();
  } catch (const keeper::ExitProcessRequest& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_GE(clock.tick - before, 400u);  // two pauses between three reads
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("An attempt was made to read past the end of " + SettingsPath()), std::string::npos);
  EXPECT_NE(view.messages[0].find("TovrikPro will now close."), std::string::npos);
  EXPECT_FALSE(keeper::FileExists(SettingsPath()));
  EXPECT_TRUE(keeper::FileExists(SettingsPath() + ".1.5.bak"));
  EXPECT_TRUE(settings->sessionList.empty());
  // The next start begins with defaults.
  CAppSettings& fresh = LoadSettings();
  EXPECT_EQ(fresh.currentEntry, "MyISP");
}

TEST_F(SettingsTest, ReadErrorThatGoesAwayIsRetried) {
  InstallFixture("truncated");
  NewSettings();
  // Another copy finishes writing the file during the first pause.
  struct RepairingClock : keeper::ManualClock {
    std::string path;
    void Pause(uint32_t ms) override {
      ManualClock::Pause(ms);
      WriteBytes(path, ReadHexFixture("one_entry"));
    }
  } repairing;
  repairing.path = SettingsPath();
  keeper::SetClock(&repairing);
  settings->LoadSettings();
  keeper::SetClock(&clock);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(settings->currentEntry, "MyISP");
  EXPECT_EQ(settings->sessionList.size(), 1u);
  EXPECT_EQ(settings->currentSession->user, "user0");
}

TEST_F(SettingsTest, UnwritableFileIsReportedAndTheProgramGoesOn) {
  CAppSettings& s = LoadSettings();
  // The settings file's name is taken by a folder that is not empty.
  std::string other = dir + "/other";
  mkdir(other.c_str(), 0700);
  mkdir((other + "/TovrikPro.dat").c_str(), 0700);
  WriteBytes(other + "/TovrikPro.dat/x", {1});
  setenv("TOVRIK_CONFIG_DIR", other.c_str(), 1);
  EXPECT_FALSE(s.WriteSettingsFile());
  ASSERT_EQ(view.messages.size(), 1u);
  setenv("TOVRIK_CONFIG_DIR", dir.c_str(), 1);
}

TEST_F(SettingsTest, SwitchEntryOnlyWhenChangedOrForced) {
  CAppSettings& s = LoadSettings();
  keeper::CRasSchedule* first = s.currentSchedule;
  first->items.Append(std::make_unique<keeper::CScheduleItem>());
  first->items.at(0)->flags = 0x110001;
  first->items.at(0)->span = 1800;
  int refreshes = view.pageRefreshes;
  s.SwitchEntry("MyISP", false);
  EXPECT_EQ(view.pageRefreshes, refreshes);
  clock.now += 100;
  s.SwitchEntry("MyISP", true);
  EXPECT_EQ(view.pageRefreshes, refreshes + 1);
  EXPECT_EQ(first->items.at(0)->start, clock.now);  // stopped and started again
  s.SwitchEntry("Backup Line", false);
  EXPECT_FALSE(first->flags & keeper::CSchedule::kRunning);
  EXPECT_EQ(s.currentSession->entry, "Backup Line");
  EXPECT_EQ(s.sessionList.size(), 2u);
  EXPECT_EQ(s.notificationList.size(), 1u);
}

TEST_F(SettingsTest, CaptureTakesTheShowStateBeforeTheRectangle) {
  CAppSettings& s = LoadSettings();
  view.showCmd = 1;
  view.windowRect = {5, 5, 300, 200};
  EXPECT_TRUE(s.CaptureWindowPlacement());
  EXPECT_EQ(s.bounds, (keeper::Rect{5, 5, 300, 200}));
  view.windowRect = {50, 50, 350, 250};
  view.showCmd = 2;
  EXPECT_TRUE(s.CaptureWindowPlacement());
  EXPECT_EQ(s.showState, 2);
  EXPECT_EQ(s.bounds, (keeper::Rect{5, 5, 300, 200}));
  EXPECT_TRUE(s.CaptureWindowPlacement());
  EXPECT_FALSE(s.CaptureWindowPlacement());
}

TEST_F(SettingsTest, RestoreBringsAWindowBackOnScreen) {
  CAppSettings& s = LoadSettings();
  s.bounds = {2000, 100, 2300, 400};
  EXPECT_TRUE(s.RestoreWindowPlacement(0x1 | 0x40, false));
  EXPECT_EQ(view.windowRect, (keeper::Rect{992, 100, 1292, 400}));  // 32 pixels visible
  s.bounds = {};
  EXPECT_FALSE(s.RestoreWindowPlacement(0x80, false));
  EXPECT_EQ(view.showCmd, 0);
}

TEST(WindowHelpers, KeepRectOnScreenAndTitles) {
  keeper::Rect area{0, 0, 1000, 800};
  struct Case {
    keeper::Rect in, out;
  };
  const Case cases[] = {
      {{-500, 10, -100, 200}, {-368, 10, 32, 200}},
      {{1200, 10, 1500, 200}, {968, 10, 1268, 200}},
      {{10, -400, 200, -10}, {10, -358, 200, 32}},
      {{100, 100, 300, 300}, {100, 100, 300, 300}},
  };
  for (const Case& c : cases) {
    keeper::Rect r = c.in;
    keeper::KeepRectOnScreen(r, -1, -1, &area);
    EXPECT_EQ(r, c.out);
  }
  keeper::Rect r{-500, 0, -400, 10};
  keeper::KeepRectOnScreen(r, 32, 32, nullptr);
  EXPECT_EQ(r.left, -500);
  std::string title = "TovrikPro - MyISP";
  std::string entry = "MyISP";
  EXPECT_FALSE(keeper::SetWindowTitle(title, &entry));
  EXPECT_TRUE(keeper::SetWindowTitle(title, nullptr));
  EXPECT_EQ(title, "TovrikPro");
  EXPECT_EQ(keeper::LoadStringPart(25253, 0), "Sho&w");
  EXPECT_EQ(keeper::LoadStringPart(25253, 1), "Hid&e");
  EXPECT_EQ(keeper::LoadStringPart(25253, 2), "");
  keeper::CVersionInfo v;
  EXPECT_EQ(v.GetCompanyWord(), "Velmo");
  EXPECT_EQ(v.GetProductAndVersion(), "TovrikPro v1.6");
  EXPECT_EQ(v.GetDescription(), "Velmo Software TovrikPro - Internet Connection Manager/Keeper");
  EXPECT_EQ(keeper::RunningVersion(), 0x00010005u);
}
