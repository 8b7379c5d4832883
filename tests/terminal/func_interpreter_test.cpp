// The function interpreter: keyword look-up, the case rule, the refused keywords, the
// argument routines and the ${...} expansion.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <span>

#include "links.h"
#include "KEYS.h"
#include "filefuncs.h"
#include "ftpfuncs.h"
#include "functions.h"
#include "hostfunc.h"
#include "hostquery.h"
#include "keyfuncs.h"
#include "lineedit.h"
#include "progctl.h"
#include "screen.h"
#include "screenfuncs.h"
#include "term.h"
#include "test_util.h"
#include "textutils.h"
#include "vars.h"

namespace {

struct PrefixCase {
  const char* word;
  const char* keyword;  // empty: no keyword
};
const PrefixCase kPrefixes[] = {
#include "func_prefixes.inc"
};

class Interpreter : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  void SetUp() override { ResetAllUnits();
    LoadFactoryDefaults();
    // END asks nothing and, if it did, nothing would be written outside the test folder.
    SettingsSnapshot = gSettings;
    SettingsFileName = dir / "ORVEXWIN.DEF";
    ResetFunctions();
    ResetKeys();
    ResetHostFunctions();
    ResetProgramControl();
    ResetScreenModel();
    HostReply.clear();
  }
};

TEST_F(Interpreter, EveryKeywordPrefixSelectsItsExactNameElseItsOnlyKeyword) {
  ASSERT_EQ(std::size(kPrefixes), 786u);
  for (const PrefixCase& c : kPrefixes) {
    int index = FindKeyword(c.word);
    std::string found = index == kKeywordNotFound ? "" : KeywordAt(index).name;
    EXPECT_EQ(found, c.keyword) << c.word;
  }
}

TEST_F(Interpreter, TableHasFloorCeilingAndSortedKeywords) {
  EXPECT_STREQ(KeywordAt(0).name, "");
  EXPECT_STREQ(KeywordAt(202).name, "~~~~~~~~~~~~~");
  for (int i = 1; i < 202; ++i) {
    EXPECT_LT(std::string(KeywordAt(i - 1).name), std::string(KeywordAt(i).name)) << i;
    EXPECT_GT(KeywordAt(i).code, FuncCode::kNone);
    EXPECT_LT(KeywordAt(i).code, FuncCode::kNotFound);
  }
  // Three codes below the highest have no keyword.
  for (uint32_t unused : {44u, 138u, 139u})
    for (int i = 1; i < 202; ++i) EXPECT_NE(static_cast<uint32_t>(KeywordAt(i).code), unused);
}

TEST_F(Interpreter, WordsAndTheOutcome) {
  struct Case {
    const char* line;
    bool recognised;
    FuncCode code;
  };
  const Case cases[] = {
      {"DEL x", false, FuncCode::kNotFound},   // DELAY, DELETE and their forms
      {"DELE x", false, FuncCode::kNotFound},  // DELETE and its two "/" forms
      {"TE", false, FuncCode::kNotFound},      // TERM, TERMNAME
      {"W x", false, FuncCode::kNotFound},
      {"DA", false, FuncCode::kNotFound},      // DATA, DATE
      {"PRINTE", false, FuncCode::kNotFound},
      {"ZZZ", false, FuncCode::kNotFound},
      {"", true, FuncCode::kNotFound},
      {"    ", true, FuncCode::kNotFound},
      {"version/s", true, FuncCode::kVersionS},
      {"e", true, FuncCode::kEnd},
      {"END", true, FuncCode::kEnd},
      {"TI", false, FuncCode::kNotFound},  // TIME, TIMEOUT
      {"TIME", true, FuncCode::kTime},
      {"USERNAME/", true, FuncCode::kUsernameS},
      // Refused keywords: found, but not carried out.
      {"DATE", false, FuncCode::kDate},
      {"HOTKEY", false, FuncCode::kHotkey},
      {"ACT", false, FuncCode::kActivate},
      {"DDEINITIATE", false, FuncCode::kDdeinitiate},
      {"DDETERMINATE", false, FuncCode::kDdeterminate},
      {"DDEEXECUTE", false, FuncCode::kDdeexecute},
      {"DDEP", false, FuncCode::kDdepoke},
      {"DDEREQUEST/S", false, FuncCode::kDderequestS},
      {"MAPI", false, FuncCode::kMapisendfax},
  };
  for (const Case& c : cases) {
    RunState = 0;
    ExecFunctionLine(c.line, 0);
    EXPECT_EQ(FunctionStatus.recognised, c.recognised) << c.line;
    EXPECT_EQ(FunctionStatus.code, c.code) << c.line;
  }
}

TEST_F(Interpreter, EveryKeptKeywordHasAHandlerAndOnlyStatusFormsReply) {
  for (int i = 1; i < 202; ++i) {
    FuncCode code = KeywordAt(i).code;
    bool refused = code == FuncCode::kDate || code == FuncCode::kHotkey || code == FuncCode::kActivate ||
                   (code >= FuncCode::kDdeinitiate && code <= FuncCode::kDderequestS) || code == FuncCode::kMapisendfax;
    EXPECT_EQ(HasHandler(code), !refused) << KeywordAt(i).name;
    std::string name = KeywordAt(i).name;
    EXPECT_EQ(IsStatusReplyCode(code), name.size() > 2 && name.substr(name.size() - 2) == "/S")
        << name;
  }
}

TEST_F(Interpreter, NoCodeIsInTwoHandlerTables) {
  std::map<FuncCode, int> seen;
  for (std::span<const FuncHandlerEntry> family : {ScreenHandlers(), KeyHandlers(), FileHandlers(), FtpHandlers(),
                                                   QueryHandlers(), TextUtilityHandlers(), EditorHandlers(),
                                                   ControlHandlers()})
    for (const FuncHandlerEntry& e : family) {
      EXPECT_NE(e.run, nullptr);
      EXPECT_EQ(++seen[e.code], 1) << static_cast<uint32_t>(e.code);
    }
}

TEST_F(Interpreter, CaseRule) {
  struct Case {
    const char* line;
    const char* after;
  };
  const Case cases[] = {
      {"DEFINE a text", "DEFINE a text"},
      {"define a text", "define a text"},
      {"ENV/S home", "ENV/S HOME"},
      {"TERM vt220", "TERM VT220"},
      {"TERMN vt220 ansi", "TERMN vt220 ansi"},
      {"W hello", "W hello"},
      {"R prog", "R prog"},
      {"P word", "P word"},
      {"ftpget/s host/x", "ftpget/s host/x"},
      {"DDEPOKE x", "DDEPOKE x"},
      {"wf login:", "wf login:"},
      {"username Bob", "username Bob"},
      {"usernam\xe9 b", "USERNAM\xe9 B"},  // only A to Z change
      {"delete/s abc", "DELETE/S ABC"},
  };
  for (const Case& c : cases) {
    ShortStr word;
    EXPECT_EQ(ReadFuncCall(c.line, 0, word).line, c.after) << c.line;
  }
}

TEST_F(Interpreter, ArgumentWords) {
  FuncCall call;
  call.line = R"(  one "two words" three"x" "open end)";
  EXPECT_EQ(NextArgWord(call), "one");
  EXPECT_EQ(NextArgWord(call), "two words");
  EXPECT_EQ(NextArgWord(call), "three\"x\"");
  EXPECT_EQ(NextArgWord(call), "open end");
  EXPECT_EQ(NextArgWord(call), "");
  EXPECT_FALSE(ArgumentBad(call));
}

TEST_F(Interpreter, ANestedLineIsACallOfItsOwn) {
  FuncCall outer;
  outer.line = "X one two";
  outer.pos = 2;
  EXPECT_EQ(NextArgWord(outer), "one");
  MarkArgumentBad(outer);
  FunctionHooks.runNestedLine("USERNAME Inner", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(S::UserName.get(), "Inner");
  EXPECT_TRUE(ArgumentBad(outer));
  EXPECT_EQ(NextArgWord(outer), "two");
}

TEST_F(Interpreter, OverLongWordIsABadArgumentNotAShorterName) {
  ExecFunctionLine("DELETE/S " + std::string(81, 'A'), 0);
  EXPECT_FALSE(FunctionStatus.recognised);
  EXPECT_EQ(HostReply, "01");
  HostReply.clear();
  ExecFunctionLine("USERNAME " + std::string(80, 'b'), 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(S::UserName.get(), std::string(80, 'b'));
  ExecFunctionLine("USERNAME " + std::string(81, 'c'), 0);
  EXPECT_FALSE(FunctionStatus.recognised);
  EXPECT_EQ(S::UserName.get(), std::string(80, 'b'));
}

TEST_F(Interpreter, SwitchWords) {
  struct Case {
    const char* word;
    uint8_t before, after;
    bool ok;
  };
  const Case cases[] = {
      {"OFF", 1, 0, true}, {"OF", 1, 0, true},  {"", 0, 1, true},     {"ON", 0, 1, true},
      {"TOG", 1, 0, true}, {"T", 0, 1, true},   {"SWITCH", 1, 0, true}, {"S", 0, 1, true},
      {"YES", 1, 1, false}, {"O", 0, 0, false}, {"TOGGLES", 1, 1, false},
  };
  for (const Case& c : cases) {
    ResetFunctions();
    FunctionStatus.recognised = true;
    FuncCall call;
    call.line = std::string("X ") + c.word;
    call.pos = 2;
    uint8_t flag = c.before;
    SetSwitchArg(call, flag);
    EXPECT_EQ(flag, c.after) << c.word;
    EXPECT_EQ(FunctionStatus.recognised, c.ok) << c.word;
  }
}

TEST_F(Interpreter, SignedNumbers) {
  struct Case {
    const char* line;
    int32_t value;
    std::size_t endPos;
  };
  const Case cases[] = {
      {"  -12abc", -12, 6},
      {"abc", 0, 4},
      {"-x5", -5, 4},
      {"a12", 12, 4},
      {"99999999999", INT32_MAX, 12},
      {"-99999999999", INT32_MIN, 13},
      {"2147483647", INT32_MAX, 11},
      {"-2147483648", INT32_MIN, 12},
  };
  for (const Case& c : cases) {
    std::size_t pos = 1;
    EXPECT_EQ(ParseSignedInt(c.line, pos), c.value) << c.line;
    EXPECT_EQ(pos, c.endPos) << c.line;
  }
  std::size_t past = 5;
  EXPECT_EQ(ParseSignedInt("abc", past), 0);
}

TEST_F(Interpreter, WholeWordNumbers) {
  struct Case {
    const char* word;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"10", true, 10},   {"  +7", true, 7},     {"-3", true, -3},          {"$1F", true, 31},
      {"$ff", true, 255}, {"12a", false, 0},     {"", false, 0},            {"$", false, 0},
      {"-", false, 0},    {"1 2", false, 0},     {"2147483648", false, 0},  {"-2147483648", true, INT32_MIN},
      {"$FFFFFFFF", true, -1}, {"$100000000", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(WholeWordNumber(c.word, v), c.ok) << c.word;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.word;
    }
  }
}

TEST_F(Interpreter, CoordinatesAbsoluteAndRelativeToTheCursor) {
  ScreenModel.row = 10;
  ScreenModel.column = 40;
  ScreenRect r;
  std::size_t pos = 1;
  ASSERT_TRUE(ParseCoordinates(". . . .", pos, r));
  EXPECT_EQ((std::vector<int>{r.Left, r.Right, r.Top, r.Bottom}), (std::vector<int>{40, 40, 10, 10}));
  pos = 1;
  ASSERT_TRUE(ParseCoordinates(".-2 .+2 . .", pos, r));
  EXPECT_EQ((std::vector<int>{r.Left, r.Right, r.Top, r.Bottom}), (std::vector<int>{38, 42, 10, 10}));
  pos = 1;
  ASSERT_TRUE(ParseCoordinates("1 80 2 24", pos, r));
  EXPECT_EQ((std::vector<int>{r.Left, r.Right, r.Top, r.Bottom}), (std::vector<int>{1, 80, 2, 24}));
  // While the status line is written, the cursor saved before counts.
  ScreenModel.saved.row = 5;
  ScreenModel.saved.column = 7;
  ScreenModel.StatusLineWriting = true;
  pos = 1;
  ASSERT_TRUE(ParseCoordinates(". .1 . .", pos, r));
  EXPECT_EQ((std::vector<int>{r.Left, r.Right, r.Top, r.Bottom}), (std::vector<int>{7, 8, 5, 5}));
  ScreenModel.StatusLineWriting = false;
  ScreenRect partial{9, 9, 9, 9};
  pos = 1;
  EXPECT_FALSE(ParseCoordinates("1 2 3", pos, partial));
  EXPECT_EQ(partial.Left, 1);
  EXPECT_EQ(partial.Bottom, 9);
}

TEST_F(Interpreter, BlankWordsAndNumberTexts) {
  std::size_t pos = 1;
  EXPECT_EQ(NextBlankWord("  \"a b\" c", pos), "\"a");
  EXPECT_EQ(NextBlankWord("  \"a b\" c", pos), "b\"");
  EXPECT_EQ(NextBlankWord("  \"a b\" c", pos), "c");
  EXPECT_EQ(NextBlankWord("  \"a b\" c", pos), "");
  EXPECT_EQ(NumberText4(0), "0");
  EXPECT_EQ(NumberText4(255), "255");
}

TEST_F(Interpreter, VariableExpansion) {
  S::UserName.set("bob");
  S::HostName.set("host.example:2323");
  S::Password.set(ScramblePassword("s3cret"));
  setenv("ORVEX_TEST_VAR", "value", 1);
  unsetenv("ORVEX_TEST_UNSET");
  FunctionHooks.lastReceivedFile = [] { return ShortStr("C:\\IN\\LAST.TXT"); };
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"${KVT_USERNAME}", "bob"},
      {"${kvt_username}@${KVT_HOSTNAME}", "bob@host.example"},
      {"${KVT_PASSWORD}", "s3cret"},
      {"x${ORVEX_TEST_VAR}y", "xvaluey"},
      {"[${ORVEX_TEST_UNSET}]", "[]"},
      {"${KVT_LAST_RECD}", "C:\\IN\\LAST.TXT"},
      {"${KVT_IP}", ""},
      {"${OPEN", "${OPEN"},
      {"$", "$"},
      {"a}${", "a}${"},
  };
  FuncCall call;
  for (const Case& c : cases) EXPECT_EQ(ExpandArgVariables(call, c.text), c.expanded) << c.text;
  // A value holding a reference is not expanded again.
  setenv("ORVEX_TEST_VAR", "${KVT_USERNAME}", 1);
  EXPECT_EQ(ExpandArgVariables(call, "${ORVEX_TEST_VAR}"), "${KVT_USERNAME}");
  S::HostName.set("plainhost");
  EXPECT_EQ(ExpandArgVariables(call, "${KVT_HOSTNAME}"), "plainhost");
  EXPECT_FALSE(ArgumentBad(call));
  // An expansion beyond 255 characters is a bad argument.
  setenv("ORVEX_TEST_VAR", std::string(200, 'v').c_str(), 1);
  FunctionStatus.recognised = true;
  ShortStr cut = ExpandArgVariables(call, "${ORVEX_TEST_VAR}${ORVEX_TEST_VAR}");
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_TRUE(ArgumentBad(call));
  EXPECT_FALSE(FunctionStatus.recognised);
  unsetenv("ORVEX_TEST_VAR");
}

}  // namespace
