// DOS-style names: masks, finds on a temp tree, case-blind lookup, the folder rule and
// packed date-times.
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/core/dospath.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// root/ Alpha.TXT (5 bytes)  beta.txt  noext  ReadOnly.txt (0444)  .hidden  GAMMA/Inner.Dat
class DosTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvex-dospath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    Write("Alpha.TXT", "hello");
    Write("beta.txt", "");
    Write("noext", "");
    Write("ReadOnly.txt", "");
    chmod((root + "/ReadOnly.txt").c_str(), 0444);
    Write(".hidden", "");
    fs::create_directory(root + "/GAMMA");
    Write("GAMMA/Inner.Dat", "");
  }
  void TearDown() override { fs::remove_all(root); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(root + "/" + name) << text; }
  std::vector<std::string> Find(const std::string& mask, uint8_t attr) {
    std::vector<std::string> names;
    DosSearch s;
    DosFindEntry e;
    for (int rc = DosFindFirst(mask, attr, s, e); rc == 0; rc = DosFindNext(s, e)) names.push_back(e.name);
    return names;
  }
  std::string root;
};

TEST(DosMask, Table) {
  struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"FOO.TXT", "*.*", true},     {"noext", "*.*", true},       {"noext", "*.", true},
      {"a.b", "*.", false},         {"Readme.md", "r?adme.*", true}, {"file", "file.*", true},
      {"abc", "a*c*", true},        {"abc", "*.txt", false},      {"file.txt", "FILE.TXT", true},
      {"x.tar.gz", "*.gz", true},   {"ab", "a?c", false},         {"abc", "", false},
      {"a*b", "a*b", true},         {"aaaaaaaaaaaaaaaaaaab", "*a*a*a*a*c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchDosMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST_F(DosTree, FindsInCaseBlindOrderWithAttributeFilters) {
  EXPECT_EQ(Find(root + "\\*.*", 0), (std::vector<std::string>{"Alpha.TXT", "beta.txt", "noext", "ReadOnly.txt"}));
  EXPECT_EQ(Find(root + "/*.*", kAttrDirectory),
            (std::vector<std::string>{"Alpha.TXT", "beta.txt", "GAMMA", "noext", "ReadOnly.txt"}));
  EXPECT_EQ(Find(root + "/*.*", kAttrAnyFile),
            (std::vector<std::string>{".hidden", "Alpha.TXT", "beta.txt", "GAMMA", "noext", "ReadOnly.txt"}));
  EXPECT_EQ(Find(root + "/*.TXT", 0), (std::vector<std::string>{"Alpha.TXT", "beta.txt", "ReadOnly.txt"}));
  EXPECT_EQ(Find("C:" + root + "\\gamma\\*.DAT", 0), (std::vector<std::string>{"Inner.Dat"}));
  EXPECT_EQ(Find(root + "/ALPHA.txt", 0), (std::vector<std::string>{"Alpha.TXT"}));
}

TEST_F(DosTree, EntriesCarryAttributesSizeAndTime) {
  struct tm when{};
  when.tm_year = 2001 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 8;
  when.tm_isdst = -1;
  timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/Alpha.TXT").c_str(), times, 0), 0);

  DosSearch s;
  DosFindEntry e;
  std::vector<DosFindEntry> all;
  for (int rc = DosFindFirst(root + "/*", kAttrAnyFile, s, e); rc == 0; rc = DosFindNext(s, e)) all.push_back(e);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0].attr, kAttrHidden | kAttrArchive);
  EXPECT_EQ(all[1].attr, kAttrArchive);
  EXPECT_EQ(all[1].size, 5u);
  EXPECT_EQ(all[1].packedTime, PackDosTime(2001, 3, 4, 5, 6, 8));
  EXPECT_EQ(all[3].attr, kAttrDirectory);
  EXPECT_EQ(all[5].attr, kAttrReadOnly | kAttrArchive);
}

TEST_F(DosTree, NoMatchGives18AndAClearedRecordThatCanBeUsedAgain) {
  DosSearch s;
  DosFindEntry e;
  ASSERT_EQ(DosFindFirst(root + "/*.txt", 0, s, e), 0);
  EXPECT_TRUE(s.open);
  EXPECT_EQ(DosFindFirst(root + "/*.zip", 0, s, e), 18);  // the open search is dropped first
  EXPECT_FALSE(s.open);
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(DosFindNext(s, e), 18);
  EXPECT_EQ(DosFindFirst(root + "/nosuchdir/*.*", kAttrAnyFile, s, e), 18);
  ASSERT_EQ(DosFindFirst(root + "/n*", 0, s, e), 0);
  EXPECT_EQ(e.name, "noext");
  EXPECT_EQ(DosFindNext(s, e), 18);  // past the last: cleared
  EXPECT_FALSE(s.open);
  EXPECT_EQ(DosFindNext(s, e), 18);
}

TEST_F(DosTree, ResolveDosPathMatchesExistingComponentsCaseBlind) {
  EXPECT_EQ(ResolveDosPath("C:" + root + "\\gamma\\INNER.DAT"), root + "/GAMMA/Inner.Dat");
  EXPECT_EQ(ResolveDosPath(root + "\\Gamma\\NewFile.TXT"), root + "/GAMMA/NewFile.TXT");
  EXPECT_EQ(ResolveDosPath(root + "\\NEWDIR\\gamma"), root + "/NEWDIR/gamma");
  EXPECT_EQ(ResolveDosPath(root + "\\\\gamma\\"), root + "/GAMMA/");
  EXPECT_EQ(ResolveDosPath(root + "/gamma/../ALPHA.txt"), root + "/GAMMA/../Alpha.TXT");
  EXPECT_EQ(ResolveDosPath("D:"), "");
  EXPECT_EQ(ResolveDosPath(""), "");
}

TEST_F(DosTree, PathInsideFolderComparesCanonicalPaths) {
  fs::create_directory(root + "/outside");
  fs::create_directory(root + "/down");
  fs::create_directory_symlink(root + "/outside", root + "/down/escape");
  fs::create_symlink(root + "/outside/new.txt", root + "/down/dangling");
  fs::create_directory(root + "/downer");
  const std::string down = root + "/down";
  struct {
    std::string path;
    bool inside;
  } cases[] = {
      {down, true},
      {down + "/file.txt", true},                 // need not exist
      {down + "/./sub/../file.txt", false},       // sub does not exist: parent unknown
      {down + "/../down/file.txt", true},
      {down + "/../beta.txt", false},
      {down + "/../../etc/passwd", false},
      {down + "/escape/file.txt", false},          // a link out of the folder
      {down + "/dangling", false},                 // a dangling link pointing out
      {root + "/downer/file.txt", false},          // a sibling sharing the prefix
      {down + "/missing/deeper/file.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PathInsideFolder(c.path, down), c.inside) << c.path;
  EXPECT_EQ(CanonicalPath(root + "/missing/file"), "");
  EXPECT_EQ(CanonicalPath(down + "/dangling"), CanonicalPath(root) + "/outside/new.txt");
}

TEST(DosTime, PacksAndUnpacks) {
  uint32_t p = PackDosTime(1999, 12, 31, 23, 59, 59);
  EXPECT_EQ(p >> 16, 0x279Fu);
  EXPECT_EQ(p & 0xFFFF, 0xBF7Du);
  int y, mo, d, h, mi, s;
  UnpackDosTime(p, y, mo, d, h, mi, s);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{1999, 12, 31, 23, 59, 58}));
  // Out-of-range values stay inside their own fields.
  EXPECT_EQ(PackDosTime(1970, 1, 1, 0, 0, 0), PackDosTime(1980, 1, 1, 0, 0, 0));
  UnpackDosTime(PackDosTime(3000, 99, 99, 99, 99, 99), y, mo, d, h, mi, s);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2107, 15, 31, 31, 63, 62}));
}

}  // namespace
