#include "view.h"

namespace keeper {

namespace {
// The log list keeps at most this many lines; the oldest goes first.
constexpr size_t kLogLineCap = 250;
}  // namespace

CKeeperView& WindowlessView() {
  static HeadlessKeeperView view = [] {
    HeadlessKeeperView v;
    v.windowExists = false;
    return v;
  }();
  return view;
}

bool HeadlessKeeperView::LastLogLineContains(const std::string& text) {
  return !log.empty() && log.back().find(text) != std::string::npos;
}

void HeadlessKeeperView::DeleteLastLogLine() {
  if (!log.empty()) log.pop_back();
}

void HeadlessKeeperView::AddLogLine(const std::string& line, bool) {
  if (log.size() >= kLogLineCap) log.erase(log.begin());
  log.push_back(line);
}

bool HeadlessKeeperView::GetWindowPlacement(int& cmd, Rect& rect) {
  if (!windowExists) return false;
  cmd = showCmd;
  rect = windowRect;
  return true;
}

bool HeadlessKeeperView::GetScreenArea(Rect& area, bool) {
  area = screen;
  return true;
}

void HeadlessKeeperView::SetWindowPosition(const Rect& rect, bool top, uint32_t) {
  windowRect = rect;
  topmost = top;
}

}  // namespace keeper
