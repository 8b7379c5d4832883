// libFuzzer: any bytes as a marked-up print job read by the tag scanner (the print wizard's
// pass, line by line), every "&" as a character entity and every "<" as a closing tag of a
// preformatted section. The markup state must stay within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formatter.h"
#include "markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ResetMarkupState();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(start, end - start);
    for (std::size_t pos = 0; pos < line.size();) {
      const std::size_t next = ScanMarkupTag(line, pos, false);
      if (next < pos || next > line.size()) std::abort();
      pos = next == pos ? pos + 1 : next;
    }
    start = end;
  }
  const MarkupStateRecord& m = MarkupState;
  if (m.tagText.size() > 1024 || m.dotsPerInch < 1 || m.imgDotsPerInch < 1 || m.imgSrc.size() > 256 ||
      m.barData.size() > 256 || m.base.size() > 257)
    std::abort();
  AppendCode39Check();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const std::optional<char32_t> code = DecodeEntity(text.substr(i, 12));
      if (code && (*code == 0 || *code > 0x10FFFF)) std::abort();
    } else if (text[i] == '<') {
      const std::size_t gt = MatchPreformattedEndTag(text, i);
      if (gt != i && (gt >= text.size() || text[gt] != '>')) std::abort();
    }
  }
  return 0;
}
