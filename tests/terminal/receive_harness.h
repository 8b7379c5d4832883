// A terminal of a chosen type over a clean screen model (80 x 25 window, 24 emulation
// rows): host bytes go into the receive ring and through the receive path, as on a line.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "KEYS.h"
#include "TERMCAP.h"
#include "capture.h"
#include "comm_io.h"
#include "links.h"
#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "progctl.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "term.h"
#include "transmit.h"
#include "vars.h"

namespace recvtest {

// Puts host bytes into the ring and runs receive passes until everything was read.
inline void FeedRing(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t room = static_cast<std::size_t>(kRingSize - 1 - RingUnread());
    const std::size_t n = std::min(room, bytes.size());
    for (std::size_t i = 0; i < n; ++i) {
      ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(bytes[i]);
      ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
    }
    bytes.remove_prefix(n);
    for (int pass = 0; pass < 10000 && RingUnread() > 0; ++pass) ReceiveIncoming();
  }
}

// Starts every unit the receive path touches clean, with the type selected.
inline void StartTerminal(const std::string& type, MemorySink& sink) {
  ResetAllUnits();
  S::CursorOn.set(0);
  S::ScrollSpeed.set(100);
  S::Columns.set(80);
  S::ScreenMode.set("");
  S::ScrollOnClear.set(0);
  S::TermName.set(type);
  PendingSendText.clear();
  HostReply.clear();
  // Passthrough printing reads the line and the keyboard itself and waits for its end
  // sequence; its own tests drive it.
  HandOverTo.passthroughPrint = [](int, const ShortStr&) {};
  SetScreenSink(&sink);
  InitScreenBuffer(0);
  SelectTerminalType(type);
}

class Terminal : public ::testing::Test {
 protected:
  std::string configDir;
  std::unique_ptr<MemorySink> sink;

  void SetUp() override { ResetAllUnits();
    char tmpl[] = "/tmp/orvex-recv-XXXXXX";
    configDir = mkdtemp(tmpl);
    setenv("ORVEX_CONFIG_DIR", configDir.c_str(), 1);
    Select("VT220");
  }
  void TearDown() override {
    SetScreenSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
  }

  void Select(const std::string& type) {
    sink = std::make_unique<MemorySink>(80, 25);
    StartTerminal(type, *sink);
  }
  void Feed(std::string_view bytes) { FeedRing(bytes); }

  // A row of the model, trailing blanks cut.
  static std::string Row(int row) {
    std::string s = ScreenReadLine(row, 1, ScreenModel.Width(), false, 0, false, false);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static std::pair<int, int> Cursor() { return {ScreenModel.row, ScreenModel.column}; }
  static uint8_t AttrAt(int row, int column) {
    ScreenCell c = 0;
    ScreenReadCells(row, column, 1, &c);
    return CellAttr(c);
  }
};

}  // namespace recvtest
