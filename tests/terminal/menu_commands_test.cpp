// The menu on the headless display: the menu mask, the function line or settings change of
// every kind of command, the dialogs commands open (answered by script), the check marks
// and greying of a menu opening (the busy state included), help on an item, and the keys
// the status row and the menus name.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "KEYS.h"
#include "TERMCAP.h"
#include "capture.h"
#include "functions.h"
#include "term.h"
#include "myprintr.h"
#include "platform/gui/help.h"
#include "platform/gui/keymap.h"
#include "receive.h"
#include "test_util.h"
#include "transmit.h"
#include "ui_fixture.h"
#include "vars.h"

using namespace plat;

namespace {

class MenuTest : public UiTest {};

// ---- the menu mask ----

TEST_F(MenuTest, MaskThinsTheKioskMenu) {
  struct Case {
    const char* name;
    int32_t mask;
    std::vector<int> present, absent;
    std::size_t popups;
  } cases[] = {
      {"MainMenu", -1, {101, 115, 204, 5611, 904}, {}, 7},
      {"SMALLMENU", 2147483647, {114, 116, 115, 611, 601, 201, 204, 580, 584}, {101}, 4},
      {"SMALLMENU", 5, {114, 115}, {116, 201, 204, 580, 584, 601, 611}, 1},
      {"SMALLMENU", 1 << 7, {580}, {114, 115}, 1},
      {"MainMenu", 0, {}, {101, 115}, 0},
  };
  for (const Case& c : cases) {
    ResetCrtWindow();
    ResetMenus();
    MenuName = c.name;
    MenuMask = c.mask;
    CrtCreateWindow();
    for (int id : c.present) EXPECT_TRUE(MenuHasItem(id)) << c.name << " " << c.mask << " " << id;
    for (int id : c.absent) EXPECT_FALSE(MenuHasItem(id)) << c.name << " " << c.mask << " " << id;
    const Menu* menu = CurrentDisplay().GetMenu(CrtState.window);
    EXPECT_EQ(menu ? menu->items.size() : 0u, c.popups) << c.name << " " << c.mask;
  }
  // Mask 5: only File is left, holding Print Screen and Quit.
  ResetCrtWindow();
  ResetMenus();
  MenuName = "SMALLMENU";
  MenuMask = 5;
  CrtCreateWindow();
  const Menu* menu = CurrentDisplay().GetMenu(CrtState.window);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(MenuTextPlain(menu->items[0].text), "File");
  EXPECT_EQ(menu->items[0].popup->items.size(), 2u);
}

TEST_F(MenuTest, MenuExistsBeforeTheWindowForTheStartUpChecks) {
  ResetCrtWindow();
  ResetMenus();
  MenuName = "SMALLMENU";
  MenuMask = 2147483647;
  EXPECT_TRUE(LoadMainMenu("SMALLMENU"));
  EXPECT_FALSE(LoadMainMenu("NOSUCHMENU"));
  EXPECT_FALSE(MenuHasItem(591));
  EXPECT_TRUE(MenuHasItem(115));
}

// ---- commands that leave a line ----

struct LineCase {
  int id;
  std::function<void()> setup;
  std::string line;
};

TEST_F(MenuTest, CommandsLeaveTheirFunctionLines) {
  const LineCase cases[] = {
      {301, [] { S::BeepMode.set(2); }, "beep off"},
      {301, [] { S::BeepMode.set(0); }, "beep on"},
      {302, [] { S::BeepIdle.set(1); }, "beep idle off"},
      {302, [] { S::BeepIdle.set(0); }, "beep idle on"},
      {303, [] { S::Gauge.set(1); }, "gauge off"},
      {304, [] { S::StatusLine.set(0); }, "status on"},
      {306, [] { S::ScrollOnClear.set(1); }, "scroll off"},
      {3071, {}, "jump off"},
      {3072, {}, "jump medium"},
      {3073, {}, "jump fast"},
      {3103, {}, "color "},
      {3131, [] { S::BoldFont80.set(0); }, "font larger "},
      {3131, [] { S::BoldFont80.set(1); }, "font larger BOLD"},
      {3132, [] { S::BoldFont80.set(1); }, "font smaller BOLD"},
      {3051, {}, "Screenmode 80x24"},
      {3053, {}, "Screenmode 132x24"},
      {3054, {}, "Screenmode 132x25"},
      {401, [] { MonitorMode = true; }, "monitor off"},
      {401, [] { MonitorMode = false; }, "monitor on"},
      {402, {}, "interpret"},
      {403, {}, "review"},
      {501, {}, "break"},
      {505, [] { S::AutoLinefeed.set(1); }, "auto-lf off"},
      {506, [] { S::FullDuplex.set(1); }, "half dup"},
      {506, [] { S::FullDuplex.set(0); }, "full dup"},
      {507, [] { S::KeyboardUnlocked.set(1); }, "lock on"},
      {507, [] { S::KeyboardUnlocked.set(0); }, "lock off"},
      {584, {}, "hangup"},
      {5751, {}, "backspace 8"},
      {5753, {}, "backspace 127"},
      {601, [] { CaptureMode = 1; }, "capture close"},
      {601, [] { CaptureMode = 3; }, "capture close"},
      {602, [] { TransmitActive = true; }, "transmit off"},
      {602, [] { TransmitActive = false; }, "transmit on"},
      {604, {}, std::string("Transmit trailer ") + '\x04'},
      {606, [] { S::ReceiveQuiet.set(0); }, "receive quiet on"},
      {609, {}, "retransmit"},
      {115, {}, "End"},
      {10065, {}, "invoke A"},
      {10122, {}, "invoke z"},
      {11000, {}, "(Resource string error)"},
      {508, [] { S::CommType.set(1); }, "commtype winsock"},
      {508, [] { S::CommType.set(2); }, "commtype serial"},
  };
  for (const LineCase& c : cases) {
    LoadFactoryDefaults();
    CaptureMode = 0;
    PendingCommand = "unchanged";
    if (c.setup) c.setup();
    MenuCommand(c.id);
    EXPECT_EQ(PendingCommand, c.line) << c.id;
  }
  CaptureMode = 0;
  TransmitActive = false;
  MonitorMode = false;
}

TEST_F(MenuTest, TogglesFlipOneSettingAtOnce) {
  struct Toggle {
    int id;
    std::function<uint8_t()> value;
  } toggles[] = {
      {122, [] { return S::PrintWizard.get(); }},       {316, [] { return S::TrackWindow.get(); }},
      {592, [] { return S::Reconnect.get(); }},         {593, [] { return S::AutoConnect.get(); }},
      {511, [] { return S::LoginWizard.get(); }},       {581, [] { return S::UpperCase.get(); }},
      {582, [] { return S::ScrollLockIsHold.get(); }},  {6104, [] { return S::KermitAutoReceive.get(); }},
      {6304, [] { return S::ZmodemAutoReceive.get(); }}, {308, [] { return S::BlockCursor.get(); }},
  };
  for (const Toggle& t : toggles) {
    const uint8_t before = t.value();
    MenuCommand(t.id);
    EXPECT_EQ(t.value(), before ? 0 : 1) << t.id;
    MenuCommand(t.id);
    EXPECT_EQ(t.value(), before) << t.id;
    EXPECT_TRUE(PendingCommand.empty()) << t.id;
  }
}

TEST_F(MenuTest, CommandsThatActAtOnce) {
  for (auto [id, level] : {std::pair{1201, 0}, {1202, 1}, {1204, 3}}) {
    MenuCommand(id);
    EXPECT_EQ(S::PrintLevel.get(), level);
  }
  MenuCommand(3102);
  EXPECT_TRUE(std::equal(std::begin(kReverseColors), std::end(kReverseColors), ScreenColors));
  MenuCommand(3101);
  EXPECT_TRUE(std::equal(std::begin(kStandardColors), std::end(kStandardColors), ScreenColors));
  S::BackgroundBitmap.set("pic.bmp");
  S::BitmapWindowRect.set(2, 40);
  MenuCommand(119);
  EXPECT_TRUE(S::BackgroundBitmap.empty());
  EXPECT_EQ(S::BitmapWindowRect.get(2), 0);
  HostPromptState.HostReady = false;
  HostPromptState.WaitingForPrompt = true;
  MenuCommand(502);
  EXPECT_TRUE(HostPromptState.HostReady);
  EXPECT_FALSE(HostPromptState.WaitingForPrompt);
  // Capture to the printer switches on and off.
  MenuCommand(611);
  EXPECT_EQ(CaptureMode, 2);
  MenuCommand(611);
  EXPECT_EQ(CaptureMode, 0);
  // Copy Screen to Output File needs an open output file.
  MenuCommand(203);
  EXPECT_TRUE(PendingCommand.empty());
  EXPECT_TRUE(PendingCommand.empty());
  // Grand Abort is the Alt+A system key.
  int key = 0;
  MenuLinks.handleSystemKey = [&](int k, bool, bool) {
    key = k;
    return true;
  };
  MenuCommand(608);
  EXPECT_EQ(key, 286);
  // Zoom asks the window to maximise itself.
  MenuCommand(309);
  Message m;
  bool zoom = false;
  while (PeekMessage(m))
    if (m.message == WM_SYSCOMMAND) zoom = m.wParam == 0xF030;
  EXPECT_TRUE(zoom);
}

// ---- commands with dialogs ----

struct DialogCase {
  int id;
  std::string script;
  std::function<void()> setup;
  std::string line;
};

TEST_F(MenuTest, DialogCommandsComposeTheirLines) {
  const std::string folder = dir.path;
  const DialogCase cases[] = {
      {101, "SAVEFILE: file=" + folder + "/recv.txt", {}, "OPENO/N \"" + folder + "/recv.txt\""},
      {102, "OPENFILE: file=" + folder + "/send.txt", {}, "OPENI \"" + folder + "/send.txt\""},
      {110, "OPENFILE: file=" + folder + "/vt.kys", {}, "READ \"" + folder + "/vt.kys\""},
      {112, "OPENFILE: file=" + folder + "/more.kys", {}, "MERGE \"" + folder + "/more.kys\""},
      {601, "SAVEFILE: file=" + folder + "/cap.txt", {}, "CAPTURE \"" + folder + "/cap.txt\""},
      {6302, "SAVEFILE: file=" + folder + "/z.bin", {}, "Zreceive " + folder + "/z.bin"},
      {121, "INTIN: 4=30; ok", {}, "flushtimer 30"},
      {314, "STRINGIN: 4=My Window; ok", {}, "title My Window"},
      {512, "STRINGIN: 4=joe; ok", {}, "username joe"},
      {513, "PASSWORD: 4=two words; ok", {}, "password \"two words\""},
      {513, "PASSWORD: ok", [] { S::Password.set(ScramblePassword("kept")); }, "password kept"},
      {561, "STRINGIN: 4=vt220; ok", {}, "termname vt220"},
      {563, "STRINGIN: 4=LANG=C; ok", {}, "environment LANG=C"},
      {603, "STRINGIN: 4=EOF; ok", {}, "transmit trailer EOF"},
      {3130, "STRINGIN: ok", [] { S::FontHeight80.set(14); S::FontWidth80.set(7); }, "font 14x7"},
      {6101, "SENDKERMITCOMM: 104=a.txt; ok", {}, "ksend a.txt"},
      {6102, "SENDKERMITCOMM: 104=b.txt; ok", {}, "kreceive b.txt"},
      {6103, "SENDKERMITCOMM: 104=dir; ok", {}, "kcommand dir"},
      {6301, "OPENFILE: file=" + folder + "/z.txt\nSTRINGIN: ok", {}, "zsend " + folder + "/z.txt"},
      {580, "DIAL: 4=555-1234; 5=; 6=; ok", {}, "Dial \"555-1234\"  "},
      {3055, "SCREENSIZE: 4=100; 5=40; ok", {}, "SCREENMODE 100x40"},
      {605, "DOWNDIR: 100=" + folder + "; 104=1; ok", {}, "DOWNLOAD-LOCK " + folder},
      {605, "DOWNDIR: 100=" + folder + "; ok", {}, "DOWNLOAD-DIR " + folder},
      {106, "LOGDIR: 100=" + folder + "; ok", {}, "LOG \"" + folder + "\""},
  };
  for (const DialogCase& c : cases) {
    LoadFactoryDefaults();
    PendingCommand.clear();
    if (c.setup) c.setup();
    QueueDialogAnswers(c.script);
    MenuCommand(c.id);
    EXPECT_EQ(PendingCommand, c.line) << c.id;
    EXPECT_TRUE(LastDialog().scripted) << c.id;
  }
}

TEST_F(MenuTest, CancelledDialogsLeaveThePendingLine) {
  for (auto [id, script] : {std::pair<int, const char*>{314, "STRINGIN: cancel"}, {101, "SAVEFILE: cancel"},
                            {580, "DIAL: cancel"}, {6101, "SENDKERMITCOMM: cancel"}}) {
    PendingCommand = "before";
    QueueDialogAnswers(script);
    MenuCommand(id);
    EXPECT_EQ(PendingCommand, "before") << id;
  }
}

TEST_F(MenuTest, PromptsStartWithTheirSettings) {
  S::Answerback.set("abc\r");
  QueueDialogAnswers("STRINGIN: ok");
  MenuCommand(583);
  EXPECT_EQ(LastDialog().values.at("4"), "abc|");
  EXPECT_EQ(LastDialog().values.at("3"), "Enter answerback string, with the vertical bar for Return");
  EXPECT_EQ(PendingCommand, "answerback abc|");
  // The password dialog's hidden field holds the stored password; Cancel changes nothing.
  S::Password.set(ScramblePassword("secret"));
  PendingCommand.clear();
  QueueDialogAnswers("PASSWORD: cancel");
  MenuCommand(513);
  EXPECT_EQ(LastDialog().values.at("4"), "secret");
  EXPECT_EQ(PendingCommand, "");
  EXPECT_EQ(LastDialog().caption, "Password");
  // The receive dialog starts in the download folder.
  S::DownloadMode.set(1);
  S::DownloadDir.set(dir.path + "/");
  QueueDialogAnswers("SAVEFILE: cancel");
  MenuCommand(101);
  EXPECT_EQ(LastDialog().values.at("folder"), dir.path);
  EXPECT_EQ(LastDialog().values.at("file"), "*.*");
}

TEST_F(MenuTest, OpenFilesTurnTheirItemsIntoClose) {
  OutputFile.name = dir.path + "/OUT.TXT";  // a name is what makes a file open
  InputFile.name = dir.path + "/IN.TXT";
  Menu& menu = OpenMenu();
  EXPECT_EQ(menu.Text(101), "Close " + dir.path + "/OUT.TXT");
  EXPECT_EQ(menu.Text(102), "Close " + dir.path + "/IN.TXT");
  EXPECT_FALSE(menu.Find(203)->grayed);
  MenuCommand(101);
  EXPECT_EQ(PendingCommand, "CLOSEO ");
  MenuCommand(102);
  EXPECT_EQ(PendingCommand, "CLOSEI ");
  MenuCommand(203);
  EXPECT_EQ(PendingCommand, "Keep");
  OutputFile = OutputFileRecord{};
  InputFile = InputFileRecord{};
  Menu& closed = OpenMenu();
  EXPECT_EQ(closed.Text(101), "Open New File To Receive...");
  EXPECT_EQ(closed.Text(102), "Open File To Send...");
  EXPECT_TRUE(closed.Find(203)->grayed);
}

TEST_F(MenuTest, TerminalTypeOffersItsKeyFile) {
  std::filesystem::create_directories(dir.path + "/data");
  QueueMessageBoxAnswer(IDCANCEL);
  MenuCommand(5609);
  EXPECT_EQ(PendingCommand, "term C332");
  ASSERT_FALSE(MessageBoxLog().empty());
  EXPECT_EQ(MessageBoxLog().back().text,
            "You must also have the correct keys file loaded for the terminal type.  Click OK to read the keys "
            "file: C332.KYS");
  MenuCommand(5602);  // VIEWPOINT has a key file of its own
  EXPECT_EQ(MessageBoxLog().back().text.substr(MessageBoxLog().back().text.size() - 8), "VWPT.KYS");
  // OK reads the file the install ships and keeps its bare name (a changed copy is saved
  // beside the settings).
  std::filesystem::copy_file(testutil::SourceDir() + "/terminal/resources/data/WYSE60.KYS",
                             dir.path + "/data/WYSE60.KYS");
  QueueMessageBoxAnswer(IDOK);
  const std::size_t boxes = MessageBoxLog().size();
  MenuCommand(5604);
  EXPECT_EQ(MessageBoxLog().size(), boxes + 1) << MessageBoxLog().back().text;  // no "UNABLE TO READ KEYFILE"
  EXPECT_EQ(S::KeyFileName.get(), "WYSE60.KYS");
  EXPECT_EQ(GetKeyDefinition(339), "\x1bW");  // Delete: kdch1 of wy60
}

TEST_F(MenuTest, CommandWhileALaunchedProgramRuns) {
  commtest::Peer sleeper({"sleep", "5"});
  ASSERT_GT(sleeper.pid, 0);
  WaitedProcess = sleeper.pid;
  QueueMessageBoxAnswer(IDOK);
  MenuCommand(402);
  EXPECT_TRUE(PendingCommand.empty());
  EXPECT_EQ(MessageBoxLog().back().text, "Waiting for launched program");
  EXPECT_EQ(MessageBoxLog().back().caption, "Warning");
  EXPECT_EQ(WaitedProcess, sleeper.pid);
  QueueMessageBoxAnswer(IDCANCEL);
  MenuCommand(402);
  EXPECT_EQ(WaitedProcess, 0);  // forgotten
  MenuCommand(402);
  EXPECT_EQ(PendingCommand, "interpret");
}

// ---- the state of a menu opening ----

TEST_F(MenuTest, CheckMarksFollowTheSettings) {
  struct Check {
    int id;
    std::function<void(bool)> set;
  } checks[] = {
      {122, [](bool on) { S::PrintWizard.set(on); }},
      {301, [](bool on) { S::BeepMode.set(on ? 2 : 0); }},
      {302, [](bool on) { S::BeepIdle.set(on); }},
      {303, [](bool on) { S::Gauge.set(on); }},
      {304, [](bool on) { S::StatusLine.set(on); }},
      {306, [](bool on) { S::ScrollOnClear.set(on); }},
      {308, [](bool on) { S::BlockCursor.set(on); }},
      {316, [](bool on) { S::TrackWindow.set(on); }},
      {401, [](bool on) { MonitorMode = on; }},
      {505, [](bool on) { S::AutoLinefeed.set(on); }},
      {506, [](bool on) { S::FullDuplex.set(on); }},
      {507, [](bool on) { S::KeyboardUnlocked.set(!on); }},
      {511, [](bool on) { S::LoginWizard.set(on); }},
      {581, [](bool on) { S::UpperCase.set(on); }},
      {582, [](bool on) { S::ScrollLockIsHold.set(on); }},
      {592, [](bool on) { S::Reconnect.set(on); }},
      {593, [](bool on) { S::AutoConnect.set(on); }},
      {602, [](bool on) { TransmitActive = on; }},
      {606, [](bool on) { S::ReceiveQuiet.set(on); }},
      {611, [](bool on) { CaptureMode = on ? 2 : 0; }},
      {601, [](bool on) { CaptureMode = on ? 1 : 0; }},
      {6104, [](bool on) { S::KermitAutoReceive.set(on); }},
      {6304, [](bool on) { S::ZmodemAutoReceive.set(on); }},
      {3071, [](bool on) { S::ScrollSpeed.set(on ? 0 : 50); }},
      {3072, [](bool on) { S::ScrollSpeed.set(on ? 99 : 100); }},
      {3073, [](bool on) { S::ScrollSpeed.set(on ? 100 : 0); }},
      {1202, [](bool on) { S::PrintLevel.set(on ? 1 : 3); }},
      {1204, [](bool on) { S::PrintLevel.set(on ? 3 : 0); }},
      {5752, [](bool on) { S::BackspaceCode.set(on ? 21 : 8); }},
      {3102, [](bool on) { std::copy(on ? kReverseColors : kStandardColors, (on ? kReverseColors : kStandardColors) + 16, ScreenColors); }},
  };
  for (const Check& c : checks) {
    for (bool on : {true, false}) {
      c.set(on);
      EXPECT_EQ(OpenMenu().Find(c.id)->checked, on) << c.id << " " << on;
    }
  }
  CaptureMode = 0;
  TransmitActive = false;
  MonitorMode = false;
}

TEST_F(MenuTest, TerminalTypeAndScreenSizeChecks) {
  for (auto [name, item] : {std::pair<const char*, int>{"VT220", 5603}, {"VT100", 5611}, {"WYSE50", 5608},
                            {"WYSE60", 5604}, {"N7900", 5601}, {"VIEWPOINT", 5602}, {"N7901", 5602},
                            {"C332", 5609}, {"TV965", 5610}, {"SCOANSI", 5606}, {"AT386", 5607},
                            {"ORVEX", 5605}, {"ORVEXWIN", 5603}}) {
    S::TermName.set(name);
    ASSERT_TRUE(SelectTerminalType(name));
    Menu& menu = OpenMenu();
    for (int id = 5601; id <= 5611; ++id) EXPECT_EQ(menu.Find(id)->checked, id == item) << name << " " << id;
  }
  // 25 window rows with 80 columns read as 80x24.
  Menu& menu = OpenMenu();
  EXPECT_EQ(CrtState.rows, 25);
  EXPECT_TRUE(menu.Find(3051)->checked);
  EXPECT_FALSE(menu.Find(3052)->checked);
}

TEST_F(MenuTest, GreyingFollowsTheLineTheCaptureAndTheClipboard) {
  S::CommType.set(1);
  EXPECT_TRUE(OpenMenu().Find(591)->grayed);
  S::CommType.set(2);
  EXPECT_FALSE(OpenMenu().Find(591)->grayed);
  CaptureMode = 2;
  EXPECT_TRUE(OpenMenu().Find(601)->grayed);
  EXPECT_FALSE(OpenMenu().Find(611)->grayed);
  CaptureMode = 3;
  EXPECT_TRUE(OpenMenu().Find(611)->grayed);
  CaptureMode = 0;
  EXPECT_TRUE(OpenMenu().Find(204)->grayed);  // nothing to paste
  CurrentDisplay().SetClipboard({"text", {}});
  EXPECT_FALSE(OpenMenu().Find(204)->grayed);
  S::PasteUnicode.set(0);
  PasteFromClipboard();
  EXPECT_TRUE(OpenMenu().Find(204)->grayed);  // a paste is still being sent
  DiscardPasteBuffer();
  EXPECT_TRUE(OpenMenu().Find(119)->grayed);
  S::BackgroundBitmap.set("x.bmp");
  EXPECT_FALSE(OpenMenu().Find(119)->grayed);
  S::PrintWizard.set(1);
  EXPECT_TRUE(OpenMenu().Find(1201)->grayed);
  S::PrintWizard.set(0);
  PrintInProgress = true;
  Menu& printing = OpenMenu();
  for (int id : {113, 114, 116, 117, 121, 122, 1201, 1202, 1204}) EXPECT_TRUE(printing.Find(id)->grayed) << id;
  EXPECT_FALSE(printing.Find(201)->grayed);
  PrintInProgress = false;
}

TEST_F(MenuTest, BusyMenuKeepsOnlyPrintingCopyAndGrandAbort) {
  MainLoopPumping = false;  // a function runs (a TRANSMIT, a dialog...)
  Menu& menu = OpenMenu();
  const std::set<int> usable = {113, 117, 121, 1201, 1202, 1204, 114, 116, 122, 201, 608};
  std::function<void(const Menu&)> walk = [&](const Menu& m) {
    for (const MenuEntry& item : m.items) {
      if (item.popup) {
        EXPECT_FALSE(item.grayed);
        walk(*item.popup);
      } else if (!item.separator) {
        EXPECT_EQ(item.grayed, !usable.count(item.id)) << item.id;
      }
    }
  };
  walk(menu);
  EXPECT_TRUE(menu.Find(115)->grayed);
  MainLoopPumping = true;
  EXPECT_FALSE(OpenMenu().Find(115)->grayed);
}

TEST_F(MenuTest, FontSizesAreListedWithTheStoredOneChecked) {
  FontSizeList.entries = {{12, 6}, {14, 7}, {16, 8}};
  S::FontHeight80.set(12);
  S::FontWidth80.set(6);
  Menu& menu = OpenMenu();
  Menu* sizes = menu.Holder(3131);
  ASSERT_NE(sizes, nullptr);
  ASSERT_EQ(sizes->items.size(), 7u);  // 3 sizes, the separator, larger, smaller, custom
  EXPECT_EQ(sizes->items[0].text, "12x6");
  EXPECT_EQ(sizes->items[3].id, 3133);
  EXPECT_TRUE(menu.Find(3134)->checked);
  EXPECT_TRUE(menu.Find(3132)->grayed);  // the smallest is in use
  EXPECT_FALSE(menu.Find(3131)->grayed);
  FontSizeList.entries = {{14, 7}, {16, 8}};
  S::FontHeight80.set(16);
  S::FontWidth80.set(8);
  Menu& again = OpenMenu();
  EXPECT_EQ(again.Holder(3131)->items.size(), 6u);  // old sizes gone, one separator
  EXPECT_TRUE(again.Find(3135)->checked);
  EXPECT_TRUE(again.Find(3131)->grayed);
  EXPECT_FALSE(again.Find(3132)->grayed);
  MenuCommand(3135);
  EXPECT_EQ(PendingCommand, "font 16x8");
}

// ---- keys ----

TEST_F(MenuTest, HelpOnAHighlightedItem) {
  PostMessage(CrtState.window, WM_ENTERIDLE, MSGF_MENU, VK_F1);
  PostMessage(CrtState.window, WM_COMMAND, 3071);
  CrtPumpMessages();
  EXPECT_EQ(PendingCommand, "help JUMP");  // the item's help topic, not its command
  ASSERT_EQ(HelpLog().size(), 1u);
  EXPECT_EQ(HelpLog()[0].command, static_cast<unsigned>(HELP_CONTEXT));
  EXPECT_EQ(HelpLog()[0].data, 307u);
  EXPECT_EQ(HelpLog()[0].file, CrtHelpFile());
  PostMessage(CrtState.window, WM_COMMAND, 402);
  CrtPumpMessages();
  EXPECT_EQ(PendingCommand, "interpret");
  MenuCommand(990);
  EXPECT_EQ(HelpLog().back().command, static_cast<unsigned>(HELP_CONTENTS));
  EXPECT_EQ(PendingCommand, "help INDEX");
  MenuCommand(991);
  EXPECT_EQ(PendingCommand, "help HELP");
  EXPECT_TRUE(MessageBoxLog().empty());  // no missing help file
}

// Every item of the menu, and Contents and Using help, names a topic of the shipped help.
TEST_F(MenuTest, EveryHelpRequestHasAShippedTopic) {
  std::istringstream in(testutil::ReadFile(testutil::SourceDir() + "/terminal/resources/data/ORVEX.HLP"));
  std::set<std::string> topics;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '~') {
      std::string name = line.substr(1, 20);
      topics.insert(name.erase(name.find_last_not_of(' ') + 1));
    }
  ASSERT_TRUE(topics.count("INDEX"));
  for (const MenuTemplateRow& row : FindMenuTemplate("MainMenu")->rows) {
    if (row.id == 0) continue;
    const uint32_t context = static_cast<uint32_t>(row.id >= 1000 ? row.id / 10 : row.id);
    EXPECT_TRUE(topics.count(HelpTopicFor(HELP_CONTEXT, context))) << row.id;
  }
  EXPECT_TRUE(topics.count(HelpTopicFor(HELP_HELPONHELP, 0)));
  EXPECT_EQ(HelpTopicFor(HELP_CONTENTS, 0), "INDEX");
  EXPECT_EQ(HelpTopicFor(HELP_CONTEXT, 3), "INDEX");  // no topic of its own
}

TEST_F(MenuTest, AltKeysOpenMenusOrReachTheProgram) {
  while (KeyQueueCount()) KeyRead();
  int opened = 0;
  CrtHooks.updateMenuState = [&] { ++opened; };
  KeyStroke k;
  const intptr_t alt = KeyMessageParam(k, kModAlt, false);
  CrtOnSysChar('m', alt);  // no menu of the bar has M: Alt+M is the HELP key
  ASSERT_EQ(KeyQueueCount(), 1);
  EXPECT_EQ(KeyRead(), 256 + 50);
  EXPECT_EQ(opened, 0);
  CrtOnSysChar('f', alt);  // File
  EXPECT_EQ(KeyQueueCount(), 0);
  EXPECT_EQ(opened, 1);
  // A user key for Alt+F wins over the menu.
  DefineKey(256 + 33, "x", true);
  CrtOnSysChar('f', alt);
  ASSERT_EQ(KeyQueueCount(), 1);
  EXPECT_EQ(KeyRead(), 256 + 33);
}

TEST_F(MenuTest, AcceleratorsFollowTheMenuState) {
  int key = 0;
  MenuLinks.handleSystemKey = [&](int k, bool, bool) {
    key = k;
    return true;
  };
  MainLoopPumping = false;  // a function runs: Quit is greyed, Grand Abort is not
  AcceleratorCommand(115);
  EXPECT_TRUE(PendingCommand.empty());
  AcceleratorCommand(608);
  EXPECT_EQ(key, 286);
  MainLoopPumping = true;
  AcceleratorCommand(115);
  EXPECT_EQ(PendingCommand, "End");
  // Not in the kiosk menu: nothing runs.
  PendingCommand.clear();
  ResetMenus();
  MenuName = "SMALLMENU";
  MenuMask = 1;
  AcceleratorCommand(115);
  EXPECT_TRUE(PendingCommand.empty());
}

TEST_F(MenuTest, AltMFromTheKeyboardRunsHelp) {
  KeyStroke k;
  k.vk = 'M';
  k.scan = 0x32;
  k.ch = 'm';
  PostMessage(CrtState.window, WM_SYSKEYDOWN, 'M', KeyMessageParam(k, kModAlt, false));
  PostMessage(CrtState.window, WM_CHAR, 27, 0);  // Esc leaves the help screen
  FunctionStatus.keyword.clear();
  PollKeyboard(true);
  EXPECT_EQ(FunctionStatus.keyword, "HELP");
}

TEST_F(MenuTest, AcceleratorsReachTheirCommands) {
  struct Accel {
    unsigned vk;
    unsigned mods;
    int id;
  } accels[] = {{'B', kModAlt, 501}, {'U', kModAlt, 502}, {'A', kModAlt, 608},  {'R', kModAlt, 403},
                {'P', kModAlt, 114}, {'E', kModAlt, 116}, {'L', kModAlt, 3131}, {'S', kModAlt, 3132},
                {'X', kModAlt, 115}, {'D', kModAlt, 580}, {'Z', kModAlt, 309},  {'1', kModAlt, 3053},
                {'8', kModAlt, 3051}, {VK_INSERT, kModCtrl, 201}, {VK_INSERT, kModShift, 204}};
  std::vector<int> ran;
  CrtHooks.acceleratorCommand = [&](int id) { ran.push_back(id); };
  for (const Accel& a : accels) {
    KeyStroke k;
    k.vk = static_cast<uint16_t>(a.vk);
    k.scan = static_cast<uint8_t>(ScanCodeOfVirtualKey(static_cast<int>(a.vk)));
    PostMessage(CrtState.window, (a.mods & kModAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, a.vk, KeyMessageParam(k, a.mods, false));
    CrtPumpMessages();
    ASSERT_FALSE(ran.empty()) << a.id;
    EXPECT_EQ(ran.back(), a.id);
    EXPECT_TRUE(MenuHasItem(a.id)) << a.id;
  }
}

}  // namespace
