// vttest against the emulator, as a user at a VT100 or VT220 would run it: vttest runs on a
// pty (started by socat with its own session), the pty's other end is the emulator's
// serial line, and every key vttest reads is sent down that line. The receive path takes
// vttest's output into the screen model, and the terminal's own answers (identification,
// cursor and status reports) go back the same way.
//
// At each pause (vttest waiting for RETURN or a menu choice, the line quiet) the 24 rows
// are read as text and compared with the reviewed goldens in
// tests/terminal/fixtures/vttest/<type>_<menu>.txt; DIFFERENCES.md there lists where a
// golden knowingly differs from what a real VT100/VT220 shows. The goldens are stable:
// vttest prints nothing that depends on time or on the machine, and a pause is taken only
// once its prompt is on the screen and the line has been quiet for a while. At each pause
// the window's cell copy must also show what the model holds.
//
// ORVEX_VTTEST_UPDATE=1 writes the snapshots over the goldens (review them before keeping).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "comm_support.h"
#include "receive_harness.h"
#include "test_util.h"

namespace {

constexpr int kRows = 24;
constexpr int kQuietMs = 350;     // the line quiet this long (after a prompt) is a pause
constexpr int kPauseLimitMs = 8000;

std::string GoldenDir() { return testutil::SourceDir() + "/tests/terminal/fixtures/vttest"; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One step of a script: the keys typed, and the name of the pause they lead to. A step
// with `until` presses RETURN through every pause until that text is on the screen.
struct Step {
  std::string keys;
  std::string name;
  std::string until = {};
  int quietMs = kQuietMs;  // a report waits for the terminal's answer
};

struct MenuScript {
  std::string file;  // golden file stem (after the type)
  std::vector<Step> steps;
};

// Menu items of the main menu, each walked to its end and back to the main menu. The
// keys are typed straight onto the line, so tests of the keyboard itself (menu 5, and the
// RETURN key of the LineFeed/NewLine report) are left out.
constexpr const char* kMainMenu = "Enter choice number (0 - 12)";
constexpr const char* kCharsetMenu = "Enter choice number (0 - 13)";

std::vector<MenuScript> Scripts(bool vt220) {
  std::vector<Step> charsets = {{"3\r", "charset menu"},
                                {"8\r", "vt100 character sets"},
                                {"\r", "charset menu again"},
                                {"9\r", "shift in shift out"},
                                {"\r", "charset menu again"}};
  if (vt220) {
    charsets.push_back({"10\r", "vt220 locking shifts", kCharsetMenu});
    charsets.push_back({"11\r", "vt220 single shifts", kCharsetMenu});
  }
  std::vector<Step> reports = {{"6\r", "reports menu"}};
  // The answerback: vttest waits for it until a key comes, and shows the RETURN it gets.
  reports.push_back({"1\r", "answerback"});
  reports.push_back({"\r", "answerback read"});
  reports.push_back({"\r", "reports menu again"});
  for (const char* item : {"3", "4", "5", "7"}) {
    reports.push_back({std::string(item) + "\r", std::string("report ") + item, "", 1500});
    reports.push_back({"\r", "reports menu again"});
  }
  return {
      {"menu1_cursor", {{"1\r", "cursor", kMainMenu}}},
      {"menu2_screen", {{"2\r", "screen", kMainMenu}}},
      {"menu3_charsets", charsets},
      {"menu6_reports", reports},
      {"menu8_insdel", {{"8\r", "insert delete", kMainMenu}}},
  };
}

class Vttest : public commtest::LineTest {
 protected:
  commtest::Peer socat;
  MemorySink sink{80, 25};
  std::string transcript;  // the snapshots of the current script

  void Start(const std::string& type) {
    recvtest::StartTerminal(type, sink);
    S::StatusLine.set(1);
    S::CharDelay.set(0);
    S::FullDuplex.set(1);
    const std::string com1 = dir.File("com1");
    setenv("TERM", type == "VT100" ? "vt100" : "vt220", 1);
    socat.Start({"socat", "PTY,link=" + com1 + ",raw,echo=0", "EXEC:vttest,pty,setsid,ctty,stderr"});
    ASSERT_TRUE(commtest::WaitForPath(com1, 5000));
    setenv("ORVEX_COM1", com1.c_str(), 1);
    S::CommType.set(1);
    S::ComPort.set(1);
    S::Baud.set(38400);
    S::Parity.set('N');
    S::DataBits.set(8);
    ASSERT_EQ(CommOpen(true), 0);
    ASSERT_TRUE(WaitPause(false)) << Screen();
    ASSERT_TRUE(AtMainMenu()) << Screen();
  }

  // Bytes outside printable ASCII (line drawing, national characters) as \xNN, so that
  // the goldens stay plain text.
  static std::string Printable(const std::string& line) {
    std::string out;
    for (char c : line) {
      const auto b = static_cast<uint8_t>(c);
      if (b >= 0x20 && b < 0x7F && b != '\\') {
        out.push_back(c);
      } else {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
      }
    }
    return out;
  }

  static std::string Screen() {
    std::string s;
    for (int row = 1; row <= kRows; ++row) {
      std::string line = ScreenReadLine(row, 1, ScreenModel.Width(), false, 0, false, false);
      line.erase(line.find_last_not_of(' ') + 1);
      s += Printable(line) + "\n";
    }
    return s;
  }
  static bool HasPrompt(const std::string& screen) {
    return screen.find("Push <RETURN>") != std::string::npos || screen.find("Enter choice number") != std::string::npos ||
           screen.find("Push the RETURN key") != std::string::npos || screen.find("with RETURN") != std::string::npos;
  }
  static bool AtMainMenu() {
    const std::string s = Screen();
    return s.find("Enter choice number (0 - 12)") != std::string::npos && s.find("Test of cursor movements") != std::string::npos;
  }

  // Runs the receive path until vttest shows a prompt and the line has been quiet. After
  // typed keys the old prompt is still up: something must arrive first.
  bool WaitPause(bool afterKeys = true, int quietMs = kQuietMs) {
    const uint64_t limit = commtest::Now() + kPauseLimitMs + static_cast<uint64_t>(quietMs);
    uint64_t lastChange = commtest::Now();
    uint16_t lastWrite = ReceiveRing.write;
    std::string lastScreen = Screen();
    bool arrived = !afterKeys;
    while (commtest::Now() < limit) {
      ReceiveIncoming();
      poll(nullptr, 0, 5);
      const std::string screen = Screen();
      if (ReceiveRing.write != lastWrite || RingUnread() > 0 || screen != lastScreen) {
        lastWrite = ReceiveRing.write;
        lastScreen = screen;
        lastChange = commtest::Now();
        arrived = true;
        continue;
      }
      if (arrived && commtest::Now() - lastChange >= static_cast<uint64_t>(quietMs) && HasPrompt(screen)) return true;
    }
    return false;
  }

  void Type(const std::string& keys) { ASSERT_TRUE(CommPutString(keys)); }

  // The window's cell copy shows the model's cells once deferred drawing is done.
  std::string ShownDiffers() {
    ScreenIdleDraw();
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= ScreenModel.Width(); ++column) {
        const ScreenCell model = ScreenModel.cells[ScreenCellIndex(row, column)];
        if (model != sink.At(row, column) && (CellChar(model) != CellChar(sink.At(row, column)) ||
                                               CellAttr(model) != CellAttr(sink.At(row, column))))
          return "row " + std::to_string(row) + " column " + std::to_string(column);
      }
    return {};
  }

  std::string goldenFile;  // the golden of the current script
  void Snapshot(const std::string& name) {
    EXPECT_EQ(ShownDiffers(), "") << "the window shows other cells than the model at " << name;
    transcript += "==== " + name + " ====\n" + Screen();
    if (getenv("ORVEX_VTTEST_UPDATE") != nullptr) std::ofstream(GoldenDir() + "/" + goldenFile + ".txt") << transcript;
  }

  void RunStep(const Step& step) {
    Type(step.keys);
    ASSERT_TRUE(WaitPause(true, step.quietMs)) << step.name << "\n" << Screen();
    Snapshot(step.name + " 1");
    for (int n = 2; !step.until.empty() && Screen().find(step.until) == std::string::npos; ++n) {
      ASSERT_LT(n, 40) << "no way back to the menu from " << step.name;
      Type("\r");
      ASSERT_TRUE(WaitPause()) << step.name << " " << n << "\n" << Screen();
      Snapshot(step.name + " " + std::to_string(n));
    }
  }

  void CheckGolden(const std::string& file) {
    const std::string path = GoldenDir() + "/" + file + ".txt";
    if (getenv("ORVEX_VTTEST_UPDATE") != nullptr) return;  // written at each pause
    const std::string golden = ReadText(path);
    ASSERT_FALSE(golden.empty()) << "no golden " << path;
    // Compared pause by pause, so a failure names the screen that changed.
    std::istringstream want(golden), got(transcript);
    std::string a, b;
    int line = 0;
    std::string pause;
    while (true) {
      const bool moreWant = static_cast<bool>(std::getline(want, a));
      const bool moreGot = static_cast<bool>(std::getline(got, b));
      if (!moreWant && !moreGot) break;
      ++line;
      if (a.rfind("==== ", 0) == 0) pause = a;
      ASSERT_EQ(b, a) << file << " line " << line << " in " << pause << "\nscreen now:\n" << transcript;
    }
  }

  void RunAll(const std::string& type) {
    Start(type);
    if (HasFailure()) return;
    std::string lower = type;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char* only = getenv("ORVEX_VTTEST_ONLY");  // one script while reviewing
    for (const MenuScript& script : Scripts(type == "VT220")) {
      if (only != nullptr && script.file.find(only) == std::string::npos) continue;
      transcript.clear();
      goldenFile = lower + "_" + script.file;
      for (const Step& step : script.steps) {
        RunStep(step);
        if (HasFailure()) return;
      }
      if (!AtMainMenu()) {
        Type("0\r");  // back from a sub-menu
        ASSERT_TRUE(WaitPause()) << Screen();
      }
      ASSERT_TRUE(AtMainMenu()) << script.file << "\n" << Screen();
      CheckGolden(lower + "_" + script.file);
    }
    Type("0\r");  // vttest ends
  }
};

TEST_F(Vttest, Vt100) { RunAll("VT100"); }
TEST_F(Vttest, Vt220) { RunAll("VT220"); }

}  // namespace
