// The Kermit unit on its own: names, checks, the data encoding, Send-Init, and the packet
// exchanges against a scripted Kermit on a pty (lost answers, odd packets, the keys).
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <atomic>
#include <memory>

#include "Kermit.h"
#include "functions.h"
#include "kermit_fake.h"
#include "links.h"
#include "myprintr.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"
#include "screen.h"
#include "test_util.h"
#include "transmit.h"
#include "vars.h"

namespace {

using namespace kermitfake;
using testutil::ReadFile;
using testutil::WriteFile;

bool RunLineOk(const std::string& line) {
  ExecFunctionLine(line, 0);
  return FunctionStatus.recognised;
}

// ---- Names ----
struct MapCase {
  const char* mask;
  const char* name;
  const char* pattern;
  const char* out;
  bool mapped;
};

TEST(KermitNames, MapAsNameCapturesWhatTheWildcardsStandFor) {
  const std::string longStem(30, 'L');
  const MapCase cases[] = {
      {"*.TXT", "README.TXT", "*.DOC", "README.DOC", true},
      {"A*B.TXT", "AXYB.TXT", "X*.TXT", "XXY.TXT", true},
      {"*.txt", "readme.txt", "*.doc", "README.DOC", true},
      {"C:\\DIR\\*.TXT", "NOTES.TXT", "D:\\OUT\\*.BAK", "NOTES.BAK", true},
      {"/home/u/*.TXT", "NOTES.TXT", "*", "NOTES", true},
      // An empty stretch between two literals captures nothing.
      {"A*B.TXT", "AB.TXT", "X*.TXT", "X.TXT", true},
      // A '?' in the literal after a wildcard stands for any one character.
      {"*.T?T", "A.TXT", "*.D?C", "A.DXC", true},
      // A capture that was never filled reads "*".
      {"A*", "A", "B*", "B*", true},
      {"*.TXT", "README.BIN", "*.DOC", "temp.dat", false},
      // Eight captures at most; the ninth wildcard still matches.
      {"*1*2*3*4*5*6*7*8*9*", "A1B2C3D4E5F6G7H8I9J", "*-*-*-*-*-*-*-*-*", "A-B-C-D-E-F-G-H-*", true},
  };
  for (const MapCase& c : cases) {
    ShortStr out;
    EXPECT_EQ(KmMapAsName(c.mask, c.name, c.pattern, kShortMax, out), c.mapped) << c.mask << " " << c.name;
    EXPECT_EQ(out, c.out) << c.mask << " " << c.name;
  }
}

TEST(KermitNames, LongCapturesAreKeptWholeAndTheOutputCutToItsMaximum) {
  const std::string stem(30, 'L');
  ShortStr out;
  ASSERT_TRUE(KmMapAsName("*.TXT", stem + ".TXT", "*.DOC", kShortMax, out));
  EXPECT_EQ(out, stem + ".DOC");
  ASSERT_TRUE(KmMapAsName("*.TXT", stem + ".TXT", "*.DOC", 8, out));
  EXPECT_EQ(out, stem.substr(0, 8));
}

TEST(KermitNames, UniqueNameAppendsAmpersands) {
  ResetAllUnits();
  testutil::TempDir dir;
  const std::string foo = dir / "FOO.TXT";
  ShortStr name = foo;
  EXPECT_TRUE(KmUniqueName(name));
  EXPECT_EQ(name, foo);  // free: unchanged
  WriteFile(foo, "1");
  EXPECT_TRUE(KmUniqueName(name));
  EXPECT_EQ(name, dir / "FOO&.TXT");
  WriteFile(name, "2");
  name = foo;
  EXPECT_TRUE(KmUniqueName(name));
  EXPECT_EQ(name, dir / "FOO&&.TXT");
  mkdir((dir / "BAR").c_str(), 0755);  // any kind of entry counts
  name = dir / "BAR";
  EXPECT_TRUE(KmUniqueName(name));
  EXPECT_EQ(name, dir / "BAR&");
}

TEST(KermitNames, TheSendersNameKeepsOnlyItsLastComponent) {
  EXPECT_EQ(KmLastComponent("../../etc/passwd"), "passwd");
  EXPECT_EQ(KmLastComponent("C:\\DOS\\X.TXT"), "X.TXT");
  EXPECT_EQ(KmLastComponent("A:B"), "B");
  EXPECT_EQ(KmLastComponent(".."), "");
  EXPECT_EQ(KmLastComponent("dir/"), "");
  EXPECT_EQ(KmLastComponent(std::string("a\0b", 3)), "");
  EXPECT_EQ(KmDirectoryPart("C:\\X\\Y.TXT"), "C:\\X\\");
  ShortStr line = "  one two  three \"a b.txt\" AS \"c d\"x \"open";
  EXPECT_EQ(KmNextWord(line), "one");
  EXPECT_EQ(KmNextWord(line), "two");
  EXPECT_EQ(KmNextWord(line), "three");
  EXPECT_EQ(KmNextWord(line), "a b.txt");
  EXPECT_EQ(KmNextWord(line), "AS");
  EXPECT_EQ(KmNextWord(line), "c d");
  EXPECT_EQ(KmNextWord(line), "x");
  EXPECT_EQ(KmNextWord(line), "open");
  EXPECT_EQ(KmNextWord(line), "");
}

// ---- Block checks ----
TEST(KermitChecks, ValuesOfThePublishedChecks) {
  uint16_t crc = 0;
  for (char c : std::string("123456789")) crc = KmCrcStep(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(crc, 0x2189);
  // Packets C-Kermit sent and accepted.
  EXPECT_EQ(KmBlockCheck("# N", 1), "3");
  EXPECT_EQ(KmBlockCheck("%!Y", 3), ",\\I");
  EXPECT_EQ(KmBlockCheck("%\"Y", 3), ".5!");
  EXPECT_EQ(KmBlockCheck("%!Y", 2), "\"?");
  for (int type = 1; type <= 3; ++type) EXPECT_EQ(KmBlockCheck("some packet", type), Check("some packet", type));
}

// ---- Encoding ----
class KermitCodec : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllUnits();
    LoadFactoryDefaults();
    S::DataBits.set(8);
    KmDefaults();
  }
  std::string Encode(const std::string& bytes) {
    std::string out;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) at += KmEncodeData(data, bytes.size(), at, out, 1u << 20, 1u << 20);
    return out;
  }
  std::string Decode(const std::string& chars) {
    std::string out;
    KmDecodeData(reinterpret_cast<const uint8_t*>(chars.data()), chars.size(), out);
    return out;
  }
};

TEST_F(KermitCodec, PrefixesAndRepeatCounts) {
  struct Case {
    char qbin, rept;
    std::string bytes, chars;
  };
  const Case cases[] = {
      {0, '~', std::string("A\x01\x7f\xff", 4), "A#A#?#\xbf"},
      {0, '~', "#&~", "##&#~"},
      {'&', '~', "#&~", "###&#~"},
      {'&', '~', "\xc1\x81\xa6", "&A&#A&#&"},
      {0, '~', "\x81\x9f", "\x81\x9f"},  // C1 bytes go as they are on an 8-bit line
      {0, '~', "xx", "xx"},
      {0, '~', "xxx", "~#x"},
      {0, '~', std::string(100, 'x'), "~}x~'x"},
      {0, 0, "xxx~", "xxx~"},
      {0, '~', std::string(5, '\0'), "~%#@"},
  };
  for (const Case& c : cases) {
    KermitState.params.qbin = static_cast<uint8_t>(c.qbin);
    KermitState.params.rept = static_cast<uint8_t>(c.rept);
    EXPECT_EQ(Encode(c.bytes), c.chars) << c.chars;
    EXPECT_EQ(Decode(c.chars), c.bytes) << c.chars;
  }
}

TEST_F(KermitCodec, EveryByteAndRunSurvivesAndNoControlCharacterIsSent) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  for (int b = 0; b < 256; b += 17) bytes.append(static_cast<std::size_t>(b % 97 + 1), static_cast<char>(b));
  for (char qbin : {'\0', '&'})
    for (char rept : {'\0', '~'}) {
      KermitState.params.qbin = static_cast<uint8_t>(qbin);
      KermitState.params.rept = static_cast<uint8_t>(rept);
      const std::string chars = Encode(bytes);
      for (char c : chars) {
        const auto u = static_cast<uint8_t>(c);
        EXPECT_FALSE(u < 32 || u == 127 || u == 255) << static_cast<int>(u);
        if (qbin) {
          EXPECT_LT(u, 128);
        }
      }
      EXPECT_EQ(Decode(chars), bytes);
    }
}

TEST_F(KermitCodec, TheFillStopsBeforeThePacketsRoom) {
  KermitState.params.rept = 0;
  const std::string bytes(50, '\x01');  // two characters each
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  std::string out;
  EXPECT_EQ(KmEncodeData(data, bytes.size(), 0, out, 9, 100), 4u);
  EXPECT_EQ(out.size(), 8u);  // a fifth byte would pass the room
  out.clear();
  EXPECT_EQ(KmEncodeData(data, bytes.size(), 0, out, 100, 7), 4u);
  EXPECT_EQ(out.size(), 8u);  // the fill limit is passed by the last byte's prefix only
}

// ---- Send-Init ----
TEST_F(KermitCodec, OurSendInit) {
  KmSetPacket('S', 0, {});
  KmBuildSendInit();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(KermitState.sendData.data()), KermitState.sendLength),
            "~\\ @-#Y1~\" 5U");
  S::CommType.set(kCommSerial);
  S::DataBits.set(7);
  KmDefaults();
  KmBuildSendInit();
  EXPECT_EQ(KermitState.sendData[6], '&');
}

void TakeSendInit(const std::string& init) {
  std::copy(init.begin(), init.end(), KermitState.readData.begin());
  KermitState.readLength = static_cast<uint32_t>(init.size());
  KmParseSendInit();
}

TEST_F(KermitCodec, TheirSendInit) {
  TakeSendInit("~/ @-#Y3~^>J)0___F\"U1@");  // C-Kermit's, window 30 and 3999-byte packets
  const KermitParams& p = KermitState.params;
  EXPECT_EQ(p.sendMax, 3999);
  EXPECT_EQ(p.timeout, 15);
  EXPECT_EQ(p.chkt, '3');
  EXPECT_EQ(p.rept, '~');
  EXPECT_EQ(p.qbin, 0);
  EXPECT_EQ(p.eol, 13);
  // Our answer keeps our window: no sliding windows are agreed.
  KmSetPacket('Y', 0, {});
  KmBuildSendInit();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(KermitState.sendData.data()), KermitState.sendLength),
            "~\\ @-#Y3~\" 5U");
  KmDefaults();
  TakeSendInit("~  @-#Y1 \"");  // time 0, no repeats, long packets without a length
  EXPECT_EQ(KermitState.params.timeout, 60);
  EXPECT_EQ(KermitState.params.rept, 0);
  EXPECT_EQ(KermitState.params.sendMax, 500);
  KmDefaults();
  TakeSendInit("H*");  // two fields: the rest stays at its default
  EXPECT_EQ(KermitState.params.sendMax, 40);
  EXPECT_EQ(KermitState.params.timeout, 10);
  EXPECT_EQ(KermitState.params.chkt, '1');
  EXPECT_EQ(KermitState.params.qbin, 0);
}

TEST_F(KermitCodec, EightBitPrefixAgreement) {
  struct Case {
    int dataBits;
    char theirs;
    uint8_t agreed;
  };
  const Case cases[] = {{8, 'Y', 0}, {8, '&', '&'}, {8, 'N', 0}, {7, 'Y', '&'}, {7, '&', '&'}, {7, 'N', 0}, {7, '#', 0}};
  for (const Case& c : cases) {
    S::CommType.set(kCommSerial);
    S::DataBits.set(static_cast<int16_t>(c.dataBits));
    KmDefaults();
    TakeSendInit(std::string("~# @-#") + c.theirs + "1~");
    EXPECT_EQ(KermitState.params.qbin, c.agreed) << c.dataBits << c.theirs;
  }
  KmDefaults();
  TakeSendInit("~# @-#");  // fewer than seven fields: no 8-bit prefixing
  EXPECT_EQ(KermitState.params.qbin, 0);
}

// ---- Exchanges with a scripted Kermit ----
class KermitFakeLine : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  Fake fake{pty.master};
  std::string local;
  std::unique_ptr<KeyWatchdog> watchdog = std::make_unique<KeyWatchdog>(30000);

  void SetUp() override {
    commtest::LineTest::SetUp();
    commtest::UseSerialPty(pty);
    local = dir.File("local") + "/";
    mkdir(local.c_str(), 0755);
    S::DownloadMode.set(1);
    S::DownloadDir.set(local);
    ResetScreenModel();
    InitScreenBuffer(0);
    ASSERT_EQ(CommOpen(true), 0);
  }
  void TearDown() override {
    fake.Join();
    watchdog.reset();
    commtest::LineTest::TearDown();
  }
  static std::string Row(int row) {
    std::string s = ScreenReadLine(row, 1, 80, false, 0, false, false);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static std::string ScreenText() {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += Row(row) + "\n";
    return all;
  }
  // The host's side of a batch up to the file header's answer.
  static void Open(Fake& f, const std::string& name, const std::string& init = SendInit()) {
    f.Send('S', 0, init);
    f.Next();
    f.Send('F', 1, name);
    f.Next();
  }
  static void Close(Fake& f, int seq) {
    f.Send('Z', seq, "");
    f.Next();
    f.Send('B', seq + 1, "");
    f.Next();
  }
  // KRECEIVE of one file of one data packet (chars as the packet carries them).
  void ReceiveOne(const std::string& name, const std::string& chars) {
    fake.Run([&](Fake& f) {
      Open(f, name);
      f.Send('D', 2, chars);
      f.Next();
      Close(f, 3);
    });
    EXPECT_TRUE(RunLineOk("KRECEIVE"));
    fake.Join();
  }
};

TEST_F(KermitFakeLine, ExtendedHeaderWhenTheLengthPasses94) {
  KmDefaults();
  KermitState.params.sendMax = 2048;
  struct Case {
    std::size_t length;
    char chkt;
    std::string header;  // LEN, SEQ, TYPE and the extended length
  };
  const Case cases[] = {
      {100, '1', std::string(" %D!&")},  // 101 = 95 + 6
      {90, '3', std::string(" %D }")},  // LEN would be 95
      {89, '3', std::string("~%D")},
      {20, '1', std::string("7%D")},
  };
  for (const Case& c : cases) {
    KermitState.params.chkt = static_cast<uint8_t>(c.chkt);
    KermitState.lastReadType = 'Y';
    KmSetPacket('D', 5, std::string(c.length, 'a'));
    KmSendPacket();
    const Read r = fake.Next(c.chkt - '0');
    EXPECT_TRUE(r.ok) << c.length;
    EXPECT_EQ(r.raw.substr(1, c.header.size()), c.header) << c.length;
    EXPECT_EQ(r.data, std::string(c.length, 'a'));
  }
}

TEST_F(KermitFakeLine, BadPacketsAreRefused) {
  KmDefaults();
  KermitState.params.timeout = 3;
  const std::string bigHeader = std::string{' ', '!', 'D', ToChar(3000 / 95), ToChar(3000 % 95)};
  struct Case {
    std::string bytes;
    bool good;
    const char* what;
  };
  const Case cases[] = {
      {Packet('Y', 1, "ok"), true, "a good packet"},
      {"junk" + Packet('Y', 1, "ok"), true, "bytes before the MARK"},
      {Packet('Y', 1, "ok").substr(0, 6) + "?\r", false, "a bad check"},
      {"\x01\x80!Y" + Check("\x80!Y", 1) + "\r", false, "LEN above 95"},
      {"\x01\x7f!D" + std::string(92, 'a') + Check("\x7f!D" + std::string(92, 'a'), 1) + "\r", true,
       "LEN 95, as C-Kermit sends it"},
      {"\x01#\x7fY" + Check("#\x7fY", 1) + "\r", false, "SEQ above 63"},
      {"\x01" + bigHeader + Check(bigHeader, 1) + std::string(3000, 'a'), false, "LENX past the buffer"},
      {"\x01" + bigHeader + "?" + std::string(3000, 'a'), false, "a bad header check"},
      {Packet('D', 2, std::string(2000, 'x')), true, "a long packet"},
  };
  for (const Case& c : cases) {
    fake.Send(c.bytes);
    EXPECT_EQ(KmReadPacket(), c.good) << c.what;
    // What is left of a refused packet is read away before the next case.
    poll(nullptr, 0, 50);
    while (CommCharReady(0)) CommGetChar();
  }
}

TEST_F(KermitFakeLine, ReceiveStoresADataPacketSentTwiceOnce) {
  std::vector<Read> answers;
  fake.Run([&](Fake& f) {
    Open(f, "TWICE.BIN");
    f.Send('D', 2, "first ");
    answers.push_back(f.Next());
    f.Send('D', 2, "first ");  // as if our answer had been lost
    answers.push_back(f.Next());
    f.Send('D', 3, "second");
    answers.push_back(f.Next());
    Close(f, 4);
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  fake.Join();
  EXPECT_EQ(ReadFile(local + "TWICE.BIN"), "first second");
  ASSERT_EQ(answers.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)].type, 'Y');
  EXPECT_EQ(answers[0].seq, 2);
  EXPECT_EQ(answers[1].seq, 2);
  EXPECT_EQ(answers[2].seq, 3);
  EXPECT_NE(ScreenText().find("Received TWICE.BIN as " + local + "TWICE.BIN"), std::string::npos) << ScreenText();
}

TEST_F(KermitFakeLine, ReceivedNamesLoseTheirFolders) {
  ReceiveOne("../../escape.txt", "data");
  EXPECT_EQ(ReadFile(local + "escape.txt"), "data");
  struct stat st{};
  EXPECT_NE(stat((dir.path + "/../escape.txt").c_str(), &st), 0);
}

TEST_F(KermitFakeLine, RepeatItemsAcrossTheDecodeBuffer) {
  // 250 plain bytes, then repeat items of 94: each lands across the 250-byte mark.
  std::string chars = std::string(250, 'p');
  std::string want = chars;
  for (int i = 0; i < 5; ++i) {
    chars += "~~r";
    want += std::string(94, 'r');
  }
  ReceiveOne("RUNS.BIN", chars);
  EXPECT_EQ(ReadFile(local + "RUNS.BIN"), want);
}

TEST_F(KermitFakeLine, ANameLongerThan255IsABadPacket) {
  std::vector<Read> answers;
  fake.Run([&](Fake& f) {
    f.Send('S', 0, SendInit());
    f.Next();
    f.Send('F', 1, "~~a~~a~~a");  // 282 characters once decoded
    answers.push_back(f.Next());
    f.Send('F', 1, "SHORT.TXT");
    answers.push_back(f.Next());
    f.Send('D', 2, "ok");
    f.Next();
    Close(f, 3);
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  fake.Join();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].type, 'N');
  EXPECT_EQ(answers[0].seq, 1);
  EXPECT_EQ(answers[1].type, 'Y');
  EXPECT_EQ(ReadFile(local + "SHORT.TXT"), "ok");
}

// "LPT:" is printed as PRINTFILE prints a file: on the printer device PRINTER opened (here
// a file in the printer folder), whatever the download folder; nothing lands in the
// current folder.
TEST_F(KermitFakeLine, LptGoesToThePrinterWhateverTheDownloadFolder) {
  S::DownloadMode.set(2);
  const std::string printDir = dir.File("print");
  mkdir(printDir.c_str(), 0755);
  setenv("ORVEX_PRINT_DIR", printDir.c_str(), 1);
  const std::string cwd = DosGetDir();
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  ASSERT_TRUE(RunLineOk("PRINTER PRN.OUT"));
  ReceiveOne("LPT:", "page#M#J");
  ClosePrinterDevice();
  EXPECT_EQ(ReadFile(printDir + "/PRN.OUT"), "page\r\n");
  struct stat st{};
  EXPECT_NE(stat(dir.File("PRN.OUT").c_str(), &st), 0);
  EXPECT_NE(ScreenText().find("Receiving files completed OK."), std::string::npos) << ScreenText();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  unsetenv("ORVEX_PRINT_DIR");
}

// Without a printer the text would go nowhere: the file is refused and the receive says so.
TEST_F(KermitFakeLine, LptWithoutAPrinterIsRefused) {
  cupsSetServer("/nonexistent/orvex-no-cups.sock");
  for (const char* printer : {"", "WPRN"}) {
    SCOPED_TRACE(printer);
    S::PrinterName.set(printer);
    ClosePrinterDevice();
    ResetScreenModel();
    InitScreenBuffer(0);
    std::vector<Read> answers;
    fake.Run([&](Fake& f) {
      f.Send('S', 0, SendInit());
      f.Next();
      f.Send('F', 1, "LPT:");
      answers.push_back(f.Next());
      if (answers.back().type != 'Y') return;
      f.Send('D', 2, "page");
      answers.push_back(f.Next());
      f.Send('Z', 3, "");
      answers.push_back(f.Next());
    });
    ASSERT_TRUE(RunLineOk("KRECEIVE"));
    fake.Join();
    poll(nullptr, 0, 100);  // the data packet no one took
    while (CommCharReady(0)) CommGetChar();
    const std::string screen = ScreenText();
    EXPECT_EQ(screen.find("completed OK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("RECEIVEing file(s)   ABORTED"), std::string::npos) << screen;
    // Refused at the file header, or at its end when the printer did not take the document.
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().type, 'N');
  }
}

TEST_F(KermitFakeLine, ALockedDownloadFolderRefusesAnotherFolder) {
  S::DownloadMode.set(2);
  mkdir(dir.File("other").c_str(), 0755);
  Read answer;
  fake.Run([&](Fake& f) {
    f.Send('S', 0, SendInit());
    f.Next();
    f.Send('F', 1, "X.TXT");
    poll(nullptr, 0, 300);
    plat::RunOnMainThread([] { KeyQueuePush('k'); });  // the answer to "File access denied"
    answer = f.Next();
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE AS " + dir.File("other") + "/x.txt"));
  fake.Join();
  EXPECT_EQ(answer.type, 'N');
  EXPECT_NE(Row(25).find("File access denied"), std::string::npos) << Row(25);
  EXPECT_FALSE(testutil::ReadFile(dir.File("other") + "/X.TXT").size());
  EXPECT_NE(ScreenText().find("RECEIVEing file(s)   ABORTED"), std::string::npos) << ScreenText();
}

// Keys pressed during the transfer reach the sender in the data packets' answers.
TEST_F(KermitFakeLine, InterruptKeysWhileReceiving) {
  struct Case {
    int key;
    std::string answer;  // data of the answer to the next data packet
  };
  const Case cases[] = {{24, "X"}, {26, "Z"}, {323, "Z"}};
  for (const Case& c : cases) {
    Read answer;
    fake.Run([&](Fake& f) {
      Open(f, "KEYS.BIN");
      f.Send('D', 2, "one");
      f.Next();
      const auto word = static_cast<uint16_t>(c.key < 256 ? c.key : (c.key - 256) << 8);
      plat::RunOnMainThread([word] { KeyQueuePush(word); });
      f.Next(1, 3000);  // the key ends the wait: a NAK for packet 3
      f.Send('D', 3, "two");
      answer = f.Next();
      Close(f, 4);
    });
    ASSERT_TRUE(RunLineOk("KRECEIVE REPLACE"));
    fake.Join();
    EXPECT_EQ(answer.type, 'Y') << c.key;
    EXPECT_EQ(answer.data, c.answer) << c.key;
    EXPECT_EQ(ReadFile(local + "KEYS.BIN"), "onetwo");
  }
}

// Ctrl-E: the data packet is answered with a NAK and the receive ends.
TEST_F(KermitFakeLine, TheErrorKeyEndsTheReceive) {
  Read answer;
  fake.Run([&](Fake& f) {
    Open(f, "ERR.BIN");
    f.Send('D', 2, "one");
    f.Next();
    plat::RunOnMainThread([] { KeyQueuePush(5); });
    f.Next(1, 3000);  // the key ends the wait: a NAK for packet 3
    f.Send('D', 3, "two");
    answer = f.Next();
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  fake.Join();
  EXPECT_EQ(answer.type, 'N');
  EXPECT_NE(ScreenText().find("RECEIVEing file(s)   ABORTED"), std::string::npos) << ScreenText();
}

// Without a line no byte can come: every wait ends at once, and the receive gives up.
TEST_F(KermitFakeLine, AClosedLineEndsTheWaitsAtOnce) {
  CommClose();
  KeyQueuePush(' ');  // the answer to "Too many retries - ABORTED"
  const uint64_t start = commtest::Now();
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  EXPECT_LT(commtest::Now() - start, 3000u);
  EXPECT_NE(ScreenText().find("Too many retries - ABORTED"), std::string::npos) << ScreenText();
}

TEST_F(KermitFakeLine, SenderEndsTheFileOnXAndTheBatchOnZ) {
  WriteFile(local + "A.BIN", std::string(20000, 'a'));
  WriteFile(local + "B.BIN", std::string(20000, 'b'));
  for (const char* ackData : {"X", "Z"}) {
    std::vector<char> types;
    fake.Run([&](Fake& f) {
      for (Read r = f.Next(); r.ok; r = f.Next()) {
        types.push_back(r.type);
        f.Send('Y', r.seq, r.type == 'S' ? SendInit() : (r.type == 'D' ? ackData : ""));
        if (r.type == 'B') break;
      }
    });
    ResetScreenModel();
    InitScreenBuffer(0);
    ASSERT_TRUE(RunLineOk("KSEND " + local + "*.BIN"));
    fake.Join();
    const std::string got(types.begin(), types.end());
    EXPECT_EQ(got, std::string(ackData) == "X" ? "SFDZFDZB" : "SFDZB") << ackData;
    EXPECT_NE(ScreenText().find("File " + UpperShortStr(local) + "A.BIN has been sent as A.BIN"), std::string::npos)
        << ScreenText();
  }
}

// A quoted name with blanks is one name, as the other file functions take it.
TEST_F(KermitFakeLine, SendAQuotedNameWithBlanks) {
  WriteFile(local + "a b.txt", "spaced out");
  std::string name, got;
  fake.Run([&](Fake& f) {
    for (Read r = f.Next(); r.ok; r = f.Next()) {
      if (r.type == 'F') name = r.data;
      if (r.type == 'D') got += r.data;
      f.Send('Y', r.seq, r.type == 'S' ? SendInit() : "");
      if (r.type == 'B') break;
    }
  });
  ASSERT_TRUE(RunLineOk("KSEND \"" + local + "a b.txt\""));
  fake.Join();
  EXPECT_EQ(name, "A B.TXT");
  EXPECT_EQ(got, "spaced out");
  EXPECT_NE(ScreenText().find("Sending FILEs completed OK"), std::string::npos) << ScreenText();
}

TEST_F(KermitFakeLine, SenderKeepsWithinTheirPacketLength) {
  WriteFile(local + "P.BIN", testutil::ReadFile("/proc/self/exe").substr(0, 5000));
  std::vector<int> lengths;
  std::string got;
  fake.Run([&](Fake& f) {
    for (Read r = f.Next(1); r.ok; r = f.Next(3)) {
      lengths.push_back(UnChar(r.raw[1]));
      if (r.type == 'D') got += r.data;
      // MAXL 40, no long packets, block check 3, 8-bit prefixing.
      f.Send('Y', r.seq, r.type == 'S' ? std::string("H% @-#&3~") : "", r.type == 'S' ? 1 : 3);
      if (r.type == 'B') break;
    }
  });
  ASSERT_TRUE(RunLineOk("KSEND " + local + "P.BIN"));
  fake.Join();
  ASSERT_GT(lengths.size(), 10u);
  for (int len : lengths) EXPECT_LE(len, 40);
  for (char c : got) EXPECT_LT(static_cast<uint8_t>(c), 128);
}

TEST_F(KermitFakeLine, SenderGivesUpAfterTenResends) {
  WriteFile(local + "R.BIN", "data");
  int headers = 0;
  Read last;
  fake.Run([&](Fake& f) {
    Read r = f.Next();
    f.Send('Y', 0, SendInit());
    for (r = f.Next(); r.type == 'F'; r = f.Next()) {
      ++headers;
      f.Send('N', 1, "");
    }
    last = r;
  });
  ASSERT_TRUE(RunLineOk("KSEND " + local + "R.BIN"));
  fake.Join();
  EXPECT_EQ(headers, 11);
  EXPECT_EQ(last.type, 'E');
  EXPECT_EQ(last.data, "Send file abort");
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("Error Packet >>>> "), std::string::npos) << screen;
  EXPECT_NE(screen.find("SENDing files ABORTED"), std::string::npos) << screen;
}

TEST_F(KermitFakeLine, TheStatusBoxLeavesTheScreenAsItWas) {
  for (int row = 1; row <= 10; ++row) {
    ScreenGoto(row, 1);
    ScreenWriteString("row " + std::to_string(row) + " of the host's screen");
  }
  ScreenGoto(20, 1);
  ScreenSaveCursor();  // as the main loop does around a function line
  WriteFile(local + "S.BIN", "x");
  fake.Run([&](Fake& f) {
    for (Read r = f.Next(); r.ok; r = f.Next()) {
      f.Send('Y', r.seq, r.type == 'S' ? SendInit() : "");
      if (r.type == 'B') break;
    }
  });
  ASSERT_TRUE(RunLineOk("KSEND " + local + "S.BIN"));
  fake.Join();
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(Row(row), "row " + std::to_string(row) + " of the host's screen");
  EXPECT_EQ(Row(20), "File " + UpperShortStr(local) + "S.BIN has been sent as S.BIN");
  EXPECT_EQ(Row(21), "Sending FILEs completed OK");
}

TEST_F(KermitFakeLine, SendWithoutAMaskOrMatchingFile) {
  EXPECT_FALSE(RunLineOk("KSEND"));
  KeyQueuePush(' ');
  EXPECT_TRUE(RunLineOk("KSEND " + local + "NONE*.ZZ"));
  EXPECT_NE(Row(25).find("FILE NOT FOUND: "), std::string::npos) << Row(25);
}

TEST_F(KermitFakeLine, ServerCommandPackets) {
  struct Case {
    const char* line;
    char type;
    std::string data;
  };
  const Case cases[] = {
      {"KCOMMAND CWD /tmp", 'G', "C$/tmp "},
      {"KCOMMAND c abc;secret", 'G', "C##abc&secret"},
      {"KCOMMAND DIR *.txt", 'G', "D%*.txt"},
      {"KCOMMAND RENAME a;b", 'G', "R!a!b"},
      {"KCOMMAND VARIABLE", 'G', "V%QUERY  "},
      {"KCOMMAND QUERY", 'G', "Q"},
      {"KCOMMAND LOGIN u;p;acct", 'G', "I!u!p$acct"},
      {"KCOMMAND KERMIT set file type text; more", 'K', "set file type text"},
      {"KCOMMAND who", 'G', "W  "},
  };
  for (const Case& c : cases) {
    Read command;
    fake.Run([&](Fake& f) {
      Read init = f.Next();
      f.Send('Y', init.seq, SendInit());
      command = f.Next();
      f.Send('Y', command.seq, "done: " + std::string(c.line));
    });
    ResetScreenModel();
    InitScreenBuffer(0);
    ASSERT_TRUE(RunLineOk(c.line)) << c.line;
    fake.Join();
    EXPECT_EQ(command.type, c.type) << c.line;
    EXPECT_EQ(command.seq, 0) << c.line;
    EXPECT_EQ(command.data, c.data) << c.line;
    EXPECT_EQ(Row(1), "done: " + std::string(c.line));
  }
  EXPECT_FALSE(RunLineOk("KCOMMAND BOGUS"));
  EXPECT_FALSE(RunLineOk("KCOMMAND"));
  EXPECT_TRUE(RunLineOk("KCOMMAND HOST"));
  EXPECT_EQ(fake.Drain(200).find('\x01'), std::string::npos);  // neither sends a packet
}

// The text a server sends: its header is answered at once, duplicates are shown once.
TEST_F(KermitFakeLine, ServerTextOutput) {
  std::vector<Read> answers;
  fake.Run([&](Fake& f) {
    Read init = f.Next();
    f.Send('Y', init.seq, SendInit());
    f.Next();
    f.Send('S', 0, SendInit());
    answers.push_back(f.Next());
    f.Send('X', 1, "header");
    answers.push_back(f.Next(1, 2000));
    f.Send('D', 2, "line one#M#J");
    answers.push_back(f.Next());
    f.Send('D', 2, "line one#M#J");
    answers.push_back(f.Next());
    f.Send('D', 3, "tilde #~ hash ## 8-bit &A#M#J");
    answers.push_back(f.Next());
    f.Send('Z', 4, "");
    answers.push_back(f.Next());
    f.Send('B', 5, "");
    answers.push_back(f.Next());
  });
  ASSERT_TRUE(RunLineOk("KCOMMAND TYPE x"));
  fake.Join();
  ASSERT_EQ(answers.size(), 7u);
  for (const Read& a : answers) EXPECT_EQ(a.type, 'Y');
  EXPECT_EQ(answers[1].seq, 1);
  EXPECT_EQ(answers[3].seq, 2);
  EXPECT_EQ(Row(1), "header");
  EXPECT_EQ(Row(2), "line one");
  EXPECT_EQ(Row(3), "tilde ~ hash # 8-bit &A");
}

// A server waiting for a command lets NAKs pass: a request it never saw goes again.
TEST_F(KermitFakeLine, ALostRequestIsSentAgain) {
  std::vector<Read> requests;
  fake.Run([&](Fake& f) {
    requests.push_back(f.Next());  // lost
    f.Send('N', 0, "");            // the server's NAK while it waits for a command
    requests.push_back(f.Next());
    Open(f, "GOT.TXT");
    f.Send('D', 2, "x");
    f.Next();
    Close(f, 3);
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE got.txt"));
  fake.Join();
  ASSERT_EQ(requests.size(), 2u);
  for (const Read& r : requests) {
    EXPECT_EQ(r.type, 'R');
    EXPECT_EQ(r.seq, 0);
    EXPECT_EQ(r.data, "got.txt");  // as typed: a UNIX host's names differ by case
  }
  EXPECT_EQ(ReadFile(local + "GOT.TXT"), "x");
}

// Their Send-Init asks for padding before and its own end-of-line after each packet.
TEST_F(KermitFakeLine, PaddingAndEndOfLineAsTheyAsk) {
  WriteFile(local + "PAD.BIN", "x");
  std::string afterInit;
  fake.Run([&](Fake& f) {
    Read r = f.Next();
    // NPAD 2, PADC ctl('D') = EOT, EOL LF.
    f.Send('Y', r.seq, std::string{ToChar(94), ToChar(5), ToChar(2), 'D', ToChar(10), '#', 'Y', '1', '~'});
    afterInit = f.Drain(300);
    afterInit.erase(0, afterInit.find_first_not_of('\r'));  // the end of our Send-Init
    f.Send('Y', 1, "");
    for (r = f.Next(); r.ok; r = f.Next()) {
      f.Send('Y', r.seq, "");
      if (r.type == 'B') break;
    }
  });
  ASSERT_TRUE(RunLineOk("KSEND " + local + "PAD.BIN"));
  fake.Join();
  ASSERT_GE(afterInit.size(), 4u);
  EXPECT_EQ(afterInit.substr(0, 3), "\x04\x04\x01");
  EXPECT_EQ(afterInit.back(), '\n');
}

// An ITX host echoes in full duplex: the MARK goes alone, the rest after its echo, and the
// echo of the rest is read away.
TEST_F(KermitFakeLine, ItxHostsGetTheMarkAloneFirst) {
  S::HostType.set(4);
  KmDefaults();
  KermitState.params.timeout = 2;
  std::string first, rest;
  fake.Run([&](Fake& f) {
    first = f.Drain(300);
    f.Send("\x01");  // the echo
    rest = f.Drain(300);
    f.Send(rest);  // the host echoes the rest too
  });
  KmSetPacket('Y', 3, "ok");
  KmSendPacket();
  fake.Join();
  EXPECT_EQ(first, "\x01");
  EXPECT_EQ(rest, Packet('Y', 3, "ok").substr(1));
  poll(nullptr, 0, 100);
  CommFlushInput();
}

TEST_F(KermitFakeLine, TheSendersErrorPacketEndsTheReceive) {
  fake.Run([&](Fake& f) {
    Open(f, "E.BIN");
    f.Send('D', 2, "some");
    f.Next();
    f.Send('E', 3, "disk full");
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  fake.Join();
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("Error Packet >>>> disk full"), std::string::npos) << screen;
  EXPECT_NE(screen.find("RECEIVEing file(s)   ABORTED"), std::string::npos) << screen;
  EXPECT_EQ(ReadFile(local + "E.BIN"), "some");  // a partly received file stays
}

// Answers questions as they show on the screen, each once: (row, text, key).
class ScreenAnswers {
 public:
  struct Answer {
    int row;
    std::string text;
    uint16_t key;
  };
  explicit ScreenAnswers(std::vector<Answer> answers) : answers_(std::move(answers)), thread_([this] { Run(); }) {}
  ~ScreenAnswers() {
    stop_ = true;
    thread_.join();
  }
  int Given() const { return given_; }

 private:
  void Run() {
    for (int i = 0; i < 600 && !stop_ && given_ < static_cast<int>(answers_.size()); ++i) {
      poll(nullptr, 0, 50);
      plat::RunOnMainThread([this] {
        if (given_ >= static_cast<int>(answers_.size())) return;
        const Answer& a = answers_[static_cast<std::size_t>(given_)];
        if (ScreenReadLine(a.row, 1, 80, false, 0, false, false).find(a.text) == std::string::npos) return;
        ++given_;
        KeyQueuePush(a.key);
      });
    }
  }
  std::vector<Answer> answers_;
  std::atomic<int> given_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A disk that fills up: whatever the answer to the write error, no short file is left
// under the sender's name, and the sender is told with a NAK.
TEST_F(KermitFakeLine, AFileThatCouldNotBeWrittenWholeIsRemoved) {
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  struct Case {
    const char* name;
    std::vector<ScreenAnswers::Answer> keys;
  };
  const ScreenAnswers::Answer abort{11, "Output error", 'A'}, ignore{11, "Output error", 'I'},
      closed{25, "DISK ERROR ON: Close", ' '};
  // Ignored, the error comes again at the next packet, and at the end of the file.
  for (const Case& c : {Case{"ABORT.BIN", {abort, closed}}, Case{"IGNORE.BIN", {ignore, ignore, closed}}}) {
    SCOPED_TRACE(c.name);
    ResetScreenModel();
    InitScreenBuffer(0);
    std::vector<Read> answers;
    fake.Run([&](Fake& f) {
      Open(f, c.name);
      for (int seq = 2; seq < 5; ++seq) {
        f.Send('D', seq, std::string(1000, 'a' + seq));
        answers.push_back(f.Next());
        if (answers.back().type != 'Y') return;
      }
      f.Send('Z', 5, "");
      answers.push_back(f.Next());
    });
    ScreenAnswers keys(c.keys);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1500;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ran = RunLineOk("KRECEIVE");
    setrlimit(RLIMIT_FSIZE, &old);
    fake.Join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(keys.Given(), static_cast<int>(c.keys.size()));
    struct stat st{};
    EXPECT_NE(stat((local + c.name).c_str(), &st), 0) << "a short file was left";
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().type, 'N');
    const std::string screen = ScreenText();
    EXPECT_EQ(screen.find("completed OK"), std::string::npos) << screen;
    EXPECT_NE(screen.find("RECEIVEing file(s)   ABORTED"), std::string::npos) << screen;
    poll(nullptr, 0, 100);
    while (CommCharReady(0)) CommGetChar();
  }
  signal(SIGXFSZ, SIG_DFL);
}

// A sender that goes silent after its Send-Init: one NAK a time-out (its TIME) up to the
// retry budget, then the message; a key answers it.
TEST_F(KermitFakeLine, ASilentSenderIsGivenUpAfterTheRetries) {
  int naks = 0;
  fake.Run([&](Fake& f) {
    f.Send('S', 0, SendInit(1));
    f.Next();
    for (Read r = f.Next(1, 3000); r.ok && r.type == 'N'; r = f.Next(1, 3000)) ++naks;
  });
  const uint64_t start = commtest::Now();
  std::atomic<bool> answered{false};
  std::thread answer([&answered] {
    // The message waits for a key once the NAKs are used up.
    for (int i = 0; i < 300 && !answered; ++i) {
      poll(nullptr, 0, 100);
      plat::RunOnMainThread([&answered] {
        if (answered || ScreenReadLine(25, 1, 80, false, 0, false, false).find("Too many retries") == std::string::npos)
          return;
        answered = true;
        KeyQueuePush(' ');
      });
    }
  });
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  answer.join();
  fake.Join();
  EXPECT_EQ(naks, 10);
  EXPECT_LT(commtest::Now() - start, 11u * 1000 + 3000);
  EXPECT_NE(ScreenText().find("Too many retries - ABORTED"), std::string::npos) << ScreenText();
}

// The end of the session (SIGTERM raises the user's abort and cancels every box) ends a
// transfer at once, in a byte wait and in a message's key wait alike.
TEST_F(KermitFakeLine, TheEndOfTheSessionEndsEveryWait) {
  const auto endSession = [] {
    UserAbort = true;
    plat::CurrentDisplay().CancelModal();
  };
  fake.Run([&](Fake& f) {
    f.Send('S', 0, SendInit(60));
    f.Next();
    poll(nullptr, 0, 500);
    plat::RunOnMainThread(endSession);
  });
  uint64_t start = commtest::Now();
  ASSERT_TRUE(RunLineOk("KRECEIVE"));
  fake.Join();
  EXPECT_LT(commtest::Now() - start, 2500u);
  plat::CurrentDisplay().ResumeModal();
  UserAbort = false;
  // A message waiting for its key.
  std::thread later([&] {
    poll(nullptr, 0, 300);
    plat::RunOnMainThread(endSession);
  });
  start = commtest::Now();
  KmShowAndWait("waiting");
  later.join();
  EXPECT_LT(commtest::Now() - start, 2000u);
  plat::CurrentDisplay().ResumeModal();
  UserAbort = false;
}

TEST(KermitRate, NeverDividesByZeroTicks) {
  ResetAllUnits();
  EXPECT_GE(KmBytesPerSecond(1000, DosTicks()), 0);
  EXPECT_EQ(KmBytesPerSecond(0, DosTicks()), 0);
}

}  // namespace
