// The display interface on the headless backend: backend choice, windows and cell
// buffers, message boxes with default and scripted answers.
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/display.h"
#include "platform/gui/keymap.h"

using namespace plat;

namespace {

const char* const kDisplayVariables[] = {"ORVEX_DISPLAY", "TOVRIK_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY",
                                         "ORVEX_MSGBOX_ANSWERS", "TOVRIK_MSGBOX_ANSWERS"};

// Saves the variables the display reads and puts them back afterwards.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kDisplayVariables) {
      const char* v = std::getenv(name);
      saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
    setenv("ORVEX_DISPLAY", "headless", 1);
    ResetDisplay();
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    ResetDisplay();
  }
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(DisplayTest, HeadlessIsChosenBySettingOrWithoutADisplay) {
  struct {
    const char* orvex;
    const char* tovrik;
    const char* display;
    bool headless;
  } cases[] = {
      {"headless", nullptr, ":0", true}, {nullptr, "HEADLESS", ":0", true}, {nullptr, nullptr, nullptr, true},
      {nullptr, nullptr, "", true},      {nullptr, nullptr, ":0", false},   {"gtk", nullptr, ":0", false},
  };
  for (const auto& c : cases) {
    for (auto [name, value] : {std::pair{"ORVEX_DISPLAY", c.orvex}, {"TOVRIK_DISPLAY", c.tovrik}, {"DISPLAY", c.display}}) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    EXPECT_EQ(HeadlessDisplayWanted(), c.headless) << (c.orvex ? c.orvex : "-") << " " << (c.display ? c.display : "-");
  }
  // No GTK backend in this build: a reachable display still ends up headless.
  ResetDisplay();
  EXPECT_TRUE(CurrentDisplay().IsHeadless());
}

TEST_F(DisplayTest, WindowsHoldTitleSizeAndAClippedCellBuffer) {
  Display& d = CurrentDisplay();
  ASSERT_TRUE(d.CreateWindow(3, "OrvexWin", 640, 400));
  EXPECT_FALSE(d.CreateWindow(3, "again", 1, 1));
  EXPECT_FALSE(d.CreateWindow(0, "no id", 1, 1));
  d.SetTitle(3, "OrvexWin (waiting)");
  d.SetClientSize(3, 800, -5);
  d.Show(3, true);
  const DisplayWindow* w = d.Window(3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "OrvexWin (waiting)");
  EXPECT_EQ(w->width, 800);
  EXPECT_EQ(w->height, 0);
  EXPECT_TRUE(w->visible);

  d.SetCellGrid(3, 2, 4);
  EXPECT_EQ(d.CellAt(3, 1, 3), (Cell{' ', 0}));
  const Cell abc[] = {{'A', 7}, {'B', 7}, {'C', 0x1F}};
  d.PutCells(3, 0, 2, abc, 3);   // runs past the right edge: clipped, no wrap
  d.PutCells(3, 1, -2, abc, 3);  // starts left of the grid: only 'C' lands
  d.PutCells(3, 2, 0, abc, 3);   // below the grid: ignored
  EXPECT_EQ(d.CellAt(3, 0, 2), (Cell{'A', 7}));
  EXPECT_EQ(d.CellAt(3, 0, 3), (Cell{'B', 7}));
  EXPECT_EQ(d.CellAt(3, 1, 0), (Cell{'C', 0x1F}));
  EXPECT_EQ(d.CellAt(3, 1, 1), (Cell{' ', 0}));
  EXPECT_EQ(d.CellAt(3, 5, 9), (Cell{' ', 0}));

  d.SetCellGrid(3, 100000, 100000);  // clamped, not gigabytes
  EXPECT_EQ(d.Window(3)->rows, 1024);
  d.DestroyWindow(3);
  EXPECT_EQ(d.Window(3), nullptr);
}

TEST_F(DisplayTest, MessageBoxPrintsItsTextAndTakesTheDefaultButton) {
  struct {
    unsigned flags;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_DEFBUTTON3, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON2 | MB_SETFOREGROUND, IDCANCEL},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(1, "Save changes?", "OrvexWin  ", c.flags), c.answer) << std::hex << c.flags;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OrvexWin  : Save changes?\n");
  }
  ASSERT_EQ(MessageBoxLog().size(), std::size(cases));
  EXPECT_EQ(MessageBoxLog()[4].answer, IDNO);
  EXPECT_EQ(MessageBoxLog()[4].owner, 1u);
}

TEST_F(DisplayTest, ScriptedAnswersAreTakenInOrderThenQueuedOnesThenDefaults) {
  setenv("ORVEX_MSGBOX_ANSWERS", "yes, NO,cancel,ok,default", 1);
  QueueMessageBoxAnswer(IDNO);
  const unsigned box = MB_YESNOCANCEL | MB_DEFBUTTON2;
  testing::internal::CaptureStderr();
  std::vector<int> answers;
  for (int i = 0; i < 7; ++i) answers.push_back(MessageBox(0, "text", "caption", box));
  testing::internal::GetCapturedStderr();
  // "ok" is no button of this box: the default (No) stands in for it.
  EXPECT_EQ(answers, (std::vector<int>{IDYES, IDNO, IDCANCEL, IDNO, IDNO, IDNO, IDNO}));
}

TEST_F(DisplayTest, KeeperScriptIsReadWhenTheTerminalsIsUnset) {
  setenv("TOVRIK_MSGBOX_ANSWERS", "retry", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, "Redial?", "TovrikPro", MB_RETRYCANCEL | MB_DEFBUTTON2), IDRETRY);
  EXPECT_EQ(MessageBox(0, "Redial?", "TovrikPro", MB_RETRYCANCEL | MB_DEFBUTTON2), IDCANCEL);
  testing::internal::GetCapturedStderr();
}

}  // namespace

// The keyboard language of an XKB layout, and the byte a typed character becomes in its
// code page ('?' when the page lacks it).
TEST(KeyboardLanguage, LayoutsGiveTheirCharsetAndCodePage) {
  const struct {
    const char* layout;
    int charset, codePage;
  } layouts[] = {
      {"us", 0, 1252},   {"de(nodeadkeys)", 0, 1252}, {"ru", 204, 1251}, {"ua", 204, 1251},
      {"gr", 161, 1253}, {"cz(qwerty)", 238, 1250},   {"ara", 178, 1256}, {"ar", 0, 1252},
      {"", 0, 1252},     {"jp", 128, 932},
  };
  for (const auto& l : layouts) {
    const plat::KeyboardLanguage language = plat::LanguageOfLayout(l.layout);
    EXPECT_EQ(language.charset, l.charset) << l.layout;
    EXPECT_EQ(language.codePage, l.codePage) << l.layout;
  }
  const struct {
    uint32_t codePoint;
    int codePage, byte;
  } characters[] = {
      {0x44F, 1251, 0xFF}, {0x44F, 1252, '?'}, {0xE9, 1252, 0xE9}, {0xE9, 1251, '?'},
      {0x3B1, 1253, 0xE1}, {0x20AC, 1251, 0x88}, {'a', 1253, 'a'},  {0xD800, 1251, -1},
  };
  for (const auto& c : characters)
    EXPECT_EQ(plat::UnicodeToCodePageByte(c.codePoint, c.codePage), c.byte) << c.codePoint << " " << c.codePage;
}
