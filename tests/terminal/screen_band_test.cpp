// Scrolls of regions, insert and delete line move the band's lines by turning their places
// in the ring. Random streams of them, with text, full-screen scrolls, views of the
// scroll-back, pages and column-mode changes (which lay the ring out anew) between, are
// checked against a plain reference screen kept as rows of text: every screen row, the
// newest scroll-back lines, the cursor row, and at the end of each round the window's cells.
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

constexpr int kWidth = 80;

// The screen as rows of characters, and the lines scrolled off its top (newest last). The
// modes it follows (region, scroll mode, scroll-back off) are read from the model.
struct ReferenceScreen {
  std::vector<std::string> rows;
  std::deque<std::string> scrollback;
  std::size_t kept = 40;  // scroll-back lines checked: at most what the ring holds
  int row = 1;

  static std::string Blank() { return std::string(kWidth, ' '); }
  explicit ReferenceScreen(int rowCount) : rows(static_cast<std::size_t>(rowCount), Blank()) {}

  std::string& Row(int r) { return rows[static_cast<std::size_t>(r - 1)]; }
  void Write(int r, int column, const std::string& text) {
    Row(r).replace(static_cast<std::size_t>(column - 1), text.size(), text);
  }
  // Rows top..bottom move one down (the bottom one leaves) or up (the top one leaves); the
  // row left over is blank.
  void Shift(int top, int bottom, bool down) {
    const auto first = rows.begin() + (top - 1), end = rows.begin() + bottom;
    if (down) std::rotate(first, end - 1, end);
    else std::rotate(first, first + 1, end);
    Row(down ? top : bottom) = Blank();
  }
  void InsertLine(int r) {
    if (r >= ScreenModel.regionTop && r <= ScreenModel.regionBottom) Shift(r, ScreenModel.regionBottom, true);
  }
  void DeleteLine(int r) {
    if (r >= ScreenModel.regionTop && r <= ScreenModel.regionBottom) Shift(r, ScreenModel.regionBottom, false);
  }
  void LineFeed() {
    const ScreenState& m = ScreenModel;
    const int last = static_cast<int>(rows.size());
    if (row != m.regionBottom) {
      if (row < last) ++row;
      return;
    }
    if (m.scrollMode != 1) {
      row = 1;
    } else if (m.regionTop == 1 && m.regionBottom == last && !m.scrollbackOff) {
      scrollback.push_back(rows.front());
      if (scrollback.size() > kept) scrollback.pop_front();
      Shift(1, last, false);
    } else {
      Shift(m.regionTop, m.regionBottom, false);
    }
  }
};

// The text of a ring line, read from the blocks without drawing anything.
std::string RingLineText(int line) {
  const ScreenState& m = ScreenModel;
  const std::size_t at = ScreenRingLineStart(line);
  std::string s;
  for (int c = 0; c < kWidth; ++c) s.push_back(static_cast<char>(CellChar(m.cells[at + static_cast<std::size_t>(c)])));
  return s;
}

struct BandRun {
  unsigned seed;
  uint32_t budget;  // the smallest ring wraps round its end all the time
};

class ScreenBandTest : public ScreenFixture, public ::testing::WithParamInterface<BandRun> {
 protected:
  std::mt19937 rng{GetParam().seed};
  ReferenceScreen ref{24};

  void SetUp() override {
    ResetAllUnits();
    Start(80, 25, GetParam().budget);
    ref.kept = std::min<std::size_t>(ref.kept, static_cast<std::size_t>(ScreenModel.ringLines - ScreenModel.emuRows));
  }
  int lastOp = -1;  // named when a check fails

  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(int percent) { return Rand(1, 100) <= percent; }
  std::string Text(int maxLen) {
    std::string s(static_cast<std::size_t>(Rand(1, maxLen)), ' ');
    for (char& c : s) c = static_cast<char>(Rand('!', '~'));
    return s;
  }

  void RandomRegion() {
    ScreenState& m = ScreenModel;
    if (Chance(25)) {
      m.regionTop = 1;
      m.regionBottom = m.emuRows;
      return;
    }
    // Regions at the top and at the bottom are the common ones.
    const int top = Chance(40) ? 1 : Rand(1, m.emuRows);
    m.regionTop = top;
    m.regionBottom = Chance(40) ? m.emuRows : Rand(top, m.emuRows);
  }

  // Lines of text, each ended by CR LF, from the region's bottom row or from a row anywhere.
  void LinesOfText() {
    const ScreenState& m = ScreenModel;
    ref.row = Chance(70) ? m.regionBottom : Rand(1, m.emuRows);
    ScreenGoto(ref.row, 1);
    for (int n = Rand(1, 30); n > 0; --n) {
      const std::string text = Text(20);
      Write(text + "\r\n");
      ref.Write(ref.row, 1, text);
      ref.LineFeed();
    }
  }

  // Scrolls back into the scroll-back and out again; the rows shown meanwhile are the
  // reference's older lines.
  ::testing::AssertionResult ViewOfTheScrollback() {
    const int back = Rand(1, static_cast<int>(ref.scrollback.size()));
    ScrollbackEnter();
    ScreenModel.viewTop = ScreenModel.liveTop;  // as REVIEW starts the view
    ScrollbackBy(-back);
    for (int r = 1; r <= ScreenModel.emuRows; ++r) {
      const int older = back - r + 1;  // > 0: a scroll-back line
      const std::string want = older > 0 ? ref.scrollback[ref.scrollback.size() - static_cast<std::size_t>(older)]
                                         : ref.Row(1 - older);
      if (ModelRow(r) != want)
        return ::testing::AssertionFailure() << "view " << back << " lines back, row " << r << ": " << ModelRow(r)
                                             << "\nwant " << want;
    }
    ScrollbackLeave();
    return ::testing::AssertionSuccess();
  }

  void RandomOperation() {
    ScreenState& m = ScreenModel;
    lastOp = Rand(0, 12);
    switch (lastOp) {
      case 0: case 1: {
        // The text stops short of the margin: a write that reaches it wraps to the next row.
        const int row = Rand(1, m.emuRows), column = Rand(1, kWidth - 1);
        const std::string text = Text(kWidth - column);
        ScreenGoto(row, column);
        Write(text);
        ref.Write(row, column, text);
        ref.row = row;
        break;
      }
      case 2: RandomRegion(); break;
      case 3: case 4: LinesOfText(); break;
      case 5: case 6: {
        const int row = Rand(1, m.emuRows);
        ScreenGoto(row, Rand(1, kWidth));
        ref.row = row;
        const bool insert = Chance(50);
        for (int n = Rand(1, 5); n > 0; --n) {
          insert ? ScreenInsertLine() : ScreenDeleteLine();
          insert ? ref.InsertLine(row) : ref.DeleteLine(row);
        }
        break;
      }
      case 7: Chance(50) ? ScreenBeginBatch() : ScreenEndBatch(); break;
      case 8:
        m.scrollbackOff = Chance(10);
        m.scrollMode = static_cast<uint8_t>(Chance(95));
        break;
      case 9: ScreenSettleRing(); break;
      case 10:
        if (Chance(30)) {  // a page away, its bands scrolled, and back: each page keeps its ring
          SwitchScreenSlot(1);
          for (int n = Rand(1, 10); n > 0; --n) {
            RandomRegion();
            ScreenGoto(Rand(1, m.emuRows), 1);
            Write(Text(10));
            Chance(50) ? ScreenInsertLine() : ScreenDeleteLine();
          }
          SwitchScreenSlot(0);
        }
        break;
      case 11:
        if (Chance(20)) {  // the ring is laid out for 132 columns and back
          SetScreenSizeText("132");
          SetScreenSizeText("80");
          // The reflows keep the screen; which scroll-back lines survive is theirs to say
          // (the screen services' tests), so the reference starts its scroll-back again.
          ref.scrollback.clear();
        }
        break;
      default:
        if (!ref.scrollback.empty()) {
          ASSERT_TRUE(ViewOfTheScrollback());
        }
        break;
    }
  }

  // The model's screen rows, newest scroll-back lines and cursor row equal the reference.
  ::testing::AssertionResult ModelMatchesReference() {
    const ScreenState& m = ScreenModel;
    for (int r = 1; r <= m.emuRows; ++r) {
      const std::string got = RingLineText(m.liveTop + r - 1);
      if (got != ref.Row(r)) return ::testing::AssertionFailure() << "row " << r << ": " << got << "\nwant " << ref.Row(r);
      for (int c = 1; c <= kWidth; ++c)
        if (CellAttr(m.cells[ScreenCellIndex(r, c)]) != ScreenColors[0])
          return ::testing::AssertionFailure() << "row " << r << " column " << c << " attribute";
    }
    for (std::size_t back = 1; back <= ref.scrollback.size(); ++back) {
      const std::string got = RingLineText(m.liveTop - static_cast<int>(back));
      const std::string& want = ref.scrollback[ref.scrollback.size() - back];
      if (got != want) return ::testing::AssertionFailure() << "scroll-back line -" << back << ": " << got << "\nwant " << want;
    }
    if (m.row != ref.row) return ::testing::AssertionFailure() << "cursor row " << m.row << ", want " << ref.row;
    return ::testing::AssertionSuccess();
  }
};

TEST_P(ScreenBandTest, RegionScrollsAndLineEditsMatchAPlainScreen) {
  for (int round = 0; round < 300; ++round) {
    for (int n = Rand(1, 20); n > 0; --n) {
      RandomOperation();
      ASSERT_TRUE(ModelMatchesReference()) << "seed " << GetParam().seed << " round " << round << " op " << lastOp;
    }
    while (ScreenModel.batchDepth > 0) ScreenEndBatch();
    ScreenDrawPendingScrolls();
    ASSERT_TRUE(SinkMatchesModel()) << "seed " << GetParam().seed << " round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScreenBandTest,
                         ::testing::Values(BandRun{1, 0}, BandRun{5, 0}, BandRun{23, 0}, BandRun{777, kMinScreenBudget},
                                           BandRun{31337, kMinScreenBudget}, BandRun{4, kMinScreenBudget}));

// A cell copy that notes the row scrolls the model asks of it, as "top-bottom:shift".
class ScrollNotingSink : public MemorySink {
 public:
  using MemorySink::MemorySink;
  std::vector<std::string> scrolls;

 protected:
  void Scrolled(int top, int bottom, int shift) override {
    scrolls.push_back(std::to_string(top) + "-" + std::to_string(bottom) + ":" + std::to_string(shift));
  }
};

class BandScrollDrawingTest : public ScreenFixture {
 protected:
  std::unique_ptr<MemorySink> MakeSink(int columns, int rows) override {
    return std::make_unique<ScrollNotingSink>(columns, rows);
  }
  ScrollNotingSink& Noting() { return static_cast<ScrollNotingSink&>(*sink); }
};

// Steps inside one batch: n a line feed at the region's bottom and a line written there,
// i a line inserted at its top and written, w text written in its middle row, d a line
// deleted one row below its top (another band), f a full-screen line feed.
struct BandBurst {
  const char* name;
  int top, bottom;
  const char* steps;
  std::vector<std::string> scrolls;  // the window's scrolls, in order
};

TEST_F(BandScrollDrawingTest, ABurstOfOneBandsScrollsIsDrawnAsOneScroll) {
  const BandBurst bursts[] = {
      {"line feeds at the bottom", 14, 23, "nnnnn", {"14-23:-5"}},
      {"reverse scrolls at the top", 5, 12, "iii", {"5-12:3"}},
      {"text between the scrolls", 1, 10, "nwnwnw", {"1-10:-3"}},
      {"up, then down", 5, 12, "nnii", {"5-12:-2", "5-12:2"}},
      {"another band between", 5, 12, "nndn", {"5-12:-2", "6-12:-1", "5-12:-1"}},
      {"the full screen between", 5, 12, "nfn", {"5-12:-1", "1-24:-1", "5-12:-1"}},
      {"more scrolls than rows: drawn anew", 14, 23, "nnnnnnnnnnnn", {}},
  };
  for (const BandBurst& b : bursts) {
    Start(80, 25, 0);
    for (int r = 1; r <= 24; ++r) {
      At(r, 1);
      Write("row" + std::to_string(r));
    }
    ScreenDrawPendingScrolls();
    Noting().scrolls.clear();
    ScreenBeginBatch();
    for (const char* step = b.steps; *step; ++step) {
      const bool full = *step == 'f';
      ScreenModel.regionTop = full ? 1 : b.top;
      ScreenModel.regionBottom = full ? 24 : b.bottom;
      switch (*step) {
        case 'n': case 'f': At(ScreenModel.regionBottom, 5); Write("\r\nfed"); break;
        case 'i': At(b.top, 1); ScreenInsertLine(); Write("inserted"); break;
        case 'w': At((b.top + b.bottom) / 2, 1); Write("written"); break;
        case 'd': At(b.top + 1, 1); ScreenDeleteLine(); break;
      }
    }
    ScreenEndBatch();
    ScreenDrawPendingScrolls();
    EXPECT_EQ(Noting().scrolls, b.scrolls) << b.name;
    EXPECT_TRUE(SinkMatchesModel()) << b.name;
  }
}

// A band turned round and back, and the ring settled: each line is back at its own place.
TEST_F(ScreenFixture, SettlingPutsEveryLineAtItsOwnPlace) {
  for (int r = 1; r <= 24; ++r) {
    At(r, 1);
    Write("row" + std::to_string(r));
  }
  ScreenModel.regionTop = 5;
  ScreenModel.regionBottom = 12;
  At(7, 1);
  ScreenDeleteLine();
  ScreenInsertLine();
  EXPECT_FALSE(ScreenModel.places.empty());
  ScreenSettleRing();
  EXPECT_TRUE(ScreenModel.places.empty());
  for (int r = 1; r <= 24; ++r)
    EXPECT_EQ(Trimmed(RingLineText(ScreenModel.liveTop + r - 1)), r == 7 ? "" : "row" + std::to_string(r))
        << r;
}

}  // namespace
