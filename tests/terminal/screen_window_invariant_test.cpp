// The shown screen never disagrees with the model: seeded random VT220 streams arrive in
// bursts of random size, and after every burst the window's cell copy is compared with the
// screen model cell by cell, first while scrolls may still be deferred (each row where
// the pending scroll will bring it from), then after the idle drawing. Bursts of region
// scrolls up and down are mixed in, as those are deferred too. Once headless on a
// memory cell copy, once on the terminal window's own copy.
#include <gtest/gtest.h>

#include "MyWinCrt.h"
#include "crt_fixture.h"
#include "receive_harness.h"
#include "vt_random_stream.h"

namespace {

constexpr unsigned kSeeds = 40;
constexpr int kBursts = 150;

// The first cell where the window's copy differs from the model, or "" when none. Rows
// that a deferred scroll has not brought into the window yet are skipped.
std::string FirstDifference(const ScreenSink& sink) {
  const ScreenState& m = ScreenModel;
  const int pending = m.pendingScrolls;
  for (int row = 1; row <= m.emuRows; ++row) {
    const int shownAt = ScreenPendingWindowRow(row);
    if (shownAt == 0) continue;
    for (int column = 1; column <= std::min(m.Width(), sink.Columns()); ++column) {
      const ScreenCell model = m.cells[ScreenCellIndex(row, column)];
      ScreenCell shown = 0;
      sink.ReadCells(shownAt, column, 1, &shown);
      if (CellChar(model) != CellChar(shown) || CellAttr(model) != CellAttr(shown))
        return "row " + std::to_string(row) + " column " + std::to_string(column) + " (pending scrolls " +
               std::to_string(pending) + "): model " + std::to_string(CellChar(model)) + "/" +
               std::to_string(CellAttr(model)) + ", window " + std::to_string(CellChar(shown)) + "/" +
               std::to_string(CellAttr(shown));
  }
  }
  return {};
}

// Feeds every seed's stream in bursts and checks the invariant after each.
void CheckBursts(const ScreenSink& sink, const std::string& type, unsigned seed) {
  vtstream::Generator gen(seed);
  std::string sent;
  for (int burst = 0; burst < kBursts; ++burst) {
    std::string bytes;
    for (int steps = gen.Pick(1, 12); steps > 0; --steps) bytes += gen.Pick(0, 5) == 0 ? gen.RegionScrolls() : gen.Step();
    sent += bytes;
    recvtest::FeedRing(bytes);
    std::string diff = FirstDifference(sink);
    ASSERT_EQ(diff, "") << type << " seed " << seed << " burst " << burst << " after the burst\nstream "
                        << ::testing::PrintToString(sent);
    ScreenIdleDraw();
    ASSERT_EQ(ScreenModel.pendingScrolls, 0);
    diff = FirstDifference(sink);
    ASSERT_EQ(diff, "") << type << " seed " << seed << " burst " << burst << " when idle\nstream "
                        << ::testing::PrintToString(sent);
  }
}

using recvtest::Terminal;

TEST_F(Terminal, ShownScreenFollowsTheModelHeadless) {
  for (const char* type : {"VT100", "VT220"})
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      Select(type);
      CheckBursts(*sink, type, seed);
      if (HasFatalFailure()) return;
    }
}

// The same on the terminal window (headless display): its cell copy is what it paints.
class WindowInvariant : public CrtFixture {};

TEST_F(WindowInvariant, ShownScreenFollowsTheModelInTheWindow) {
  CrtCreateWindow();
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    S::TermName.set("VT220");
    S::CursorOn.set(0);
    S::ScrollSpeed.set(100);
    S::Columns.set(80);
    InitScreenBuffer(0);
    ASSERT_TRUE(SelectTerminalType("VT220"));
    ScreenClear();
    CheckBursts(Sink(), "VT220 window", seed);
    if (HasFatalFailure()) return;
    CrtPumpMessages();
  }
}

}  // namespace
