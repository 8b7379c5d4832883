// Random operations on the screen model: once deferred drawing is flushed, the window's cell
// copy shows exactly the model's visible rows.
#include <random>

#include "screen_fixture.h"

namespace {

class ScreenPropertyTest : public ScreenFixture, public ::testing::WithParamInterface<unsigned> {
 protected:
  std::mt19937 rng{GetParam()};

  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool Chance(int percent) { return Rand(1, 100) <= percent; }

  std::string RandomText(int maxLen) {
    std::string s;
    const int n = Rand(0, maxLen);
    for (int i = 0; i < n; ++i) {
      const int kind = Rand(0, 19);
      if (kind <= 1) s.push_back("\r\n\n\n\b\x06\x1A\x01\x15\x0C\x07"[Rand(0, 10)]);
      else if (kind == 2) s.push_back(static_cast<char>(Rand(0x80, 0xFF)));
      else s.push_back(static_cast<char>(Rand(0x20, 0x7E)));
    }
    return s;
  }

  ScreenRect RandomRect() {
    const ScreenState& m = ScreenModel;
    return {Rand(-3, m.windowColumns + 3), Rand(-3, m.windowColumns + 3), Rand(-3, m.screenRows + 3),
            Rand(-3, m.screenRows + 3)};
  }

  void RandomOperation() {
    ScreenState& m = ScreenModel;
    switch (Rand(0, 25)) {
      case 0: case 1: case 2: ScreenWriteString(RandomText(120)); break;
      case 3: {
        static const uint32_t pages[] = {0, 437, 999, 1252, 850, 932};
        ScreenWriteText(RandomText(30), pages[Rand(0, 5)]);
        break;
      }
      case 4: ScreenGoto(Rand(-2, m.screenRows + 2), Rand(-2, m.Width() + 3)); break;
      case 5: ScreenWriteChar(static_cast<uint8_t>(Rand(0, 255))); break;
      case 6: {
        if (Chance(50)) {  // most hosts scroll the whole screen
          m.regionTop = 1;
          m.regionBottom = m.emuRows;
          break;
        }
        const int top = Rand(1, m.emuRows), bottom = Rand(top, m.emuRows);
        m.regionTop = top;
        m.regionBottom = bottom;
        ScreenGoto(Rand(top, bottom), Rand(1, m.Width()));
        break;
      }
      case 7: Chance(50) ? ScreenInsertLine() : ScreenDeleteLine(); break;
      case 8: {
        switch (Rand(0, 4)) {
          case 0: ScreenClearToEol(); break;
          case 1: ScreenClearToBol(); break;
          case 2: ScreenClearToEos(); break;
          case 3: ScreenClearToBos(); break;
          default: ScreenEraseChars(Rand(-5, 300)); break;
        }
        break;
      }
      case 9: ScreenFillRect(RandomRect(), MakeCell(static_cast<uint16_t>(Rand(0, 255)), static_cast<uint16_t>(Rand(0x21, 0x7E)))); break;
      case 10: ScreenSelectiveErase(Rand(-1, 6), Chance(50)); break;
      case 11: ScreenStartField(Chance(10) ? 255 : static_cast<uint8_t>(Rand(0, 15)), Rand(0, 2)); break;
      case 12: {
        static const uint8_t selectors[] = {0, 1, 4, 7, 12, 15, 254, 255};
        m.AttributeSelector = selectors[Rand(0, 7)];
        m.LiteralAttribute = static_cast<uint8_t>(Rand(0, 255));
        m.fieldAttrMode = static_cast<uint8_t>(Rand(0, 3));
        break;
      }
      case 13: ShiftRowSpan(Rand(0, m.screenRows + 1), Rand(0, m.Width()), Rand(0, m.Width() + 1), Rand(-100, 100)); break;
      case 14: Chance(50) ? ScreenBeginBatch() : ScreenEndBatch(); break;
      case 15: {
        static const unsigned speeds[] = {100, 50, 0, 1, 99};
        S::ScrollSpeed.set(speeds[Rand(0, 4)]);
        break;
      }
      case 16: m.scrollMode = static_cast<uint8_t>(Chance(80)); m.scrollbackOff = Chance(20); break;
      case 17: Chance(60) ? (void)PushScreenRect(RandomRect()) : PopScreenRect(); break;
      case 18: Chance(50) ? (void)DrawBoxFrame(RandomRect(), Chance(50) ? "DOUBLE" : "SINGLE")
                          : (void)FillScreenRect(RandomRect(), RandomText(2)); break;
      case 19: if (Chance(15)) {
          static const char* sizes[] = {"80", "132", "100X30", "90X20"};
          SetScreenSizeText(sizes[Rand(0, 3)]);
        }
        break;
      case 20: if (Chance(15)) SwitchScreenSlot(Rand(0, 3)); break;
      case 21: m.LocalScreenMode ? ScreenLeaveLocalMode() : ScreenEnterLocalMode(); break;
      case 22: if (Chance(20)) ScreenClear(); break;
      case 23: if (Chance(30)) { ScreenPushPage(); ScreenClear(); } break;
      case 24: Chance(50) ? ScreenSkipProtected(Chance(50)) : ScreenTabToField(Chance(50)); break;
      default: {
        if (m.LocalScreenMode) break;
        ScrollbackEnter();
        m.viewTop = m.liveTop;
        for (int i = Rand(0, 3); i > 0; --i) Chance(50) ? ScrollbackLineUp() : ScrollbackLineDown();
        ScrollbackBy(Rand(-300, 300));
        if (Chance(50)) ScrollbackLeave();
        break;
      }
    }
  }

  void Settle() {
    while (ScreenModel.batchDepth > 0) ScreenEndBatch();
    ScreenLeaveLocalMode();
    ScreenDrawPendingScrolls();
  }
};

TEST_P(ScreenPropertyTest, WindowCellsEqualTheModelsVisibleRows) {
  for (int round = 0; round < 500; ++round) {
    if (Chance(50)) ScreenBeginBatch();  // host bursts are drawn batched
    for (int n = Rand(1, 20); n > 0; --n) RandomOperation();
    Settle();
    ASSERT_TRUE(SinkMatchesModel()) << "seed " << GetParam() << " round " << round;
    ASSERT_GE(ScreenModel.liveTop, 0);
    ASSERT_LT(ScreenModel.liveTop, ScreenModel.ringLines);
    ASSERT_GE(ScreenModel.row, 1);
    ASSERT_LE(ScreenModel.row, ScreenModel.screenRows);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScreenPropertyTest, ::testing::Values(1u, 2u, 3u, 17u, 4242u, 90210u));

}  // namespace
