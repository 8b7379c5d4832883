// The main sheet on the headless forms: its layout, the log list, commands from buttons,
// tray and schedule, show/hide, the tray icon and tip, closing and the end of the session.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpdlg.h"
#include "records.h"
#include "sheet_test_support.h"
#include "uihelpers.h"

using namespace keeper_test;

namespace {

class MainWindowTest : public SheetTest {
 protected:
  bool Logged(const std::string& text) const {
    auto lines = LogBoxTexts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::string FileLog() const { return ReadText(dir + "/TovrikPro.log"); }
  void EnableFileLog() {
    settings->currentFileLog->flags |= keeper::CFileLogEx::kEnabled;
    settings->currentFileLog->filter = keeper::kFilterAll;
  }
};

TEST_F(MainWindowTest, ExtraButtonsAndTheLogBoxAreLaidOutAroundTheSheet) {
  keeper::CPSApp& s = OpenSheet();
  const plat::PixelRect client = s.GetWindowRect();
  auto rect = [&](int id) { return State(s, id).rect; };
  EXPECT_EQ(State(s, 1).text, "Hid&e");
  EXPECT_EQ(State(s, 3010).text, "&Start");  // relabelled by its update handler
  EXPECT_EQ(State(s, 2001).text, "Stop && Hang &Up");
  EXPECT_FALSE(State(s, 2001).enabled);  // stopped and idle
  EXPECT_EQ(s.GetDlgItem(plat::IDCANCEL), nullptr);  // renumbered
  // One column on the right: Hide, Start, Stop & Hang Up, Apply, Help.
  const int gap = rect(1).y, height = rect(1).height;
  EXPECT_EQ(rect(3010).y, rect(1).y + height + 2 * gap);
  EXPECT_EQ(rect(2001).y, rect(3010).y + height + gap);
  EXPECT_EQ(rect(plat::ID_APPLY_NOW).y, rect(2001).y + height + 2 * gap);
  EXPECT_EQ(rect(plat::IDHELP).y, rect(plat::ID_APPLY_NOW).y + height + 2 * gap);
  EXPECT_EQ(rect(1).x + rect(1).width + gap, client.width);
  // The row: Dial, Hang Up, Verify, Signal, and Clear Log under the column.
  EXPECT_EQ(rect(3013).x, gap);
  EXPECT_EQ(rect(3014).x, rect(3013).x + rect(3013).width + gap);
  EXPECT_EQ(rect(3022).x, rect(1).x);
  EXPECT_EQ(rect(3022).width, rect(1).width);
  EXPECT_EQ(rect(3022).width, rect(3013).width + 16);
  // The log box fills the bottom, 6 pixels from the edges.
  EXPECT_EQ(rect(3005).x, 6);
  EXPECT_EQ(rect(3005).y + rect(3005).height, client.height - 6);
  EXPECT_GT(rect(3005).y, rect(3013).y + rect(3013).height);
  EXPECT_EQ(s.GetWindowText(), "TovrikPro - MyISP");
  const auto& menu = s.GetWidget()->systemMenu;
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[1].id, plat::ID_APP_ABOUT);
  EXPECT_EQ(menu[1].text, "&About TovrikPro...");
}

TEST_F(MainWindowTest, TheLogListKeepsTheLast250Lines) {
  keeper::CPSApp& s = OpenSheet();
  s.logBox.ResetContent();
  for (int i = 1; i <= 251; ++i) EXPECT_GE(s.logBox.AddLine("line " + std::to_string(i), true), 0);
  EXPECT_EQ(s.logBox.GetCount(), 250);
  EXPECT_EQ(s.logBox.GetText(0), "line 2");
  EXPECT_EQ(State(s, 3005).selection, 249);  // the new line is selected
  EXPECT_TRUE(s.logBox.FindText(-1, "251", false));
  EXPECT_FALSE(s.logBox.FindText(-1, "251", true));
  EXPECT_FALSE(s.logBox.FindText(250, "line", false));
}

TEST_F(MainWindowTest, TheCKeyCopiesEveryLogLine) {
  keeper::CPSApp& s = OpenSheet();
  s.logBox.ResetContent();
  s.logBox.AddLine("first", true);
  s.logBox.AddLine("second", true);
  plat::CurrentForms().UserKey(s.logBox.GetSafeHwnd(), 'C');
  Pump();
  EXPECT_EQ(plat::CurrentForms().ClipboardText(), "first\r\nsecond\r\n");
  std::string header = "Header";
  EXPECT_TRUE(s.logBox.CopyAllToClipboard(&header));
  EXPECT_EQ(plat::CurrentForms().ClipboardText(), "Header\r\n\r\nfirst\r\nsecond\r\n");
  s.logBox.ResetContent();
  plat::CurrentForms().SetClipboardText("kept");
  EXPECT_TRUE(s.logBox.CopyAllToClipboard());
  EXPECT_EQ(plat::CurrentForms().ClipboardText(), "kept");  // nothing to copy
}

TEST_F(MainWindowTest, ScheduleCommandsWhenTheyHaveNothingToDoLeaveNotices) {
  EnableFileLog();
  keeper::CPSApp& s = OpenSheet();
  s.logBox.ResetContent();
  Command(2004);
  Command(2003);
  ASSERT_EQ(s.logBox.GetCount(), 2);
  EXPECT_EQ(s.logBox.GetText(0), "Already stopped and disconnected");  // no time prefix
  EXPECT_EQ(s.logBox.GetText(1), "Already stopped");
  Command(2002);
  EXPECT_TRUE(s.Started());
  Command(2002);
  EXPECT_EQ(s.logBox.GetText(s.logBox.GetCount() - 1), "Already started");
  EXPECT_EQ(State(s, 3010).text, "&Stop");
  EXPECT_TRUE(State(s, 2001).enabled);
  EXPECT_NE(FileLog().find(" - Already stopped and disconnected\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, StopAndHangUpStopsTheKeeperAndEndsTheConnection) {
  keeper::CPSApp& s = OpenSheet();
  Command(3010);
  EXPECT_TRUE(s.Started());
  Command(3013);
  plat::DeliverRasNotifications();
  EXPECT_TRUE(line->IsConnected("MyISP"));
  Command(2001);
  EXPECT_FALSE(s.Started());
  EXPECT_FALSE(line->IsConnected("MyISP"));
  EXPECT_TRUE(Logged("Disconnected"));
}

TEST_F(MainWindowTest, HideWithAnInvalidPageStaysAndKeepsTheVisibleFlag) {
  keeper::CPSApp& s = OpenSheet(1);
  ASSERT_TRUE(s.IsWindowVisible());
  Type(s.filters, 3006, "99999999");
  Command(1);
  EXPECT_TRUE(s.IsWindowVisible());
  EXPECT_TRUE(settings->appFlags & keeper::CAppSettings::kVisible);
  EXPECT_EQ(LastMessage(), "Please enter an integer between 0 and 86400.");
  Type(s.filters, 3006, "30");
  Command(1);
  EXPECT_FALSE(s.IsWindowVisible());
  EXPECT_FALSE(settings->appFlags & keeper::CAppSettings::kVisible);
  EXPECT_EQ(State(s, 1).text, "Sho&w");
  s.OnTrayNotify(1000, plat::WM_LBUTTONDBLCLK);
  EXPECT_TRUE(s.IsWindowVisible());
  EXPECT_EQ(State(s, 1).text, "Hid&e");
}

TEST_F(MainWindowTest, WithoutATrayHidingMinimizesAndALostTrayBringsTheWindowBack) {
  plat::SetHeadlessTaskbar(false);
  keeper::CPSApp& s = OpenSheet();
  Command(1);
  EXPECT_TRUE(s.IsWindowVisible());
  EXPECT_TRUE(s.IsIconic());
  EXPECT_FALSE(settings->appFlags & keeper::CAppSettings::kVisible);
  s.OnTrayNotify(1000, plat::WM_LBUTTONDBLCLK);
  EXPECT_FALSE(s.IsIconic());
  // A tray appears: the icon goes to it and hiding really hides.
  plat::SetHeadlessTaskbar(true);
  Pump();
  EXPECT_NE(plat::HeadlessTrayIcon(s.GetSafeHwnd(), 1000), nullptr);
  Command(1);
  EXPECT_FALSE(s.IsWindowVisible());
  // The tray goes away while hidden: the window comes back minimized.
  plat::SetHeadlessTaskbar(false);
  Pump();
  EXPECT_TRUE(s.IsWindowVisible());
  EXPECT_TRUE(s.IsIconic());
}

struct TrayCase {
  uint32_t state;
  bool started;
  unsigned icon;
};

TEST_F(MainWindowTest, TheTrayIconFollowsTheStateAndTheStartedFlag) {
  const TrayCase cases[] = {
      {keeper::kStateStatusError, true, 1010}, {keeper::kStateConnecting, false, 1011},
      {keeper::kStateDisconnecting, true, 1010}, {keeper::kStateConnected, true, 1009},
      {keeper::kStateConnected, false, 1006},  {0, true, 1008},
      {0, false, 1007},
  };
  keeper::CPSApp& s = OpenSheet();
  for (const TrayCase& c : cases) {
    SCOPED_TRACE(c.icon);
    settings->currentSession->flags = c.started ? keeper::CSession::kStarted : 0;
    s.UpdateTrayIcon(c.state);
    const plat::NotifyIconData* shown = plat::HeadlessTrayIcon(s.GetSafeHwnd(), 1000);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->icon, keeper::CTrayIcon::LoadIconById(c.icon));
  }
}

TEST_F(MainWindowTest, TheTipShowsTheSessionAndItsCostWhileStarted) {
  keeper::CPSApp& s = OpenSheet();
  s.OnTrayNotify(1000, plat::WM_MOUSEMOVE);
  EXPECT_EQ(plat::HeadlessTrayIcon(s.GetSafeHwnd(), 1000)->tip,
            "Velmo Software TovrikPro - Internet Connection Manager/Keeper");
  Command(3010);
  settings->currentTimeLog->basicFee = 9.5;
  settings->currentTimeLog->sessionCurrent = 86400 + 3723;
  s.OnTrayNotify(1000, plat::WM_MOUSEMOVE);
  EXPECT_EQ(plat::HeadlessTrayIcon(s.GetSafeHwnd(), 1000)->tip, "MyISP - session: 1:01:02:03; cost: 9.50");
}

TEST_F(MainWindowTest, TheTrayMenuShowsTheCurrentTextsWithHideAsDefault) {
  keeper::CPSApp& s = OpenSheet();
  EXPECT_TRUE(s.OnTrayNotify(1000, plat::WM_RBUTTONUP));
  const auto& menus = plat::CurrentForms().ShownMenus();
  ASSERT_EQ(menus.size(), 1u);
  const auto& items = menus.back();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].text, "Hid&e");
  EXPECT_TRUE(items[0].isDefault);
  EXPECT_EQ(items[2].text, "&Start");
  EXPECT_FALSE(items[3].enabled);  // Stop & Hang Up while stopped and idle
  EXPECT_EQ(items[9].id, plat::ID_APP_EXIT);
  plat::CurrentForms().QueueMenuAnswer(3010);  // the user picks Start
  s.OnTrayNotify(1000, plat::WM_RBUTTONUP);
  Pump();
  EXPECT_TRUE(s.Started());
  EXPECT_FALSE(s.OnTrayNotify(1000, plat::WM_LBUTTONDOWN));
}

TEST_F(MainWindowTest, ClosingWhileDiallingHangsUpAndLeavesAConnectionUp) {
  EnableFileLog();
  keeper::CPSApp& s = OpenSheet();
  s.OnDial();  // the simulated line's progress waits undelivered: still dialling
  EXPECT_TRUE(s.engine.GetStateFlags("MyISP") & keeper::kStateConnecting);
  s.OnClose();
  sheet = nullptr;  // gone with its window
  EXPECT_EQ(line->HangUpCount(), 1);
  std::string log = FileLog();
  EXPECT_NE(log.find("Application opened"), std::string::npos);
  EXPECT_NE(log.find("Application closing"), std::string::npos);
  EXPECT_FALSE(settings->currentTimeLog->IsRunning());

  keeper::CPSApp& again = OpenSheet();
  Command(3013);
  plat::DeliverRasNotifications();
  ASSERT_TRUE(line->IsConnected("MyISP"));
  EXPECT_TRUE(settings->currentTimeLog->IsRunning());
  again.PostMessage(keeper::kRemoteCloseMessage);  // a second copy's /Close
  Pump();
  sheet = nullptr;
  EXPECT_TRUE(line->IsConnected("MyISP"));
  EXPECT_EQ(line->HangUpCount(), 1);
  EXPECT_FALSE(settings->currentTimeLog->IsRunning());  // stopped, so its time is kept
}

TEST_F(MainWindowTest, TheEndOfTheSessionSavesOnceAndTheWindowThenGoes) {
  EnableFileLog();
  keeper::CPSApp& s = OpenSheet();
  s.SendMessage(plat::WM_ENDSESSION, 0, 0);  // not ending after all
  s.SendMessage(plat::WM_ENDSESSION, 1, 0);
  EXPECT_TRUE(keeper::FileExists(SettingsPath()));
  s.DestroyWindow();
  sheet = nullptr;
  std::string log = FileLog();
  size_t first = log.find("Application closing");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Application closing", first + 1), std::string::npos);
}

TEST_F(MainWindowTest, TheTickRefreshesOnlyTheVisibleActivePage) {
  keeper::CPSApp& s = OpenSheet(4);
  s.scheduler.OnAddEvent();
  Type(s.scheduler, 3120, "changed");
  settings->currentTimeLog->refreshMark = false;
  s.OnTimer(1);
  EXPECT_EQ(State(s.scheduler, 3112).text, "Incomplete definition");
  s.timerBusy = true;
  s.scheduler.UpdateData(false);
  plat::CurrentForms().SetText(Control(s.scheduler, 3112), "");
  s.OnTimer(1);  // a nested tick does nothing
  EXPECT_EQ(State(s.scheduler, 3112).text, "");
  s.timerBusy = false;
  s.ShowWindow(plat::SW_HIDE);
  s.OnTimer(1);
  EXPECT_EQ(State(s.scheduler, 3112).text, "");
}

// ---- help and About ----

class RecordingHelp : public keeper::CHelpDlg {
 public:
  using keeper::CHelpDlg::CHelpDlg;
  bool OnInitDialog() override {
    bool ok = keeper::CHelpDlg::OnInitDialog();
    title = GetWindowText();
    text = edit.GetWindowText();
    // A second request while this one is open brings this one forward.
    keeper::CHelpDlg again("CPPSession", parentWnd_, false);
    secondResult = again.DoModal();
    return ok;
  }
  std::string title, text;
  int secondResult = 0;
};

TEST_F(MainWindowTest, HelpShowsTheActivePagesTextOnceAtATime) {
  keeper::CPSApp& s = OpenSheet(4);
  RecordingHelp help(s.scheduler.ClassName(), &s, true);
  help.DoModal();
  EXPECT_EQ(help.title, "TovrikPro Help > Timing");
  EXPECT_EQ(help.text.rfind("TIMING", 0), 0u);
  EXPECT_EQ(help.secondResult, 3);
  EXPECT_EQ(keeper::CHelpDlg::Holder(), nullptr);
  RecordingHelp plain("CPPSession", &s, false);
  plain.DoModal();
  EXPECT_EQ(plain.title, "TovrikPro Help");
}

TEST_F(MainWindowTest, EveryPageHasItsHelpTextAndTheAboutBoxItsNotice) {
  for (const char* name : {"CPPSession", "CPPFilters", "CPPLog", "CPPNotification", "CPPScheduler", "CPPBatch",
                           "CPPFileLog", "CPPGeneral"}) {
    std::string text;
    EXPECT_TRUE(keeper::LoadTextResource(name, text)) << name;
    EXPECT_GT(text.size(), 200u) << name;
  }
  std::string text = "kept ";
  EXPECT_FALSE(keeper::LoadTextResource("CPPNOTHING", text, true));
  EXPECT_TRUE(keeper::LoadTextResource("25107", text, true));
  EXPECT_EQ(text.rfind("kept This program", 0), 0u);
  keeper::CPSApp& s = OpenSheet();
  keeper::CAboutDlg about(&s, *settings);
  EXPECT_EQ(about.productAndVersion, "TovrikPro v1.6");
  EXPECT_EQ(about.description, "Internet Connection Manager/Keeper");
  EXPECT_EQ(about.DoModal(), plat::IDCANCEL);
  EXPECT_EQ(about.noticeText.rfind("This program", 0), 0u);
}

}  // namespace
