// Screen pages, sizes and column modes in random order and in small screen buffers, where a
// page's ring holds the fewest lines: the ring always holds more lines than the screen has
// rows, and nothing reads or writes past a page's blocks.
#include "fuzz_support.h"
#include "screen_fixture.h"

namespace {

using fuzz::Rng;

class ScreenPagesFuzz : public ScreenFixture {
 protected:
  ::testing::AssertionResult RingHoldsTheScreen() const {
    const ScreenState& m = ScreenModel;
    if (m.ringLines <= m.screenRows || static_cast<std::size_t>(m.ringLines) * static_cast<std::size_t>(m.ringWidth) > m.cells.size())
      return ::testing::AssertionFailure() << m.ringLines << " lines of " << m.ringWidth << " for " << m.screenRows
                                           << " rows in " << m.cells.size() << " cells";
    return ::testing::AssertionSuccess();
  }
};

// A 132-column page left in the background while the screen grows taller than its ring can
// hold (26 lines of 132 in the smallest buffer) is not brought back; the screen stays as it
// is. Before, it came back with fewer ring lines than rows, and the next size change
// reflowed lines that do not exist, past the end of its blocks.
TEST_F(ScreenPagesFuzz, WidePageDoesNotComeBackUnderATallerScreen) {
  for (int lines = 20; lines < 60; ++lines) {
    Start(80, 25, kMinScreenBudget);
    SwitchScreenSlot(1);
    SetColumnMode(true);
    ASSERT_EQ(ScreenModel.ringWidth, 132);
    for (int i = 0; i < lines; ++i) Write("wide page\r\n");
    SwitchScreenSlot(0);
    ASSERT_TRUE(SetScreenSizeText("80x30"));
    Write("narrow page");
    SwitchScreenSlot(1);
    EXPECT_EQ(CurrentScreenSlot, 0);
    EXPECT_EQ(Trimmed(ModelRow(1)), "narrow page");
    ASSERT_TRUE(RingHoldsTheScreen());
    SetScreenSizeText("80x28");
    ASSERT_TRUE(RingHoldsTheScreen());
    // Once the screen is short enough again, the page comes back as it was left.
    ASSERT_TRUE(SetScreenSizeText("80x20"));
    SwitchScreenSlot(1);
    EXPECT_EQ(CurrentScreenSlot, 1);
    EXPECT_EQ(ScreenModel.ringWidth, 132);
    ASSERT_TRUE(RingHoldsTheScreen());
  }
}

// A 132-column ring of the smallest buffer (27 lines) going to 80 columns and a screen of
// 41 rows: the reflow copied the screen's rows that wrap around the old ring's end by the
// new screen's height, past the old blocks. The live rows keep their text.
TEST_F(ScreenPagesFuzz, NarrowingUnderATallerScreenKeepsTheRows) {
  for (int lines = 0; lines < 60; ++lines) {
    Start(132, 25, kMinScreenBudget);
    ASSERT_EQ(ScreenModel.ringWidth, 132);
    ASSERT_EQ(ScreenModel.ringLines, 27);
    for (int i = 0; i < lines; ++i) Write("line " + std::to_string(i) + "\r\n");
    std::vector<std::string> before;
    for (int row = 1; row <= ScreenModel.emuRows; ++row) before.push_back(Trimmed(ModelRow(row)));
    ASSERT_TRUE(SetScreenSizeText("80x40"));
    ASSERT_TRUE(RingHoldsTheScreen());
    for (int row = 1; row <= static_cast<int>(before.size()); ++row)
      EXPECT_EQ(Trimmed(ModelRow(row)), before[static_cast<std::size_t>(row - 1)]) << lines << " lines, row " << row;
  }
}

TEST_F(ScreenPagesFuzz, RandomPagesSizesAndColumnModes) {
  Rng r(8);
  static const uint32_t kBudgets[] = {kMinScreenBudget, 20000, 40000, 0};
  for (int run = 0; run < 60; ++run) {
    const auto size = r.Pick(fuzz::ScreenSizes());
    Start(size.first, size.second, kBudgets[r.In(0, 3)]);
    for (int step = 0; step < 300; ++step) {
      switch (r.In(0, 7)) {
        case 0: SwitchScreenSlot(r.In(-1, 8)); break;
        case 1: SetColumnMode(r.Chance(50)); break;
        case 2: SetScreenSizeText(std::to_string(r.Chance(50) ? 80 : r.In(60, 260)) + "x" + std::to_string(r.In(0, 90))); break;
        case 3: Write(std::string(static_cast<std::size_t>(r.In(0, 300)), 'x') + "\r\n"); break;
        case 4: ScrollbackBy(r.In(-1000, 1000)); break;
        case 5: SetPanColumn(r.In(-5, 200), r.Chance(30)); break;
        case 6: ScreenGoto(r.In(-3, 100), r.In(-3, 300)); Write("at"); break;
        default: ScreenClear(); break;
      }
      ASSERT_TRUE(RingHoldsTheScreen()) << "run " << run << " step " << step;
    }
  }
}

}  // namespace
