// The paged text viewer of TYPE, which also reads the topics of the help file: a line
// "~NAME" starts the topic NAME, and the topic INDEX lists the others for choice.
#include <cstdio>

#include "KEYS.h"
#include "platform/core/dospath.h"
#include "resstr.h"
#include "screen.h"
#include "services.h"
#include "textscreen.h"
#include "textutils.h"

namespace {

constexpr std::size_t kLineMax = 255, kMarkerNameMax = 20, kBufferSize = 2048;
constexpr char kDosEndOfFile = 0x1A;

// Reads a text file line by line: CR LF, LF or CR ends a line, ^Z ends the text. A line
// longer than 255 characters is cut there and the rest of it skipped.
class TextReader {
 public:
  explicit TextReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_) std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
  }
  ~TextReader() {
    if (file_) std::fclose(file_);
  }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool open() const { return file_ != nullptr; }
  bool failed() const { return failed_; }

  void Rewind() {
    std::rewind(file_);
    ended_ = failed_ = false;
  }

  // The next line; false at the end of the text or on a read error.
  bool Next(std::string& line) {
    line.clear();
    if (ended_) return false;
    bool any = false;
    for (;;) {
      const int c = std::getc(file_);
      if (c == EOF || c == kDosEndOfFile) {
        failed_ = c == EOF && std::ferror(file_);
        ended_ = true;
        return any && !failed_;
      }
      any = true;
      if (c == '\n') return true;
      if (c == '\r') {
        const int next = std::getc(file_);
        if (next != '\n' && next != EOF) std::ungetc(next, file_);
        return true;
      }
      if (line.size() < kLineMax) line.push_back(static_cast<char>(c));
    }
  }

 private:
  std::FILE* file_;
  bool ended_ = false, failed_ = false;
};

ShortStr MarkerName(const std::string& line) {
  ShortStr name = line.substr(1, kMarkerNameMax);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// One line of the file: characters below 32 or above '~' as a blank and two hex digits.
// False once the user cancelled at a page prompt.
bool ShowLine(const std::string& line) {
  for (char c : line) {
    const auto b = static_cast<uint8_t>(c);
    const bool shown =
        b < 32 || b > '~' ? ListText(" " + ByteToHexText(b), kAttrTitle) : ListText(std::string(1, c), kAttrNormal);
    if (!shown) return false;
  }
  if (ScreenCursorColumn() != 1) ListLineEnd();
  return true;
}

// The index now on the screen offered for choice: 6 columns of 12-character names on
// rows 3 to 19. False when nothing was chosen.
bool ChooseFromIndex(ShortStr& topic) {
  PickArea area;
  area.first = {4, 15, 3, 19};
  area.secondLeft = 16;
  area.secondRight = 27;
  area.columns = 6;
  area.returnCount = 12;
  ShortStr chosen;
  if (!PickFromScreen(area, chosen) || chosen == "\x1b") return false;
  chosen.erase(chosen.find_last_not_of(' ') + 1);
  if (chosen.empty()) return false;
  topic = chosen == "PRINTER-SETU" ? ShortStr("PRINTER-SETUP") : chosen;
  return true;
}

}  // namespace

void ViewTextFile(const std::string& file, const ShortStr& topicAsked) {
  TextReader reader(plat::ResolveDosPath(file));
  if (!reader.open()) {
    ShowError(ResString(611) + file);
    return;
  }
  LocalDisplay display;
  ShortStr topic = topicAsked;
  bool showing = topic.empty();
  bool cancelled = false;
  std::string line;
  for (;;) {
    if (!reader.Next(line)) {
      // The end of the file (or a read error) stops for the page prompt.
      cancelled = PagePrompt() == "X";
      break;
    }
    if (line.empty()) line = " ";
    if (!topic.empty() && line[0] == '~') {
      if (MarkerName(line) == topic) {
        showing = true;
        line.erase(0, 1);
      } else if (showing) {
        if (topic != "INDEX") {
          ShowHitEnter();
          break;
        }
        if (!ChooseFromIndex(topic)) break;
        showing = false;
        reader.Rewind();
        ScreenClear();
        continue;
      } else {
        continue;
      }
    }
    if (showing && !ShowLine(line)) {
      cancelled = true;
      break;
    }
  }
  if (!cancelled) {
    Sink().Update();  // the page is painted before the box takes over
    Services.programMessage(ResString(602), MB_OK);
  }
}
