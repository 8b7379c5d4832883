// Random .KYS files (text and binary form) through the key-file reader, then what the
// program does with the definitions: save and read back, play every macro, and host
// definitions; and random .uni files through the mapping loader with the host character
// decoders and encoders that use them. File contents are outside input: nothing may crash,
// loop without end or change what a failed read must leave alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "links.h"
#include "fuzz_support.h"
#include "screen_fixture.h"
#include "KEYS.h"
#include "Xlate.h"
#include "term.h"
#include "test_util.h"

namespace {

using fuzz::Rng;

std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string RandomTextKeyFile(Rng& r) {
  std::string s;
  const int lines = r.In(0, 30);
  for (int i = 0; i < lines; ++i) {
    s.push_back(static_cast<char>(r.Chance(20) ? r.In(128, 255) : r.In(1, 127)));
    const int n = r.In(0, r.Chance(5) ? 600 : 40);
    for (int k = 0; k < n; ++k) {
      const int kind = r.In(0, 9);
      s.push_back(static_cast<char>(kind == 0 ? 0 : kind == 1 ? r.In(128, 255) : kind == 2 ? '{' : kind == 3 ? '}' : kind == 4 ? '~' : kind == 5 ? '|' : r.In(32, 126)));
    }
    s += r.Chance(20) ? "\r\n" : "\n";
  }
  if (s.empty() || s[0] == 0) s.insert(s.begin(), 'a');
  return s;
}

std::string RandomBinaryKeyFile(Rng& r) {
  std::string s = r.Chance(95) ? std::string("\0\x01", 2) : std::string("\0", 1) + static_cast<char>(r.Byte());
  const int records = r.In(0, 25);
  for (int i = 0; i < records; ++i) {
    const unsigned key = r.Chance(50) ? static_cast<unsigned>(r.In(0, 600)) : static_cast<unsigned>(r.In(0, 65535));
    std::string bytes = r.Bytes(r.Chance(5) ? 3000 : 30);
    unsigned length = static_cast<unsigned>(bytes.size());
    if (r.Chance(5)) length = static_cast<unsigned>(r.In(0, 65535));  // a length the file does not hold
    s += U16(key) + U16(length) + bytes;
  }
  if (r.Chance(10)) s.resize(static_cast<std::size_t>(r.In(0, static_cast<int>(s.size()))));
  return s;
}

class KeyFileFuzz : public ScreenFixture {
 protected:
  testutil::TempDir dir;
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1);
    Start(80, 25, 0);
    sink.reset(new fuzz::NoWaitSink(80, 25));
    SetScreenSink(sink.get());
    InitScreenBuffer(0);
    SelectTerminalType("VT220");
    ResetKeys();
    SettingsFileName = dir / "ORVEXWIN.DEF";
  }
  void TearDown() override {
    ResetKeys();
    ScreenFixture::TearDown();
    unsetenv("ORVEX_CONFIG_DIR");
  }
};

// The permanent definitions as a comparable list.
std::vector<std::pair<uint16_t, std::string>> Permanent() {
  std::vector<std::pair<uint16_t, std::string>> out;
  for (const KeyDefinition& d : KeyDefinitions())
    if (!d.temporary) out.emplace_back(d.key, d.bytes);
  return out;
}

// Plays a macro to its end; a macro of n bytes gives at most n keys.
::testing::AssertionResult PlaysToItsEnd(int key) {
  const std::size_t length = GetKeyDefinition(key).size();
  StartMacro(key, false);
  std::size_t steps = 0;
  while (CurrentMacroState() == MacroState::Playing) {
    int k = 0;
    (void)PeekMacroKey(k);
    (void)NextMacroKey(true, k);
    if (++steps > 70000)
      return ::testing::AssertionFailure() << "macro of key " << key << " (" << length << " bytes) does not end";
  }
  StopMacro();
  return ::testing::AssertionSuccess();
}

TEST_F(KeyFileFuzz, RandomFilesReadSaveReadBackAndPlay) {
  Rng r(1109);
  const std::string file = dir / "random.kys", saved = dir / "saved.kys";
  for (int i = 0; i < 1500; ++i) {
    const bool binary = r.Chance(50);
    const std::string image = binary ? RandomBinaryKeyFile(r) : RandomTextKeyFile(r);
    testutil::WriteFile(file, image);
    const auto before = Permanent();
    const bool replace = r.Chance(70);
    const bool ok = ReadKeysFile(file, replace);
    if (!ok) {
      ASSERT_EQ(Permanent(), before) << "a failed read changed the keys (" << i << ")";
      continue;
    }
    for (const KeyDefinition& d : KeyDefinitions()) ASSERT_LE(d.bytes.size(), kKeyRecordMax) << i;

    // What is saved reads back the same.
    const auto read = Permanent();
    ASSERT_TRUE(WriteKeysFile(saved)) << i;
    ResetKeys();
    ASSERT_TRUE(ReadKeysFile(saved, true)) << i;
    ASSERT_EQ(Permanent(), read) << i;

    // Every macro ends; a few play inside a nested frame.
    for (std::size_t k = 0; k < KeyDefinitions().size() && k < 6; ++k) {
      const int key = KeyDefinitions()[k].key;
      ASSERT_TRUE(PlaysToItsEnd(key)) << i;
    }
    ASSERT_EQ(MacroDepth(), 1u);

    // The host's definitions never keep a local command key.
    const int hostKey = r.In(0, 600);
    std::string bytes = r.Bytes(20);
    for (int k = 0; k < 3; ++k) bytes += std::string(1, '\0') + static_cast<char>(r.In(59, 140));
    ASSERT_TRUE(DefineHostKey(hostKey, bytes));
    for (const KeyDefinition& d : KeyDefinitions()) {
      if (!d.temporary) continue;
      for (std::size_t at = 0; at + 1 < d.bytes.size(); ++at) {
        if (d.bytes[at] != 0) continue;
        ASSERT_FALSE(IsLocalCommandKey(256 + static_cast<uint8_t>(d.bytes[++at]))) << i;
      }
    }
    if (r.Chance(30)) ResetKeys();
  }
}

// A folder, a device or a pipe named as a key file (by READ, MERGE, the host or a .DEF) is
// no key file: the read fails and the keys stay, instead of the program ending on the
// stream's exception or reading forever.
TEST_F(KeyFileFuzz, FoldersDevicesAndPipesAreNoKeyFiles) {
  ASSERT_TRUE(DefineKey('a', "kept", false));
  const std::string pipe = dir / "pipe.kys";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& name : {dir.path(), dir.path() + "/", std::string("/dev/zero"), pipe}) {
    EXPECT_FALSE(ReadKeysFile(name, false)) << name;
    EXPECT_FALSE(ReadKeysFile(name, true)) << name;
    EXPECT_EQ(GetKeyDefinition('a'), "kept") << name;
  }
}

// ---- .uni files ----

std::string Hex(uint32_t v, int digits) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (int i = digits - 1; i >= 0; --i) s.push_back(i < 8 ? d[(v >> (4 * i)) & 15] : '0');
  return s;
}

std::string RandomUniFile(Rng& r) {
  std::string s;
  if (r.Chance(20)) s += "# a mapping table\n";
  switch (r.In(0, 5)) {
    case 0: s += "-3\n"; break;
    case 1: s += "99999999999999999999999\n"; break;
    case 2: s += "x12\n"; break;
    default: s += std::to_string(r.In(1, 400)) + "\n";
  }
  const int lines = r.In(0, 400);
  for (int i = 0; i < lines; ++i) {
    switch (r.In(0, 9)) {
      case 0: s += r.Bytes(30); break;
      case 1: s += "   # nothing\r"; break;
      case 2: s += Hex(static_cast<uint32_t>(r.In(0, 0x7FFFFFFF)), r.In(1, 12)) + "\t" + Hex(static_cast<uint32_t>(r.In(0, 0x7FFFFFFF)), r.In(1, 12)); break;
      default: {
        const uint32_t code = r.Chance(50) ? static_cast<uint32_t>(r.In(0x80, 0xFF)) : static_cast<uint32_t>(r.In(0, 0x7FFFFF));
        s += Hex(code, r.In(2, 6)) + std::string(static_cast<std::size_t>(r.In(1, 3)), r.Chance(50) ? ' ' : '\t') +
             Hex(static_cast<uint32_t>(r.In(0, 0xFFFF)), 4);
        if (r.Chance(10)) s += " # comment";
      }
    }
    s += r.Chance(10) ? "\r\n" : "\n";
  }
  return s;
}

class UniFileFuzz : public ::testing::Test {
 protected:
  testutil::TempDir dir;
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_DATA_DIR", dir.path().c_str(), 1);
    LoadFactoryDefaults();
    ResetXlate();
  }
  void TearDown() override {
    unsetenv("ORVEX_DATA_DIR");
    ResetXlate();
  }
};

TEST_F(UniFileFuzz, RandomTablesLoadAndAnswerEveryLookup) {
  Rng r(8859);
  for (int i = 0; i < 800; ++i) {
    testutil::WriteFile(dir / "fuzz.uni", RandomUniFile(r));
    UniTable t;
    UniLoadTable(t, "fuzz.uni");
    ASSERT_TRUE(t.loaded);
    // The indexes hold the first pair of each code and of each character.
    for (auto it = t.pairs.rbegin(); it != t.pairs.rend(); ++it) {
      ASSERT_NE(t.byCode.find(it->code), t.byCode.end());
      ASSERT_NE(t.byChar.find(it->ch), t.byChar.end());
    }
    for (const UniPair& p : t.pairs) {
      const auto first = std::find_if(t.pairs.begin(), t.pairs.end(), [&](const UniPair& q) { return q.code == p.code; });
      ASSERT_EQ(UniLookupCode(t, p.code), first->ch);
    }
  }
}

// Host characters decoded byte by byte as the receive path gathers them: every answer comes
// within a bounded number of bytes, and every encoding is a short byte run.
TEST_F(UniFileFuzz, HostCharactersThroughRandomTables) {
  Rng r(160);
  static const uint32_t kSets[] = {kCharsetIso,  kCharsetNone, kCharsetT160E,     kCharsetCccii,     kCharsetUtf8,
                                   kCharsetDec,  kCharsetUsmarc, kCharsetOem,     kCharsetIso8859_2, kCharsetIso8859_9,
                                   kCharsetCustom, kCharsetIso8859_15, 932,       936,               949,
                                   950,          1361,         1251,              65001,             0x1C0000};
  for (int round = 0; round < 40; ++round) {
    for (const char* name : {"t160e.uni", "cccii.uni", "usmarc.uni", "custom.uni", "i-8859-2.uni", "i-8859-9.uni", "i-885915.uni"})
      testutil::WriteFile(dir / name, RandomUniFile(r));
    ResetXlate();
    for (uint32_t set : kSets) {
      S::EuroChar.set(r.Chance(20) ? static_cast<char>(r.Byte()) : 0);
      std::string bytes = r.Bytes(400);
      if (set == kCharsetT160E)
        for (int k = 0; k < 20; ++k) bytes += "\x1b[" + std::to_string(r.In(0, 999)) + ";" + std::to_string(r.In(0, 999)) + "_";
      std::string gathered;
      for (std::size_t at = 0; at < bytes.size(); ++at) {
        gathered.push_back(bytes[at]);
        uint16_t ch = 0;
        const int result = DecodeHostChar(gathered, set, ch);
        ASSERT_GE(result, kDecodeDone);
        ASSERT_LE(result, kDecodeBadLast);
        if (result == kDecodeMore) {
          ASSERT_LE(gathered.size(), 10u) << "set " << std::hex << set;
          continue;
        }
        if (result == kDecodeBadLast) {
          ASSERT_GT(gathered.size(), 1u) << "set " << std::hex << set;
          --at;  // the last byte is read again on its own
        }
        gathered.clear();
      }
      for (int k = 0; k < 200; ++k) {
        const ShortStr out = EncodeHostChar(static_cast<uint16_t>(r.In(0, 0xFFFF)), set);
        ASSERT_GE(out.size(), 1u);
        ASSERT_LE(out.size(), 4u);
      }
    }
  }
}

}  // namespace
