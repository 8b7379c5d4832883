// The formatted text printer and character entities.
#include "formatter.h"

#include <algorithm>
#include <array>
#include <new>
#include <strings.h>

#include "markup.h"
#include "myprintr.h"
#include "services.h"
#include "state.h"

namespace {

// A line that never ends is printed once it is this long instead of held without end.
constexpr std::size_t kCarryOverMax = 65536;
constexpr std::size_t kEntityNameMax = 10;
constexpr char32_t kUnprintable = 0xFFFF;

// The HTML 4 names of the Latin-1 characters 160 to 255, in code order.
constexpr std::array<const char*, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Digits of the base, all of them; 0 when there are none or one is not a digit.
char32_t Number(std::string_view digits, int base) {
  if (digits.empty()) return 0;
  uint64_t n = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= base) return 0;
    n = std::min<uint64_t>(n * static_cast<unsigned>(base) + static_cast<unsigned>(d), 0x7FFFFFFF);
  }
  return static_cast<char32_t>(n);
}

// One code point as UTF-16 (a pair beyond U+FFFF).
std::u16string Utf16Of(char32_t code) {
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  code -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (code >> 10)), static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The largest number of characters, at least one, that still ends at or before the right limit.
int FittingCount(std::string_view run) {
  const PrintJobRecord& job = PrintJobState;
  auto fits = [&](int n) { return job.x + PrinterTextWidth(run, n, true) <= job.pageWidth; };
  int lo = 1, hi = static_cast<int>(run.size());
  if (fits(hi)) return hi;
  while (lo < hi) {  // fits(lo) or lo == 1; !fits(hi)
    const int mid = lo + (hi - lo) / 2;
    if (mid == lo) break;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}

enum class RunResult { Printed, Failed, Aborted };

// A run printed piece by piece, broken at the right limit; the keyboard is polled after
// each piece.
RunResult PrintRun(std::string_view run) {
  while (!run.empty()) {
    if (!EnsurePageStarted()) return RunResult::Failed;
    const int n = FittingCount(run);
    if (!PrintTextRun(run, n)) return RunResult::Failed;
    run.remove_prefix(static_cast<std::size_t>(n));
    if (!run.empty()) {
      PrintCarriageReturn();
      PrintLineFeed();
    }
    PrintInProgress = true;
    if (Services.pollKeyboard) Services.pollKeyboard(false);
    PrintInProgress = false;
    if (UserAbort) return RunResult::Aborted;
  }
  return RunResult::Printed;
}

void Tab() {
  PrintJobRecord& job = PrintJobState;
  job.lastChar = ' ';
  const int next = (std::max(job.column, 1) - 1) / 8 * 8 + 9;
  const std::string blanks(static_cast<std::size_t>(next - job.column), ' ');
  job.x += std::max(0, PrinterTextWidth(blanks, static_cast<int>(blanks.size()), true));
  job.column = next;
}

// The entity at the "&" at amp: printed, and the position after what it used.
std::size_t PrintEntity(std::string_view text, std::size_t amp, RunResult& result) {
  std::size_t end = amp + 1;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 && text[end] != ' ' && text[end] != ';') ++end;
  if (end - amp - 1 > kEntityNameMax) {
    result = PrintRun("&");
    return amp + 1;
  }
  const std::string_view entity = text.substr(amp, end - amp);
  const std::size_t next = end < text.size() && (text[end] == ';' || text[end] == ' ') ? end + 1 : end;
  const std::optional<char32_t> code = DecodeEntity(entity);
  if (!code) {
    result = PrintRun(entity);
    return next;
  }
  const std::u16string ch = *code == kUnprintable ? std::u16string(u"?") : Utf16Of(*code);
  const int n = static_cast<int>(ch.size());
  PrintJobRecord& job = PrintJobState;
  if (!EnsurePageStarted()) {
    result = RunResult::Failed;
    return next;
  }
  if (job.x + PrinterTextWidthW(ch, n, true) > job.pageWidth) {
    PrintCarriageReturn();
    PrintLineFeed();
  }
  result = PrintTextRunW(ch, n) ? RunResult::Printed : RunResult::Failed;
  return next;
}

// Acts on the character at pos that ended a run; the position after what it used.
std::size_t Act(std::string_view text, std::size_t pos, bool overstrike, RunResult& result) {
  MarkupStateRecord& m = MarkupState;
  if (overstrike) return PrintOverstrike(text, pos) + 1;
  switch (text[pos]) {
    case '\b': PrintBackspace(); break;
    case '\t': Tab(); break;
    case '\n': PrintLineFeed(); break;
    case '\f': EndPrintPage(); break;
    case '\r': PrintCarriageReturn(); break;
    case '&': return PrintEntity(text, pos, result);
    default:  // "<"
      if (m.tagMode == 2) return ScanMarkupTag(text, pos, true);
      if (const std::size_t gt = MatchPreformattedEndTag(text, pos); gt != pos) return gt + 1;
      result = PrintRun("<");
      break;
  }
  return pos + 1;
}

}  // namespace

std::optional<char32_t> DecodeEntity(std::string_view entity) {
  if (!entity.empty() && entity.front() == '&') entity.remove_prefix(1);
  char32_t code = 0;
  if (!entity.empty() && entity.front() == '#') {
    std::string_view digits = entity.substr(1);
    int base = 10;
    if (!digits.empty() && (digits.front() == 'H' || digits.front() == 'h')) base = 16, digits.remove_prefix(1);
    else if (!digits.empty() && (digits.front() == 'D' || digits.front() == 'd')) digits.remove_prefix(1);
    code = Number(digits, base);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kUnprintable;
  } else if (entity == "quot") {
    code = 34;
  } else if (entity == "amp") {
    code = 38;
  } else if (entity == "lt") {
    code = 60;
  } else if (entity == "gt") {
    code = 62;
  } else {
    for (std::size_t i = 0; i < kLatin1Names.size(); ++i)
      if (entity == kLatin1Names[i]) code = static_cast<char32_t>(160 + i);
  }
  if (code == 0) return std::nullopt;
  return code;
}

std::size_t MatchPreformattedEndTag(std::string_view text, std::size_t lt) {
  MarkupStateRecord& m = MarkupState;
  std::size_t i = lt + 1;
  auto skipBlanks = [&] {
    while (i < text.size() && Blank(text[i])) ++i;
  };
  skipBlanks();
  if (i >= text.size() || text[i] != '/') return lt;
  ++i;
  skipBlanks();
  const std::size_t start = i;
  while (i < text.size() && !Blank(text[i]) && text[i] != '>') ++i;
  const std::string_view name = text.substr(start, i - start);
  const char* wanted = m.listing ? "LISTING" : "XMP";
  if (name.size() != std::char_traits<char>::length(wanted) || strncasecmp(name.data(), wanted, name.size()) != 0) return lt;
  skipBlanks();
  if (i >= text.size() || text[i] != '>') return lt;
  m.xmp = m.listing = false;
  return i;
}

bool PrintFormattedText(const std::string& text, bool holdIncomplete) {
  PrintJobRecord& job = PrintJobState;
  MarkupStateRecord& m = MarkupState;
  std::string all;
  try {
    all = job.carryOver + text;
  } catch (const std::bad_alloc&) {
    plat::MessageBox(0, "INSUFFICIENT MEMORY", "OrvexWin", plat::MB_OK);
    return false;
  }
  job.carryOver.clear();
  const std::string_view view(all);
  std::size_t pos = 0;
  while (pos < view.size()) {
    if (m.insideTag) {
      const std::size_t next = ScanMarkupTag(view, pos, true);
      if (next != pos) {
        pos = next;
        continue;
      }
    }
    const std::string_view rest = view.substr(pos);
    if (holdIncomplete && rest.size() <= kCarryOverMax && rest.find_first_of("\r\n") == std::string_view::npos) {
      job.carryOver = std::string(rest);
      return true;
    }
    std::string stops = "\r\n\f\b\t";
    if (m.tagMode != 0) stops += '<';
    if (m.entities) stops += '&';
    std::size_t stop = rest.find_first_of(stops);
    // A run that ends at a BS gives its last character to the overstrike that follows.
    const bool overstrike = stop != std::string_view::npos && stop > 0 && rest[stop] == '\b';
    if (overstrike) --stop;
    RunResult result = PrintRun(rest.substr(0, stop));
    if (result == RunResult::Failed) return false;
    if (result == RunResult::Aborted || stop == std::string_view::npos) break;
    if (!job.dc && !EnsurePageStarted()) return false;
    pos = Act(view, pos + stop, overstrike, result);
    if (result == RunResult::Failed) return false;
    if (result == RunResult::Aborted) break;
  }
  return true;
}
