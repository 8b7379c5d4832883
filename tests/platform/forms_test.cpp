// Forms on the headless backend: widget state, list lines and selection, the notifications
// user input posts; the framework's data exchange checks; windows found by title across
// processes (UNIX sockets); the headless notification area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/loop.h"
#include "platform/gui/display.h"
#include "platform/gui/forms.h"
#include "platform/gui/titlewin.h"
#include "platform/gui/tray.h"
#include "platform/mfc/ddx.h"
#include "platform/mfc/propsheet.h"

using namespace plat;

namespace {

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVEX_DISPLAY", "headless", 1);
    ResetLoop();
    ResetDisplay();
    ResetForms();
    ResetTray();
  }
  void TearDown() override {
    ResetTray();
    ResetForms();
    ResetLoop();
    ResetDisplay();
  }
  WindowId Make(WidgetKind kind, WindowId parent, int controlId = 0, uint32_t style = 0) {
    Widget w;
    w.id = RegisterWindowProc([this](WindowId id, uint32_t msg, uintptr_t wp, intptr_t lp) {
      seen.push_back({id, msg, wp, lp});
      return 0;
    });
    w.kind = kind;
    w.parent = parent;
    w.controlId = controlId;
    w.style = style;
    EXPECT_TRUE(CurrentForms().Create(w));
    return w.id;
  }
  void Pump() {
    Message m;
    while (PeekMessage(m)) DispatchMessage(m);
  }
  struct Seen {
    WindowId window;
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::vector<Seen> seen;
};

TEST_F(FormsTest, SortedListInsertsInPlaceAndSelectionFollowsDeletes) {
  Forms& f = CurrentForms();
  WindowId form = Make(WidgetKind::form, 0);
  WindowId list = Make(WidgetKind::listBox, form, 7, kWsSorted);
  EXPECT_EQ(f.AddItem(list, "night"), 0);
  EXPECT_EQ(f.AddItem(list, "Alpha"), 0);
  EXPECT_EQ(f.AddItem(list, "morning"), 1);
  EXPECT_EQ(f.Get(list)->items, (std::vector<std::string>{"Alpha", "morning", "night"}));
  f.SetSelection(list, 2);
  EXPECT_TRUE(f.DeleteItem(list, 0));
  EXPECT_EQ(f.Get(list)->selection, 1);  // the selected line moved up
  EXPECT_TRUE(f.DeleteItem(list, 1));
  EXPECT_EQ(f.Get(list)->selection, -1);  // the selected line went
  EXPECT_FALSE(f.DeleteItem(list, 5));
  f.SetSelection(list, 9);
  EXPECT_EQ(f.Get(list)->selection, -1);  // out of range selects nothing
}

TEST_F(FormsTest, UserInputUpdatesTheStateAndNotifiesTheParent) {
  Forms& f = CurrentForms();
  WindowId form = Make(WidgetKind::form, 0);
  WindowId edit = Make(WidgetKind::edit, form, 3006);
  WindowId check = Make(WidgetKind::checkBox, form, 3025);
  WindowId list = Make(WidgetKind::checkList, form, 3115);
  f.AddItem(list, "one");
  f.UserEdited(edit, "42");
  f.UserEdited(edit, "42");  // no change, no notification
  f.UserClicked(check);
  f.UserItemChecked(list, 0, 1);
  f.SetText(edit, "7");  // the program's own change reports nothing
  Pump();
  EXPECT_EQ(f.Get(edit)->text, "7");
  EXPECT_EQ(f.Get(check)->check, 1);
  EXPECT_EQ(f.Get(list)->itemChecks[0], 1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].window, form);
  EXPECT_EQ(seen[0].msg, WM_COMMAND);
  EXPECT_EQ(seen[0].wParam, MakeWParam(3006, EN_CHANGE));
  EXPECT_EQ(static_cast<WindowId>(seen[0].lParam), edit);
  EXPECT_EQ(seen[1].wParam, MakeWParam(3025, BN_CLICKED));
  EXPECT_EQ(seen[2].wParam, MakeWParam(3115, CLBN_CHKCHANGE));
}

TEST_F(FormsTest, DestroyingAFormTakesItsControlsAndOwnedForms) {
  Forms& f = CurrentForms();
  WindowId form = Make(WidgetKind::form, 0);
  WindowId button = Make(WidgetKind::button, form, 1);
  WindowId owned = Make(WidgetKind::form, form);
  f.Destroy(form);
  EXPECT_EQ(f.Get(form), nullptr);
  EXPECT_EQ(f.Get(button), nullptr);
  EXPECT_EQ(f.Get(owned), nullptr);
}

// ---- data exchange ----

struct ExchangeDialog : public CDialog {
  ExchangeDialog() : CDialog(&tpl) {}
  DialogTemplate tpl{1, "x", 100, 50, {{WidgetKind::edit, 10, nullptr, 0, 0, 40, 12}}};
};

struct ParseCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST_F(FormsTest, IntegerTextAndRangeChecks) {
  const ParseCase cases[] = {{"15", true, 15},      {"  -3 ", true, -3}, {"+8", true, 8},
                             {"", false, 0},        {"12a", false, 0},   {"1.5", false, 0},
                             {"99999999999", false, 0}};
  ExchangeDialog dlg;
  Widget spec;
  ASSERT_TRUE(dlg.CreateWidget(spec, nullptr));
  auto edit = std::make_unique<CWnd>();
  spec.kind = WidgetKind::edit;
  spec.controlId = 10;
  ASSERT_TRUE(edit->CreateWidget(spec, &dlg));
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    edit->SetWindowText(c.text);
    CDataExchange dx(&dlg, true);
    int32_t value = 0;
    bool ok = true;
    try {
      DDX_Text(dx, 10, value);
    } catch (const UserException&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok);
    if (ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(MessageBoxLog().back().text, "Please enter an integer.");
    }
  }
  edit->SetWindowText("-1");
  CDataExchange dx(&dlg, true);
  uint32_t positive = 0;
  EXPECT_THROW(DDX_Text(dx, 10, positive), UserException);
  EXPECT_EQ(MessageBoxLog().back().text, "Please enter a positive integer.");
  EXPECT_THROW(DDV_MinMaxUInt(dx, 86401, 0, 86400), UserException);
  EXPECT_EQ(MessageBoxLog().back().text, "Please enter an integer between 0 and 86400.");
  EXPECT_EQ(MessageBoxLog().back().flags & MB_ICONMASK, static_cast<unsigned>(MB_ICONEXCLAMATION));
  edit->SetWindowText("1e400");
  double d = 0;
  EXPECT_THROW(DDX_Text(dx, 10, d), UserException);
  EXPECT_EQ(MessageBoxLog().back().text, "Please enter a number.");
  CDataExchange load(&dlg, false);
  d = 0.1 + 0.2;
  DDX_Text(load, 10, d);
  EXPECT_EQ(edit->GetWindowText(), "0.3");  // 15 significant digits
}

// ---- windows found by title ----

class TitleTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    char pattern[] = "/tmp/titlewinXXXXXX";
    dir = mkdtemp(pattern);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    FormsTest::TearDown();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
  }
  void PumpFor(int ms) {
    for (int i = 0; i < ms / 10; ++i) PumpWait(10);
  }
  std::string dir;
};

TEST_F(TitleTest, MessagesReachTheListenerOfThatTitleInOrder) {
  TitleListener listener;
  std::vector<PostedMessage> got;
  ASSERT_TRUE(listener.Listen("Keeper", "Keeper - MyISP", [&](const PostedMessage& m) { got.push_back(m); }));
  EXPECT_TRUE(PostToWindowByTitle("Keeper", "Keeper - MyISP", {{WM_COMMAND, 3013, 0}, {WM_COMMAND, 2003, 0}, {WM_QUIT, 0, 0}}));
  EXPECT_FALSE(PostToWindowByTitle("Keeper", "Keeper - Other", {{WM_COMMAND, 1, 0}}));
  PumpFor(100);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].wParam, 3013u);
  EXPECT_EQ(got[1].wParam, 2003u);
  EXPECT_EQ(got[2].message, static_cast<uint32_t>(WM_QUIT));
  // A new title moves the socket: the old title finds nobody.
  ASSERT_TRUE(listener.Listen("Keeper", "Keeper - MyISP (Test)", [&](const PostedMessage& m) { got.push_back(m); }));
  EXPECT_FALSE(PostToWindowByTitle("Keeper", "Keeper - MyISP", {}));
  EXPECT_TRUE(PostToWindowByTitle("Keeper", "Keeper - MyISP (Test)", {}));
  // A second listener cannot take a title that is in use.
  TitleListener second;
  EXPECT_FALSE(second.Listen("Keeper", "Keeper - MyISP (Test)", [](const PostedMessage&) {}));
}

TEST_F(TitleTest, AStaleSocketIsRemovedAndAWrongTitleIsNotDelivered) {
  std::string folder = TitleSocketFolder("Keeper");
  ASSERT_FALSE(folder.empty());
  // A program that ended without removing its socket: the file stays, nobody listens.
  TitleListener gone;
  ASSERT_TRUE(gone.Listen("Keeper", "Keeper - Gone", [](const PostedMessage&) {}));
  std::string path;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') path = folder + "/" + e->d_name;
  }
  closedir(d);
  std::string keep = path + ".kept";
  ASSERT_EQ(link(path.c_str(), keep.c_str()), 0);
  gone.Stop();
  ASSERT_EQ(rename(keep.c_str(), path.c_str()), 0);
  ASSERT_EQ(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(PostToWindowByTitle("Keeper", "Keeper - Gone", {{WM_COMMAND, 1, 0}}));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(TitleTest, TheFolderIsPrivate) {
  std::string folder = TitleSocketFolder("Keeper");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  chmod(folder.c_str(), 0755);  // opened up by someone: no longer used
  EXPECT_EQ(TitleSocketFolder("Keeper"), "");
}

// ---- the headless notification area ----

TEST_F(FormsTest, TrayOwnersHearWhenTheTrayComesAndGoes) {
  WindowId owner = Make(WidgetKind::form, 0);
  WatchTaskbar(owner);
  NotifyIconData data;
  data.owner = owner;
  data.iconId = 1000;
  data.flags = NIF_MESSAGE | NIF_TIP;
  data.tip = std::string(70, 'x');
  EXPECT_TRUE(ShellNotifyIcon(NIM_ADD, data));
  EXPECT_EQ(HeadlessTrayIcon(owner, 1000)->tip.size(), kMaxTipChars);
  EXPECT_FALSE(ShellNotifyIcon(NIM_ADD, data));  // added already
  SetHeadlessTaskbar(false);
  EXPECT_EQ(HeadlessTrayIcon(owner, 1000), nullptr);  // the icon went with the tray
  SetHeadlessTaskbar(true);
  Pump();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, static_cast<uint32_t>(WM_TASKBARGONE));
  EXPECT_EQ(seen[1].msg, static_cast<uint32_t>(WM_TASKBARCREATED));
}

}  // namespace
