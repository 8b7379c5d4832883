// The receive ring, the serial host line over a pty, sending, history marking and the
// line-error display.
#include <sys/ioctl.h>

#include "comm_support.h"
#include "platform/comm/serial.h"
#include "transmit.h"

using namespace commtest;

namespace {

class SerialLineTest : public LineTest {
 protected:
  PtyPair pty;
  void SetUp() override {
    LineTest::SetUp();
    ASSERT_FALSE(pty.slave.empty());
    setenv("ORVEX_COM1", pty.slave.c_str(), 1);
    S::CommType.set(kCommSerial);
    S::ComPort.set(1);
    S::Baud.set(9600);
    S::DataBits.set(8);
    S::Parity.set('N');
    S::StopBits.set(1);
  }
  // Waits until the port has at least n bytes queued from the far end.
  void WaitQueued(int n) {
    uint64_t until = Now() + 3000;
    int queued = 0;
    while (Now() < until && (ioctl(CommState.serialHandle, FIONREAD, &queued) != 0 || queued < n)) poll(nullptr, 0, 5);
    ASSERT_GE(queued, n);
  }
};

TEST_F(SerialLineTest, FillsAnEmptyRingWithAtMost2047Bytes) {
  ASSERT_EQ(CommOpen(true), 0);
  WriteAll(pty.master, std::string(3000, 'a'));
  WaitQueued(3000);
  CommFillRing(0);
  EXPECT_EQ(RingUnread(), 2047);
  EXPECT_EQ(ReceiveRing.write, 2047);
  CommFillRing(0);  // full: nothing read, the flag tells
  EXPECT_TRUE(CommState.ringFull);
  EXPECT_EQ(RingUnread(), 2047);
}

TEST_F(SerialLineTest, OneFillReadsBothPartsOfTheRingAndLeavesOneSlotFree) {
  ASSERT_EQ(CommOpen(true), 0);
  ReceiveRing.read = ReceiveRing.write = 100;
  std::string data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>('0' + i % 10));
  WriteAll(pty.master, data);
  WaitQueued(3000);
  CommFillRing(0);
  EXPECT_EQ(ReceiveRing.write, 99);  // up to the end, then slots 0..98; slot 99 stays free
  EXPECT_EQ(RingUnread(), 2047);
  EXPECT_EQ(ReceiveRing.bytes[2047], static_cast<uint8_t>(data[1947]));
  EXPECT_EQ(ReceiveRing.bytes[98], static_cast<uint8_t>(data[1948 + 98]));
  EXPECT_EQ(CommLineFd(), -1);  // a full ring waits on nothing
  CommFillRing(0);
  EXPECT_EQ(RingUnread(), 2047);
  EXPECT_TRUE(CommState.ringFull);
}

// One read takes all the line holds; what the ring has no room for waits, in order, and
// counts as not yet received: it is no unread byte, it loses bit 7 with the unread bytes,
// and it goes when the line closes.
TEST_F(SerialLineTest, OneReadTakesAllTheLineHoldsAndTheRingTakesItInOrder) {
  ASSERT_EQ(CommOpen(true), 0);
  std::string data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<char>('A' + i % 26));
  WriteAll(pty.master, data);
  WaitQueued(3000);
  CommFillRing(0);
  int queued = -1;
  ASSERT_EQ(ioctl(CommState.serialHandle, FIONREAD, &queued), 0);
  EXPECT_EQ(queued, 0);
  EXPECT_EQ(RingUnread(), 2047);
  EXPECT_EQ(CommLineFd(), -1);  // a full ring waits on nothing
  uint8_t run[2048];
  ASSERT_EQ(CommGetRun(run, 2048, 0x20, 0x7E), 2047);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(run), 2047), data.substr(0, 2047));
  // The line is quiet, yet a wait on it ends at once: bytes wait.
  pollfd waiting{CommLineFd(), POLLIN, 0};
  ASSERT_GE(waiting.fd, 0);
  EXPECT_EQ(poll(&waiting, 1, 0), 1);
  ASSERT_TRUE(CommCharReady(0));  // the rest enters the ring
  EXPECT_EQ(RingUnread(), 953);
  EXPECT_EQ(CommGetRun(run, 2048, 0x20, 0x7E), 1);  // the ring's last slot, then the wrap
  EXPECT_EQ(CommGetRun(run + 1, 2048, 0x20, 0x7E), 952);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(run), 953), data.substr(2047));
  EXPECT_FALSE(CommCharReady(0));
  EXPECT_EQ(CommLineFd(), CommState.serialHandle);

  WriteAll(pty.master, std::string(2100, '\xC1'));
  WaitQueued(2100);
  CommFillRing(0);
  CommStripHighBit();
  CommFlushInput();  // the unread bytes of the ring only: the rest is still to come
  ASSERT_TRUE(CommCharReady(0));
  EXPECT_EQ(RingUnread(), 53);
  EXPECT_EQ(CommGetChar(), 0x41);

  WriteAll(pty.master, std::string(2100, 'z'));
  WaitQueued(2100);
  CommFillRing(0);
  CommClose();
  ASSERT_EQ(CommOpen(true), 0);
  CommFlushInput();
  EXPECT_FALSE(CommCharReady(0));  // what the closed line gave went with it
}

TEST_F(SerialLineTest, CarriesEveryByteValueBothWays) {
  ASSERT_EQ(CommOpen(true), 0);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  WriteAll(pty.master, all);
  WaitQueued(256);
  std::string got;
  for (int i = 0; i < 300 && got.size() < 256; ++i) {
    int c = CommGetChar(false, false);
    if (c == kCommNone) break;
    got.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(got, all);  // 0xFF is data, not "none"
  EXPECT_EQ(CommGetChar(false, false), kCommNone);

  ASSERT_TRUE(CommPutText(reinterpret_cast<const uint8_t*>(all.data()), 256));
  EXPECT_EQ(ReadFor(pty.master, 2000, 256), all);
}

TEST_F(SerialLineTest, GetCharStripsAndSkipsNulOnRequest) {
  ASSERT_EQ(CommOpen(true), 0);
  WriteAll(pty.master, std::string("\0\xC1\0B", 4));
  WaitQueued(4);
  EXPECT_EQ(CommGetChar(true, true), 0x41);
  EXPECT_EQ(CommGetChar(false, true), 'B');
  EXPECT_EQ(CommGetChar(false, true), kCommNone);
}

TEST_F(SerialLineTest, GetRunStopsOutsideTheRangeAndAtTheRingsEnd) {
  ASSERT_EQ(CommOpen(true), 0);
  WriteAll(pty.master, "Hello\x1b[m");
  WaitQueued(8);
  uint8_t run[64];
  EXPECT_EQ(CommGetRun(run, 64, 0x20, 0x7E), 0);  // takes what the ring holds, never fills
  CommFillRing(0);
  EXPECT_EQ(CommGetRun(run, 64, 0x20, 0x7E), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(run), 5), "Hello");
  EXPECT_EQ(CommGetChar(), 0x1b);

  CommFlushInput();
  ReceiveRing.read = ReceiveRing.write = kRingSize - 3;
  WriteAll(pty.master, "abcdef");
  WaitQueued(6);
  CommFillRing(0);
  CommFillRing(0);
  EXPECT_EQ(CommGetRun(run, 64, 0x20, 0x7E), 3);  // no run across the wrap
  EXPECT_EQ(CommGetRun(run, 2, 0x20, 0x7E), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(run), 2), "de");
}

TEST_F(SerialLineTest, HalfDuplexMarksSentBytesInTheHistoryAndEchoes) {
  S::FullDuplex.set(0);
  std::string echoed;
  CommLinks.echoByte = [&](uint8_t b) { echoed.push_back(static_cast<char>(b)); };
  ASSERT_EQ(CommOpen(true), 0);
  ASSERT_TRUE(SendToHost("l", 0));
  ASSERT_TRUE(SendToHost("s", 0));
  EXPECT_EQ(RingHistoryByte(2), 0xEC);
  EXPECT_EQ(RingHistoryByte(1), 0xF3);
  EXPECT_EQ(RingUnread(), 0);
  EXPECT_EQ(echoed, "ls");
  EXPECT_EQ(ReadFor(pty.master, 1000, 2), "ls");

  HostPromptState.EchoSuppressed = true;
  ASSERT_TRUE(SendToHost("x", 0));
  EXPECT_EQ(echoed, "ls");
  HostPromptState.EchoSuppressed = false;
}

TEST_F(SerialLineTest, NothingIsMarkedWhileUnreadBytesWait) {
  S::FullDuplex.set(0);
  ASSERT_EQ(CommOpen(true), 0);
  WriteAll(pty.master, "q");
  WaitQueued(1);
  CommFillRing(0);
  ASSERT_TRUE(SendToHost("l", 0));
  EXPECT_EQ(RingHistoryByte(1), 'q');
  EXPECT_EQ(CommGetChar(), 'q');
}

TEST_F(SerialLineTest, StripHighBitCleansTheUnreadBytesOnly) {
  ASSERT_EQ(CommOpen(true), 0);
  WriteAll(pty.master, "\xC1\xC2\xC3");
  WaitQueued(3);
  CommFillRing(0);
  EXPECT_EQ(CommGetChar(), 0xC1);
  CommStripHighBit();
  EXPECT_EQ(RingHistoryByte(3), 0xC1);
  EXPECT_EQ(CommGetChar(), 0x42);
  EXPECT_EQ(CommGetChar(), 0x43);
}

TEST_F(SerialLineTest, LineSettingsMakeTheDeviceControlBlock) {
  struct Case {
    unsigned baud;
    int bits;
    char parity;
    int stop;
    uint32_t speed;
    uint8_t parityCode, stopCode;
  };
  const Case cases[] = {
      {9600, 7, 'E', 1, 9600, plat::kEvenParity, plat::kOneStopBit},
      {1152, 8, 'N', 1, 115200, plat::kNoParity, plat::kOneStopBit},
      {1280, 8, 'o', 2, 128000, plat::kOddParity, plat::kTwoStopBits},
      {2560, 8, 'e', 3, 256000, plat::kEvenParity, plat::kOne5StopBits},
      {300, 5, 'X', 7, 300, plat::kNoParity, plat::kOneStopBit},
  };
  for (const Case& c : cases) {
    S::Baud.set(c.baud);
    S::DataBits.set(c.bits);
    S::Parity.set(c.parity);
    S::StopBits.set(c.stop);
    plat::SerialDcb dcb = HostLineDcb();
    EXPECT_EQ(dcb.baud, c.speed);
    EXPECT_EQ(dcb.byteSize, c.bits);
    EXPECT_EQ(dcb.parity, c.parityCode);
    EXPECT_EQ(dcb.stopBits, c.stopCode);
    EXPECT_EQ(dcb.flags, 0x2213u);
    EXPECT_EQ(dcb.xonChar, 0x11);
    EXPECT_EQ(dcb.xoffChar, 0x13);
  }
}

// A pty keeps the speed, the stop bits and the flow settings (it reads back 8 bits without
// parity whatever is set; the termios form of those is checked on its own).
TEST_F(SerialLineTest, OpenAppliesTheLineSettings) {
  const std::pair<unsigned, uint32_t> speeds[] = {{9600, 9600}, {1152, 115200}, {1280, 128000}, {2560, 256000}, {19200, 19200}};
  int stop = 1;
  for (const auto& [stored, speed] : speeds) {
    S::Baud.set(stored);
    S::StopBits.set(stop);
    ASSERT_EQ(CommOpen(true), 0) << speed;
    plat::SerialDcb dcb;
    int err = 0;
    ASSERT_TRUE(plat::SerialGetState(CommState.serialHandle, dcb, err));
    EXPECT_EQ(dcb.baud, speed);
    EXPECT_EQ(dcb.stopBits, stop == 2 ? plat::kTwoStopBits : plat::kOneStopBit);
    EXPECT_TRUE(dcb.flags & plat::kDcbInX);  // the port sends XOFF when its buffer fills
    EXPECT_FALSE(dcb.flags & plat::kDcbOutX);
    EXPECT_TRUE(CommIsOpen());
    stop = 3 - stop;
  }
  // Re-applying without opening anew keeps the same port.
  int handle = CommState.serialHandle;
  S::Baud.set(2400);
  EXPECT_EQ(CommOpen(false), 0);
  EXPECT_EQ(CommState.serialHandle, handle);
  plat::SerialDcb dcb;
  int err = 0;
  ASSERT_TRUE(plat::SerialGetState(handle, dcb, err));
  EXPECT_EQ(dcb.baud, 2400u);
}

TEST(SerialTermiosTest, BlockAndTermiosAgree) {
  for (uint8_t bits = 5; bits <= 8; ++bits)
    for (uint8_t parity = plat::kNoParity; parity <= plat::kSpaceParity; ++parity)
      for (uint8_t stop : {plat::kOneStopBit, plat::kTwoStopBits}) {
        plat::SerialDcb in;
        in.byteSize = bits;
        in.parity = parity;
        in.stopBits = stop;
        in.flags = plat::kDcbInX | plat::kDcbParity;
        termios t{};
        plat::DcbToTermios(in, t);
        EXPECT_TRUE(t.c_cflag & CLOCAL);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, parity != plat::kNoParity);
        plat::SerialDcb out;
        plat::TermiosToDcb(t, out);
        EXPECT_EQ(out.byteSize, bits);
        EXPECT_EQ(out.parity, parity);
        EXPECT_EQ(out.stopBits, stop);
        EXPECT_EQ(out.flags & (plat::kDcbInX | plat::kDcbOutX), plat::kDcbInX);
      }
}

TEST_F(SerialLineTest, OpenFailuresGiveTheirCodes) {
  setenv("ORVEX_COM1", dir.File("missing").c_str(), 1);
  EXPECT_EQ(CommOpen(true), 1);
  dir.Write("plain", "not a port");
  setenv("ORVEX_COM1", dir.File("plain").c_str(), 1);
  EXPECT_EQ(CommOpen(true), 1);
  setenv("ORVEX_COM1", pty.slave.c_str(), 1);
  int err = 0;
  int other = plat::SerialOpen(pty.slave, err);  // someone else holds the port
  ASSERT_GE(other, 0);
  EXPECT_EQ(CommOpen(true), 4);
  EXPECT_FALSE(CommIsOpen());
  plat::SerialClose(other);
  S::DataBits.set(9);
  EXPECT_EQ(CommOpen(true), 18);
  S::DataBits.set(8);
  EXPECT_EQ(CommOpen(true), 0);
}

TEST_F(SerialLineTest, ClosedLineRefusesToSend) {
  EXPECT_FALSE(SendToHost("x", 0));
  EXPECT_FALSE(CommPutChar('x'));
  EXPECT_TRUE(SendToHost("", 0));
  ASSERT_EQ(CommOpen(true), 0);
  EXPECT_TRUE(SendToHost("x", 0));
  CommClose();
  EXPECT_FALSE(CommIsOpen());
  EXPECT_EQ(CommState.serialHandle, -1);
  EXPECT_FALSE(SendToHost("x", 0));
}

TEST_F(SerialLineTest, BreakKeyFreesTheHostPrompt) {
  ASSERT_EQ(CommOpen(true), 0);
  HostPromptState.HostReady = false;
  HostPromptState.WaitingForPrompt = true;
  TransmitActive = true;
  TypeaheadPut('a');
  uint64_t start = Now();
  BreakKey();
  EXPECT_GE(Now() - start, 300u);
  EXPECT_TRUE(HostPromptState.HostReady);
  EXPECT_FALSE(HostPromptState.WaitingForPrompt);
  EXPECT_FALSE(TransmitActive);
  EXPECT_TRUE(TypeaheadEmpty());
}

// ---- Line errors on the status row ----

struct StatusWrite {
  int column;
  std::string text;
  bool atCursor;
};

class LineErrorTest : public LineTest {
 protected:
  std::vector<StatusWrite> writes;
  bool monitor = false;
  void SetUp() override {
    LineTest::SetUp();
    CommLinks.writeStatusText = [this](int column, const std::string& text, bool atCursor) {
      writes.push_back({column, text, atCursor});
    };
    CommLinks.monitorMode = [this] { return monitor; };
  }
};

TEST_F(LineErrorTest, SerialErrorsShowTheirWordsForAboutThreeSeconds) {
  S::CommType.set(kCommSerial);
  StatusMessageDeadline.Disarm();
  CommState.CommError = plat::CE_OVERRUN | plat::CE_FRAME;
  EXPECT_EQ(CommCheckErrors(), plat::CE_OVERRUN | plat::CE_FRAME);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].column, 10);
  EXPECT_EQ(writes[0].text, "OVERRUN");
  EXPECT_EQ(writes[1].column, 30);
  EXPECT_EQ(writes[1].text, "FRAMING");
  EXPECT_FALSE(writes[0].atCursor);
  EXPECT_TRUE(StatusMessageDeadline.armed);
  EXPECT_NEAR(static_cast<double>(StatusMessageDeadline.due), static_cast<double>(MonotonicTicks() + 54), 1.0);
  EXPECT_EQ(CommCheckErrors(), 0);  // taken and cleared
  EXPECT_EQ(writes.size(), 2u);
}

TEST_F(LineErrorTest, BreakShowsOnlyInMonitorModeAtTheCursor) {
  S::CommType.set(kCommSerial);
  CommState.CommError = plat::CE_BREAK | plat::CE_RXPARITY;
  CommCheckErrors();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].text, "PARITY");
  writes.clear();
  monitor = true;
  CommState.CommError = plat::CE_BREAK;
  CommCheckErrors();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].text, "BREAK");
  EXPECT_TRUE(writes[0].atCursor);
}

TEST_F(LineErrorTest, OtherTransportsShowTheNumber) {
  S::CommType.set(kCommSocketLib);
  CommState.CommError = kCommErrorReplyFailed;
  EXPECT_EQ(CommCheckErrors(), 12001);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].column, 10);
  EXPECT_EQ(writes[0].text, "COMM ERROR 12001");
  writes.clear();
  CommState.CommError = -1234567;
  CommCheckErrors();
  EXPECT_EQ(writes[0].text, "COMM ERROR -12345");  // the number is cut to 6 characters
}

TEST_F(LineErrorTest, StatusLineOffShowsNothing) {
  S::StatusLine.set(0);
  S::CommType.set(kCommSerial);
  CommState.CommError = plat::CE_OVERRUN;
  EXPECT_EQ(CommCheckErrors(), plat::CE_OVERRUN);
  EXPECT_TRUE(writes.empty());
}

TEST_F(LineErrorTest, LostWinsockConnectionEndsTheProgramWithoutReconnect) {
  S::CommType.set(kCommWinsock);
  for (int err : {plat::wsa::WSAECONNRESET, plat::wsa::WSAENOTCONN, plat::wsa::WSAESHUTDOWN}) {
    RunState = 0;
    CommState.CommError = err;
    EXPECT_EQ(CommCheckErrors(), err);
    EXPECT_EQ(RunState, 4);
    EXPECT_TRUE(writes.empty());
  }
}

TEST(CommErrorTextTest, GivesTheTableTexts) {
  const std::pair<int, const char*> table[] = {
      {1, "Bad commport"},      {3, "Bad baud rate"},   {4, "Comm port unavailable"},
      {6, "Bad or missing communications DLL"},         {8, "Unknown host"},
      {11, "Connection timeout"}, {13, "Connection cancelled by user"},
      {14, "SOCKS server refused connection"},          {15, "SOCKS receive error"},
      {16, "Connection refused"}, {18, "Bad comm parameter"},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(CommErrorText(code), text) << code;
  CommState.lastWinsockError = 10061;
  EXPECT_EQ(CommErrorText(17), "WINSOCK error 10061");
}

}  // namespace
