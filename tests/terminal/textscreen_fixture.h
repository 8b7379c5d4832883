// The screen model over an in-memory cell copy that types a script of keys: whenever a key
// is asked for and none waits, the next key of the script goes into the key queue. Probes
// run just before a given key of the script is typed, so a test can look at a screen
// while a utility waits for input. A script that runs out fails the test instead of
// waiting for ever.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KEYS.h"
#include "TERMCAP.h"
#include "functions.h"
#include "links.h"
#include "platform/gui/display.h"
#include "screen_fixture.h"
#include "state.h"
#include "test_util.h"

// The key-queue word of a key code (characters, F-keys and the grey editing keys).
inline uint16_t KeyWord(int code) {
  if (code < 256) return static_cast<uint16_t>(code);
  const int scan = code - 256;
  // The grey keys (Home .. Del) come with kind 0xE0 so they are not read as keypad keys.
  if (scan >= 71 && scan <= 83) return static_cast<uint16_t>((scan << 8) | 0xE0);
  return static_cast<uint16_t>(scan << 8);
}

namespace key {
enum : int {
  Backspace = 264, ShiftTab = 271, AltH = 291, F1 = 315, F2 = 316, F3 = 317, F4 = 318, F5 = 319, F6 = 320,
  F7 = 321, Home = 327, Up = 328, PgUp = 329, Left = 331, Right = 333, End = 335, Down = 336, PgDn = 337,
  Ins = 338, Del = 339, Enter = 13, Esc = 27, CtrlP = 16, CtrlX = 24,
  // Not a key: the keyboard reports nothing once, so a screen that draws "when no key
  // waits" gets to draw.
  Pause = -1,
};
}  // namespace key

class ScriptedSink : public MemorySink {
 public:
  using MemorySink::MemorySink;
  void PumpKeyboard() override {
    if (KeyQueueCount() > 0) return;
    if (next_ < script_.size()) {
      if (auto probe = probes_.find(next_); probe != probes_.end()) probe->second();
      const int k = script_[next_++];
      if (k != key::Pause) KeyQueuePush(KeyWord(k));
      return;
    }
    if (++starved_ > 200000) throw std::runtime_error("the key script ran out");
  }
  // Keys to type; text is typed character by character.
  ScriptedSink& Keys(std::initializer_list<int> keys) {
    script_.insert(script_.end(), keys);
    return *this;
  }
  ScriptedSink& Text(const std::string& text) {
    for (char c : text) script_.push_back(static_cast<uint8_t>(c));
    return *this;
  }
  ScriptedSink& Repeat(int key, int times) {
    for (int i = 0; i < times; ++i) script_.push_back(key);
    return *this;
  }
  // Runs before the next key added is typed.
  ScriptedSink& Probe(std::function<void()> probe) {
    probes_[script_.size()] = std::move(probe);
    return *this;
  }
  bool Done() const { return next_ == script_.size(); }

 private:
  std::vector<int> script_;
  std::size_t next_ = 0;
  std::map<std::size_t, std::function<void()>> probes_;
  long starved_ = 0;
};

class TextScreenFixture : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1);
    plat::ResetDisplay();
    std::copy(std::begin(kDefaultScreenColors), std::end(kDefaultScreenColors), ScreenColors);
    S::InsertMode.set(0);
    SelectTerminalType("VT220");
    HelpFileName = testutil::SourceDir() + "/terminal/resources/data/ORVEX.HLP";
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    plat::ResetDisplay();
  }
  std::unique_ptr<MemorySink> MakeSink(int columns, int rows) override {
    auto keys = std::make_unique<ScriptedSink>(columns, rows);
    screen = keys.get();
    return keys;
  }

  std::string Row(int row, int n = 80) const { return SinkRow(row, n); }
  static std::string Trim(const std::string& s) { return Trimmed(s); }
  uint8_t Attr(int row, int column) const { return CellAttr(screen->At(row, column)); }
  // The window's cells as text rows, then each row's attributes as hex bytes.
  std::string Dump() const {
    std::ostringstream out;
    for (int r = 1; r <= screen->Rows(); ++r) out << Row(r, screen->Columns()) << "\n";
    for (int r = 1; r <= screen->Rows(); ++r) {
      for (int c = 1; c <= screen->Columns(); ++c) out << ByteToHexText(Attr(r, c));
      out << "\n";
    }
    return out.str();
  }
  // Compares a dump with its golden in tests/terminal/fixtures/textscreens (written anew
  // with ORVEX_TEXTSCREEN_UPDATE=1; review before keeping).
  void ExpectGolden(const std::string& name, const std::string& dump) const {
    const std::string path = testutil::SourceDir() + "/tests/terminal/fixtures/textscreens/" + name + ".txt";
    if (getenv("ORVEX_TEXTSCREEN_UPDATE") != nullptr) std::ofstream(path, std::ios::binary) << dump;
    const std::string golden = testutil::ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "no golden " << path;
    EXPECT_EQ(dump, golden) << "the screen differs from " << path;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : plat::MessageBoxLog()) texts.push_back(m.text);
    return texts;
  }

  testutil::TempDir dir;
  ScriptedSink* screen = nullptr;
};
