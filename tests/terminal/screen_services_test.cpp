// The screen services: the ring's budget, screen sizes, reflow, pages, the scroll-back
// view, pan, saved rectangles, frames and fills, and the bounds that outside input reaches.
#include <cstdio>

#include "KEYS.h"
#include "links.h"
#include "screen_fixture.h"

namespace {

using ScreenServicesTest = ScreenFixture;

// ---- Budget ----

struct BudgetCase {
  uint32_t asked;
  std::size_t limit;  // allocations above fail
  std::size_t want;
};

class ScreenBudgetTest : public ScreenFixture, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(ScreenBudgetTest, ClampsAndRetries) {
  ResetScreenServices();
  ScreenMemoryLimit = GetParam().limit;
  InitScreenBuffer(GetParam().asked);
  EXPECT_EQ(ScreenModel.budget, GetParam().want);
  EXPECT_EQ(ScreenModel.ringLines, static_cast<int>(GetParam().want / 80 / 4));
}

INSTANTIATE_TEST_SUITE_P(Budgets, ScreenBudgetTest,
                         ::testing::Values(BudgetCase{0, 0, 262144}, BudgetCase{10000, 0, 14256},
                                           BudgetCase{300000, 0, 262144}, BudgetCase{65535, 0, 65535},
                                           // 262144, 209712, 167768, 134212, 107368, 85892, ...
                                           BudgetCase{0, 200000, 167768}, BudgetCase{0, 20000, 18008}));

TEST_F(ScreenServicesTest, NoMemoryForTheRingEndsTheProgram) {
  EXPECT_EXIT(
      {
        ScreenMemoryLimit = 16000;  // 18008 fails, and 14404 is below the last try
        InitScreenBuffer(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(ScreenServicesTest, ColumnsZeroFromABadDefIsRaisedToTheWindow) {
  S::Columns.set(0);
  InitScreenBuffer(0);
  EXPECT_EQ(ScreenModel.ringWidth, 80);
  EXPECT_EQ(S::Columns.get(), 80);
}

TEST_F(ScreenServicesTest, WideColumnsWithASmallBudgetStillHoldTheScreen) {
  S::Columns.set(255);
  InitScreenBuffer(10000);
  EXPECT_GT(ScreenModel.ringLines, ScreenModel.screenRows);
  EXPECT_LE(static_cast<std::size_t>(ScreenModel.ringLines) * ScreenModel.ringWidth * 4, ScreenModel.budget);
  At(ScreenModel.emuRows, 1);
  Write(std::string(255, 'w'));
  ScreenLineFeed();
  EXPECT_TRUE(SinkMatchesModel());
}

// ---- Sizes ----

struct SizeCase {
  const char* text;
  bool ok;
  int columns, emuRows, windowRows;
};

class ScreenSizeTest : public ScreenFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ScreenSizeTest, SetsOrRefuses) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(SetScreenSizeText(c.text), c.ok);
  EXPECT_EQ(ScreenModel.windowColumns, c.columns);
  EXPECT_EQ(ScreenModel.emuRows, c.emuRows);
  EXPECT_EQ(ScreenModel.screenRows, c.windowRows);
  EXPECT_EQ(sink->Columns(), c.columns);
  EXPECT_EQ(sink->Rows(), c.windowRows);
  EXPECT_EQ(ScreenModel.ringWidth, c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScreenSizeTest,
    ::testing::Values(SizeCase{"100X40", true, 100, 40, 41}, SizeCase{"100x40", true, 100, 40, 41},
                      SizeCase{"132", true, 132, 24, 25}, SizeCase{"80", true, 80, 24, 25},
                      SizeCase{"79X40", false, 80, 24, 25}, SizeCase{"256X25", false, 80, 24, 25},
                      SizeCase{"255X25", true, 255, 25, 26}, SizeCase{"100X0", false, 80, 24, 25},
                      SizeCase{"100X", false, 80, 24, 25}, SizeCase{"X40", false, 80, 24, 25},
                      SizeCase{"100X-4", false, 80, 24, 25}, SizeCase{"120", false, 80, 24, 25},
                      SizeCase{"999999999X2", false, 80, 24, 25},
                      // 262144 / 200 / 4 = 327 ring lines: a 327-row window is refused
                      SizeCase{"200X326", false, 80, 24, 25}, SizeCase{"200X325", true, 200, 325, 326}));

TEST_F(ScreenServicesTest, ColumnModeSwitchesBetween80And132) {
  SetColumnMode(true);
  EXPECT_EQ(S::Columns.get(), 132);
  EXPECT_EQ(ScreenModel.windowColumns, 132);
  EXPECT_TRUE(sink->WideFont());
  SetColumnMode(false);
  EXPECT_EQ(S::Columns.get(), 80);
  EXPECT_EQ(ScreenModel.windowColumns, 80);
}

TEST_F(ScreenServicesTest, RefusedColumnModeLeavesTheColumnsSetting) {
  Start(80, 30, 14256);  // 14256 / 132 / 4 = 26 ring lines: too few for 30 rows
  SetColumnMode(true);
  EXPECT_EQ(S::Columns.get(), 80);
  EXPECT_EQ(ScreenModel.windowColumns, 80);
  EXPECT_EQ(ScreenModel.ringWidth, 80);
}

// ---- Reflow ----

class ScreenReflowTest : public ScreenFixture {
 protected:
  void SetUp() override { ResetAllUnits(); Start(80, 25, 64000); }
  // Marks every ring line with its number in its first cells.
  static void NumberLines() {
    ScreenState& m = ScreenModel;
    for (int line = 0; line < m.ringLines; ++line) {
      const std::string n = std::to_string(line);
      for (std::size_t i = 0; i < n.size(); ++i)
        m.cells[static_cast<std::size_t>(line) * m.ringWidth + i] = MakeCell(ScreenColors[0], static_cast<uint16_t>(n[i]));
      m.cells[static_cast<std::size_t>(line) * m.ringWidth + 79] = MakeCell(ScreenColors[0], u'#');
    }
  }
  static std::string LineText(int line) {
    const ScreenState& m = ScreenModel;
    std::string s;
    for (int c = 0; c < m.ringWidth; ++c)
      s.push_back(static_cast<char>(CellChar(m.cells[static_cast<std::size_t>(line) * m.ringWidth + c])));
    return s;
  }
};

TEST_F(ScreenReflowTest, WideningTo132KeepsTheNewest120Lines) {
  ASSERT_EQ(ScreenModel.ringLines, 200);
  ASSERT_EQ(ScreenModel.liveTop, 0);
  NumberLines();
  ReflowScrollback(132);
  EXPECT_EQ(ScreenModel.ringLines, 121);
  EXPECT_EQ(ScreenModel.liveTop, 111);
  // Old lines 105-199 on new lines 16-110, old 0-24 on new 111-120 and 0-14.
  for (int j = 0; j < 120; ++j) {
    const int oldLine = (105 + j) % 200;
    const int newLine = (16 + j) % 121;
    const std::string text = LineText(newLine);
    const std::string want = std::to_string(oldLine);
    EXPECT_EQ(text.substr(0, want.size()), want) << "new line " << newLine;
    EXPECT_EQ(text[79], '#') << newLine;
    EXPECT_EQ(text.substr(80), std::string(52, ' ')) << newLine;  // 52 blank cells
    for (int c = 80; c < 132; ++c)
      EXPECT_EQ(ScreenModel.flags[static_cast<std::size_t>(newLine) * 132 + c], 0);
  }
  EXPECT_EQ(LineText(15), std::string(132, ' '));  // outside the block
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenReflowTest, NarrowingKeepsLinesInPlaceAndTheScreenContiguous) {
  ScreenModel.liveTop = 190;  // the screen wraps around the end of the 200-line ring
  NumberLines();
  ReflowScrollback(60);
  ASSERT_EQ(ScreenModel.ringLines, 266);
  EXPECT_EQ(ScreenModel.liveTop, 190);
  EXPECT_EQ(LineText(150).substr(0, 3), "150");
  EXPECT_EQ(static_cast<int>(LineText(150).size()), 60);
  // Rows 11-25 of the screen were old lines 0-14; they follow on at 200-214.
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(LineText(200 + i).substr(0, std::to_string(i).size()), std::to_string(i)) << i;
    EXPECT_EQ(LineText(i), std::string(60, ' ')) << i;
  }
  EXPECT_EQ(LineText(15).substr(0, 2), "15");
  EXPECT_EQ(LineText(230), std::string(60, ' '));
}

TEST_F(ScreenReflowTest, ApplyingTheSameWidthChangesNothing) {
  NumberLines();
  const auto before = ScreenModel.cells;
  ReflowScrollback(80);
  EXPECT_EQ(ScreenModel.cells, before);
}

TEST_F(ScreenReflowTest, SwitchingTo132ThroughTheSizeTextReflows) {
  At(1, 1);
  Write("top row");
  ASSERT_TRUE(SetScreenSizeText("132"));
  EXPECT_EQ(ScreenModel.ringWidth, 132);
  EXPECT_EQ(Trimmed(ModelRow(1, 132)), "top row");
  EXPECT_TRUE(SinkMatchesModel());
}

// ---- Pages ----

TEST_F(ScreenServicesTest, PageSwitchRestoresTextCursorColoursAndType) {
  S::TermName.set("VT220");
  SelectTerminalType("VT220");
  At(3, 1);
  Write("page zero");
  At(7, 12);
  ScreenColors[5] = 0x2E;
  S::DefaultColor.set(9);

  SwitchScreenSlot(3);
  EXPECT_EQ(CurrentScreenSlot, 3);
  EXPECT_EQ(Trimmed(ModelRow(3)), "");
  EXPECT_EQ(ScreenModel.row, 1);
  S::TermName.set("WYSE50");
  SelectTerminalType("WYSE50");
  ScreenColors[5] = 0x11;
  Write("page three");

  SwitchScreenSlot(0);
  EXPECT_EQ(Trimmed(ModelRow(3)), "page zero");
  EXPECT_EQ(Trimmed(SinkRow(3)), "page zero");
  EXPECT_EQ(ScreenModel.row, 7);
  EXPECT_EQ(ScreenModel.column, 12);
  EXPECT_EQ(ScreenColors[5], 0x2E);
  EXPECT_EQ(S::DefaultColor.get(), 9);
  EXPECT_EQ(S::TermName.get(), "VT220");
  EXPECT_EQ(TermState.type->name, std::string("VT220"));

  SwitchScreenSlot(3);
  EXPECT_EQ(Trimmed(ModelRow(1)), "page three");
  EXPECT_EQ(S::TermName.get(), "WYSE50");
}

TEST_F(ScreenServicesTest, PageRoundTripAcrossColumnModesKeepsEachPagesLayout) {
  At(2, 1);
  Write("eighty");
  At(2, 75);
  Write("EDGE");
  SwitchScreenSlot(1);
  SetColumnMode(true);
  At(4, 120);
  Write("WIDE");
  SwitchScreenSlot(0);  // back to 80 columns, without reflowing page 0 from page 1's width
  EXPECT_EQ(ScreenModel.windowColumns, 80);
  EXPECT_EQ(ScreenModel.ringWidth, 80);
  EXPECT_EQ(Trimmed(ModelRow(2)), "eighty" + std::string(68, ' ') + "EDGE");
  EXPECT_TRUE(SinkMatchesModel());
  SwitchScreenSlot(1);
  EXPECT_EQ(ScreenModel.windowColumns, 132);
  EXPECT_EQ(ScreenModel.ringWidth, 132);
  EXPECT_EQ(ModelRow(4, 132).substr(119, 4), "WIDE");
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenServicesTest, PageWithoutMemoryIsNotSwitchedTo) {
  At(3, 1);
  Write("stay");
  ScreenMemoryLimit = 1000;
  SwitchScreenSlot(5);
  EXPECT_EQ(CurrentScreenSlot, 0);
  EXPECT_EQ(Trimmed(ModelRow(3)), "stay");
  SwitchScreenSlot(8);
  SwitchScreenSlot(-1);
  EXPECT_EQ(CurrentScreenSlot, 0);
}

TEST_F(ScreenServicesTest, NewPageOfAC332SwitchClearsTabStops) {
  S::TermName.set("C332");
  SelectTerminalType("C332");
  S::TabStops.set(0, 9);
  SwitchScreenSlot(2);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(S::TabStops.get(i), 0);
}

TEST_F(ScreenServicesTest, PageSwitchBringsBackItsKeyList) {
  UseAltKeySet("C332E.KYS");
  SwitchScreenSlot(1);  // a new page keeps the current list
  EXPECT_TRUE(AltKeySetActive());
  UseMainKeySet();
  const struct {
    int page;
    bool alt;
  } steps[] = {{0, true}, {1, false}, {0, true}};
  for (const auto& step : steps) {
    SwitchScreenSlot(step.page);
    EXPECT_EQ(CurrentScreenSlot, step.page);
    EXPECT_EQ(AltKeySetActive(), step.alt) << "page " << step.page;
  }
}

// ---- Scroll-back view and pan ----

TEST_F(ScreenServicesTest, ScrollbackViewMovesAndComesBack) {
  for (int i = 0; i < 40; ++i) {
    Write("line " + std::to_string(i));
    ScreenWriteChar('\r');
    ScreenWriteChar('\n');
  }
  ScreenDrawPendingScrolls();
  const int top = ScreenModel.liveTop;
  const std::string row1 = Trimmed(SinkRow(1));
  ScrollbackEnter();
  ScreenModel.viewTop = ScreenModel.liveTop;
  ScrollbackLineUp();
  EXPECT_EQ(Trimmed(SinkRow(2)), row1);
  EXPECT_TRUE(SinkMatchesModel());
  ScrollbackBy(-5);
  EXPECT_EQ(ScreenModel.liveTop, top - 6);
  EXPECT_TRUE(SinkMatchesModel());
  ScrollbackLineDown();
  EXPECT_TRUE(SinkMatchesModel());
  ScrollbackBy(-1000000);  // far beyond the ring: still a ring line
  EXPECT_GE(ScreenModel.viewTop, 0);
  EXPECT_LT(ScreenModel.viewTop, ScreenModel.ringLines);
  ScrollbackLeave();
  EXPECT_EQ(ScreenModel.liveTop, top);
  EXPECT_EQ(Trimmed(SinkRow(1)), row1);
}

TEST_F(ScreenServicesTest, PanShowsTheRightPartOfAWideRing) {
  ASSERT_TRUE(SetScreenSizeText("132"));
  At(2, 53);
  Write("from53");
  sink->ResizeGrid(80, 25, false);  // the window went back to 80 columns, the ring stays
  ScreenModel.windowColumns = 80;
  SetPanColumn(52, false);
  EXPECT_EQ(SinkRow(2).substr(0, 6), "from53");
  SetPanColumn(53, false);  // beyond ring width - window columns: ignored
  EXPECT_EQ(ScreenModel.pan, 52);
  SetPanColumn(-1, false);
  EXPECT_EQ(ScreenModel.pan, 52);
  EXPECT_TRUE(SinkMatchesModel());
}

// ---- Saved rectangles, frames and fills ----

TEST_F(ScreenServicesTest, WindowOf200By100CellsIsSavedAndRestoredWhole) {
  ASSERT_TRUE(SetScreenSizeText("200X99"));
  ASSERT_EQ(ScreenModel.screenRows, 100);
  for (int r = 1; r <= 99; ++r) {
    At(r, 1);
    Write(std::string(200, static_cast<char>('A' + r % 26)));
  }
  ScreenDrawStatusLine();
  std::vector<std::string> before;
  for (int r = 1; r <= 100; ++r) before.push_back(SinkRow(r));
  ScreenRect rect{1, 200, 1, 100};
  ASSERT_EQ(WindowFunction(rect, "FILL", "DOUBLE"), 1);
  ASSERT_EQ(SavedRectStack.size(), 1u);
  EXPECT_EQ(SavedRectStack.back().cells.size(), 200u * 100u);
  EXPECT_EQ(CellChar(sink->At(1, 1)), 0x2554);  // double top-left corner
  EXPECT_EQ(SinkRow(50)[100], ' ');
  PopScreenRect();
  EXPECT_TRUE(SavedRectStack.empty());
  for (int r = 1; r <= 100; ++r) EXPECT_EQ(SinkRow(r), before[static_cast<std::size_t>(r - 1)]) << r;
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenServicesTest, WindowWithoutMemoryShowsAMessageAndFails) {
  ScreenMemoryLimit = 100;
  EXPECT_EQ(WindowFunction({1, 40, 1, 10}, "FILL", ""), 0);
  EXPECT_TRUE(SavedRectStack.empty());
}

struct RectCase {
  const char* name;
  ScreenRect rect;
  bool box, fill;
};
// Cases show by name in test listings.
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class ScreenRectTest : public ScreenFixture, public ::testing::WithParamInterface<RectCase> {};

TEST_P(ScreenRectTest, BoxAndFillAcceptOrRefuse) {
  const RectCase& c = GetParam();
  EXPECT_EQ(DrawBoxFrame(c.rect, "SINGLE"), c.box);
  EXPECT_EQ(FillScreenRect(c.rect, "*"), c.fill);
  EXPECT_EQ(ScreenModel.batchDepth, 0);
  EXPECT_TRUE(SinkMatchesModel());
}

INSTANTIATE_TEST_SUITE_P(
    Rects, ScreenRectTest,
    ::testing::Values(RectCase{"Normal", {5, 20, 3, 8}, true, true},
                      RectCase{"LeftEqualsRight", {7, 7, 3, 8}, false, true},
                      RectCase{"TopEqualsBottom", {5, 20, 4, 4}, false, true},
                      RectCase{"ZeroValue", {0, 20, 3, 8}, false, false},
                      RectCase{"Reversed", {20, 5, 3, 8}, false, false},
                      RectCase{"Negative", {-50, 20, -9, 8}, true, true},
                      RectCase{"Huge", {70, 2000000000, 20, 2000000000}, true, true},
                      RectCase{"OffScreen", {300, 400, 100, 200}, true, true}),
    [](const ::testing::TestParamInfo<RectCase>& i) { return std::string(i.param.name); });

TEST_F(ScreenServicesTest, FillWithLeftEqualRightFillsOneColumn) {
  ASSERT_TRUE(FillScreenRect({7, 7, 2, 4}, "*"));
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(Trimmed(ModelRow(r)), "      *");
  EXPECT_EQ(Trimmed(ModelRow(5)), "");
}

TEST_F(ScreenServicesTest, BoxIsDrawnInTheSavedSelector) {
  ScreenModel.saved.selector = 3;
  ScreenModel.AttributeSelector = 9;
  ASSERT_TRUE(DrawBoxFrame({2, 6, 2, 4}, "SINGLE"));
  EXPECT_EQ(CellChar(sink->At(2, 2)), 0xE60C);
  EXPECT_EQ(CellChar(sink->At(3, 2)), 0xE602);
  EXPECT_EQ(CellChar(sink->At(4, 6)), 0xE618);
  EXPECT_EQ(CellAttr(sink->At(2, 2)), ScreenColors[3]);
  EXPECT_EQ(ScreenModel.AttributeSelector, 9);
}

TEST_F(ScreenServicesTest, PushOfAnEmptyOrNegativeRectangleIsRefused) {
  EXPECT_FALSE(PushScreenRect({10, 5, 1, 2}));
  EXPECT_FALSE(PushScreenRect({1, 2, 10, 5}));
  EXPECT_TRUE(SavedRectStack.empty());
  EXPECT_TRUE(PushScreenRect({-100, 100000, -100, 100000}));  // clipped to the screen
  EXPECT_EQ(SavedRectStack.back().cells.size(), 80u * 25u);
  PopScreenRect();
  PopScreenRect();  // an empty stack: nothing
}

struct ShiftCase {
  const char* name;
  int first, last, shift;
  std::string want;
};
// Cases show by name in test listings.
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

class ScreenShiftTest : public ScreenFixture, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ScreenShiftTest, MovesCellsWithinTheRow) {
  At(6, 1);
  Write("abcdefghij");
  const ShiftCase& c = GetParam();
  ShiftRowSpan(6, c.first, c.last, c.shift);
  EXPECT_EQ(Trimmed(ModelRow(6)), c.want);
  EXPECT_EQ(Trimmed(ModelRow(7)), "");
  EXPECT_TRUE(SinkMatchesModel());
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, ScreenShiftTest,
    ::testing::Values(ShiftCase{"Right2", 3, 10, 2, "ab  cdefghij"}, ShiftCase{"Left2", 3, 10, -2, "cdefghij"},
                      ShiftCase{"RightPastTheEdge", 3, 80, 75, "ab" + std::string(75, ' ') + "cde"},
                      ShiftCase{"LeftPastTheStart", 3, 10, -1000000, "ab"},
                      ShiftCase{"LastBeyondTheRow", 3, 81, 2, "abcdefghij"},
                      ShiftCase{"FirstZero", 0, 10, 2, "abcdefghij"},
                      ShiftCase{"LastBeforeFirst", 5, 3, 2, "abcdefghij"}),
    [](const ::testing::TestParamInfo<ShiftCase>& i) { return std::string(i.param.name); });

TEST_F(ScreenServicesTest, EraseRowSpanPaintsTheWindowOnly) {
  At(4, 1);
  Write("keep this");
  EraseRowSpan(4, 2, 5, 4);
  EXPECT_EQ(SinkRow(4).substr(0, 9), "k    this");
  EXPECT_EQ(CellAttr(sink->At(4, 3)), ScreenColors[4]);
  EXPECT_EQ(Trimmed(ModelRow(4)), "keep this");
  EXPECT_EQ(ScreenModel.column, 6);
  EraseRowSpan(4, -5, 1000, 255);
  EXPECT_EQ(Trimmed(SinkRow(4)), "");
}

TEST_F(ScreenServicesTest, BannerHoldsTitleVersionAndHelpHint) {
  BuildBannerLine();
  EXPECT_EQ(ScreenModel.statusMessage, "OrvexWin     Version 12.0q     alt-M for HELP");
}

}  // namespace
