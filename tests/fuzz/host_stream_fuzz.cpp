// libFuzzer: host bytes through the receive path of a terminal type in a screen size, both
// chosen by the first two bytes of the input; the cells it leaves are painted in the window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TERMCAP.h"
#include "links.h"
#include "capture.h"
#include "comm_io.h"
#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "progctl.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "term.h"
#include "transmit.h"
#include "vars.h"
#include "tests/terminal/fuzz_support.h"
#include "tests/terminal/paint_fuzz_support.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  setenv("ORVEX_DISPLAY", "headless", 1);
  const TerminalTypeEntry& type = TerminalTypeTable[data[0] % kTerminalTypeCount];
  const auto& sizes = fuzz::ScreenSizes();
  const auto& dims = sizes[data[1] % sizes.size()];
  static fuzz::NoWaitSink* sink = nullptr;
  delete sink;
  sink = new fuzz::NoWaitSink(dims.first, dims.second);

  ResetAllUnits();
  S::CursorOn.set(0);
  S::ScrollSpeed.set(100);
  S::HostFunctions147.set(0);
  S::HostFunctions70.set(0);
  S::TermName.set(type.name);
  // The memory sink stands for the window: a sixel picture would bring up the real window
  // and take the screen over from it (pictures have their own target).
  HandOverTo.sixelBegin = [] {};
  SetScreenSink(sink);
  InitScreenBuffer(0);
  SelectTerminalType(type.name);

  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(kRingSize - 1 - RingUnread()));
    for (std::size_t i = 0; i < n; ++i) {
      ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(bytes[i]);
      ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
    }
    bytes.remove_prefix(n);
    for (int pass = 0; pass < 10000 && RingUnread() > 0; ++pass) ReceiveIncoming();
  }
  const ScreenState& m = ScreenModel;
  if (m.row < 1 || m.row > m.screenRows || m.column < 1) std::abort();
  // The window paints what the model left in its cells.
  static std::vector<uint8_t> cells;
  cells.assign(1, 0);
  for (int r = 1; r <= paintfuzz::kRows; ++r)
    for (int c = 1; c <= paintfuzz::kColumns; ++c) {
      const ScreenCell cell = sink->At(r, c);
      cells.push_back(static_cast<uint8_t>(CellChar(cell) & 0xFF));
      cells.push_back(static_cast<uint8_t>(CellChar(cell) >> 8));
      cells.push_back(CellAttr(cell));
    }
  paintfuzz::PaintCells(cells.data(), cells.size());
  return 0;
}
