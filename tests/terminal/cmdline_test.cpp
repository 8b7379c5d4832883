// The command line of the emulator, as a table of parameter lists and what they select.
#include <gtest/gtest.h>

#include "term.h"
#include "test_util.h"

namespace {

CommandLine Parse(std::vector<std::string> params) {
  params.insert(params.begin(), "orvex32d");
  SetProgramParameters(params);
  return ParseCommandLine();
}

struct HostCase {
  std::vector<std::string> params;
  std::string host, user;
};

TEST(CommandLine, HostArguments) {
  const HostCase table[] = {
      {{"TELNET://joe:secret@unix.example/", "2323"}, "unix.example:2323", "joe:secret"},
      {{"telnet://unix.example"}, "unix.example", ""},
      {{"TELNET:", "unix.example"}, "unix.example", ""},
      {{"unix.example", "23"}, "unix.example:23", ""},
      {{"mary@Mixed.Case.Host"}, "Mixed.Case.Host", "mary"},
      {{"/H:unix.example"}, "unix.example", ""},
      {{"/H:", "ann@unix.example", "992"}, "unix.example:992", "ann"},
  };
  for (const HostCase& c : table) {
    CommandLine cl = Parse(c.params);
    EXPECT_TRUE(cl.hostGiven) << c.params[0];
    EXPECT_EQ(cl.hostName, c.host) << c.params[0];
    EXPECT_EQ(cl.userPart, c.user) << c.params[0];
  }
}

TEST(CommandLine, SwitchesAndSettingsNames) {
  CommandLine cl = Parse({"NONE"});
  EXPECT_EQ(cl.settingsFile, "NONE");
  EXPECT_EQ(cl.settingsStatus, 2);
  EXPECT_TRUE(cl.settingsGiven);
  EXPECT_EQ(Parse({"none"}).settingsFile, "NONE");

  cl = Parse({"/K:abc"});
  EXPECT_EQ(cl.menuName, "SMALLMENU");
  EXPECT_EQ(cl.menuMask, 2147483647);
  EXPECT_EQ(Parse({"/K:12"}).menuMask, 12);
  EXPECT_EQ(Parse({"/k"}).menuMask, 2147483647);
  EXPECT_EQ(Parse({}).menuMask, -1);

  EXPECT_EQ(Parse({"/M:70000"}).memoryBudget, 70000 & 0xFFFF);
  EXPECT_EQ(Parse({"/M:lots"}).memoryBudget, 0);
  EXPECT_EQ(Parse({"/TS"}).commType, 1);
  EXPECT_EQ(Parse({"/tt"}).commType, 2);
  EXPECT_EQ(Parse({"/TN"}).commType, 3);
  EXPECT_EQ(Parse({"/TP"}).commType, 4);
  EXPECT_TRUE(Parse({"/Cfile"}).chooseFile);

  cl = Parse({"a", "b"});
  EXPECT_TRUE(cl.haveStartKey);
  EXPECT_EQ(cl.startKey, 'a');  // only the first single character counts
}

TEST(CommandLine, IllegalSwitchesAreReportedInUpperCase) {
  CommandLine cl = Parse({"/tx", "/D", "/Q", "/TS"});
  ASSERT_EQ(cl.illegal.size(), 3u);
  EXPECT_EQ(cl.illegal[0], "/TX");
  EXPECT_EQ(cl.illegal[1], "/D");
  EXPECT_EQ(cl.illegal[2], "/Q");
  EXPECT_EQ(cl.commType, 1);
}

TEST(CommandLine, KeyDefinitionsKeepTheirCase) {
  CommandLine cl = Parse({"/DA", "ls -l|", "/dbEcho", "host"});
  ASSERT_EQ(cl.keyDefs.size(), 2u);
  EXPECT_EQ(cl.keyDefs[0].first, 'A');
  EXPECT_EQ(cl.keyDefs[0].second, "ls -l|");
  EXPECT_EQ(cl.keyDefs[1].first, 'b');
  EXPECT_EQ(cl.keyDefs[1].second, "Echo");
  EXPECT_EQ(cl.hostName, "host");  // the definition text is not taken as a host
}

TEST(CommandLine, QuotedParametersJoin) {
  CommandLine cl = Parse({"/DX", "\"echo", "two", "words\""});
  ASSERT_EQ(cl.keyDefs.size(), 1u);
  EXPECT_EQ(cl.keyDefs[0].second, "echo two words");
  EXPECT_FALSE(cl.hostGiven);
}

TEST(CommandLine, AnExistingFileIsTakenBeforeASwitch) {
  testutil::TempDir dir;
  std::string file = dir / "SITE.DEF";
  testutil::WriteFile(file, "x");
  CommandLine cl = Parse({file});
  EXPECT_EQ(cl.settingsFile, file);
  EXPECT_EQ(cl.settingsStatus, 2);
  EXPECT_FALSE(cl.hostGiven);
  EXPECT_TRUE(cl.illegal.empty());
}

}  // namespace
