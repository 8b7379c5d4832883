// The line editor, the rectangle selector and the local row editor, driven by scripted
// keys over the cell copy.
#include <gtest/gtest.h>

#include "KEYS.h"
#include "TERMCAP.h"
#include "functions.h"
#include "hostprompt.h"
#include "lineedit.h"
#include "term.h"
#include "textscreen_fixture.h"

namespace {

const std::string kF5Bytes = std::string{'\0', '\x3F'};
const std::string kHomeBytes = std::string{'\0', '\x47'};

class LineEditor : public TextScreenFixture {
 protected:
  // Edits on the status row after a 10-column prompt, as the FUNCTION prompt does.
  bool Edit(ShortStr& out, bool escAllowed = true, bool macros = true) {
    ScreenGoto(ScreenStatusRow(), 11);
    return EditLine(macros, escAllowed, 80, out);
  }
  // The edit field of the status row.
  std::string Field() const { return Trim(Row(25).substr(10)); }
};

TEST_F(LineEditor, KeyCodesInTheLine) {
  struct Case {
    const char* what;
    std::string before;
    std::size_t position;
    int key;
    bool insert;
    bool ok;
    std::string after;
  };
  const std::string full254(254, 'x'), full255(255, 'x');
  const Case cases[] = {
      {"a character inserted", "ab", 2, 'Z', true, true, "aZb"},
      {"an extended key takes two bytes", "ab", 2, 319, true, true, "a" + kF5Bytes + "b"},
      {"a character overwrites a two-byte key whole", "a" + kF5Bytes + "b", 2, 'Z', false, true, "aZb"},
      {"an extended key overwrites a character", "abc", 2, 319, false, true, "a" + kF5Bytes + "c"},
      {"overwrite at the end extends the line", "ab", 3, 'c', false, true, "abc"},
      {"a character fills the last byte", full254, 255, 'y', true, true, full254 + "y"},
      {"a two-byte key goes in only when both bytes fit", full254, 255, 319, true, false, full254},
      {"nor by overwriting at the end", full254, 255, 319, false, false, full254},
      {"a full line takes no more", full255, 1, 'y', true, false, full255},
  };
  for (const Case& c : cases) {
    ShortStr line = c.before;
    const bool ok = c.insert ? InsertKeyAt(line, c.position, c.key) : PutKeyAt(line, c.position, c.key);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(line, c.after) << c.what;
  }
  ShortStr line = "a" + kF5Bytes + "b";
  EXPECT_EQ(KeyAt(line, 2), 319);
  EXPECT_EQ(KeyBytesAt(line, 2), 2u);
  DeleteKeyAt(line, 2);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(KeyDisplayWidth('a'), 1);
  EXPECT_EQ(KeyDisplayWidth(319), 2);    // f5
  EXPECT_EQ(KeyDisplayWidth(327), 4);    // Home
  EXPECT_EQ(KeyDisplayWidth(13), 2);     // 0D
}

TEST_F(LineEditor, DefineTakesTheNextKeyAsItCame) {
  screen->Text("DEFINE ").Keys({key::F5}).Text("hello").Keys({key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out, "DEFINE " + kF5Bytes + "hello");
  EXPECT_EQ(DefineKeyCode, 319);
  EXPECT_EQ(Field(), "DEFINE f5hello");
  EXPECT_EQ(Attr(25, 18), ScreenColors[5]);  // the key's name
  EXPECT_EQ(Attr(25, 20), ScreenColors[0]);
}

TEST_F(LineEditor, QuestionMarkAfterDefineShowsTheDefinition) {
  DefineKey('a', "ls -l|", false);
  screen->Text("DEFINE a?").Keys({key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out, "DEFINE a ls -l|");
  EXPECT_EQ(DefineKeyCode, 'a');
}

TEST_F(LineEditor, EditingKeys) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool insert;
    std::string out;
  };
  const Case cases[] = {
      {"Ctrl-P makes Home a key code", {'a', key::CtrlP, key::Home, 'b'}, false, "a" + kHomeBytes + "b"},
      {"Backspace removes both bytes of an extended key", {'a', key::F5, 'b', key::Left, key::Backspace}, false, "ab"},
      {"overwrite at Home", {'a', 'b', 'c', key::Home, 'X'}, false, "Xbc"},
      {"insert at Home", {'a', 'b', 'c', key::Home, 'X'}, true, "Xabc"},
      {"Del deletes at the cursor", {'a', 'b', 'c', key::Home, key::Del}, false, "bc"},
      {"F1 cuts the line at the cursor", {'a', 'b', 'c', key::Left, key::Left, key::F1}, false, "a"},
      {"Right stays inside the line", {'a', 'b', key::Home, key::Right, key::Right, key::Right, 'c'}, false, "abc"},
      {"End goes after the last key", {'a', 'b', key::Home, key::End, 'c'}, false, "abc"},
      {"F6 on an empty line is ignored", {key::F6, 'a'}, false, "a"},
      {"F6 typed later is a key code", {'a', key::F6}, false, "a" + std::string{'\0', '\x40'}},
  };
  for (const Case& c : cases) {
    ResetKeys();
    S::InsertMode.set(c.insert);
    ScriptedSink keys(80, 25);
    SetScreenSink(&keys);
    for (int k : c.keys) keys.Keys({k});
    keys.Keys({key::Enter});
    ShortStr out;
    ScreenGoto(25, 11);
    ASSERT_TRUE(EditLine(true, true, 80, out)) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
    SetScreenSink(screen);
  }
}

TEST_F(LineEditor, EscEndsOnlyWhenAllowed) {
  screen->Text("ab").Keys({key::Esc});
  ShortStr out;
  EXPECT_FALSE(Edit(out));
  EXPECT_EQ(out, "\x1b");
  screen->Keys({key::Esc, key::Enter});
  EXPECT_TRUE(Edit(out, false));
  EXPECT_EQ(out, "\x1b");  // stored as a key code
}

TEST_F(LineEditor, InsertFlagAtTheMargin) {
  screen->Keys({key::Ins}).Probe([this] {
    EXPECT_EQ(Row(25).substr(77, 3), "INS");
    EXPECT_EQ(Attr(25, 78), ScreenColors[5]);
  });
  screen->Keys({key::Ins}).Probe([this] { EXPECT_EQ(Row(25).substr(77, 3), "   "); });
  screen->Keys({key::Enter});
  ShortStr out;
  Edit(out);
  EXPECT_FALSE(S::InsertMode.on());
  EXPECT_TRUE(screen->Done());
}

TEST_F(LineEditor, LongLinesScrollSideways) {
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += static_cast<char>('a' + i % 26);
  screen->Text(typed).Keys({key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out, typed);
  // The shown part ends before the margin less 4 and holds the line's tail.
  const std::string shown = Trim(Row(25).substr(10));
  EXPECT_LE(shown.size(), 66u);
  EXPECT_NE(typed.find(shown), std::string::npos);
  EXPECT_EQ(typed.substr(typed.size() - 5), shown.substr(shown.size() - 5));
  // Home shows the start again.
  screen->Text(typed).Keys({key::Home}).Probe([this, typed] { EXPECT_EQ(Row(25).substr(10, 20), typed.substr(0, 20)); });
  screen->Keys({key::Enter});
  Edit(out);
}

TEST_F(LineEditor, TheLineHoldsAtMost255Bytes) {
  S::InsertMode.set(1);
  screen->Text(std::string(260, 'q')).Keys({key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(screen->beeps, 5);
  // An extended key that would need the 255th and a 256th byte is refused whole.
  S::InsertMode.set(0);
  screen->beeps = 0;
  screen->Text(std::string(254, 'q')).Keys({key::F5, key::Enter});
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out, std::string(254, 'q'));
  EXPECT_EQ(screen->beeps, 1);
}

TEST_F(LineEditor, F7InsertsTheChosenRectangle) {
  // The corners start at the screen's centre (column 40, row 12).
  screen->Text("FILL").Keys({key::F7, key::Left, key::F7, key::Right, key::Enter});
  screen->Text(" *").Keys({key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out, "FILL 39 41 12 12 *");
}

TEST_F(LineEditor, F7InsertsOnlyWhatFits) {
  screen->Text(std::string(250, 'x')).Keys({key::Home, key::F7, key::Enter, key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out.size(), 255u);
  EXPECT_EQ(out.substr(0, 5), "40 40");
  EXPECT_EQ(out.substr(5), std::string(250, 'x'));  // nothing of the line is pushed out
}

TEST_F(LineEditor, MacroF6RunsANestedFunctionAndPastesItsAnswer) {
  DefineKey('q', std::string("X") + std::string{'\0', '\x40'} + "VERSION/S|", false);
  StartMacro('q', false);
  screen->Keys({key::Enter});
  ShortStr out;
  ASSERT_TRUE(Edit(out));
  EXPECT_EQ(out, "X12.0");
  EXPECT_TRUE(HostReply.empty());
}

TEST_F(LineEditor, ShortAnswersAreCut) {
  screen->Text("ABCDEFG").Keys({key::Enter}).Text("x").Keys({key::Esc});
  std::string line;
  EXPECT_TRUE(LineEditorRead(line, 4));
  EXPECT_EQ(line, "ABCD");
  EXPECT_FALSE(LineEditorRead(line, 4));
  EXPECT_EQ(line, "\x1b");
}

TEST_F(LineEditor, FunctionPromptRunsTheEditedLine) {
  screen->Text("TITLE Edited Title").Keys({key::Enter});
  FunctionPrompt(false);
  EXPECT_EQ(S::WindowTitle.get(), "Edited Title");
  EXPECT_TRUE(Messages().empty());
  screen->Text("NOSUCH").Keys({key::Enter});
  FunctionPrompt(false);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "INVALID FUNCTION");
}

// ---- SelectRectangle ----

class Rectangle : public TextScreenFixture {};

TEST_F(Rectangle, CornersMoveWithTheArrowsAndTheRectangleIsShown) {
  ScreenGoto(5, 10);
  ScreenModel.AttributeSelector = 1;
  ScreenWriteString("coloured");
  ScreenModel.AttributeSelector = 0;
  // Corner 1 to column 10, row 5; corner 2 to column 30, row 8.
  screen->Repeat(key::Left, 30).Repeat(key::Up, 7).Keys({key::F7}).Repeat(key::Left, 10).Repeat(key::Up, 4);
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Attr(5, 10), ScreenColors[4]);
    EXPECT_EQ(Attr(8, 30), ScreenColors[4]);
    EXPECT_EQ(Attr(8, 31), ScreenColors[0]);
    EXPECT_EQ(Attr(4, 10), ScreenColors[0]);
    EXPECT_EQ(Attr(12, 40), ScreenColors[0]);  // the centre left the rectangle
  });
  screen->Keys({key::Enter});
  EXPECT_EQ(SelectRectangle(), "10 30 5 8");
  EXPECT_EQ(Attr(5, 10), ScreenColors[1]);  // the row's own colours are back
  EXPECT_EQ(Attr(6, 10), ScreenColors[0]);
}

TEST_F(Rectangle, EscGivesNothingAndCornersStayOnTheScreen) {
  screen->Repeat(key::Left, 60).Repeat(key::Down, 30).Keys({key::Home, key::PgUp, key::F7, key::End, key::PgDn});
  screen->Keys({key::Enter});
  EXPECT_EQ(SelectRectangle(), "1 80 1 24");
  screen->Keys({key::Right, key::Esc});
  EXPECT_EQ(SelectRectangle(), "");
}

// ---- LocalLineEditor ----

class RowEditor : public TextScreenFixture {
 protected:
  void Line(int row, const std::string& text, uint8_t selector = 0) {
    ScreenGoto(row, 1);
    ScreenModel.AttributeSelector = selector;
    ScreenWriteString(text);
    ScreenModel.AttributeSelector = 0;
  }
  static std::string Backspaces(int n) { return std::string(static_cast<std::size_t>(n), '\b'); }
};

TEST_F(RowEditor, SendsBackspacesAndTheChangedText) {
  Line(3, "hello world this is a line");
  ScreenGoto(3, 10);
  screen->Repeat(key::Left, 5).Text("X").Keys({key::Enter});
  LocalLineEditor(false);
  EXPECT_EQ(HostReply, Backspaces(5) + "X world this is a line");
  EXPECT_EQ(Trim(Row(3)), "hellX world this is a line");
  EXPECT_EQ(ScreenCursorRow(), 3);
  EXPECT_EQ(ScreenCursorColumn(), 10);
  EXPECT_TRUE(StatusRefreshRequested);
}

TEST_F(RowEditor, EscSendsNothing) {
  Line(3, "hello");
  ScreenGoto(3, 6);
  screen->Text("abc").Keys({key::Esc});
  LocalLineEditor(false);
  EXPECT_TRUE(HostReply.empty());
}

TEST_F(RowEditor, EditingKeysInAField) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool insert;
    std::string reply;
  };
  // Row 4: "Name: " in entry 0, a 10-cell field in entry 4, then entry 0 again. The cursor
  // starts on the field's first cell, column 7.
  const Case cases[] = {
      {"typing overwrites", {'Z'}, false, "Zohn"},
      {"insert drops the field's last cell", {'Z'}, true, "ZJohn"},
      {"Del pulls the field left", {key::Del}, false, "ohn"},
      {"Home stays in the field", {key::Right, key::Home, 'Z'}, false, "Zohn"},
      {"Left stops at the field start", {key::Left, 'Z'}, false, "Zohn"},
      {"End goes after the last character", {key::End, 'Z'}, false, "JohnZ"},
      {"F1 clears to the field end", {key::Right, key::F1}, false, "J"},
      {"Backspace at the field start does nothing", {key::Backspace}, false, "John"},
      {"Backspace deletes before the cursor", {key::Right, key::Right, key::Backspace}, false, "Jhn"},
  };
  for (const Case& c : cases) {
    S::InsertMode.set(c.insert);
    ScreenClear();
    Line(4, "Name: ");
    ScreenGoto(4, 7);
    ScreenModel.AttributeSelector = 4;
    ScreenWriteString("John      ");
    ScreenModel.AttributeSelector = 0;
    ScreenWriteString(" rest");
    ScreenGoto(4, 7);
    HostReply.clear();
    ScriptedSink keys(80, 25);
    SetScreenSink(&keys);
    ScreenRepaintFromRing();
    for (int k : c.keys) keys.Keys({k});
    keys.Keys({key::Enter});
    LocalLineEditor(false);
    EXPECT_EQ(HostReply, c.reply) << c.what;
    SetScreenSink(screen);
  }
}

TEST_F(RowEditor, TabStopsInsideTheField) {
  S::TabStops.setAll({10, 20, 30, 0, 0, 0, 0, 0, 0, 0});
  Line(3, "");
  ScreenGoto(3, 1);
  screen->Keys({'\t', 'A', '\t', 'B', key::ShiftTab, key::ShiftTab, 'C', key::Enter});
  LocalLineEditor(false);
  EXPECT_EQ(Trim(Row(3)), "         C         B");
}

TEST_F(RowEditor, AWholeRowFieldEditsAs72Columns) {
  Line(3, std::string(72, '.') + "TAIL");
  ScreenGoto(3, 1);
  S::InsertMode.set(1);
  screen->Keys({'X', key::End, key::Enter});
  LocalLineEditor(false);
  // The inserted X pushed column 72 out; columns 73 and beyond stayed as they were.
  EXPECT_EQ(Trim(Row(3)), "X" + std::string(71, '.') + "TAIL");
  EXPECT_EQ(ScreenCursorColumn(), 1);
}

TEST_F(RowEditor, UpBringsBackTheRowAbove) {
  Line(2, "$ make all");
  Line(3, "$ ");
  ScreenGoto(3, 3);
  screen->Keys({key::Up, key::Enter});
  LocalLineEditor(false);
  EXPECT_EQ(HostReply, "make all");
  EXPECT_EQ(Trim(Row(3)), "$ make all");
}

TEST_F(RowEditor, TheF2FunctionEndsOnAnArrowWithItsSequence) {
  Line(3, "abc");
  ScreenGoto(3, 4);
  screen->Text("d").Keys({key::Down});
  ExecFunctionLine("F2", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(HostReply, "d" + KeySequenceFor(key::Down));
  DefineKey(key::Up, "UP!", false);
  HostReply.clear();
  ScreenGoto(3, 5);
  screen->Keys({key::Up});
  ExecFunctionLine("F2", 0);
  EXPECT_EQ(HostReply, "UP!");
}

TEST_F(RowEditor, WaitsForTheHostAndGivesUpOnAbort) {
  HostPromptState.WaitingForPrompt = true;
  UserAbort = true;
  Services.pollKeyboard = [](bool) {};
  LocalLineEditor(false);
  EXPECT_TRUE(HostReply.empty());
  EXPECT_TRUE(screen->Done());
}

}  // namespace
