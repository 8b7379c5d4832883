// ZSEND against a scripted receiver on the pty's far end: what goes on the line, frame by
// frame (block sizes and end codes, ZRPOS recovery, the file header's options and
// information, windows), and the function line, status box, log and line settings.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <thread>

#include "ApMisc.h"
#include "comm_support.h"
#include "functions.h"
#include "myZmodem.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "term.h"
#include "test_util.h"
#include "transmit.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

// ---- A small Zmodem reader and writer of the test's own ----

uint16_t Crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

std::string HexHeader(int type, uint32_t value) {
  std::string five{static_cast<char>(type)};
  for (int i = 0; i < 4; ++i) five.push_back(static_cast<char>(value >> (8 * i)));
  const uint16_t crc = Crc16(five);
  five.push_back(static_cast<char>(crc >> 8));
  five.push_back(static_cast<char>(crc & 0xFF));
  std::string out = "**\x18" "B";
  char hex[3];
  for (unsigned char b : five) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out + "\r\x8a\x11";
}

// Binary framing with CRC-16: ZDLE and the flow-control bytes escaped.
std::string Escape(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if ((b & 0x7F) == 0x10 || (b & 0x7F) == 0x11 || (b & 0x7F) == 0x13 || b == 0x18) {
      out.push_back(0x18);
      b ^= 0x40;
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::string WithCrc16(const std::string& bytes) {
  const uint16_t crc = Crc16(bytes);
  return bytes + std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

std::string BinHeader(int type, uint32_t value) {
  std::string five{static_cast<char>(type)};
  for (int i = 0; i < 4; ++i) five.push_back(static_cast<char>(value >> (8 * i)));
  return "*\x18" "A" + Escape(WithCrc16(five));
}

// A data subpacket; spoiled: its CRC does not check.
std::string Subpacket(const std::string& data, char end, bool spoiled = false) {
  std::string crc = WithCrc16(data + end).substr(data.size() + 1);
  if (spoiled) crc[0] = static_cast<char>(crc[0] ^ 1);
  return Escape(data) + std::string{'\x18', end} + Escape(crc);
}

struct Frame {
  bool header = false;
  int type = -1;           // headers
  uint8_t bytes[4] = {};   // headers: ZP0..ZP3
  std::string data;        // subpackets
  char end = 0;            // subpackets: 'h' 'i' 'j' 'k'
  uint32_t Position() const { return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24; }
};

// Splits what the sender wrote into headers and data subpackets.
class Decoder {
 public:
  std::vector<Frame> frames;
  const std::string& Raw() const { return in_; }
  void Feed(const std::string& bytes) {
    in_ += bytes;
    while (Step()) {
    }
  }

 private:
  std::string in_;
  std::size_t at_ = 0;
  bool data_ = false;
  bool crc32_ = false;

  // One escaped byte at i (advanced): 0..255, 0x100 + end code, -1 when more is needed.
  int Unescape(std::size_t& i) const {
    while (i < in_.size() && (in_[i] == 0x11 || in_[i] == 0x13)) ++i;
    if (i >= in_.size()) return -1;
    const unsigned char c = static_cast<unsigned char>(in_[i]);
    if (c != 0x18) {
      ++i;
      return c;
    }
    if (i + 1 >= in_.size()) return -1;
    const unsigned char e = static_cast<unsigned char>(in_[i + 1]);
    i += 2;
    if (e >= 'h' && e <= 'k') return 0x100 | e;
    if (e == 'l') return 0x7F;
    if (e == 'm') return 0xFF;
    return e ^ 0x40;
  }
  bool Step() {
    std::size_t i = at_;
    if (data_) {
      Frame f;
      for (;;) {
        const int c = Unescape(i);
        if (c < 0) return false;
        if (c & 0x100) {
          f.end = static_cast<char>(c & 0xFF);
          break;
        }
        f.data.push_back(static_cast<char>(c));
      }
      for (int k = 0; k < (crc32_ ? 4 : 2); ++k)
        if (Unescape(i) < 0) return false;
      at_ = i;
      data_ = f.end == 'i' || f.end == 'j';
      frames.push_back(f);
      return true;
    }
    const std::size_t pad = in_.find("*\x18", i);
    if (pad == std::string::npos || pad + 2 >= in_.size()) return false;
    i = pad + 3;
    const char kind = in_[pad + 2];
    Frame f;
    f.header = true;
    if (kind == 'B') {
      if (i + 14 > in_.size()) return false;
      f.type = std::stoi(in_.substr(i, 2), nullptr, 16);
      for (int k = 0; k < 4; ++k) f.bytes[k] = static_cast<uint8_t>(std::stoi(in_.substr(i + 2 + 2 * k, 2), nullptr, 16));
      i += 14;
    } else if (kind == 'A' || kind == 'C') {
      int got[9];
      const int n = kind == 'C' ? 9 : 7;
      for (int k = 0; k < n; ++k)
        if ((got[k] = Unescape(i)) < 0) return false;
      f.type = got[0];
      for (int k = 0; k < 4; ++k) f.bytes[k] = static_cast<uint8_t>(got[1 + k]);
      crc32_ = kind == 'C';
      data_ = f.type == 4 || f.type == 10;  // ZFILE and ZDATA carry subpackets
    } else {
      at_ = pad + 1;
      return true;
    }
    at_ = i;
    frames.push_back(f);
    return true;
  }
};

// The receiver's side of one transfer on the pty's master, in a thread: ZRINIT (with a
// buffer size), ZRPOS, ZACK after ZCRCW, an extra ZRPOS when asked, ZFIN at the end.
struct ScriptedReceiver {
  int fd = -1;
  uint32_t window = 0;        // ZRINIT's buffer size
  uint32_t startAt = 0;       // the first ZRPOS
  int rposAfter = -1;         // after this many data subpackets...
  uint32_t rposTo = 0;        // ...ask for this position once
  bool skip = false;          // answer ZFILE with ZSKIP
  bool silentAfterWait = false;  // never answer again once a block waits for its ZACK
  std::atomic<bool> done{false};
  Decoder decoder;
  std::thread worker;

  void Start() {
    worker = std::thread([this] { Run(); });
  }
  void Join() {
    done = true;
    if (worker.joinable()) worker.join();
  }
  ~ScriptedReceiver() { Join(); }

  std::vector<Frame> Subpackets() const {
    std::vector<Frame> out;
    bool afterData = false;
    for (const Frame& f : decoder.frames) {
      if (f.header) afterData = f.type == 10;
      else if (afterData) out.push_back(f);
    }
    return out;
  }
  const Frame* Header(int type) const {
    for (const Frame& f : decoder.frames)
      if (f.header && f.type == type) return &f;
    return nullptr;
  }
  std::string FileInfo() const {
    for (std::size_t i = 0; i + 1 < decoder.frames.size(); ++i)
      if (decoder.frames[i].header && decoder.frames[i].type == 4) return decoder.frames[i + 1].data;
    return {};
  }

 private:
  bool silent = false;
  void Send(const std::string& s) { commtest::WriteAll(fd, s); }
  // Reads on and answers nothing (what is still on its way when the test ends included).
  void Drain() {
    while (!done) decoder.Feed(commtest::ReadFor(fd, 10));
    decoder.Feed(commtest::ReadFor(fd, 50));
  }
  void Run() {
    std::size_t seen = 0;
    int dataPackets = 0;
    bool repositioned = false;
    const uint64_t until = commtest::Now() + 20000;
    while (!done && commtest::Now() < until) {
      decoder.Feed(commtest::ReadFor(fd, 10));
      for (; seen < decoder.frames.size(); ++seen) {
        const Frame& f = decoder.frames[seen];
        if (f.header && f.type == 0) Send(HexHeader(1, (window & 0xFFFF) | (0x23u << 24)));
        if (f.header && f.type == 11) Send(HexHeader(1, (window & 0xFFFF) | (0x23u << 24)));
        if (f.header && f.type == 8) {
          Send(HexHeader(8, 0));
          Send("OO");
          return;
        }
        if (f.header) continue;
        if (seen > 0 && decoder.frames[seen - 1].header && decoder.frames[seen - 1].type == 4) {
          Send(HexHeader(skip ? 5 : 9, startAt));
          continue;
        }
        ++dataPackets;
        if (f.end == 'k' && silentAfterWait) {
          silent = true;
          return Drain();
        }
        if (f.end == 'k') Send(HexHeader(3, 0));
        if (dataPackets == rposAfter && !repositioned) {
          repositioned = true;
          Send(HexHeader(9, rposTo));
        }
      }
    }
  }
};

// The emulator on a pty line with the screen model; the test's receiver on the master.
class ZsendScripted : public commtest::LineTest {
 protected:
  commtest::PtyPair pty;
  ScriptedReceiver rx;
  std::string files;
  void SetUp() override {
    commtest::LineTest::SetUp();
    commtest::UseSerialPty(pty);
    ResetScreenModel();
    InitScreenBuffer(0);
    ASSERT_EQ(CommOpen(true), 0);
    files = dir.path + "/";
    rx.fd = pty.master;
    // The transfer log goes to the current folder: each test's own, so tests running side
    // by side never read or remove another's log.
    char here[4096];
    if (getcwd(here, sizeof here)) cwd = here;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
  }
  void TearDown() override {
    rx.Join();
    if (!cwd.empty()) (void)!chdir(cwd.c_str());
    commtest::LineTest::TearDown();
  }
  std::string File(const std::string& name) const { return files + name; }
  std::string cwd;
  bool Send(const std::string& arguments) {
    rx.Start();
    const bool ok = ZSendFunction(arguments);
    rx.Join();
    return ok;
  }
  std::vector<std::pair<std::size_t, char>> SentBlocks() const {
    std::vector<std::pair<std::size_t, char>> out;
    for (const Frame& f : rx.Subpackets()) out.emplace_back(f.data.size(), f.end);
    return out;
  }
};

using BlockList = std::vector<std::pair<std::size_t, char>>;

TEST_F(ZsendScripted, FileOf2500BytesGoesAs1024_1024_452ThenZeof) {
  WriteFile(File("a.dat"), std::string(2500, 'a'));
  EXPECT_TRUE(Send(File("a.dat")));
  EXPECT_EQ(SentBlocks(), (BlockList{{1024, 'i'}, {1024, 'i'}, {452, 'h'}}));
  const Frame* eof = rx.Header(11);
  ASSERT_NE(eof, nullptr);
  EXPECT_EQ(eof->Position(), 2500u);
  EXPECT_EQ(LastZmodemEvent, "Transmit OK");
}

TEST_F(ZsendScripted, AfterZrposFourHalfBlocksThenFullOnes) {
  WriteFile(File("b.dat"), std::string(10240, 'b'));
  rx.rposAfter = 2;
  rx.rposTo = 1024;
  EXPECT_TRUE(Send(File("b.dat")));
  // The second data header starts again at 1024: from there 512-byte blocks, then 1024.
  std::vector<std::size_t> after;
  int dataHeaders = 0;
  for (const Frame& f : rx.decoder.frames) {
    if (f.header && f.type == 10 && ++dataHeaders == 2) {
      EXPECT_EQ(f.Position(), 1024u);
    }
    if (!f.header && dataHeaders == 2) after.push_back(f.data.size());
  }
  ASSERT_GE(after.size(), 6u);
  EXPECT_EQ(std::vector<std::size_t>(after.begin(), after.begin() + 6),
            (std::vector<std::size_t>{512, 512, 512, 512, 1024, 1024}));
}

TEST_F(ZsendScripted, ReceiverWindowAndWindowSwitchAskForAcknowledgements) {
  WriteFile(File("w.dat"), std::string(6000, 'w'));
  rx.window = 2048;
  EXPECT_TRUE(Send(File("w.dat")));
  EXPECT_EQ(SentBlocks(), (BlockList{{1024, 'i'}, {1024, 'k'}, {1024, 'i'}, {1024, 'k'}, {1024, 'i'}, {880, 'h'}}));
  // -w 2000 with no window from the receiver: past 2000 bytes every block waits, the last too.
  ScriptedReceiver& again = rx;
  again.Join();
  again.decoder = Decoder{};
  again.window = 0;
  again.done = false;
  EXPECT_TRUE(Send("-w 2000 " + File("w.dat")));
  EXPECT_EQ(SentBlocks(), (BlockList{{1024, 'i'}, {1024, 'i'}, {1024, 'k'}, {1024, 'k'}, {1024, 'k'}, {880, 'k'}}));
}

TEST_F(ZsendScripted, SwitchesSetTheFileHeader) {
  WriteFile(File("a.b.c.txt"), "x");
  struct Case {
    const char* switches;
    uint8_t zf0, zf1;
    const char* name;
  };
  // ZF0 conversion, ZF1 management (later switches of the order n N p Y y + win).
  const Case cases[] = {
      {"", 0, 5, "a.b.c.txt"},  {"-ny", 0, 4, "a.b.c.txt"},   {"-yn", 0, 4, "a.b.c.txt"},
      {"-Y", 0, 0x84, "a.b.c.txt"}, {"-p+", 0, 3, "a.b.c.txt"}, {"-N", 0, 1, "a.b.c.txt"},
      {"-a", 2, 5, "a.b.c.txt"}, {"-ab", 1, 5, "a.b.c.txt"},    {"-r", 3, 5, "a.b.c.txt"},
      {"-d", 0, 5, "a/b/c/txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    rx.Join();
    rx.decoder = Decoder{};
    rx.done = false;
    EXPECT_TRUE(Send(std::string(c.switches) + " " + File("a.b.c.txt")));
    const Frame* file = rx.Header(4);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->bytes[3], c.zf0);
    EXPECT_EQ(file->bytes[2], c.zf1);
    EXPECT_EQ(rx.FileInfo().substr(0, rx.FileInfo().find('\0')), c.name);
  }
}

TEST_F(ZsendScripted, EscapeAllLeavesNoRawControlInTheData) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  WriteFile(File("e.bin"), all);
  rx.Start();
  EXPECT_TRUE(ZSendFunction("-e " + File("e.bin")));
  rx.Join();
  ASSERT_EQ(rx.Subpackets().size(), 1u);
  EXPECT_EQ(rx.Subpackets()[0].data, all);
  // On the line between the data header (type 10 escaped: ZDLE J) and ZEOF (ZDLE K) no
  // control character is raw but ZDLE itself.
  const std::string& raw = rx.decoder.Raw();
  const std::size_t from = raw.find("*\x18" "C\x18J"), to = raw.find("*\x18" "C\x18K");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  for (std::size_t i = from + 3; i < to; ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    EXPECT_TRUE((c & 0x60) != 0 || c == 0x18) << "raw " << int(c) << " at " << i;
  }
}

TEST_F(ZsendScripted, SkippedFileAndNoFiles) {
  WriteFile(File("s.dat"), "s");
  rx.skip = true;
  EXPECT_TRUE(Send("-v " + File("s.dat")));
  EXPECT_EQ(LastZmodemEvent, "Transmit Skip");
  EXPECT_NE(ReadFile("szlog").find("  Transmit Skip"), std::string::npos);
  std::remove("szlog");
  // Nothing matches: the transfer fails and the closing line says so.
  rx.Join();
  rx.decoder = Decoder{};
  rx.done = false;
  rx.skip = false;
  EXPECT_FALSE(Send(File("*.none")));
  EXPECT_EQ(LastZmodemEvent, "No matching files in protocol transmit");
  EXPECT_NE(ScreenReadLine(ScreenCursorRow() - 1, 1, 80, false, 0, false, false).find(
                "ZModem transfer complete, No matching files in protocol transmit"),
            std::string::npos);
}

// A receiver that stays silent after a block that waits for its ZACK: the data go again
// after each time-out, but not for ever.
TEST_F(ZsendScripted, SilentReceiverAfterZcrcwEndsTheSend) {
  WriteFile(File("s.dat"), std::string(40000, 's'));
  rx.window = 1024;
  rx.silentAfterWait = true;
  uint64_t ms = 1000;
  plat::SetClockForTest([&ms] { return ms; });
  Services.pollKeyboard = [&ms](bool) { ms += 5000; };
  rx.Start();
  EXPECT_FALSE(ZSendFunction("-v " + File("s.dat")));
  plat::SetClockForTest({});
  EXPECT_NE(ReadFile("szlog").find("\n12923 Timed out waiting for data\n"), std::string::npos);
  std::remove("szlog");
  rx.Join();
  EXPECT_EQ(LastZmodemEvent, "Transmit Failed");
  int zdata = 0;
  for (const Frame& f : rx.decoder.frames) zdata += f.header && f.type == 10;
  EXPECT_EQ(zdata, 11);  // the first, then one after each time-out but the eleventh, which ends it
}

// A scripted sender on the pty's master, for ZRECEIVE: each hex header the receiver sends
// goes to answer by its two-digit type; tick runs between reads. It stops when stopped or
// after 30 s.
class ScriptedSender {
 public:
  ScriptedSender(int fd, std::function<void(const std::string& type)> answer, std::function<void()> tick = {})
      : thread_([this, fd, answer, tick] {
          std::string in;
          const uint64_t until = commtest::Now() + 30000;
          while (!stop_ && commtest::Now() < until) {
            in += commtest::ReadFor(fd, 10);
            if (tick) tick();
            std::size_t at;
            while ((at = in.find("*\x18" "B")) != std::string::npos && in.size() >= at + 18) {
              const std::string type = in.substr(at + 3, 2);
              in.erase(0, at + 18);
              answer(type);
            }
          }
        }) {}
  ~ScriptedSender() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A sender whose every data subpacket arrives spoiled: the receiver asks again and again,
// each time from the same position, and gives up after a bounded number of tries.
TEST_F(ZsendScripted, EndlesslySpoiledSubpacketsEndTheReceive) {
  S::DownloadMode.set(1);
  S::DownloadDir.set(files);
  std::atomic<int> asked{0};
  bool fileSent = false;
  {
    ScriptedSender sender(pty.master, [&](const std::string& type) {
      if (type == "01" && !fileSent) {  // ZRINIT: the file header
        fileSent = true;
        commtest::WriteAll(pty.master, BinHeader(4, 0) + Subpacket(std::string("bad.bin\0" "4000 0\0", 15), 'k'));
      } else if (type == "09") {  // ZRPOS: data again, spoiled
        ++asked;
        commtest::WriteAll(pty.master, BinHeader(10, 0) + Subpacket(std::string(1024, 'd'), 'i', true));
      }
    });
    EXPECT_FALSE(ZReceiveFunction(""));
  }
  EXPECT_EQ(LastZmodemEvent, "Zmodem - got garbage from remote");
  EXPECT_GE(asked.load(), 20);
  EXPECT_LE(asked.load(), 25);
}

}  // namespace

namespace {

// A sender that sent ZEOF before it saw our ZRPOS: that ZEOF and the answer to the ZRPOS
// arrive together. The receiver asks again but keeps the answer, so the file completes
// without a second resend (this sender ignores later ZRPOS and cancels after 3 s).
TEST_F(ZsendScripted, StaleZeofDoesNotDiscardTheResentData) {
  S::DownloadMode.set(1);
  S::DownloadDir.set(files);
  const std::string a(1024, 'a'), b(1024, 'b');
  int zrinit = 0, zrpos = 0;
  uint64_t cancelAt = UINT64_MAX;
  {
    const auto cancelLate = [&] {
      if (zrinit < 2 && commtest::Now() > cancelAt) {
        commtest::WriteAll(pty.master, std::string(8, '\x18'));
        cancelAt = UINT64_MAX;
      }
    };
    ScriptedSender sender(
        pty.master,
        [&](const std::string& type) {
          if (type == "01" && ++zrinit == 1) {
            commtest::WriteAll(pty.master, BinHeader(4, 0) + Subpacket(std::string("late.bin\0" "2048 0\0", 16), 'k'));
          } else if (type == "01") {
            commtest::WriteAll(pty.master, HexHeader(8, 0));  // ZFIN
          } else if (type == "08") {
            commtest::WriteAll(pty.master, "OO");
          } else if (type == "09" && ++zrpos == 1) {  // the data; its first subpacket spoiled
            commtest::WriteAll(pty.master, BinHeader(10, 0) + Subpacket(a, 'i', true));
          } else if (type == "09" && zrpos == 2) {  // the stale ZEOF, then the data again
            commtest::WriteAll(pty.master, BinHeader(11, 2048) + BinHeader(10, 0) + Subpacket(a, 'i') +
                                               Subpacket(b, 'h') + BinHeader(11, 2048));
            cancelAt = commtest::Now() + 3000;
          }
        },
        cancelLate);
    EXPECT_TRUE(ZReceiveFunction(""));
  }
  EXPECT_EQ(ReadFile(File("late.bin")), a + b);
}

}  // namespace

namespace {

// sz empties its tty as it ends, so its "OO" can be lost on a pty: the shell's prompt comes
// instead. The receive ends there instead of waiting out its finish time-outs.
TEST_F(ZsendScripted, TheHostTalkingAfterZfinEndsTheReceive) {
  S::DownloadMode.set(1);
  S::DownloadDir.set(files);
  int zrinit = 0;
  {
    ScriptedSender sender(pty.master, [&](const std::string& type) {
      if (type == "01" && ++zrinit == 1) {
        commtest::WriteAll(pty.master, BinHeader(4, 0) + Subpacket(std::string("p.txt\0" "4 0\0", 10), 'k'));
      } else if (type == "01") {
        commtest::WriteAll(pty.master, HexHeader(8, 0) + "\r\x8a\x11");  // ZFIN with its trailer
      } else if (type == "09") {
        commtest::WriteAll(pty.master, BinHeader(10, 0) + Subpacket("data", 'h') + BinHeader(11, 4));
      } else if (type == "08") {
        commtest::WriteAll(pty.master, "\r\nuser@host:~$ ");
      }
    });
    const uint64_t start = commtest::Now();
    EXPECT_TRUE(ZReceiveFunction(""));
    EXPECT_LT(commtest::Now() - start, 10000u);
  }
  EXPECT_EQ(ReadFile(File("p.txt")), "data");
}

}  // namespace

namespace {

// The sender stops in the middle of a file and the host's shell answers our requests with
// text: the receive ends within seconds (not after its ten time-outs of a minute), and what
// arrived stays, dated so that it is not taken for the whole file.
TEST_F(ZsendScripted, HostTextAfterTheSenderStoppedEndsTheReceive) {
  S::DownloadMode.set(1);
  S::DownloadDir.set(files);
  int zrpos = 0;
  {
    ScriptedSender sender(pty.master, [&](const std::string& type) {
      if (type == "01") {
        commtest::WriteAll(pty.master, BinHeader(4, 0) + Subpacket(std::string("gone.bin\0" "9000 13727410001\0", 26), 'k'));
      } else if (type == "09" && ++zrpos == 1) {  // one subpacket, part of the next, and the sender dies
        commtest::WriteAll(pty.master, BinHeader(10, 0) + Subpacket(std::string(1024, 'g'), 'i') + "gggg");
      } else if (type == "09") {
        commtest::WriteAll(pty.master, "\r\nbash: command not found\r\nuser@host:~$ ");
      }
    });
    const uint64_t start = commtest::Now();
    EXPECT_FALSE(ZReceiveFunction(""));
    EXPECT_LT(commtest::Now() - start, 15000u);
  }
  EXPECT_EQ(ReadFile(File("gone.bin")), std::string(1024, 'g'));
  struct stat st {};
  ASSERT_EQ(stat(File("gone.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);  // a second before the sender's date
}

// The user cancels the resume of a file: what the transfer added goes again and the file is
// as it was before, its date included.
TEST_F(ZsendScripted, CancelledResumeLeavesTheFileAsItWas) {
  S::DownloadMode.set(1);
  S::DownloadDir.set(files);
  WriteFile(File("r.bin"), "12345");
  struct timespec old[2] = {{0, UTIME_NOW}, {1500000000, 0}};
  utimensat(AT_FDCWD, File("r.bin").c_str(), old, 0);
  {
    ScriptedSender sender(pty.master, [&](const std::string& type) {
      if (type == "01") {  // resume (conversion 3)
        commtest::WriteAll(pty.master, BinHeader(4, 3u << 24) + Subpacket(std::string("r.bin\0" "20000 13727410001\0", 24), 'k'));
      } else if (type == "09") {
        commtest::WriteAll(pty.master, BinHeader(10, 5) + Subpacket(std::string(1024, 'x'), 'i') +
                                           Subpacket(std::string(1024, 'y'), 'i'));
      }
    });
    int polls = 0;
    Services.pollKeyboard = [&](bool) {
      if (++polls == 50) UserAbort = true;
    };
    EXPECT_FALSE(ZReceiveFunction(""));
    UserAbort = false;
  }
  EXPECT_EQ(ReadFile(File("r.bin")), "12345");
  struct stat st {};
  ASSERT_EQ(stat(File("r.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
}

}  // namespace
