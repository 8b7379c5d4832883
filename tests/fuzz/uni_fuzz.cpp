// libFuzzer: any bytes as a .uni map (each of usmarc.uni, cccii.uni, t160e.uni and
// custom.uni in a data folder of its own), then the same bytes as host text in those sets,
// and every mapped character typed back. A decoded character is never NUL or half a
// surrogate pair, no character asks for more bytes without end, and what is sent for one
// character stays within four bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Xlate.h"

namespace {

const std::string& DataFolder() {
  static const std::string folder = [] {
    char templ[] = "/tmp/uni_fuzz.XXXXXX";
    const char* made = mkdtemp(templ);
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

void WriteMap(const std::string& name, std::string_view text) {
  std::FILE* f = std::fopen((DataFolder() + name).c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

constexpr uint32_t kPages[] = {kCharsetUsmarc, kCharsetCccii, kCharsetT160E, kCharsetCustom};

// The text decoded as the receive path does; the longest character is ten bytes (T.160E).
void DecodeText(std::string_view text, uint32_t page) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = 1;
    uint16_t ch = 0;
    int r = DecodeHostChar(text.substr(at, n), page, ch);
    while (r == kDecodeMore && at + n < text.size()) r = DecodeHostChar(text.substr(at, ++n), page, ch);
    if (n > 10) std::abort();
    if ((r == kDecodeDone || r == kDecodeBadLast) && (ch == 0 || (ch >= 0xD800 && ch <= 0xDFFF))) std::abort();
    at += r == kDecodeBadLast && n > 1 ? n - 1 : n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  setenv("ORVEX_DATA_DIR", DataFolder().c_str(), 1);
  for (const char* name : {"usmarc.uni", "cccii.uni", "t160e.uni", "custom.uni"}) WriteMap(name, text);
  ResetXlate();
  UniTable table;
  UniLoadTable(table, "custom.uni");
  if (!table.loaded || table.byCode.size() > table.pairs.size()) std::abort();
  for (uint32_t page : kPages) {
    DecodeText(text, page);
    for (const UniPair& pair : table.pairs)
      if (EncodeHostChar(pair.ch, page).size() > 4) std::abort();
  }
  return 0;
}
