// The full-screen text utilities over scripted keys: the calculator as an engine and on
// the status row, the scroll-back review, the colour editor and the HELP screen (against
// golden cell dumps), the key list, the received-data dump and the text viewer with the
// help file's topics.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <set>
#include <sstream>

#include "comm_io.h"
#include "lineedit.h"
#include "textscreen.h"
#include "textscreen_fixture.h"
#include "textutils.h"

namespace {

// ---- CALC as an engine ----

struct CalcStep {
  // The digits as typed before the key; empty means the key came with no number in front of it.
  std::string operand;
  // The key that ends the operand: a character code, or 256 plus the scan code for a function key,
  // so 315 is F1.
  int key;
};

// One row of the table: the steps run in order on a single state, and only the text after the last
// step is compared.
struct CalcCase {
  const char* what;
  std::vector<CalcStep> steps;
  const char* shown;  // "" for ERROR
};

// The operation belongs to the key that follows the number, as on an adding machine: 10 then +
// gives 10, 3 then - takes 3 away, and = leaves 7. After * or / the next number is the second
// factor or the divisor, whatever key ends it, so 5 * 3 - first makes 15 and then negates it to
// -15.
TEST(CalcEngine, Sequences) {
  const CalcCase cases[] = {
      {"12 * 3", {{"12", '*'}, {"3", 13}}, "36."},
      {"1 / 0 is ERROR", {{"1", '/'}, {"0", 13}}, ""},
      {"hex 1F + 1", {{"", 'H'}, {"1F", '+'}, {"1", 13}}, "20."},
      {"adding machine", {{"10", '+'}, {"3", '-'}, {"", '='}}, "7."},
      {"minus alone changes the sign", {{"4", '+'}, {"", '-'}}, "-4."},
      {"a product ended by minus is negated", {{"5", '*'}, {"3", '-'}}, "-15."},
      {"decimals", {{"2.5", '+'}, {".25", '+'}}, "2.75"},
      {"division", {{"1", '/'}, {"8", '='}}, "0.125"},
      {"Ctrl-X clears", {{"9", '+'}, {"", 24}}, "0."},
      {"Ctrl-X with an operand drops only the operand", {{"9", '+'}, {"5", 24}}, "9."},
      {"Del clears like Ctrl-X", {{"9", '+'}, {"", 127}}, "0."},
      {"Esc and F1 change nothing", {{"9", '+'}, {"5", 27}, {"6", 315}}, "9."},
      {"H with a number takes it and flips", {{"255", 'H'}}, "FF."},
      {"hex fractions are sixteenths", {{"", 'H'}, {"0.8", '+'}}, ".8"},
      {"a bad number changes nothing", {{"7", '+'}, {"1.2.3", '+'}}, "7."},
      {"too large to show", {{"999999999", '*'}, {"10", '='}}, ""},
  };
  // A new state for each case keeps hex mode, a pending operator or an error from leaking into the
  // next one.
  for (const CalcCase& c : cases) {
    CalculatorStateRecord s;
    // The return value is dropped here because one case feeds a bad number on purpose; the refusal
    // itself is checked after the loop.
    for (const CalcStep& step : c.steps) CalcApply(s, step.operand, step.key);
    EXPECT_EQ(CalcValueText(s), c.shown) << c.what;
  }
  CalculatorStateRecord s;
  EXPECT_FALSE(CalcApply(s, "1.2.3", '+'));
  EXPECT_TRUE(CalcEndingKey('H'));
  EXPECT_FALSE(CalcEndingKey('G'));
  double v = 0;
  // The digit after the point counts sixteenths in hex mode: A.8 is 10 + 8/16 = 10.5.
  EXPECT_TRUE(CalcOperandValue("A.8", true, v));
  EXPECT_DOUBLE_EQ(v, 10.5);
  EXPECT_FALSE(CalcOperandValue("G", true, v));
  // Exponent notation is refused, although the C library's own number parsing would accept 1e5 as
  // 100000.
  EXPECT_FALSE(CalcOperandValue("1e5", false, v));
}

// Run returns only when the function has finished, so the keys and probes must be queued before it
// is called. A second Run in the same test goes on in the same script from the first key not yet
// typed.
class TextUtilities : public TextScreenFixture {
 protected:
  void Run(const std::string& line) { ExecFunctionLine(line, 0); }
  // Row 25 is the status row. The text counts from 0 while Attr counts columns from 1, so
  // substr(38) starts at column 39.
  std::string StatusRow() const { return Row(25); }
};

// ---- CALC on the status row ----

TEST_F(TextUtilities, CalcShowsTheResultWithItsPointAtColumn56) {
  // A probe is stored under the index of the next key added, here F1, and runs just before that
  // key is typed. The Pause ahead of it lets CALC find no key waiting and draw the result first. A
  // probe with no key queued after it would never run.
  screen->Text("12*3").Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(StatusRow().substr(0, 38), "CALCULATOR (ESC to exit, F1 to send): ");
    // Offset 53 with length 3 covers columns 54 to 56, which puts the point at column 56.
    EXPECT_EQ(StatusRow().substr(53, 3), "36.");
  });
  screen->Keys({key::F1});
  Run("CALC");
  // F1 hands over the result without its trailing point: 36. on the row becomes 36 in the text to
  // send.
  EXPECT_EQ(PendingSendText, "36");
  EXPECT_EQ(Trim(StatusRow().substr(10)), ":36");
  // The accumulator is kept for the next use.
  screen->Text("4").Keys({'+', key::Esc});
  // The sum goes on from the 36 left by the first run: 36 + 4 = 40. Esc leaves the result on the
  // row just as F1 does.
  Run("CALC");
  EXPECT_EQ(Trim(StatusRow().substr(10)), ":40");
}

TEST_F(TextUtilities, CalcShowsErrorWithABeep) {
  screen->Text("1/0").Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(StatusRow().substr(38, 5), "ERROR");
    EXPECT_GE(screen->beeps, 1);
  });
  screen->Keys({key::Esc});
  Run("CALC");
  // Leaving with Esc queues nothing for sending.
  EXPECT_TRUE(PendingSendText.empty());
  EXPECT_EQ(Trim(StatusRow().substr(10)), ":ERROR");
}

TEST_F(TextUtilities, CalcHexModeAndEditing) {
  // Ctrl-X comes first because the accumulator outlives a run of CALC. Then h switches to hex, 1f+
  // enters 31, and Backspace cuts 12 down to 1, so the sum is 1F + 1 = 20 in hex. The lower-case
  // letters show that case does not matter.
  screen->Keys({key::CtrlX, 'h'}).Text("1f+").Text("12").Keys({key::Backspace}).Keys({key::Enter, key::Pause});
  screen->Probe([this] {
    EXPECT_EQ(StatusRow().substr(38, 3), "HEX");
    EXPECT_EQ(Attr(25, 39), ScreenColors[5]);
    EXPECT_EQ(StatusRow().substr(53, 3), "20.");
  });
  screen->Keys({key::F1});
  Run("CALC");
  EXPECT_EQ(PendingSendText, "20");
}

// Forty digits are more than the row takes. The operand is dropped with a beep instead of being
// cut short, so none of the sevens reach the result.
TEST_F(TextUtilities, CalcDropsAnOperandThatFillsTheRow) {
  screen->Text(std::string(40, '7')).Keys({key::Esc});
  Run("CALC");
  EXPECT_EQ(Trim(StatusRow().substr(10)), ":0");
  EXPECT_GE(screen->beeps, 1);
}

// ---- REVIEW ----

TEST_F(TextUtilities, ReviewStopsAtTheStartOfTheHistory) {
  for (int i = 1; i <= 60; ++i) ScreenWriteString("line " + std::to_string(i) + "\r\n");
  const std::string live = Dump();
  std::string oldest;
  const int lines = ScreenModel.ringLines, shown = ScreenModel.emuRows;
  screen->Keys({key::Up, key::Up, key::Pause}).Probe([this] { EXPECT_EQ(Trim(Row(24)), "line 59"); });
  screen->Keys({key::Down, key::PgUp, key::Pause}).Probe([this, shown] {
    EXPECT_EQ(Trim(Row(24)), "line " + std::to_string(60 - shown));
  });
  screen->Keys({key::PgDn, key::Pause}).Probe([this] { EXPECT_EQ(Trim(Row(24)), "line 60"); });
  // As many Ups as the ring has lines are enough to reach the oldest one from any position. The
  // dump taken there is what the next probe compares with after five more Ups, so the order of
  // these two probes matters.
  screen->Repeat(key::Up, lines).Keys({key::Pause}).Probe([this, &oldest] { oldest = Dump(); });
  screen->Repeat(key::Up, 5).Keys({key::Pause}).Probe([this, &oldest] { EXPECT_EQ(Dump(), oldest); });
  screen->Keys({key::Enter});
  Run("REVIEW");
  EXPECT_TRUE(screen->Done());
  // A dump row is 80 characters and a newline, so 24 * 81 covers the text of rows 1 to 24. The
  // status row and the attributes that follow are left out of the comparison.
  EXPECT_EQ(Dump().substr(0, 24 * 81), live.substr(0, 24 * 81));  // the live screen is back
  EXPECT_TRUE(StatusRefreshRequested);
}

// The probes follow one running count: two F4 make it 2, F3 takes one off, and F2 leaves none.
TEST_F(TextUtilities, ReviewHoldsRowsAtTheTop) {
  for (int i = 1; i <= 40; ++i) ScreenWriteString("line " + std::to_string(i) + "\r\n");
  screen->Keys({key::F4, key::F4, key::Pause}).Probe([] { EXPECT_EQ(ScreenModel.heldRows, 2); });
  screen->Keys({key::F3, key::Pause}).Probe([] { EXPECT_EQ(ScreenModel.heldRows, 1); });
  screen->Keys({key::F2, key::Pause}).Probe([] { EXPECT_EQ(ScreenModel.heldRows, 0); });
  screen->Keys({key::Esc});
  Run("REVIEW");
  EXPECT_EQ(Trim(Row(23)), "line 40");  // row 24 holds the cursor
}

// ---- COLOR ----

TEST_F(TextUtilities, ColorScreenAndItsEdits) {
  // A marked value, so that the check at the end shows COLOR put the attribute back after drawing
  // with its own colours.
  ScreenModel.LiteralAttribute = 0x5A;
  // With no key queued yet this probe has index 0, so it sees the screen as it stands when COLOR
  // first asks for a key.
  screen->Probe([this] { ExpectGolden("color", Dump()); });
  // The first character picks the entry and the next two are its new attribute in hex: 1, then 4F.
  screen->Text("14F").Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(ScreenColors[1], 0x4F);
    EXPECT_EQ(Row(5).substr(0, 12), "1 4F bold   ");
    EXPECT_EQ(Attr(5, 1), 0x4F);  // the entry's digit in its own colour
  });
  screen->Text("z").Keys({key::Pause}).Probe([this] { EXPECT_EQ(screen->beeps, 1); });
  screen->Text("p").Keys({key::Pause}).Probe([] { EXPECT_EQ(DisplayModes.colorMode, 1); });
  screen->Text("m").Keys({key::Pause}).Probe([] { EXPECT_EQ(ScreenColors[0], 0x0F); });
  // r brings back the default table, which undoes both the 4F typed above and the change made by
  // m.
  screen->Text("r").Keys({key::Enter});
  Run("COLOR");
  EXPECT_EQ(ScreenColors[1], kDefaultScreenColors[1]);
  EXPECT_EQ(ScreenModel.LiteralAttribute, 0x5A);
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
}

// ---- KEYS ----

TEST_F(TextUtilities, KeysListsTheUserKeys) {
  DefineKey('a', "ls -l|", false);
  // The string is built in pieces because a zero byte inside a plain literal would end it there.
  // Zero followed by 0x48 is the word of an extended key: 0x48 is 72, and 256 + 72 is the code 328
  // of Up.
  DefineKey(315, std::string("x") + std::string{'\0', '\x48'} + "\x01y", false);  // F1: x, Up, Ctrl-A, y
  DefineKey('b', std::string(100, 'q'), false);
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(1)), "SYSTEM DEFINED FUNCTION KEYS (may be superceded by user keys) :");
    EXPECT_EQ(Trim(Row(2)), "F1 = Send defined key                   SPECIAL EDITING KEYS:");
    EXPECT_EQ(Trim(Row(10)), "F10 = Break");
    EXPECT_EQ(Trim(Row(13)), "USER DEFINED KEYS");
    EXPECT_EQ(Trim(Row(14)), "a    ls -l|");
    EXPECT_EQ(Attr(14, 1), ScreenColors[5]);
    EXPECT_EQ(Row(15), "b    " + std::string(73, 'q') + "  ");  // a piece never reaches the last column
    // The first piece took 73 of the 100 characters; the other 27 go on below, indented past the
    // five columns of the key name.
    EXPECT_EQ(Trim(Row(16)), "     " + std::string(27, 'q'));
    // The function key is listed after the characters although it was defined before b, so the
    // order is by key code and not by time of definition.
    EXPECT_EQ(Trim(Row(17)), "f1   xUp01y");
    // The name occupies columns 1 to 5, so x is at 6, Up at 7 and 8, and 01 at 9 and 10. The names
    // of special keys and control bytes stand out by colour from the plain text around them.
    EXPECT_EQ(Attr(17, 7), ScreenColors[4]);  // Up
    EXPECT_EQ(Attr(17, 9), ScreenColors[4]);  // 01
    EXPECT_EQ(Attr(17, 6), ScreenColors[0]);
    EXPECT_EQ(StatusRow().substr(39, 21), "HIT ENTER TO CONTINUE");
  });
  screen->Keys({key::Enter});
  Run("KEYS");
  EXPECT_TRUE(screen->Done());
}

TEST_F(TextUtilities, KeysStopsEachPageAndXCancels) {
  // The 52 keys are more than two pages hold: 9 fit below the headings of the first page and 22 on
  // the second.
  for (int k : {'A', 'a'})
    for (int i = 0; i < 26; ++i) DefineKey(k + i, "key " + std::string(1, static_cast<char>(k + i)), false);
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(22)).substr(0, 1), "I");  // rows 14 to 22 hold A to I
    EXPECT_EQ(StatusRow().substr(39, 34), "[ENTER] TO CONTINUE, \"X\" TO CANCEL");
  });
  // The second page has no headings and uses rows 1 to 22: J to Z are 17 keys, and a to e fill the
  // other five rows.
  screen->Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(1)), "J    key J");
    EXPECT_EQ(Trim(Row(22)), "e    key e");
  });
  screen->Text("x").Keys({key::Enter});
  Run("KEYS");
  EXPECT_TRUE(screen->Done());  // no closing prompt after X
}

// ---- HELP ----

class HelpScreenTest : public TextUtilities {
 protected:
  // The current folder is part of the screen, so the golden dump would differ from one machine to
  // another without a fixed one. With "/" as the folder, the source path used for the help file
  // and the goldens has to be absolute.
  void SetUp() override {
    TextUtilities::SetUp();
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir("/"), 0);  // the LOG field shows the current folder
  }
  // The current folder belongs to the whole process; without the way back, later tests would run
  // in "/".
  void TearDown() override {
    EXPECT_EQ(chdir(cwd), 0);
    TextUtilities::TearDown();
  }
  char cwd[4096] = {};
};

TEST_F(HelpScreenTest, ShowsTheSettingsAndRunsFunctions) {
  // Both settings show on the screen and are pinned so that the golden dump does not depend on
  // earlier values.
  S::Baud.set(19200);
  S::Gauge.set(0);
  screen->Keys({key::Pause}).Probe([this] { ExpectGolden("help", Dump()); });
  // The highlight moves to the chosen word, so column 57 carries it and column 60 does not. HELP
  // stays open after the function has run.
  screen->Text("GAUGE ON").Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(Attr(10, 57), ScreenColors[4]);  // on
    EXPECT_EQ(Attr(10, 60), ScreenColors[0]);
    EXPECT_TRUE(ScreenModel.LocalScreenMode);
  });
  screen->Text("TIMEOUT 50").Keys({key::Enter, key::Pause}).Probe([this] {
    // The number is right-aligned in the five columns 74 to 78.
    EXPECT_EQ(Row(8).substr(73, 5), "   50");
  });
  screen->Text("COLOR").Keys({key::Enter, key::Enter});  // COLOR runs, then HELP ends
  Run("HELP");
  EXPECT_TRUE(FunctionStatus.recognised);
  // The status is that of the last function run from the prompt, not of HELP, which was started
  // first.
  EXPECT_EQ(FunctionStatus.keyword, "COLOR");
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
  EXPECT_TRUE(screen->Done());
}

TEST_F(HelpScreenTest, AnInvalidLineIsReportedOnce) {
  // The second Enter sends an empty line, which ends HELP.
  screen->Text("NOSUCH").Keys({key::Enter, key::Enter});
  Run("HELP");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"INVALID FUNCTION"}));
  // The bad line leaves no trace in the status: it reads as if only HELP had run.
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(FunctionStatus.keyword, "HELP");
}

// The script holds a single Enter. If the word opened a second HELP screen, that screen would wait
// for more keys and the script would run out, which throws.
TEST_F(HelpScreenTest, HelpAtItsOwnPromptEndsTheScreen) {
  screen->Text("help").Keys({key::Enter});
  Run("HELP");
  EXPECT_TRUE(screen->Done());
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
}

// ---- INTERPRET ----

class Interpret : public TextUtilities {
 protected:
  // Equal read and write positions mean that nothing is waiting to be read, while the bytes stay
  // in the ring as history. Clearing the record first removes what an earlier call left. The bytes
  // must fit in the ring, since the copy does not check.
  void History(const std::string& bytes) {
    ReceiveRing = ReceiveRingRecord{};
    std::copy(bytes.begin(), bytes.end(), ReceiveRing.bytes);
    ReceiveRing.write = ReceiveRing.read = static_cast<uint16_t>(bytes.size());
  }
};

// In mode 0 the control bytes, 8D and 80 appear as a blank and two hex digits, and E9 as itself.
// Mode 1 drops the top bit, so 8D becomes 0D, 80 becomes 00 and E9 becomes 69, the letter i. Mode
// 2 shows E9 as hex too.
TEST_F(Interpret, ShowsTheHistoryInEachMode) {
  History(std::string("ok\r\n") + "\x8D" + "\x80" + "\xE9" + "$");
  S::InterpretMode.set(0);
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(1)), "INTERPRET SCREEN");
    EXPECT_EQ(Attr(1, 1), ScreenColors[4]);
    EXPECT_EQ(Trim(Row(2)), "ok 0D 0A 8D 80\xE9$");
    // The blank in front of the digits belongs to the hex item and has its colour.
    EXPECT_EQ(Attr(2, 3), ScreenColors[4]);
    EXPECT_EQ(Attr(2, 13), ScreenColors[15]);  // the byte 80
    EXPECT_EQ(StatusRow().substr(39, 21), "HIT ENTER TO CONTINUE");
  });
  screen->Text("m").Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(2)), "ok 0D 0A 0D 00i$");
    EXPECT_EQ(Attr(2, 10), ScreenColors[5]);  // a byte sent in half duplex
    EXPECT_EQ(Attr(2, 15), ScreenColors[1]);
  });
  screen->Text("m").Keys({key::Enter, key::Pause}).Probe([this] { EXPECT_EQ(Trim(Row(2)), "ok 0D 0A 8D 80 E9$"); });
  screen->Keys({key::Enter});
  Run("INTERPRET");
  // Each m moved the mode on by one, and the setting keeps the last mode after the screen closes.
  EXPECT_EQ(S::InterpretMode.get(), 2);
  EXPECT_TRUE(screen->Done());
}

TEST_F(Interpret, AnEmptyHistoryShowsTheTitleOnly) {
  History("");
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(1)), "INTERPRET SCREEN");
    EXPECT_EQ(Trim(Row(2)), "");
  });
  screen->Keys({key::Enter});
  Run("INTERPRET");
}

TEST_F(Interpret, PagesAndXJumpsToTheEnd) {
  // The title takes row 1, so the first page has rows 2 to 22 for data: 21 * 80 = 1680 bytes. The
  // other 320 fill four rows of the second page.
  History(std::string(2000, 'x'));
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Row(22), std::string(80, 'x'));
    EXPECT_EQ(Trim(Row(23)), "");
    EXPECT_EQ(StatusRow().substr(39, 34), "[ENTER] TO CONTINUE, \"X\" TO CANCEL");
  });
  screen->Text("x").Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(StatusRow().substr(39, 21), "HIT ENTER TO CONTINUE");
    EXPECT_EQ(Trim(Row(1)), "INTERPRET SCREEN");  // X went to the end with the page in view
  });
  screen->Keys({key::Enter});
  Run("INTERPRET");
  EXPECT_TRUE(screen->Done());
  // A new run starts again at the first page, so one Enter is enough to see the second.
  screen->Keys({key::Enter, key::Pause}).Probe([this] {
    EXPECT_EQ(Row(1), std::string(80, 'x'));
    EXPECT_EQ(Trim(Row(5)), "");  // 320 bytes on the second page
  });
  screen->Keys({key::Enter});
  Run("INTERPRET");
  EXPECT_TRUE(screen->Done());
}

// ---- TYPE and the help topics ----

class Viewer : public TextUtilities {
 protected:
  void SetUp() override {
    TextUtilities::SetUp();
    // A message box is answered at once with IDOK and needs no key from the script. The screen is
    // copied at that moment because the viewer may have closed it by the time the test can look.
    Services.programMessage = [this](const std::string& text, unsigned) {
      boxes.push_back(text);
      atBox = Dump();
      return IDOK;
    };
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    testutil::WriteFile(path, text);
    return path;
  }
  std::vector<std::string> boxes;
  std::string atBox;  // the screen when the last message box came
  // Works on a dump and not on the live screen. Rows count from 1 and take 81 characters each, the
  // newline included, so row 2 starts at offset 81. This holds only for a screen 80 columns wide.
  static std::string AtRow(const std::string& dump, int row) {
    return dump.substr(static_cast<std::size_t>(row - 1) * 81, 80);
  }
};

TEST_F(Viewer, TypeShowsTheFileAndStopsAtItsEnd) {
  // Mixes both kinds of line end, has an empty line, and leaves the last line without one; that
  // line must still be shown.
  const std::string path = File("notes.txt", "first line\r\nsecond\ttabbed\n\nlast");
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(1)), "first line");
    // The tab is not expanded: it shows as a blank and its code 09, and the text goes on right
    // behind it.
    EXPECT_EQ(Trim(Row(2)), "second 09tabbed");
    EXPECT_EQ(Attr(2, 8), ScreenColors[4]);
    EXPECT_EQ(Trim(Row(3)), "");
    EXPECT_EQ(Trim(Row(4)), "last");
    EXPECT_EQ(StatusRow().substr(39, 34), "[ENTER] TO CONTINUE, \"X\" TO CANCEL");
  });
  screen->Keys({key::Enter});
  ViewTextFile(path, "");
  EXPECT_EQ(boxes, (std::vector<std::string>{"HIT ENTER TO CONTINUE"}));
  EXPECT_FALSE(ScreenModel.LocalScreenMode);
}

TEST_F(Viewer, AMissingFileIsReportedWithoutAScreen) {
  // The count is compared after the run to show that the missing file was noticed before a local
  // screen was opened.
  const unsigned displays = LocalDisplayCount;
  Run("TYPE " + dir.path() + "/none.txt");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "FILE NOT FOUND: " + UpperShortStr(dir.path()) + "/NONE.TXT");
  EXPECT_EQ(LocalDisplayCount, displays);
}

TEST_F(Viewer, LongLinesAreCutAt255Characters) {
  // Of the 300 characters 255 are kept: three full rows of 80 and 15 on the fourth. The other 45
  // are dropped and do not turn into a line of their own, so next is on row 5.
  const std::string path = File("long.txt", std::string(300, 'L') + "\nnext\n");
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Row(1), std::string(80, 'L'));
    EXPECT_EQ(Row(3), std::string(80, 'L'));
    EXPECT_EQ(Trim(Row(4)), std::string(15, 'L'));
    EXPECT_EQ(Trim(Row(5)), "next");
  });
  screen->Keys({key::Enter});
  ViewTextFile(path, "");
}

TEST_F(Viewer, ControlCharactersNeverRunPastTheLastListingRow) {
  // 21 plain lines, then a line of control bytes that takes four rows when shown as hex.
  std::string text;
  for (int i = 1; i <= 21; ++i) text += "row " + std::to_string(i) + "\n";
  // Each byte takes three columns, 300 in all, but only row 22 is left on the page. It holds 26
  // whole items in 78 columns and the first two characters of the 27th, whose last digit 1 then
  // opens the next page.
  text += std::string(100, '\x01') + "\nafter\n";
  const std::string path = File("ctl.txt", text);
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Row(22).substr(0, 6), " 01 01");
    EXPECT_EQ(Trim(Row(23)), "");
    EXPECT_EQ(Trim(Row(24)), "");
  });
  // The hex item that did not fit goes on at the top of the next page.
  screen->Keys({key::Enter, key::Pause}).Probe([this] { EXPECT_EQ(Row(1).substr(0, 4), "1 01"); });
  screen->Keys({key::Enter});
  ViewTextFile(path, "");
}

TEST_F(Viewer, PagesStopAndXCancels) {
  std::string text;
  for (int i = 1; i <= 50; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = File("many.txt", text);
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Trim(Row(22)), "line 22");
    EXPECT_EQ(Trim(Row(23)), "");
  });
  screen->Keys({key::Enter, key::Pause}).Probe([this] { EXPECT_EQ(Trim(Row(1)), "line 23"); });
  screen->Text("X").Keys({key::Enter});
  ViewTextFile(path, "");
  // Cancelling skips the closing message box, which comes only when the end of the file is
  // reached.
  EXPECT_TRUE(boxes.empty());
}

class HelpTopics : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    std::string index = "~INDEX               Topics\n\n   ";
    // Index names stand in cells of 12 characters, padded with blanks. PRINTER-SETUP has 13 and
    // loses its last letter, so the index has to find its topic from a shortened name. The min
    // keeps the unsigned subtraction from wrapping round for that name.
    for (const char* name : {"ALPHA", "BETA", "PRINTER-SETUP"}) index += ShortStr(name).substr(0, 12) + std::string(12 - std::min<std::size_t>(12, strlen(name)), ' ');
    HelpFileName = File("help.hlp", "file header\n~ALPHA               First topic\nalpha text\n"
                                    "~BETA                Second topic\nbeta text\nmore beta\n" + index + "\n"
                                    "~PRINTER-SETUP       Third topic\nsetup text\n~\n");
  }
};

// The topic runs from its own ~ line, shown without the mark, up to the next ~ line, so neither
// the file header nor the neighbouring topics appear.
TEST_F(HelpTopics, ATopicShowsItsLinesOnly) {
  Run("HELP BETA");
  ASSERT_EQ(boxes, (std::vector<std::string>{"HIT ENTER TO CONTINUE"}));
  EXPECT_EQ(Trim(AtRow(atBox, 1)), "BETA                Second topic");
  EXPECT_EQ(Trim(AtRow(atBox, 2)), "beta text");
  EXPECT_EQ(Trim(AtRow(atBox, 3)), "more beta");
  EXPECT_EQ(Trim(AtRow(atBox, 4)), "");
  EXPECT_EQ(AtRow(atBox, 25).substr(39, 21), "HIT ENTER TO CONTINUE");
}

// An unknown topic is not reported as an error: the page stays empty and the usual closing message
// follows.
TEST_F(HelpTopics, AMissingTopicShowsNothing) {
  screen->Keys({key::Pause}).Probe([this] {
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(Trim(Row(r)), "") << r;
  });
  screen->Keys({key::Enter});
  Run("HELP GAMMA");
  EXPECT_EQ(boxes, (std::vector<std::string>{"HIT ENTER TO CONTINUE"}));
}

TEST_F(HelpTopics, TheIndexOffersItsNamesForChoice) {
  screen->Keys({key::Right, key::Right, key::Enter});  // the third name
  Run("HELP INDEX");
  EXPECT_EQ(Trim(AtRow(atBox, 1)), "PRINTER-SETUP       Third topic");
  EXPECT_EQ(Trim(AtRow(atBox, 2)), "setup text");
  screen->Keys({key::Esc});
  // The boxes add up over several runs, so the list is emptied before the second one is counted.
  boxes.clear();
  Run("HELP INDEX");
  EXPECT_EQ(boxes.size(), 1u);
}

// The keys typed in the index must not reach the line being edited: only the x typed after the
// choice is returned.
TEST_F(HelpTopics, AltHInTheLineEditorShowsTheIndex) {
  screen->Keys({key::AltH, key::Right, key::Enter}).Text("x").Keys({key::Enter});
  ShortStr out;
  ScreenGoto(25, 11);
  ASSERT_TRUE(EditLine(true, true, 80, out));
  EXPECT_EQ(out, "x");
  EXPECT_EQ(Trim(AtRow(atBox, 1)), "BETA                Second topic");
}

// The help file the program ships: every name of its index has a topic, every topic fits
// one page, and no line is wider than the screen.
TEST(ShippedHelpFile, IndexNamesAllHaveTopics) {
  std::istringstream in(testutil::ReadFile(testutil::SourceDir() + "/terminal/resources/data/ORVEX.HLP"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::set<std::string> topics;
  std::size_t indexAt = 0, lastMarker = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line of 80 characters would reach the last column, so 79 is the limit.
    EXPECT_LE(lines[i].size(), 79u) << "line " << i + 1;
    if (lines[i].empty() || lines[i][0] != '~') continue;
    std::string name = lines[i].substr(1, 20);
    // For a name of blanks only, or a bare ~ line, the search finds nothing and npos + 1 wraps to
    // 0, which empties the name.
    name.erase(name.find_last_not_of(' ') + 1);
    if (name == "INDEX") indexAt = i;
    // A topic is measured when the next marker is reached, and its own ~ line counts as one of the
    // 22 rows of a page. Zero stands for no marker seen yet.
    if (lastMarker != 0) {
      EXPECT_LE(i - lastMarker, 22u) << "the topic before line " << i + 1 << " is longer than a page";
    }
    lastMarker = i;
    topics.insert(name);
  }
  ASSERT_NE(indexAt, 0u);
  int names = 0;
  // Rows count from the ~INDEX line as row 1. The names start on row 3, behind three blanks, in
  // cells of 12 characters, the same layout that the small help file of HelpTopics uses.
  for (std::size_t row = 3; row <= 19; ++row) {
    const std::string& line = lines[indexAt + row - 1];
    for (std::size_t column = 3; column < line.size(); column += 12) {
      std::string name = line.substr(column, 12);
      name.erase(name.find_last_not_of(' ') + 1);
      if (name.empty()) continue;
      ++names;
      EXPECT_TRUE(topics.count(name)) << name;
    }
  }
  EXPECT_GE(names, 100);
  // Keywords are checked from the table's side as well, so a function with a handler but no help
  // topic fails here. The loop leaves out the first and the last entry of the table.
  for (int i = 1; i < kKeywordCount - 1; ++i)
    if (HasHandler(KeywordAt(i).code)) {
      EXPECT_TRUE(topics.count(KeywordAt(i).name)) << KeywordAt(i).name;
    }
}

TEST_F(HelpScreenTest, ShippedTopicsShowThroughHelp) {
  std::string at;
  // The closing message box is the moment when the topic is still on the screen, so the dump is
  // taken there and overwritten by each run.
  Services.programMessage = [this, &at](const std::string&, unsigned) {
    at = Dump();
    return IDOK;
  };
  Run("HELP CALC");
  EXPECT_EQ(at.substr(0, 28), "CALC                 Calcula");
  screen->Keys({key::Down, key::Down, key::Enter});  // ADD128 .. ANSWERBACK
  Run("HELP INDEX");
  EXPECT_EQ(at.substr(0, 10), "ANSWERBACK");
}

}  // namespace
