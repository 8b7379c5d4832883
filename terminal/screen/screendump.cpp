// The screen dump test seam: the window's visible rows as UTF-8 text.
#include "screendump.h"

#include <cstdlib>
#include <glib.h>
#include <string>
#include <vector>

#include "helpers.h"
#include "screen.h"

namespace {

// The character a cell shows: the window's own box glyphs stand for the box-drawing
// characters they replace; soft-font cells show as their byte.
gunichar ShownChar(uint16_t ch) {
  if ((ch >> 8) == 0xE6) return 0x2500 + (ch & 0xFF);
  if ((ch >> 8) == 0xE7) return ch & 0x7F;
  if (ch >= 0xD800 && ch <= 0xDFFF) return 0xFFFD;
  return ch ? ch : ' ';
}

}  // namespace

std::string ScreenDumpText() {
  ScreenSink& sink = Sink();
  const int columns = sink.Columns();
  std::vector<ScreenCell> cells(static_cast<std::size_t>(columns > 0 ? columns : 0));
  std::string text;
  for (int row = 1; row <= sink.Rows(); ++row) {
    sink.ReadCells(row, 1, columns, cells.data());
    std::string line;
    for (ScreenCell c : cells) {
      char buf[8];
      line.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(ShownChar(CellChar(c)), buf)));
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

void WriteScreenDump() {
  const char* path = std::getenv("ORVEX_SCREEN_DUMP");
  if (!path || !*path) return;
  const std::string text = ScreenDumpText();
  WriteFileAtomically(path, text.data(), text.size());
}
