// The string table: every number the emulator's sources ask for exists, and the loaders
// behave as the callers expect (missing numbers, the 255 cut, two separate buffers).
#include "links.h"
#include "resstr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

class ResStrTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits(); ResetResStrings(); }
  void TearDown() override { ResetResStrings(); }
};

// Numbers written literally as the whole first argument of a loader call, each with the
// call that names it.
std::map<unsigned, std::string> IdsInText(const std::string& text) {
  static const std::regex call(R"(\b(ResString|ResPChar2?)\s*\(\s*(\d+)\s*[,)])");
  std::map<unsigned, std::string> ids;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
    ids.emplace(static_cast<unsigned>(std::stoul((*it)[2].str())), (*it)[0].str());
  return ids;
}

TEST(ResStrScan, FindsLiteralNumbersOnly) {
  const auto ids = IdsInText(
      "ShowError(ResString(607));\n"
      "t = ResPChar( 328 , true);\n"
      "c = ResPChar2(505);\n"
      "x = ResString(12000 + code);\n"  // computed: checked by the table rows, not here
      "y = MyResString(4);\n"
      "z = ResString(kId);\n");
  std::set<unsigned> found;
  for (const auto& [id, where] : ids) found.insert(id);
  EXPECT_EQ(found, (std::set<unsigned>{328, 505, 607}));
}

TEST_F(ResStrTest, EveryNumberTheSourcesUseIsInTheTable) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(ORVEX_TEST_SOURCE_DIR) / "terminal")) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const auto& [id, call] : IdsInText(text.str()))
      EXPECT_TRUE(HasResString(id)) << e.path().filename().string() << ": " << call;
  }
}

TEST_F(ResStrTest, KnownTextsAreExact) {
  struct Case {
    unsigned id;
    const char* text;
  };
  const Case cases[] = {
      {601, "INSUFFICIENT MEMORY"},
      {605, "DISK OR DIRECTORY FULL"},
      {607, "INVALID FUNCTION"},
      {611, "FILE NOT FOUND: "},
      {618, "[ENTER] TO CONTINUE, \"X\" TO CANCEL"},
      {805, "     <DIR>"},
      {903, " (waiting)"},
      {904, "     alt-M for HELP"},
      {916, "ERROR              "},
      {923, "Version "},
      {924, "NONE"},
      {926, "FUNCTION: "},
      {932, "\"R\" for color defaults, \"M\" for monochrome defaults, ENTER to exit"},
      {1001, "Retries                 = "},
      {1101, "OK"},
      {1117, "No end of list marker found in file list"},
      {1140, "Unknown error code "},
      {1143, "Receive Start"},
      {1150, "Transmit Skip"},
      {12001, "Bad commport"},
      {12017, "WINSOCK error "},
      {12018, "Bad comm parameter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResString(c.id), c.text) << "string " << c.id;
    EXPECT_STREQ(ResPChar(c.id), c.text) << "string " << c.id;
  }
}

TEST_F(ResStrTest, MissingNumberReportsOnlyWhenAsked) {
  for (unsigned id : {0u, 1u, 9999u, 11000u, 65535u, 4294967295u}) {
    ASSERT_FALSE(HasResString(id)) << id;
    EXPECT_EQ(ResString(id), "(Resource string error)");
    EXPECT_EQ(ResString(id, false), "");
    EXPECT_STREQ(ResPChar(id), "(Resource string error)");
    EXPECT_STREQ(ResPChar(id, false), "");
    EXPECT_STREQ(ResPChar2(id), "(Resource string error)");
    EXPECT_STREQ(ResPChar2(id, false), "");
  }
}

TEST_F(ResStrTest, LongTextsAreCutTo255) {
  static const std::string kLong(300, 'x');
  static const std::string kExact(255, 'y');
  static const ResEntry kTable[] = {{1, kExact.c_str()}, {2, kLong.c_str()}, {3, ""}};
  UseResStringTable(kTable, std::size(kTable));

  EXPECT_EQ(ResString(1), kExact);
  EXPECT_EQ(ResString(2), std::string(255, 'x'));
  EXPECT_EQ(std::string(ResPChar(2)), std::string(255, 'x'));
  EXPECT_EQ(std::string(ResPChar2(2)), std::string(255, 'x'));
  // An entry that exists with an empty text is not a missing number.
  EXPECT_TRUE(HasResString(3));
  EXPECT_EQ(ResString(3), "");
  EXPECT_FALSE(HasResString(607));
}

TEST_F(ResStrTest, TwoBuffersHoldACaptionAndAMessageTogether) {
  const char* message = ResPChar(607);
  const char* caption = ResPChar2(328);
  EXPECT_NE(message, caption);
  EXPECT_STREQ(message, "INVALID FUNCTION");
  EXPECT_STREQ(caption, "Warning");

  // The next call on the same loader overwrites its own buffer only.
  EXPECT_EQ(ResPChar(605), message);
  EXPECT_STREQ(message, "DISK OR DIRECTORY FULL");
  EXPECT_STREQ(caption, "Warning");
  EXPECT_EQ(ResPChar2(924), caption);
  EXPECT_STREQ(caption, "NONE");
  EXPECT_STREQ(message, "DISK OR DIRECTORY FULL");
}

}  // namespace
