// The screen model: writing, cursor rules, line feeds and scrolling, erasing, fields,
// reading, the status row and the key routines.
#include "screen_fixture.h"

namespace {

using ScreenModelTest = ScreenFixture;

TEST_F(ScreenModelTest, StartsBlankWithBannerOnStatusRow) {
  EXPECT_EQ(ScreenModel.emuRows, 24);
  EXPECT_EQ(ScreenModel.statusRow, 25);
  EXPECT_EQ(ScreenModel.ringLines, 262144 / 80 / 4);
  EXPECT_EQ(Trimmed(SinkRow(25)), "OrvexWin     Version 12.0q     alt-M for HELP");
  EXPECT_EQ(CellAttr(sink->At(25, 1)), ScreenColors[4]);
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, WritingAtTheLastColumnLeavesTheCursorPastTheMargin) {
  At(3, 80);
  ScreenWriteText("A", 0);
  EXPECT_EQ(ScreenModel.row, 3);
  EXPECT_EQ(ScreenModel.column, 81);
  ScreenWriteText("B", 0);  // wraps first
  EXPECT_EQ(ScreenModel.row, 4);
  EXPECT_EQ(ScreenModel.column, 2);
  EXPECT_EQ(SinkRow(3)[79], 'A');
  EXPECT_EQ(SinkRow(4)[0], 'B');
}

TEST_F(ScreenModelTest, TextLongerThanTheRowIsCutAtTheMargin) {
  At(2, 75);
  ScreenWriteText(std::string(300, 'x'), 0);
  EXPECT_EQ(ScreenModel.column, 81);
  EXPECT_EQ(Trimmed(ModelRow(3)), "");  // nothing ran into the next ring line
  EXPECT_EQ(ModelRow(2).substr(74), "xxxxxx");
}

struct CharCase {
  const char* name;
  int row, column;
  uint8_t byte;
  int wantRow, wantColumn;
};
// Cases show by name in test listings.
void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class ScreenWriteCharTest : public ScreenFixture, public ::testing::WithParamInterface<CharCase> {};

TEST_P(ScreenWriteCharTest, MovesTheCursor) {
  const CharCase& c = GetParam();
  At(c.row, c.column);
  ScreenWriteChar(c.byte);
  EXPECT_EQ(ScreenModel.row, c.wantRow);
  EXPECT_EQ(ScreenModel.column, c.wantColumn);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenWriteCharTest,
    ::testing::Values(CharCase{"BsAtColumn1", 5, 1, 8, 4, 80}, CharCase{"BsAtRow1", 1, 1, 8, 1, 80},
                      CharCase{"BsMidRow", 5, 10, 8, 5, 9}, CharCase{"NakLikeBs", 5, 1, 21, 4, 80},
                      CharCase{"BsOnStatusRow", 25, 1, 8, 25, 80}, CharCase{"Soh", 7, 9, 1, 1, 1},
                      CharCase{"Ack", 7, 9, 6, 7, 10}, CharCase{"AckAtMargin", 7, 80, 6, 8, 1},
                      CharCase{"Cr", 7, 9, 13, 7, 1}, CharCase{"Lf", 7, 9, 10, 8, 9},
                      CharCase{"SubUp", 7, 9, 26, 6, 9}, CharCase{"SubAtRow1", 1, 9, 26, 24, 9},
                      CharCase{"IgnoredControl", 7, 9, 5, 7, 9}, CharCase{"Printable", 7, 9, 'z', 7, 10},
                      CharCase{"PrintableAtMargin", 7, 80, 'z', 8, 1}),
    [](const ::testing::TestParamInfo<CharCase>& i) { return std::string(i.param.name); });

TEST_F(ScreenModelTest, Byte80ShowsTilde) {
  At(1, 1);
  ScreenWriteChar(0x80);
  EXPECT_EQ(SinkRow(1)[0], '~');
}

TEST_F(ScreenModelTest, LineFeedOnRegionBottomDeletesTheRegionTop) {
  for (int r = 1; r <= 24; ++r) {
    At(r, 1);
    Write("row" + std::to_string(r));
  }
  ScreenModel.regionTop = 5;
  ScreenModel.regionBottom = 20;
  At(20, 7);
  ScreenLineFeed();
  EXPECT_EQ(ScreenModel.row, 20);
  EXPECT_EQ(ScreenModel.column, 7);
  EXPECT_EQ(Trimmed(ModelRow(4)), "row4");
  EXPECT_EQ(Trimmed(ModelRow(5)), "row6");
  EXPECT_EQ(Trimmed(ModelRow(19)), "row20");
  EXPECT_EQ(Trimmed(ModelRow(20)), "");
  EXPECT_EQ(Trimmed(ModelRow(21)), "row21");
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, LineFeedWithFullRegionKeepsTheTopLineAsScrollback) {
  At(1, 1);
  Write("first");
  const int oldTop = ScreenModel.liveTop;
  At(24, 1);
  ScreenLineFeed();
  EXPECT_EQ(ScreenModel.liveTop, oldTop + 1);
  const std::size_t at = ScreenRingLineStart(oldTop);
  EXPECT_EQ(CellChar(ScreenModel.cells[at]), u'f');  // still in the ring
  ScreenDrawPendingScrolls();
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, ScrollsDeferredInABatchAreDrawnWhereTheyBelong) {
  for (int r = 1; r <= 24; ++r) {
    At(r, 1);
    Write("row" + std::to_string(r));
  }
  ScreenBeginBatch();
  At(24, 1);
  Write("\r\nnew bottom\r\nlast");
  At(10, 1);
  Write("X");
  EXPECT_EQ(ScreenModel.pendingScrolls, 2);
  ScreenEndBatch();
  ScreenDrawPendingScrolls();
  EXPECT_EQ(Trimmed(SinkRow(23)), "new bottom");
  EXPECT_EQ(Trimmed(SinkRow(10)), "Xow12");
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, LineFeedWithScrollMode0GoesToRow1) {
  ScreenModel.scrollMode = 0;
  At(24, 3);
  ScreenLineFeed();
  EXPECT_EQ(ScreenModel.row, 1);
}

TEST_F(ScreenModelTest, ScrollbackOffDeletesInsteadOfScrolling) {
  ScreenModel.scrollbackOff = true;
  const int oldTop = ScreenModel.liveTop;
  At(24, 1);
  ScreenLineFeed();
  EXPECT_EQ(ScreenModel.liveTop, oldTop);
}

TEST_F(ScreenModelTest, InsertAndDeleteLineMoveTheRegion) {
  for (int r = 1; r <= 24; ++r) {
    At(r, 1);
    Write("L" + std::to_string(r));
  }
  At(10, 1);
  ScreenInsertLine();
  EXPECT_EQ(Trimmed(ModelRow(10)), "");
  EXPECT_EQ(Trimmed(ModelRow(11)), "L10");
  EXPECT_EQ(Trimmed(ModelRow(24)), "L23");
  EXPECT_TRUE(SinkMatchesModel());
  ScreenDeleteLine();
  EXPECT_EQ(Trimmed(ModelRow(10)), "L10");
  EXPECT_EQ(Trimmed(ModelRow(24)), "");
  EXPECT_TRUE(SinkMatchesModel());
}

struct EraseCase {
  const char* name;
  void (*erase)();
  const char* row4;
  const char* row5;
  const char* row6;
};
// Cases show by name in test listings.
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class ScreenEraseTest : public ScreenFixture, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(ScreenEraseTest, ErasesFromTheCursor) {
  for (int r = 4; r <= 6; ++r) {
    At(r, 1);
    Write("abcdefghij");
  }
  At(5, 4);
  GetParam().erase();
  EXPECT_EQ(Trimmed(ModelRow(4)), GetParam().row4);
  EXPECT_EQ(Trimmed(ModelRow(5)), GetParam().row5);
  EXPECT_EQ(Trimmed(ModelRow(6)), GetParam().row6);
  EXPECT_EQ(ScreenModel.row, 5);
  EXPECT_TRUE(SinkMatchesModel());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ScreenEraseTest,
    ::testing::Values(EraseCase{"ToEol", ScreenClearToEol, "abcdefghij", "abc", "abcdefghij"},
                      EraseCase{"ToBol", ScreenClearToBol, "abcdefghij", "    efghij", "abcdefghij"},
                      EraseCase{"ToEos", ScreenClearToEos, "abcdefghij", "abc", ""},
                      EraseCase{"ToBos", ScreenClearToBos, "", "    efghij", "abcdefghij"},
                      EraseCase{"Chars3", [] { ScreenEraseChars(3); }, "abcdefghij", "abc   ghij", "abcdefghij"},
                      EraseCase{"CharsHuge", [] { ScreenEraseChars(1 << 30); }, "abcdefghij", "abc",
                                "abcdefghij"}),
    [](const ::testing::TestParamInfo<EraseCase>& i) { return std::string(i.param.name); });

TEST_F(ScreenModelTest, ErasingPastTheMarginDoesNothing) {
  At(5, 1);
  Write(std::string(80, 'q'));
  At(5, 81);
  ScreenClearToEol();
  ScreenEraseChars(5);
  EXPECT_EQ(ModelRow(5), std::string(80, 'q'));
}

TEST_F(ScreenModelTest, ClearBlanksEveryEmulationRowAndHomes) {
  At(9, 9);
  Write("text");
  ScreenClear();
  EXPECT_EQ(Trimmed(ModelRow(9)), "");
  EXPECT_EQ(ScreenModel.row, 1);
  EXPECT_EQ(ScreenModel.column, 1);
  EXPECT_FALSE(Trimmed(SinkRow(25)).empty());  // the status row stays
  EXPECT_TRUE(SinkMatchesModel());
}

// Row 5: "ab" plain, "PROT" protected, "cd" plain; a field start at column 10.
void ProtectedRow() {
  At(5, 1);
  Write("ab");
  ScreenModel.fieldAttrMode = 1;
  Write("PROT");
  ScreenModel.fieldAttrMode = 0;
  Write("cd");
  ScreenModel.flags[ScreenCellIndex(5, 10)] = kCellFieldStart;
}

TEST_F(ScreenModelTest, SelectiveEraseKeepsProtectedCellsAndFieldStarts) {
  ProtectedRow();
  ScreenModel.cells[ScreenCellIndex(5, 10)] = MakeCell(ScreenColors[0], u'F');
  At(7, 1);
  Write("gone");
  ScreenSelectiveErase(5, false);
  EXPECT_EQ(Trimmed(ModelRow(5)), "  PROT   F");
  EXPECT_EQ(Trimmed(ModelRow(7)), "");
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, ReadLineInFieldModeTurnsProtectedRunsIntoFs) {
  ProtectedRow();
  EXPECT_EQ(ScreenReadLine(5, 1, 8, true, 1, false, false), "ab\x1C" "cd");
  EXPECT_EQ(ScreenReadLine(5, 1, 8, false, 1, false, false), "ab\x1B)PROT\x1B(cd");
  EXPECT_EQ(ScreenReadLine(5, 1, 8, true, 0, false, false), "abPROTcd");
}

TEST_F(ScreenModelTest, StartFieldSpreadsItsAttributeToTheNextFieldStart) {
  At(3, 78);
  ScreenModel.flags[ScreenCellIndex(4, 5)] = kCellFieldStart;
  ScreenStartField(2, 1);
  EXPECT_EQ(ScreenModel.column, 79);
  EXPECT_TRUE(ScreenModel.flags[ScreenCellIndex(3, 78)] & kCellFieldStart);
  for (int c : {79, 80})
    EXPECT_EQ(ScreenModel.flags[ScreenCellIndex(3, c)], kCellProtected) << c;
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(CellAttr(ScreenModel.cells[ScreenCellIndex(4, c)]), ScreenColors[2]) << c;
    EXPECT_EQ(ScreenModel.flags[ScreenCellIndex(4, c)], kCellProtected) << c;
  }
  EXPECT_EQ(ScreenModel.flags[ScreenCellIndex(4, 6)], 0);
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, SkipProtectedMovesOverAProtectedRun) {
  ProtectedRow();
  At(5, 3);
  ScreenSkipProtected(false);
  EXPECT_EQ(ScreenModel.column, 7);
  At(5, 6);
  ScreenSkipProtected(true);
  EXPECT_EQ(ScreenModel.column, 2);
}

TEST_F(ScreenModelTest, SkipProtectedOverAFullyProtectedScreenEnds) {
  std::fill(ScreenModel.flags.begin(), ScreenModel.flags.end(), kCellProtected);
  At(4, 4);
  ScreenSkipProtected(false);
  EXPECT_EQ(ScreenModel.row, 1);
  EXPECT_EQ(ScreenModel.column, 1);
}

TEST_F(ScreenModelTest, TabToFieldTakesTheNearerOfFieldAndTabStop) {
  ScreenModel.flags[ScreenCellIndex(6, 30)] = kCellFieldStart;
  At(6, 5);
  ScreenTabToField(false);
  EXPECT_EQ(ScreenModel.row, 6);
  EXPECT_EQ(ScreenModel.column, 31);
  At(6, 5);
  ScreenTabToField(true);  // the stop at 9 comes first
  EXPECT_EQ(ScreenModel.column, 9);
}

TEST_F(ScreenModelTest, FieldAttributeSelectorTakesTheFieldsAttribute) {
  At(2, 1);
  ScreenModel.AttributeSelector = 3;
  Write("xxxx");
  ScreenModel.AttributeSelector = 254;
  At(2, 2);
  Write("y");
  EXPECT_EQ(CellAttr(ScreenModel.cells[ScreenCellIndex(2, 2)]), ScreenColors[3 & ~ScreenModel.fieldAttribute]);
}

TEST_F(ScreenModelTest, AttributesFollowTheSelector) {
  ScreenModel.AttributeSelector = 255;
  ScreenModel.LiteralAttribute = 0x5A;
  EXPECT_EQ(ScreenCurrentAttribute(), 0x5A);
  ScreenModel.AttributeSelector = 254;
  EXPECT_EQ(ScreenCurrentAttribute(), ScreenColors[0]);
  ScreenModel.AttributeSelector = 9;
  EXPECT_EQ(ScreenCurrentAttribute(), ScreenColors[9]);
  EXPECT_EQ(ReverseAttribute(0x1F), 0x71);
  EXPECT_EQ(ReverseAttribute(0x9E), 0xE1);
}

TEST_F(ScreenModelTest, BoxDrawingAndSoftFontCharactersUseTheWindowsGlyphs) {
  At(1, 1);
  ScreenWriteText("\xB3\xCD", 437);  // U+2502 has a glyph, U+2550 has none
  EXPECT_EQ(CellChar(sink->At(1, 1)), 0xE602);
  EXPECT_EQ(CellChar(sink->At(1, 2)), 0x2550);
  ScreenWriteText("A", 999);
  EXPECT_EQ(CellChar(sink->At(1, 3)), 0xE741);
  ScreenWriteText("\xE9", 0);
  EXPECT_EQ(CellChar(sink->At(1, 4)), 0x00E9);
}

TEST_F(ScreenModelTest, LocalModeWritesTheWindowOnlyAndLeavingRepaints) {
  At(3, 1);
  Write("ring");
  ScreenEnterLocalMode();
  ScreenClear();
  At(3, 1);
  Write("local");
  EXPECT_EQ(Trimmed(SinkRow(3)), "local");
  EXPECT_EQ(Trimmed(ScreenReadLine(3, 1, 80, false, 0, true, false)), "ring");
  EXPECT_EQ(Trimmed(ModelRow(3)), "local");  // read from the window
  ScreenLeaveLocalMode();
  EXPECT_EQ(Trimmed(SinkRow(3)), "ring");
}

TEST_F(ScreenModelTest, SteadyCursorHighlightsTheCellAndGoesAwayOnWrite) {
  At(2, 1);
  Write("ab");
  S::CursorOn.set(1);
  ScreenGoto(2, 1);
  EXPECT_EQ(CellAttr(sink->At(2, 1)), ReverseAttribute(ScreenColors[0]));
  ScreenGoto(2, 2);
  EXPECT_EQ(CellAttr(sink->At(2, 1)), ScreenColors[0]);
  Write("X");
  ScreenDrawPendingScrolls();
  S::CursorOn.set(0);
  ScreenSetSteadyCursor(false);
  EXPECT_TRUE(SinkMatchesModel());
}

TEST_F(ScreenModelTest, StatusLineShowsTheRulerAndIndicators) {
  S::Gauge.set(1);
  S::StatusLine.set(1);
  sink->SetKeyboardLocks(kNumLockOn);
  ScreenDrawStatusLine();
  const std::string row = SinkRow(25);
  EXPECT_EQ(row.substr(0, 12), "....|....1..");
  EXPECT_EQ(row.substr(60, 3), "NUM");
  EXPECT_EQ(CellAttr(sink->At(25, 61)), ScreenColors[0]);
  EXPECT_EQ(row.substr(50, 5), "....|");  // CAPS off: the ruler
  EXPECT_EQ(ScreenModel.row, 1);         // cursor put back
}

TEST_F(ScreenModelTest, StatusMessageTooLongHidesTheIndicator) {
  S::Gauge.set(0);
  S::StatusLine.set(1);
  sink->SetKeyboardLocks(kNumLockOn | kCapsLockOn);
  ScreenModel.statusMessage = std::string(55, 'm');
  ScreenDrawStatusLine();
  const std::string row = SinkRow(25);
  EXPECT_EQ(row.substr(60, 3), "NUM");        // 55 <= 60
  EXPECT_EQ(row.substr(50, 4), "mmmm");       // 55 > 50: CAPS not drawn
}

TEST_F(ScreenModelTest, IdleRedrawsChangedIndicators) {
  S::StatusLine.set(1);
  ScreenDrawStatusLine();
  sink->SetKeyboardLocks(kCapsLockOn);
  ScreenIdle();
  EXPECT_EQ(SinkRow(25).substr(50, 4), "CAPS");
}

TEST_F(ScreenModelTest, LocalMessageRingsTheBell) {
  ScreenWriteText(std::string("a\x07" "b"));
  EXPECT_EQ(sink->beeps, 1);
  EXPECT_EQ(SinkRow(1).substr(0, 2), "ab");
}

// ---- Keys ----

struct KeyWordCase {
  uint16_t word;
  int code;
};

class KeyReadTest : public ScreenFixture, public ::testing::WithParamInterface<KeyWordCase> {};

TEST_P(KeyReadTest, TurnsQueueWordsIntoKeyCodes) {
  ASSERT_TRUE(KeyQueuePush(GetParam().word));
  EXPECT_EQ(KeyRead(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Words, KeyReadTest,
    ::testing::Values(KeyWordCase{0x0041, 'A'}, KeyWordCase{0x00E0, 0xE0}, KeyWordCase{71 << 8, 487},
                      KeyWordCase{83 << 8, 499}, KeyWordCase{59 << 8, 315}, KeyWordCase{(61 << 8) | 0xE0, 464},
                      KeyWordCase{(86 << 8) | 0xE0, 480}, KeyWordCase{(96 << 8) | 0xE0, 472},
                      KeyWordCase{(72 << 8) | 0xE0, 328}, KeyWordCase{('7' << 8) | 0xF0, '7' + 416},
                      KeyWordCase{(13 << 8) | 0xD0, 500}, KeyWordCase{('*' << 8) | 0xD0, '*' + 459},
                      KeyWordCase{(5 << 8) | 0x33, 0x33}));

TEST_F(ScreenModelTest, KeyQueueHoldsAtMost63Words) {
  for (int i = 0; i < 63; ++i) EXPECT_TRUE(KeyQueuePush(static_cast<uint16_t>('a' + i % 26)));
  EXPECT_FALSE(KeyQueuePush('z'));
  EXPECT_EQ(KeyQueueCount(), 63u);
  EXPECT_EQ(KeyRead(), 'a');
  EXPECT_EQ(KeyRead(), 'b');
  EXPECT_EQ(KeyQueueCount(), 61u);
}

TEST_F(ScreenModelTest, KeyReadCharSkipsExtendedKeys) {
  KeyQueuePush(59 << 8);
  KeyQueuePush('x');
  EXPECT_EQ(KeyReadChar(), 'x');
}

TEST(ScreenKeys, Translate) {
  const std::pair<int, int> cases[] = {{429, 13}, {500, 13}, {458, 42}, {463, 47}, {501, 42}, {506, 47},
                                       {487, 327}, {499, 339}, {315, 315}, {'a', 'a'}};
  for (auto [code, want] : cases) EXPECT_EQ(KeyTranslate(code), want) << code;
}

TEST(ScreenKeys, CodeMatches) {
  struct {
    int pressed, wanted;
    bool match;
  } cases[] = {{315, 315, true},  {340, 315, true},  {350, 315, true},  {360, 315, true}, {341, 315, false},
               {391, 389, true},  {393, 389, true},  {392, 390, true},  {394, 390, true}, {392, 389, false},
               {'Z', 'A', false}, {'A' + 25, 'A', false}};
  for (const auto& c : cases) EXPECT_EQ(KeyCodeMatches(c.pressed, c.wanted), c.match) << c.pressed << " " << c.wanted;
}

TEST(ScreenKeys, Names) {
  const std::pair<int, const char*> cases[] = {
      {315, "f1"},    {324, "f10"},   {349, "sf10"},  {355, "^f6"},  {369, "af10"}, {464, "f13"},
      {486, "sf19"},  {479, "^f20"},  {264, "Bs"},    {271, "Btab"}, {337, "PgDn"}, {492, "nBlk"},
      {256, "00"},    {286, "altA"},  {272, "altQ"},  {299, "alt\\"}, {309, "alt/"}, {376, "alt1"},
      {387, "alt="},  {398, "^nm-"},  {406, "^nm*"},  {407, "aHom"}, {410, "aa-"},  {411, "aLft"},
      {412, "a"},     {443, "sLft"},  {487, "nHom"},  {499, "nDel"}, {420, "an/"},  {422, "anEn"},
      {429, "nEnt"},  {500, "pEnt"},  {458, "num*"},  {463, "num/"}, {501, "pad*"}, {27, "1B"},
      {0x1234, "1234"}, {0x101FF, "01FF"}};
  for (auto [code, want] : cases) EXPECT_EQ(KeyName(code), want) << code;
}

}  // namespace

namespace {

TEST_F(ScreenModelTest, SelectorScopesRestoreTheSelectorInNestingOrder) {
  ScreenSetAttributeSelector(3);
  {
    ScreenSelectorScope outer(4);
    EXPECT_EQ(ScreenModel.AttributeSelector, 4);
    {
      ScreenSelectorScope inner(255);
      EXPECT_EQ(ScreenModel.AttributeSelector, 255);
    }
    EXPECT_EQ(ScreenModel.AttributeSelector, 4);
  }
  EXPECT_EQ(ScreenModel.AttributeSelector, 3);
}

TEST_F(ScreenModelTest, TakenCursorComesBackWithoutTouchingTheSavedSlot) {
  At(5, 7);
  ScreenSaveCursor();
  const SavedCursor slot = ScreenModel.saved;
  At(12, 30);
  const SavedCursor taken = ScreenTakeCursor();
  EXPECT_EQ(taken.row, 12);
  EXPECT_EQ(taken.column, 30);
  At(2, 2);
  ScreenPutCursor(taken);
  EXPECT_EQ(ScreenModel.row, 12);
  EXPECT_EQ(ScreenModel.column, 30);
  EXPECT_EQ(ScreenModel.saved.row, slot.row);
  EXPECT_EQ(ScreenModel.saved.column, slot.column);
  ScreenRestoreCursor();
  EXPECT_EQ(ScreenModel.row, 5);
  EXPECT_EQ(ScreenModel.column, 7);
}

TEST_F(ScreenModelTest, AttributeScopeRestoresSelectorAndLiteralAttribute) {
  ScreenSetAttributeSelector(3);
  ScreenSetLiteralAttribute(0x1E);
  {
    ScreenAttributeScope scope(0);
    EXPECT_EQ(ScreenModel.AttributeSelector, 0);
    ScreenSetAttributeSelector(255);
    ScreenSetLiteralAttribute(0x70);
  }
  EXPECT_EQ(ScreenModel.AttributeSelector, 3);
  EXPECT_EQ(ScreenModel.LiteralAttribute, 0x1E);
}

TEST_F(ScreenModelTest, SavedCursorScopeKeepsTheSlotThroughANestedSave) {
  At(5, 7);
  ScreenSaveCursor();
  {
    ScreenSavedCursorScope kept;
    At(12, 30);
    ScreenSaveCursor();
    At(2, 2);
    ScreenRestoreCursor();
    EXPECT_EQ(ScreenModel.row, 12);
  }
  ScreenRestoreCursor();
  EXPECT_EQ(ScreenModel.row, 5);
  EXPECT_EQ(ScreenModel.column, 7);
}

}  // namespace
