// libFuzzer: a .KYS file (text or binary form) through the key-file reader, then every macro
// played to its end and the definitions saved and read back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KEYS.h"
#include "TERMCAP.h"
#include "screen.h"
#include "screensvc.h"
#include "term.h"
#include "vars.h"

namespace {

std::string Folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/orvex-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

std::vector<std::pair<uint16_t, std::string>> Permanent() {
  std::vector<std::pair<uint16_t, std::string>> out;
  for (const KeyDefinition& d : KeyDefinitions())
    if (!d.temporary) out.emplace_back(d.key, d.bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static MemorySink sink(80, 25);
  setenv("ORVEX_DISPLAY", "headless", 1);
  setenv("ORVEX_CONFIG_DIR", Folder().c_str(), 1);
  LoadFactoryDefaults();
  ResetTermcap();
  ResetScreenModel();
  ResetScreenServices();
  SetScreenSink(&sink);
  InitScreenBuffer(0);
  SelectTerminalType("VT220");
  ResetKeys();
  SettingsFileName = Folder() + "/ORVEXWIN.DEF";

  const std::string file = Folder() + "/in.kys", saved = Folder() + "/out.kys";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (!ReadKeysFile(file, true)) return 0;
  const auto read = Permanent();
  for (const KeyDefinition& d : std::vector<KeyDefinition>(KeyDefinitions())) {
    StartMacro(d.key, false);
    for (std::size_t steps = 0; CurrentMacroState() == MacroState::Playing; ++steps) {
      int key = 0;
      NextMacroKey(true, key);
      if (steps > d.bytes.size() + 1) std::abort();  // a macro of n bytes gives at most n keys
    }
    StopMacro();
  }
  if (!WriteKeysFile(saved)) std::abort();
  ResetKeys();
  if (!ReadKeysFile(saved, true) || Permanent() != read) std::abort();
  return 0;
}
