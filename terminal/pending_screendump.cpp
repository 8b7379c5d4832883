// Placeholder until the screen model can hand out its rows: an empty dump.
#include "screendump.h"

#include <cstdlib>
#include <string>

#include "helpers.h"

void WriteScreenDump() {
  const char* path = std::getenv("ORVEX_SCREEN_DUMP");
  if (!path || !*path) return;
  std::string text;
  WriteFileAtomically(path, text.data(), text.size());
}
