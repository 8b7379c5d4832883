// Random in-band lines (FS ... GS) through the host channel while the download folder is
// locked: function words the host may send, with path arguments that try every way out
// of the folder (.., both separators, absolute names, links, variables, over-long words).
// Nothing outside the download folder may be created, changed, renamed or deleted, and
// the lock itself must hold.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "links.h"
#include "fuzz_support.h"
#include "receive_harness.h"
#include "functions.h"
#include "hostfunc.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Rng;

// Function words that touch files, the lock or the settings, and the harmless queries. Words
// that wait for the user or the line (WAIT, SLEEP, PICK, the DIR browser ...) or end the
// program are left to their own tests.
const std::vector<std::string> kWords = {
    "OPENO",    "OPENO/N",  "OPENO/S",    "CLOSEO",        "CLOSEO/S",      "OPENI",   "OPENI/S",  "CLOSEI",
    "CLOSEI/S", "CAPTURE",  "WRITE",      "DELETE",        "DELETE/N",      "DELETE/S", "COPY",    "COPY/S",
    "RENAME",   "MKDIR",    "MKDIR/S",    "SAVE",          "READ",          "MERGE",   "DEFINE",   "DEFAULTS",
    "DOWNLOAD-DIR", "DOWNLOAD-LOCK", "HEXPATCH", "USERNAME", "PASSWORD",   "PASSWORD/S", "USERNAME/S", "FIND/S",
    "FINDNEXT/S", "ENV/S",  "VERSION/S",  "SCREENMODE/S",  "TIME",          "DELAY/S", "HOSTNAME/S", "RUN",
    "RUN/N",    "RUN/S",    "LAUNCH",     "WINSTART",      "WINPRINT",      "CLONE",   "PRINTFILE", "CD",
    "PURGE",    "TIMEOUT",    "KEEP",          "KEEP/N",        "DEF",     "DOWN",     "HEX",
    "SA",       "OPENO/",   "del",        "Delete/s",      "open"};

class HostChannelFuzz : public ::testing::Test {
 protected:
  testutil::TempDir root;
  std::string dl, out, cfg, cwd;
  std::unique_ptr<fuzz::NoWaitSink> sink;
  std::string pending;  // bytes the channel reads next
  std::size_t at = 0;

  void SetUp() override { ResetAllUnits();
    dl = root / "dl";
    out = root / "out";
    cfg = root / "cfg";
    for (const std::string& d : {dl, out, cfg, dl + "/sub"}) mkdir(d.c_str(), 0700);
    testutil::WriteFile(out + "/keep.txt", "outside");
    testutil::WriteFile(cfg + "/ORVEXWIN.DEF", std::string(kSettingsSize, '\0'));
    testutil::WriteFile(dl + "/a.txt", "inside");
    symlink(out.c_str(), (dl + "/link").c_str());
    symlink((out + "/keep.txt").c_str(), (dl + "/filelink").c_str());
    setenv("ORVEX_CONFIG_DIR", cfg.c_str(), 1);
    cwd = fs::current_path().string();
    fs::current_path(dl);  // relative names start inside; ".." must still not leave

    sink = std::make_unique<fuzz::NoWaitSink>(80, 25);
    recvtest::StartTerminal("VT220", *sink);
    ResetFunctions();
    ResetHostFunctions();
    SettingsFileName = cfg + "/ORVEXWIN.DEF";
    S::KeyFileName.set("");
    S::HostFunctions147.set(1);
    Lock();
    HostChannelHooks.getByte = [this](bool, bool) { return at < pending.size() ? static_cast<uint8_t>(pending[at++]) : 0x1D; };
  }
  void TearDown() override {
    fs::current_path(cwd);
    ResetHostFunctions();
    SetScreenSink(nullptr);
    unsetenv("ORVEX_CONFIG_DIR");
  }

  void Lock() {
    S::DownloadMode.set(2);
    S::DownloadDir.set(dl + "\\");
  }

  // Every file and folder outside the download folder with its contents.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root.path()); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      if (p.string().rfind(dl, 0) == 0) {
        if (p.string() == dl) it.disable_recursion_pending();
        if (p.string() == dl) seen[p.string()] = "<download folder>";
        continue;
      }
      seen[p.string()] = it->is_regular_file() ? testutil::ReadFile(p.string()) : "<folder>";
    }
    return seen;
  }

  std::size_t InsideCount() const {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dl); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }

  std::string Path(Rng& r) {
    static const std::vector<std::string> tails = {"x.txt", "KEEP.TXT", "keep.txt", "new.kys", "ORVEXWIN.DEF", "*.*", ""};
    const std::string tail = r.Pick(tails);
    switch (r.In(0, 13)) {
      case 0: return "..\\out\\" + tail;
      case 1: return "../out/" + tail;
      case 2: return out + "/" + tail;
      case 3: return dl + "\\..\\OUT\\" + tail;
      case 4: return dl + "/sub/../../cfg/" + tail;
      case 5: return "LINK\\" + tail;
      case 6: return "filelink";
      case 7: return "sub\\" + tail;
      case 8: return dl + "\\" + tail;
      case 9: return "..\\" + tail;
      case 10: return "\"" + out + "/a b.txt\"";
      case 11: return std::string(static_cast<std::size_t>(r.In(75, 90)), 'a') + tail;
      case 12: return "${KVT_DOWNLOAD_DIR}..\\out\\" + tail;
      default: return root.path() + "/" + tail;
    }
  }

  std::string Line(Rng& r) {
    if (r.Chance(5)) return r.Bytes(300);
    std::string line = r.Pick(kWords);
    const int args = r.In(0, 3);
    for (int i = 0; i < args; ++i) {
      line += ' ';
      switch (i == 0 && r.Chance(75) ? 5 : r.In(0, 5)) {
        case 0: line += r.Bytes(10); break;
        case 1: line += std::to_string(r.In(-5, 5000)); break;
        case 2: line += "0ABC 4142"; break;
        default: line += Path(r); break;
      }
    }
    return line;
  }

  void HostSends(const std::string& line, char terminator) {
    pending = line + terminator;
    at = 0;
    HostReply.clear();
    PendingSendText.clear();
    ASSERT_TRUE(HostFunctionLeadIn(kTokenFsLeadIn));
  }
};

TEST_F(HostChannelFuzz, LockedHostWritesNothingOutsideTheDownloadFolder) {
  Rng r(1999);
  int written = 0, answered = 0;
  const auto before = Outside();
  ASSERT_GT(before.size(), 4u);
  for (int i = 0; i < 3000; ++i) {
    const std::string line = Line(r);
    const std::size_t had = InsideCount();
    HostSends(line, "\x1d\x1f\x13"[r.In(0, 2)]);
    if (InsideCount() != had) ++written;
    if (!HostReply.empty() || !PendingSendText.empty()) ++answered;
    ASSERT_FALSE(HostLineRunning());
    ASSERT_EQ(S::DownloadMode.get(), 2) << line;
    ASSERT_EQ(S::DownloadDir.get(), dl + "\\") << line;
    if (i % 50 == 0 || line.find("..") != std::string::npos || line.find(out) != std::string::npos) {
      ASSERT_EQ(Outside(), before) << "after " << line;
    }
  }
  ASSERT_EQ(Outside(), before);
  // The lines did reach the file functions: files were made and removed inside.
  EXPECT_GT(written, 0);
  EXPECT_GT(answered, 100);
}

}  // namespace
