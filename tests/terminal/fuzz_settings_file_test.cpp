// Random .DEF images through the settings loader, then everything a start-up does with the
// record: the terminal type named in it, the screen buffer in its column and screen-mode
// settings, the status row, column modes, pages and host text. Every field of the file is
// outside input: whatever it holds, nothing may crash, leave its field or the screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "links.h"
#include "fuzz_support.h"
#include "receive_harness.h"
#include "term.h"
#include "test_util.h"

namespace {

using fuzz::Rng;

// The fields a start-up reads for the screen and the terminal definitions.
const char* const kScreenFields[] = {
    "Columns",     "ScreenMode",    "TermName",     "TabStops",       "Colors",       "NationalCharset",
    "HostCharsetMode", "HostCodePage", "ScrollSpeed", "BackspaceCode", "CursorOn",     "StatusLine",
    "Gauge",       "EuroChar",      "DefaultColor", "TickTimerMs",    "IgnoreNul",    "Propogate",
    "ScrollLockIsHold", "ScrollOnClear", "InsertMode", "KeyFileName", "Mode132",      "ColorMode"};

std::string RandomImage(Rng& r) {
  std::string image(reinterpret_cast<const char*>(FactorySettings().bytes.data()), kSettingsSize);
  if (r.Chance(10)) {
    for (char& c : image) c = static_cast<char>(r.Byte());
  } else {
    // Wild values in the fields the screen reads, and a few stray bytes anywhere.
    const int n = r.In(1, 12);
    for (int i = 0; i < n; ++i) {
      const FieldInfo* f = FindSettingsField(kScreenFields[r.In(0, static_cast<int>(std::size(kScreenFields)) - 1)]);
      for (uint16_t k = 0; k < f->size; ++k)
        if (r.Chance(60)) image[f->offset + k] = static_cast<char>(r.Byte());
    }
    for (int i = r.In(0, 4); i > 0; --i) image[static_cast<std::size_t>(r.In(0, kSettingsSize - 1))] = static_cast<char>(r.Byte());
  }
  // A type name from the table most of the time, so the screen of every type is reached.
  if (r.Chance(70)) {
    const std::string name = r.Pick(fuzz::TypeNames());
    const FieldInfo* f = FindSettingsField("TermName");
    image[f->offset] = static_cast<char>(name.size());
    image.replace(f->offset + 1u, name.size(), name);
  }
  // Mostly no key file: its own test reads random ones.
  if (r.Chance(90)) image[FindSettingsField("KeyFileName")->offset] = 0;
  if (r.Chance(10)) image.resize(static_cast<std::size_t>(r.In(0, kSettingsSize - 1)));  // an older, shorter file
  return image;
}

class SettingsFileFuzz : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  void SetUp() override { ResetAllUnits(); setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1); }
  void TearDown() override {
    SetScreenSink(nullptr);
    unsetenv("ORVEX_CONFIG_DIR");
  }
};

TEST_F(SettingsFileFuzz, ImagesThroughLoadAndStartOfTheScreen) {
  Rng r(3984);
  static const uint32_t kBudgets[] = {0, 1, kMinScreenBudget, 20000, 65536, kMaxScreenBudget, 0xFFFFFFFFu};
  const std::string path = dir / "ORVEXWIN.DEF";
  for (int i = 0; i < 1500; ++i) {
    const std::string image = RandomImage(r);
    testutil::WriteFile(path, image);

    const auto size = r.Pick(fuzz::ScreenSizes());
    fuzz::NoWaitSink sink(size.first, size.second);
    recvtest::StartTerminal("VT220", sink);
    SettingsFileName = path;
    LoadSettingsFile();
    if (!image.empty()) {
      ASSERT_TRUE(SettingsLoaded) << i;
    }
    S::HostFunctions147.set(0);
    S::HostFunctions70.set(0);
    S::CharDelay.set(0);  // pacing of replies: busy waits, not the screen's concern
    S::LineDelay.set(0);
    S::ScrollSpeed.set(r.Chance(50) ? 100 : S::ScrollSpeed.get());  // no waits for smooth scrolling

    ResetScreenModel();
    ResetScreenServices();
    SetScreenSink(&sink);
    InitScreenBuffer(kBudgets[r.In(0, static_cast<int>(std::size(kBudgets)) - 1)]);
    SelectTerminalType(S::TermName.get());
    const ScreenState& m = ScreenModel;
    ASSERT_GE(m.ringWidth, m.windowColumns) << i;
    ASSERT_LE(m.ringWidth, 255) << i;
    ASSERT_GT(m.ringLines, m.screenRows) << i;
    ASSERT_LE(static_cast<std::size_t>(m.ringLines) * static_cast<std::size_t>(m.ringWidth), m.cells.size()) << i;

    ScreenDrawStatusLine();
    ScreenDrawIndicators();
    for (int round = 0; round < 4; ++round) {
      recvtest::FeedRing(fuzz::HostStream(r, 25));
      switch (r.In(0, 5)) {
        case 0: SetColumnMode(r.Chance(50)); break;
        case 1: SwitchScreenSlot(r.In(0, 7)); break;
        case 2: SetScreenSizeText(S::ScreenMode.get()); break;
        case 3: ScreenTabToField(true); break;
        case 4: ScreenEnterLocalMode(); ScreenWriteString(fuzz::HostStream(r, 3)); ScreenLeaveLocalMode(); break;
        default: ScreenDrawStatusLine(); break;
      }
      ASSERT_GE(m.row, 1) << i;
      ASSERT_LE(m.row, m.screenRows) << i;
      ASSERT_LE(m.ringWidth, 255) << i;
    }
    SetScreenSink(nullptr);
  }
}

}  // namespace
