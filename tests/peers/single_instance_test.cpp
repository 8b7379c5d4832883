// Two copies of the real program and the SingleInstance setting: with 1 the second copy
// brings the first forward and ends; with 2 it closes the first and stays; with 0 both run.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/terminal/comm_support.h"

namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.File("run").c_str(), 1);
    std::filesystem::create_directories(dir.File("run"));
    setenv("ORVEX_DISPLAY", "headless", 1);
    setenv("ORVEX_MSGBOX_ANSWERS", "no,no,no,no", 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("ORVEX_MSGBOX_ANSWERS");
  }
  std::string Settings(int rule) {
    LoadFactoryDefaults();
    S::SingleInstance.set(static_cast<unsigned>(rule));
    const std::string name = dir.File("S" + std::to_string(rule) + ".DEF");
    EXPECT_EQ(WriteSettingsImage(name), 0);
    return name;
  }
  std::vector<std::string> Argv(const std::string& settings) {
    return {std::string(ORVEX_TEST_BINARY_DIR) + "/terminal/orvex32d", settings};
  }
  commtest::TempDir dir;
};

TEST_F(SingleInstance, TheRuleDecidesWhichCopyStays) {
  const struct {
    int rule;
    bool firstStays, secondStays;
  } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string settings = Settings(c.rule);
    commtest::Peer first(Argv(settings));
    poll(nullptr, 0, 1000);  // its window is there
    commtest::Peer second(Argv(settings));
    const int secondEnd = second.Wait(3000);
    const int firstEnd = first.Wait(500);
    EXPECT_EQ(firstEnd == -1, c.firstStays) << "first copy ended with " << firstEnd;
    EXPECT_EQ(secondEnd == -1, c.secondStays) << "second copy ended with " << secondEnd;
  }
}

}  // namespace
