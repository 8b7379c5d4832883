// Random host byte streams through every terminal type in every screen size: first through
// the sequence matcher and the character-set writer alone (each match drives a screen
// operation with the decoded parameters as they stand), then through the whole receive
// path and the control-token executor. Nothing may crash, read or write outside the
// model's blocks (the sanitizer build checks that), loop unbounded, or leave the cursor
// off the screen; and once deferred drawing is flushed the window shows the model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "links.h"
#include "winbgi.h"
#include "services.h"
#include "ctltoken_handover.h"
#include "fuzz_support.h"
#include "receive_harness.h"
#include "test_util.h"

namespace {

using fuzz::Rng;

// The cursor is on the screen (the column may be one past the margin).
::testing::AssertionResult CursorOnScreen() {
  const ScreenState& m = ScreenModel;
  const int margin = m.row > m.emuRows ? m.windowColumns : m.Width();
  if (m.row < 1 || m.row > m.screenRows || m.column < 1 || m.column > margin + 1)
    return ::testing::AssertionFailure() << "cursor " << m.row << "," << m.column << " on " << m.screenRows
                                         << " rows, margin " << margin;
  return ::testing::AssertionSuccess();
}

// Every visible emulation row of the window equals the model's cells.
::testing::AssertionResult WindowShowsModel(const MemorySink& sink) {
  ScreenDrawPendingScrolls();
  const ScreenState& m = ScreenModel;
  if (m.LocalScreenMode || m.ringLines <= 0) return ::testing::AssertionSuccess();
  for (int r = 1; r <= m.emuRows && r <= sink.Rows(); ++r) {
    const int pan = r <= m.heldRows ? m.heldPan : m.pan;
    const long long base = r <= m.heldRows ? m.viewTop + r - 1 : m.liveTop + r - m.heldRows - 1;
    const long long line = ((base % m.ringLines) + m.ringLines) % m.ringLines;
    for (int c = 1; c <= m.windowColumns && c <= sink.Columns(); ++c) {
      ScreenCell want = MakeCell(ScreenColors[0], u' ');
      if (pan + c <= m.ringWidth)
        want = m.cells[ScreenRingLineStart(static_cast<int>(line)) + static_cast<std::size_t>(pan + c - 1)];
      const ScreenCell got = sink.At(r, c);
      if (CellChar(got) != CellChar(want) || CellAttr(got) != CellAttr(want))
        return ::testing::AssertionFailure() << "row " << r << " column " << c << ": window " << std::hex << got
                                             << ", model " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

class HostStreamFuzz : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  std::unique_ptr<fuzz::NoWaitSink> sink;

  void SetUp() override { ResetAllUnits(); setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1); }
  void TearDown() override {
    SetScreenSink(nullptr);
    unsetenv("ORVEX_CONFIG_DIR");
  }

  void Start(const std::string& type, std::pair<int, int> size) {
    sink = std::make_unique<fuzz::NoWaitSink>(size.first, size.second);
    recvtest::StartTerminal(type, *sink);
    // The in-band channel waits for its terminator; its own test feeds it lines.
    S::HostFunctions147.set(0);
    S::HostFunctions70.set(0);
    // The sink answers every key wait with ESC: while a soft font loads, that would be a
    // user typing ESC between every two bytes. The load runs with the keyboard quiet here.
    HandOverTo.loadSoftFont = [](const int32_t (&params)[6], const ShortStr& sequence) {
      const auto poll = std::exchange(Services.pollKeyboard, nullptr);
      LoadSoftFont(params, sequence);
      Services.pollKeyboard = poll;
    };
  }
};

// A screen operation with the parameters of a match, unclamped: the model clips them itself.
void OperationFromParameters(Rng& r, const int32_t (&p)[kMatchParams]) {
  ScreenState& m = ScreenModel;
  switch (r.In(0, 15)) {
    case 0: ScreenGoto(p[0], p[1]); break;
    case 1: ScreenEraseChars(p[0]); break;
    case 2: {
      m.regionTop = std::clamp(p[0], 1, m.emuRows);
      m.regionBottom = std::clamp(p[1], m.regionTop, m.emuRows);
      break;
    }
    case 3: r.Chance(50) ? ScreenInsertLine() : ScreenDeleteLine(); break;
    case 4: ScreenFillRect({p[0], p[1], p[2], p[3]}, MakeCell(ScreenColors[1], u'#')); break;
    case 5: ScreenSelectiveErase(p[0], p[1] & 1); break;
    case 6: ScreenStartField(static_cast<uint8_t>(p[0]), p[1] % 3); break;
    case 7: r.Chance(50) ? ScreenTabToField(p[0] & 1) : ScreenSkipProtected(p[0] & 1); break;
    case 8: ShiftRowSpan(p[0], p[1], p[2], p[3]); break;
    case 9: r.Chance(50) ? (void)PushScreenRect({p[0], p[1], p[2], p[3]}) : PopScreenRect(); break;
    case 10: DrawBoxFrame({p[0], p[1], p[2], p[3]}, r.Chance(50) ? "DOUBLE" : "SINGLE"); break;
    case 11:
      // It paints the window only, leaving the model: the window is drawn from the model
      // again, so that the check at the end still compares the two.
      EraseRowSpan(p[0], p[1], p[2], static_cast<uint8_t>(p[3]));
      ScreenRedraw();
      break;
    case 12: SetPanColumn(p[0], p[1] & 1); break;
    case 13: ScrollbackBy(p[0]); break;
    case 14: {
      ScreenCell cells[4];
      ScreenReadCells(p[0], p[1], r.In(0, 4), cells);
      (void)ScreenReadLine(p[0], p[1], p[2], p[3] & 1, p[4] & 1, false, p[5] & 1);
      break;
    }
    default: {
      const ScreenCell cell = MakeCell(ScreenColors[2], u'*');
      ScreenWriteCells(p[0], p[1], 1, &cell);
      break;
    }
  }
}

// The matcher's loop of the executor: controls and sequence bytes are collected and matched,
// control strings run to their end, printable bytes are written through the character-set
// slots.
void FeedMatcher(Rng& r, const std::string& bytes) {
  CommResetRing();
  for (char c : bytes) {
    ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(c);
    ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
    if (RingUnread() >= kRingSize - 2) break;
  }
  SequenceBuffer.clear();
  TermState.PendingState = 0;
  const bool strip = TermState.table && !TermState.table->EightBitData;
  while (RingUnread() > 0) {
    const int got = CommGetChar(strip, false);
    if (got == kCommNone) break;
    const auto b = static_cast<uint8_t>(got);
    // An open control string takes its body; its end, when an ESC, begins a sequence.
    if (ControlStringOpen() && ControlStringTake(b)) continue;
    const bool control = b < 0x20 || b == 0x7F || (TermState.EmulationCode == kEmulationDec && b >= 0x84 && b <= 0x9F);
    if (SequenceBuffer.empty() && !control) {
      WriteTranslatedChar(b, r.Chance(97) ? 1 : r.In(-5, 2000), r.Chance(20));
      continue;
    }
    if (SequenceBuffer.size() >= kSequenceMax) {
      SequenceBuffer.clear();
      continue;
    }
    SequenceBuffer.push_back(static_cast<char>(b));
    uint8_t token = 0;
    int32_t params[kMatchParams] = {};
    const int result = MatchEscapeSequence(token, params);
    ASSERT_LE(SequenceBuffer.size(), kSequenceMax);
    if (result == kIncomplete) continue;
    if (result == kNoMatch) {
      SequenceBuffer.clear();
      continue;
    }
    for (int32_t v : params) ASSERT_LE(std::abs(static_cast<long long>(v)), 70000) << "token " << int{token};
    OperationFromParameters(r, params);
    ASSERT_TRUE(CursorOnScreen()) << "token " << int{token};
    if (token == 183 || token == 184 || token == 185 || token == 207)
      TermState.PendingState = token == 207 ? 4 : static_cast<uint8_t>(token - 182);
    else
      SequenceBuffer.clear();
    if (r.Chance(2)) {
      TermState.GLMode = static_cast<uint8_t>(r.In(0, 20));
      TermState.GRMode = static_cast<uint8_t>(r.In(0, 20));
    }
  }
}

TEST_F(HostStreamFuzz, MatcherAndCharsetWriterInEveryTypeAndSize) {
  Rng r(20240611);
  for (const std::string& type : fuzz::TypeNames()) {
    for (const auto& size : fuzz::ScreenSizes()) {
      Start(type, size);
      for (int round = 0; round < 60; ++round) {
        FeedMatcher(r, fuzz::HostStream(r, 60));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CursorOnScreen()) << type << " " << size.first << "x" << size.second;
      }
      EXPECT_TRUE(WindowShowsModel(*sink)) << type << " " << size.first << "x" << size.second;
    }
  }
}

TEST_F(HostStreamFuzz, ReceivePathInEveryTypeAndSize) {
  Rng r(77031);
  for (const std::string& type : fuzz::TypeNames()) {
    for (const auto& size : fuzz::ScreenSizes()) {
      Start(type, size);
      for (int round = 0; round < 30; ++round) {
        recvtest::FeedRing(fuzz::HostStream(r, 60));
        ASSERT_TRUE(CursorOnScreen()) << type << " " << size.first << "x" << size.second;
      }
      EXPECT_TRUE(WindowShowsModel(*sink)) << type << " " << size.first << "x" << size.second;
    }
  }
}

}  // namespace
