// Placeholder for the formatted text printer until it lands: plain lines at the print
// position, broken at the page width, with CR, LF, FF, BS and TAB acted on. Markup,
// entities and overstrikes come with the unit itself.
#include <algorithm>

#include "formatter.h"
#include "myprintr.h"

namespace {

// A line that never ends is printed once it is this long instead of held without end.
constexpr std::size_t kCarryOverMax = 65536;

// The longest start of the run (at least one character) that fits before the page width.
int FittingCount(std::string_view run) {
  const PrintJobRecord& job = PrintJobState;
  int n = static_cast<int>(run.size());
  while (n > 1 && job.x + PrinterTextWidth(run, n, true) > job.pageWidth) --n;
  return n;
}

bool PrintRun(std::string_view run) {
  while (!run.empty()) {
    if (!EnsurePageStarted()) return false;
    const int n = FittingCount(run);
    if (!PrintTextRun(run, n)) return false;
    run.remove_prefix(static_cast<std::size_t>(n));
    if (!run.empty()) {
      PrintCarriageReturn();
      PrintLineFeed();
    }
  }
  return true;
}

void Act(char c) {
  PrintJobRecord& job = PrintJobState;
  switch (c) {
    case '\b': PrintBackspace(); break;
    case '\t': {
      const int next = ((job.column - 1) / 8 + 1) * 8 + 1;
      const std::string blanks(static_cast<std::size_t>(next - job.column), ' ');
      job.x += std::max(0, PrinterTextWidth(blanks, static_cast<int>(blanks.size()), true));
      job.column = next;
      job.lastChar = ' ';
      break;
    }
    case '\n': PrintLineFeed(); break;
    case '\f': EndPrintPage(); break;
    default: PrintCarriageReturn(); break;
  }
}

}  // namespace

bool PrintFormattedText(const std::string& text, bool holdIncomplete) {
  PrintJobRecord& job = PrintJobState;
  std::string all = job.carryOver + text;
  job.carryOver.clear();
  std::string_view rest(all);
  while (!rest.empty()) {
    if (holdIncomplete && rest.size() <= kCarryOverMax && rest.find_first_of("\r\n") == std::string_view::npos) {
      job.carryOver = std::string(rest);
      return true;
    }
    const std::size_t stop = rest.find_first_of("\r\n\f\b\t");
    if (!PrintRun(rest.substr(0, stop))) return false;
    if (stop == std::string_view::npos) break;
    if (!job.dc && !EnsurePageStarted()) return false;
    Act(rest[stop]);
    rest.remove_prefix(stop + 1);
  }
  return true;
}
