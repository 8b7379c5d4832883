// Menus, dialogs and the clipboard of the display layer on the headless backend: the menu
// tree and its template loader, dialog procedures driven by scripted answers, the default
// answers, radio groups and edit limits, the common dialogs, and the clipboard's state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/core/loop.h"
#include "platform/gui/dialog.h"
#include "platform/gui/display.h"
#include "platform/gui/help.h"
#include "platform/gui/menu.h"

using namespace plat;

namespace {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORVEX_DISPLAY", "headless", 1);
    unsetenv("ORVEX_DIALOG_ANSWERS");
    ResetLoop();
    ResetDisplay();
  }
  void TearDown() override {
    unsetenv("ORVEX_DIALOG_ANSWERS");
    ResetLoop();
    ResetDisplay();
  }
};

constexpr MenuTemplateRow kRows[] = {
    {0, 0, "&File", MenuRowKind::Popup},
    {1, 101, "&Open...\tCtrl+O"},
    {1, 0, "", MenuRowKind::Separator},
    {1, 0, "&Level", MenuRowKind::Popup},
    {2, 201, "&High"},
    {2, 202, "&Low"},
    {1, 115, "&Quit"},
    {0, 0, "Fish && &Chips", MenuRowKind::Popup},
    {1, 301, "One"},
    {3, 999, "too deep"},
};

TEST(MenuTree, TemplateLoadsIntoATreeAndItemsChange) {
  auto menu = LoadMenuTemplate(kRows);
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->items[0].popup->items.size(), 4u);
  EXPECT_TRUE(menu->Has(202));
  EXPECT_FALSE(menu->Has(999));  // deeper than its parent allows
  EXPECT_FALSE(menu->Has(0));
  EXPECT_EQ(menu->Text(101), "&Open...\tCtrl+O");
  EXPECT_TRUE(menu->SetText(101, "Close x"));
  EXPECT_EQ(menu->Text(101), "Close x");
  menu->Check(201, true);
  menu->Enable(202, false);
  EXPECT_TRUE(menu->Find(201)->checked);
  EXPECT_TRUE(menu->Find(202)->grayed);
  menu->EnableAll();
  EXPECT_FALSE(menu->Find(202)->grayed);
  MenuEntry separator;
  separator.id = 3133;
  separator.separator = true;
  ASSERT_TRUE(menu->InsertBefore(202, std::move(separator)));
  EXPECT_TRUE(menu->Has(3133));  // a separator with an id is found by it
  EXPECT_TRUE(menu->Delete(201));
  EXPECT_FALSE(menu->Delete(201));
  auto copy = menu->Clone();
  copy->Delete(115);
  EXPECT_TRUE(menu->Has(115));
}

TEST(MenuTree, MnemonicsAndTexts) {
  EXPECT_EQ(MenuMnemonic("&File"), 'F');
  EXPECT_EQ(MenuMnemonic("Fish && &chips"), 'C');
  EXPECT_EQ(MenuMnemonic("No mnemonic"), 0);
  EXPECT_EQ(MenuMnemonic("&&"), 0);
  EXPECT_EQ(MenuTextPlain("Fish && &Chips\tAlt+C"), "Fish & Chips");
  EXPECT_EQ(MenuTextBeforeTab("80x24\tAlt+8"), "80x24");
}

TEST_F(DialogTest, MenuBarMnemonicSendsInitMenuFirst) {
  Display& d = CurrentDisplay();
  int initMenus = 0;
  WindowId w = RegisterWindowProc([&](WindowId, uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    if (msg == WM_INITMENU) ++initMenus;
    return 0;
  });
  d.CreateWindow(w, "t", 100, 100);
  EXPECT_FALSE(d.OpenMenuByMnemonic(w, 'F'));  // no menu
  d.SetMenu(w, std::shared_ptr<Menu>(LoadMenuTemplate(kRows)));
  EXPECT_TRUE(d.OpenMenuByMnemonic(w, 'f'));
  EXPECT_TRUE(d.OpenMenuByMnemonic(w, 'C'));
  EXPECT_FALSE(d.OpenMenuByMnemonic(w, 'M'));
  EXPECT_EQ(initMenus, 2);
  UnregisterWindowProc(w);
}

constexpr DialogControl kControls[] = {
    {ControlKind::Static, 3, "Prompt", 0, 0, 10, 10},
    {ControlKind::Edit, 4, "", 0, 0, 10, 10},
    {ControlKind::Radio, 11, "One", 0, 0, 10, 10},
    {ControlKind::Radio, 12, "Two", 0, 0, 10, 10},
    {ControlKind::CheckBox, 13, "Check", 0, 0, 10, 10},
    {ControlKind::DropList, 14, "", 0, 0, 10, 10},
    {ControlKind::DefaultButton, IDOK, "OK", 0, 0, 10, 10},
    {ControlKind::Button, IDCANCEL, "Cancel", 0, 0, 10, 10},
};
constexpr DialogBoxTemplate kTemplate{"TEST", "Caption", 100, 100, kControls};

// A procedure that fills the list, enables OK only with text, and keeps what it heard.
struct Heard {
  std::vector<std::pair<int, unsigned>> commands;
  std::string text;
};
DialogProc Procedure(Heard& heard) {
  return [&heard](Dialog& d, uint32_t msg, int id, unsigned code) {
    if (msg == WM_INITDIALOG) {
      d.ListAdd(14, "alpha");
      d.ListAdd(14, "Beta");
      d.SetItemLimit(4, 5);
      d.EnableItem(IDOK, false);
      return true;
    }
    heard.commands.emplace_back(id, code);
    if (id == 4 && code == EN_CHANGE) d.EnableItem(IDOK, !d.ItemText(4).empty());
    if (id == IDOK && code == BN_CLICKED) heard.text = d.ItemText(4);
    return false;
  };
}

TEST_F(DialogTest, ScriptedAnswersDriveTheProcedure) {
  QueueDialogAnswers("TEST: 4=abcdefgh; 14=beta; click 12; 13=1; ok");
  Heard heard;
  EXPECT_EQ(DialogBox(0, kTemplate, Procedure(heard)), IDOK);
  EXPECT_EQ(heard.text, "abcde");  // the edit's limit
  ASSERT_EQ(DialogLog().size(), 1u);
  const DialogRecord& r = DialogLog()[0];
  EXPECT_TRUE(r.scripted);
  EXPECT_EQ(r.values.at("14"), "Beta");
  EXPECT_EQ(r.values.at("11"), "0");
  EXPECT_EQ(r.values.at("12"), "1");
  EXPECT_EQ(r.values.at("13"), "1");
  EXPECT_EQ(r.caption, "Caption");
  std::vector<std::pair<int, unsigned>> want = {{4, EN_CHANGE}, {14, LBN_SELCHANGE}, {12, BN_CLICKED},
                                                {13, BN_CLICKED}, {IDOK, BN_CLICKED}};
  EXPECT_EQ(heard.commands, want);
}

TEST_F(DialogTest, DefaultAnswerIsTheDefaultButtonWhenEnabledElseCancel) {
  Heard heard;
  EXPECT_EQ(DialogBox(0, kTemplate, Procedure(heard)), IDCANCEL);  // OK is disabled
  EXPECT_FALSE(DialogLog().back().scripted);
  EXPECT_FALSE(DialogLog().back().enabled.at(IDOK));
  // A click on a disabled button does nothing; the answer then ends by default.
  QueueDialogAnswers("TEST: ok");
  EXPECT_EQ(DialogBox(0, kTemplate, Procedure(heard)), IDCANCEL);
  QueueDialogAnswers("TEST: 4=x");
  EXPECT_EQ(DialogBox(0, kTemplate, Procedure(heard)), IDOK);
}

TEST_F(DialogTest, AnswersForAnotherDialogWaitTheirTurn) {
  QueueDialogAnswers("OTHER: cancel\nTEST: 4=x; ok");
  Heard heard;
  EXPECT_EQ(DialogBox(0, kTemplate, Procedure(heard)), IDCANCEL);
  constexpr DialogBoxTemplate other{"OTHER", "", 10, 10, kControls};
  EXPECT_EQ(DialogBox(0, other, Procedure(heard)), IDCANCEL);
  EXPECT_TRUE(DialogLog().back().scripted);
  EXPECT_EQ(DialogBox(0, kTemplate, Procedure(heard)), IDOK);
}

TEST_F(DialogTest, EnvironmentScriptComesFirst) {
  setenv("ORVEX_DIALOG_ANSWERS", "TEST: 4=env; ok", 1);
  QueueDialogAnswers("TEST: 4=later; ok");
  Heard heard;
  DialogBox(0, kTemplate, Procedure(heard));
  EXPECT_EQ(heard.text, "env");
  DialogBox(0, kTemplate, Procedure(heard));
  EXPECT_EQ(heard.text, "later");
}

TEST_F(DialogTest, RadioGroupKeepsOneChecked) {
  Dialog d(kTemplate, 0);
  d.CheckItem(11, true);
  d.CheckItem(12, true);
  EXPECT_FALSE(d.ItemChecked(11));
  EXPECT_TRUE(d.ItemChecked(12));
  EXPECT_FALSE(d.UserSelect(14, 5, false));  // no such entry
  EXPECT_FALSE(d.UserSetText(3, "static"));  // not an edit
  EXPECT_FALSE(d.UserClick(99));
}

TEST_F(DialogTest, ModelessDialogRunsFromThePumpAndDestroysItself) {
  int closes = 0;
  WindowId id = CreateDialog(0, kTemplate, [&](Dialog& d, uint32_t msg, int id, unsigned) {
    if (msg != WM_COMMAND || id != IDCANCEL) return false;
    ++closes;
    DestroyDialog(d.Id());
    return true;
  });
  ASSERT_NE(FindDialog(id), nullptr);
  FindDialog(id)->UserClick(IDCANCEL);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(FindDialog(id), nullptr);
}

TEST_F(DialogTest, FileAndFontDialogs) {
  FileDialogRequest open;
  open.folder = "/tmp";
  open.name = "*.*";
  EXPECT_FALSE(FileDialog(0, open));  // a wildcard is no answer
  open.name = "keys.kys";
  ASSERT_TRUE(FileDialog(0, open));  // the initial name, in its folder
  EXPECT_EQ(open.name, "/tmp/keys.kys");
  QueueDialogAnswers("SAVEFILE: file=other.def\nOPENFILE: cancel");
  FileDialogRequest save;
  save.save = true;
  save.folder = "/var/tmp/";
  save.name = "x.def";
  ASSERT_TRUE(FileDialog(0, save));
  EXPECT_EQ(save.name, "/var/tmp/other.def");
  open.name = "keys.kys";
  EXPECT_FALSE(FileDialog(0, open));
  FontRequest font{"Screen Font", "Courier New", 12, false, true};
  QueueDialogAnswers("FONT: face=DejaVu Sans Mono; size=14; bold=1");
  ASSERT_TRUE(FontDialog(0, font));
  EXPECT_EQ(font.face, "DejaVu Sans Mono");
  EXPECT_EQ(font.pointSize, 14);
  EXPECT_TRUE(font.bold);
}

TEST_F(DialogTest, ClipboardAndHelpOnTheHeadlessDisplay) {
  Display& d = CurrentDisplay();
  EXPECT_FALSE(d.ClipboardHasText());
  ASSERT_TRUE(d.SetClipboard({"text", {}}));
  EXPECT_TRUE(d.ClipboardHasText());
  std::string text;
  ASSERT_TRUE(d.ReadClipboardText(text));
  EXPECT_EQ(text, "text");
  d.SetClipboardBusy(true);
  EXPECT_FALSE(d.SetClipboard({"other", {}}));
  EXPECT_FALSE(d.ReadClipboardText(text));
  EXPECT_FALSE(WinHelp(0, "/nonexistent/help.hlp", HELP_CONTEXT, 307));
  ASSERT_EQ(HelpLog().size(), 1u);
  EXPECT_EQ(HelpLog()[0].data, 307u);
  EXPECT_EQ(MessageBoxLog().back().caption, "Help");
}

}  // namespace
