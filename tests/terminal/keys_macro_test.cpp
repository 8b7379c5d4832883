// User keys: definitions, the macro player's special characters, nested calls, the key
// files in both forms, the key functions, password scrambling and HEXPATCH.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "links.h"
#include "KEYS.h"
#include "TERMCAP.h"
#include "functions.h"
#include "hostfunc.h"
#include "keyfuncs.h"
#include "platform/gui/display.h"
#include "progctl.h"
#include "screen.h"
#include "term.h"
#include "test_util.h"
#include "vars.h"

using testutil::TempDir;

namespace {

class Keys : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", (dir / "config").c_str(), 1);
    LoadFactoryDefaults();
    ResetFunctions();
    ResetKeys();
    ResetHostFunctions();
    ResetProgramControl();
    ResetScreenModel();
    plat::ResetDisplay();
    TypeaheadFlush();
    HostReply.clear();
    PendingSendText.clear();
    SettingsFileName = dir / "ORVEXWIN.DEF";
  }
  void TearDown() override { plat::ResetDisplay(); }

  // Plays a key's macro to its end (or a pause); the keys it produced.
  static std::string Play(int key, bool newFrame = false) {
    StartMacro(key, newFrame);
    std::string out;
    int k = 0;
    for (int guard = 0; guard < 1000 && CurrentMacroState() == MacroState::Playing; ++guard)
      if (NextMacroKey(true, k)) out += k < 256 ? std::string(1, static_cast<char>(k)) : "<" + std::to_string(k) + ">";
    return out;
  }
};

TEST_F(Keys, MacroStrings) {
  struct Case {
    std::string definition, typed;
    MacroState after;
  };
  const Case cases[] = {
      {"ls -l|", "ls -l\r", MacroState::Idle},
      {"~|", "|", MacroState::Idle},
      {"a~~b", "a~b", MacroState::Idle},
      {"a|#b|", "a\r", MacroState::Paused},
      {std::string("x\0\x3f", 3), "x<319>", MacroState::Idle},
      {std::string("~\0\x3b", 3), "<315>", MacroState::Idle},
      {"{}z", "z", MacroState::Idle},
  };
  for (const Case& c : cases) {
    ResetKeys();
    ASSERT_TRUE(DefineKey('k', c.definition, false));
    EXPECT_EQ(Play('k'), c.typed) << c.definition;
    EXPECT_EQ(CurrentMacroState(), c.after) << c.definition;
  }
}

TEST_F(Keys, PauseWaitsForEnterThenGoesOn) {
  DefineKey('p', "a|#b|", false);
  StartMacro('p', false);
  KeyQueuePush(13);  // the user's Enter ends the pause
  std::string got;
  for (int i = 0; i < 4; ++i) got += static_cast<char>(ReadKeyWithMacros(true) & ~kMacroKeyBit);
  EXPECT_EQ(got, "a\rb\r");
  EXPECT_EQ(CurrentMacroState(), MacroState::Idle);
  TypeaheadPut('q');
  EXPECT_EQ(ReadKeyWithMacros(true), 'q');
}

TEST_F(Keys, TerminalKeysInBracesGoToTheScreenOnly) {
  InitScreenBuffer(0);
  SelectTerminalType("VT220");
  DefineKey('t', std::string("{\0\x48}x", 5), false);  // Up
  ScreenGoto(1, 1);
  EXPECT_EQ(Play('t'), "x");
  EXPECT_NE(ScreenReadLine(1, 1, 10, false, 0, false, false).find("[A"), std::string::npos);
  // Without terminal keys the brace is not consumed.
  DefineKey('u', "{}", false);
  StartMacro('u', false);
  int k = 0;
  EXPECT_FALSE(NextMacroKey(false, k));
  EXPECT_EQ(CurrentMacroState(), MacroState::Playing);
}

TEST_F(Keys, CallNestsAndResumesInvokeReplaces) {
  DefineKey('a', "12", false);
  DefineKey('b', "xy", false);
  StartMacro('a', false);
  int k = 0;
  ASSERT_TRUE(NextMacroKey(true, k));
  EXPECT_EQ(k, '1');
  ExecFunctionLine("CALL b", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(MacroDepth(), 2u);
  std::string rest;
  while (CurrentMacroState() == MacroState::Playing && NextMacroKey(true, k)) rest += static_cast<char>(k);
  EXPECT_EQ(rest, "xy2");
  StartMacro('a', false);
  NextMacroKey(true, k);
  ExecFunctionLine("INVOKE b", 0);
  EXPECT_EQ(MacroDepth(), 1u);
  rest.clear();
  while (CurrentMacroState() == MacroState::Playing && NextMacroKey(true, k)) rest += static_cast<char>(k);
  EXPECT_EQ(rest, "xy");
  // An undefined key does nothing and is recognised; a word of another length is invalid.
  ExecFunctionLine("CALL z", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(CurrentMacroState(), MacroState::Idle);
  ExecFunctionLine("CALL zz", 0);
  EXPECT_FALSE(FunctionStatus.recognised);
  ExecFunctionLine(std::string("CALL \0\x3b", 7), 0);
  EXPECT_TRUE(FunctionStatus.recognised);
}

TEST_F(Keys, CallDepthIsCapped) {
  DefineKey('r', "r", false);
  StartMacro('r', false);
  for (int i = 0; i < 100; ++i) ExecFunctionLine("CALL r", 0);
  EXPECT_EQ(MacroDepth(), kMacroDepthMax);
  StopMacro();
  EXPECT_EQ(MacroDepth(), 1u);
  EXPECT_EQ(CurrentMacroState(), MacroState::Idle);
}

TEST_F(Keys, TemporaryAndPermanentDefinitionsCoexist) {
  DefineKey('x', "perm", false);
  EXPECT_TRUE(KeysChanged);
  KeysChanged = false;
  DefineKey('x', "temp", true);
  EXPECT_FALSE(KeysChanged);
  EXPECT_EQ(GetKeyDefinition('x'), "temp");
  DeleteTemporaryKeys();
  EXPECT_EQ(GetKeyDefinition('x'), "perm");
  DefineKey('x', "", false);
  EXPECT_FALSE(IsKeyDefined('x'));
  // Sorted by key code.
  DefineKey(400, "c", false);
  DefineKey('b', "b", false);
  DefineKey('a', "a", false);
  std::vector<int> order;
  for (const KeyDefinition& d : KeyDefinitions()) order.push_back(d.key);
  EXPECT_EQ(order, (std::vector<int>{'a', 'b', 400}));
}

TEST_F(Keys, HostKeysHoldNoLocalCommandKeys) {
  // F6 (320), Shift+F6 (345), Alt+F (289) are left out; Up (328) stays.
  ASSERT_TRUE(DefineHostKey('h', std::string("a\0\x40" "b\0\x59" "c\0\x21" "d\0\x48", 12)));
  EXPECT_EQ(GetKeyDefinition('h'), std::string("abcd\0\x48", 6));
  EXPECT_FALSE(KeysChanged);  // host keys are temporary
}

std::string Binary(std::initializer_list<std::pair<int, std::string>> records) {
  std::string out("\x00\x01", 2);
  for (const auto& [key, text] : records) {
    out += static_cast<char>(key & 0xFF);
    out += static_cast<char>(key >> 8);
    out += static_cast<char>(text.size() & 0xFF);
    out += static_cast<char>(text.size() >> 8);
    out += text;
  }
  return out;
}

TEST_F(Keys, BinaryFileSkipsOverLongRecordsAndRoundTrips) {
  testutil::WriteFile(dir / "a.kys", Binary({{'a', "one|"}, {'b', std::string(3000, 'x')}, {319, "f5"}}));
  ASSERT_TRUE(ReadKeysFile(dir / "a.kys", true));
  EXPECT_EQ(GetKeyDefinition('a'), "one|");
  EXPECT_FALSE(IsKeyDefined('b'));
  EXPECT_EQ(GetKeyDefinition(319), "f5");
  EXPECT_FALSE(KeysChanged);
  DefineKey('t', "temp", true);
  ASSERT_TRUE(WriteKeysFile(dir / "b.kys"));
  EXPECT_EQ(testutil::ReadFile(dir / "b.kys"), Binary({{'a', "one|"}, {319, "f5"}}));
  struct stat st{};
  ASSERT_EQ(stat((dir / "b.kys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(S::KeyFileName.get(), dir / "b.kys");
}

TEST_F(Keys, TruncatedRecordEndsTheList) {
  std::string data = Binary({{'a', "ok"}}) + std::string("b\0\x10\0xy", 6);
  testutil::WriteFile(dir / "t.kys", data);
  ASSERT_TRUE(ReadKeysFile(dir / "t.kys", true));
  EXPECT_EQ(GetKeyDefinition('a'), "ok");
  EXPECT_FALSE(IsKeyDefined('b'));
}

TEST_F(Keys, TextFormMapsKeyAndDefinitionBytes) {
  std::string text = "ahello|\r\n\xb3" "f11\n\xaa" "x\xc0y\n\xf2z\n\xfe" "w\n\xc1" "v\n";
  testutil::WriteFile(dir / "t.kys", text);
  ASSERT_TRUE(ReadKeysFile(dir / "t.kys", false));
  EXPECT_EQ(GetKeyDefinition('a'), "hello|");
  EXPECT_EQ(GetKeyDefinition(389), "f11");
  EXPECT_EQ(GetKeyDefinition(403), std::string("x\0\x40y", 4));
  EXPECT_EQ(GetKeyDefinition(419), "z");
  EXPECT_EQ(GetKeyDefinition(388), "w");
  EXPECT_EQ(GetKeyDefinition(0xc1 + 128), "v");
}

TEST_F(Keys, ReadReplacesMergeAddsAndAFailedReadKeepsEverything) {
  testutil::WriteFile(dir / "one.kys", Binary({{'a', "1"}, {'b', "1"}}));
  testutil::WriteFile(dir / "two.kys", Binary({{'b', "2"}, {'c', "2"}}));
  testutil::WriteFile(dir / "bad.kys", std::string("\x00\x02zz", 4));
  std::string d = dir.path() + "/";
  ExecFunctionLine("READ " + d + "one.kys", 0);
  ExecFunctionLine("MERGE " + d + "two.kys", 0);
  EXPECT_EQ(GetKeyDefinition('a'), "1");
  EXPECT_EQ(GetKeyDefinition('b'), "2");
  EXPECT_EQ(GetKeyDefinition('c'), "2");
  ExecFunctionLine("READ " + d + "two.kys", 0);
  EXPECT_FALSE(IsKeyDefined('a'));
  EXPECT_EQ(GetKeyDefinition('c'), "2");
  plat::ResetDisplay();
  ExecFunctionLine("READ " + d + "bad.kys", 0);
  EXPECT_EQ(GetKeyDefinition('c'), "2");
  ASSERT_FALSE(plat::MessageBoxLog().empty());
  EXPECT_EQ(plat::MessageBoxLog().back().text, "UNABLE TO READ KEYFILE: " + UpperShortStr(d + "bad.kys"));
  EXPECT_FALSE(ReadKeysFile(d + "missing.kys", true));
  EXPECT_EQ(GetKeyDefinition('c'), "2");
}

TEST_F(Keys, AltKeySetSwitchesBothWays) {
  testutil::WriteFile(dir / "C332E.KYS", Binary({{'a', "alt"}}));
  DefineKey('a', "main", false);
  UseAltKeySet("C332E.KYS");
  EXPECT_TRUE(AltKeySetActive());
  EXPECT_EQ(GetKeyDefinition('a'), "alt");
  UseMainKeySet();
  EXPECT_EQ(GetKeyDefinition('a'), "main");
  UseAltKeySet("C332E.KYS");
  EXPECT_EQ(GetKeyDefinition('a'), "alt");
}

TEST_F(Keys, DefineFunction) {
  ExecFunctionLine("DEFINE A some text|", 0);
  EXPECT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(GetKeyDefinition('A'), "some text|");
  ExecFunctionLine(std::string("DEFINE \0\x3c ext", 13), 0);
  EXPECT_EQ(GetKeyDefinition(316), "ext");
  ExecFunctionLine("DEFINE Xtight", 0);
  EXPECT_EQ(GetKeyDefinition('X'), "tight");
  ExecFunctionLine("DEFINE A", 0);
  EXPECT_FALSE(IsKeyDefined('A'));
  ExecFunctionLine("DEFINE q typed", 320);  // the line editor captured F6
  EXPECT_EQ(GetKeyDefinition(320), "typed");
  // Too short, a NUL without its scan code, and abbreviations are invalid.
  for (std::string bad : {std::string("DEFINE "), std::string("DEFINE \0", 8), std::string("DEFIN A x"),
                          std::string("DEF A text")}) {
    ExecFunctionLine(bad, 0);
    EXPECT_FALSE(FunctionStatus.recognised) << bad;
  }
}

TEST_F(Keys, IdentityFunctions) {
  ExecFunctionLine("USERNAME MixedCase", 0);
  EXPECT_EQ(S::UserName.get(), "MixedCase");
  ExecFunctionLine("PASSWORD Sec\xe9t", 0);
  EXPECT_EQ(S::Password.get().size(), 9u);
  EXPECT_EQ(UnscramblePassword(S::Password.get()), "Sec\xe9t");
  ExecFunctionLine("PASSWORD", 0);
  EXPECT_EQ(S::Password.get(), "");
  // The next word; a quoted word carries blanks.
  for (auto [line, password] : {std::pair{"PASSWORD two words ", "two"}, {"PASSWORD \"quoted pass\" x", "quoted pass"},
                                {"PASSWORD  lead", "lead"}, {"PASSWORD a\"b", "a\"b"}}) {
    ExecFunctionLine(line, 0);
    EXPECT_TRUE(FunctionStatus.recognised) << line;
    EXPECT_EQ(UnscramblePassword(S::Password.get()), password) << line;
  }
  ExecFunctionLine("PASSWORD " + std::string(81, 'p'), 0);
  EXPECT_FALSE(FunctionStatus.recognised);
}

TEST_F(Keys, ScrambleRoundTrips) {
  std::string high;
  for (int i = 128; i < 208; ++i) high += static_cast<char>(i);
  for (const std::string& plain : {std::string(), std::string("a"), std::string(80, 'z'), high}) {
    ShortStr s = ScramblePassword(plain);
    EXPECT_EQ(s.size(), plain.empty() ? 0 : plain.size() + 4);
    EXPECT_EQ(UnscramblePassword(s), plain);
    for (std::size_t i = s.size() >= 4 ? s.size() - 4 : 0; i < s.size(); ++i) EXPECT_NE(s[i], '\0');
  }
  EXPECT_NE(ScramblePassword("same"), ScramblePassword("same"));
  EXPECT_EQ(UnscramblePassword("abc"), "");
}

TEST_F(Keys, HexPatchThenDefaultsWritesThePatchedBytes) {
  SettingsFileName = dir / "P.DEF";
  ExecFunctionLine("HEXPATCH F8E 1A2b", 0);
  ASSERT_TRUE(FunctionStatus.recognised);
  EXPECT_EQ(gSettings.bytes[3982], 0x1A);
  EXPECT_EQ(gSettings.bytes[3983], 0x2B);
  ExecFunctionLine("HEXPATCH 0 FF", 0);
  ExecFunctionLine("DEFAULTS", 0);
  ASSERT_TRUE(FunctionStatus.recognised);
  std::string file = testutil::ReadFile(dir / "P.DEF");
  ASSERT_EQ(file.size(), kSettingsSize);
  EXPECT_EQ(0, memcmp(file.data(), gSettings.bytes.data(), kSettingsSize));
  EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xFF);
  struct stat st{};
  ASSERT_EQ(stat((dir / "P.DEF").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto before = gSettings.bytes;
  for (const char* bad : {"HEXPATCH F8F 1A2B", "HEXPATCH 0 ABC", "HEXPATCH 0", "HEXPATCH G 00",
                          "HEXPATCH 0 0G", "HEXPATCH 10000 00", "HEXPATCH -1 00"}) {
    ExecFunctionLine(bad, 0);
    EXPECT_FALSE(FunctionStatus.recognised) << bad;
  }
  EXPECT_EQ(gSettings.bytes, before);
}

TEST_F(Keys, SaveFunctionUsesTheDefaultNameBesideTheSettings) {
  DefineKey('s', "saved", false);
  ExecFunctionLine("SAVE", 0);
  EXPECT_EQ(S::KeyFileName.get(), "orvex.kys");
  EXPECT_EQ(testutil::ReadFile(dir / "orvex.kys"), Binary({{'s', "saved"}}));
  EXPECT_FALSE(KeysChanged);
}

TEST_F(Keys, PickSkipsBlankRowsAndReturnsTheItem) {
  InitScreenBuffer(0);
  ScreenGoto(2, 1);
  ScreenWriteString("  alpha");
  ScreenGoto(4, 1);
  ScreenWriteString("  gamma");
  PickArea area;
  area.first = {1, 10, 1, 5};
  area.maxLength = 20;
  KeyQueuePush(0x5000);  // Down
  KeyQueuePush(13);
  ShortStr result;
  ASSERT_TRUE(PickFromScreen(area, result));
  EXPECT_EQ(result, "gamma   ");  // leading blanks go, the column's width stays
  // A typed letter ends the choice and is typed.
  KeyQueuePush('q');
  ASSERT_TRUE(PickFromScreen(area, result));
  EXPECT_EQ(result, "");
  EXPECT_EQ(TypeaheadTake(), 'q');
  KeyQueuePush(27);
  ASSERT_TRUE(PickFromScreen(area, result));
  EXPECT_EQ(result, "\x1b");
  area.first = {10, 5, 1, 5};
  EXPECT_FALSE(PickFromScreen(area, result));
}

}  // namespace
