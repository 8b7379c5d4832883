// The headless display: windows and cell buffers in memory only; message boxes print
// "caption: text" to stderr and take the scripted or the default answer.
#include <cstdio>

#include "display.h"

namespace plat {

namespace {

class HeadlessDisplay : public Display {
 public:
  bool IsHeadless() const override { return true; }

  int MessageBox(WindowId owner, const std::string& text, const std::string& caption, unsigned flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    int answer = NextMessageBoxAnswer(flags);
    RecordMessageBox({owner, text, caption, flags, answer});
    return answer;
  }
};

}  // namespace

std::unique_ptr<Display> CreateHeadlessDisplay() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace plat
