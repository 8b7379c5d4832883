// The second COM port: names, mode texts, device mapping, opening and reading.
#include "comm_support.h"
#include "platform/comm/serial.h"

using namespace commtest;

namespace {

TEST(ComPortNameTest, OnlyCom1ToCom9BeforeAnyColon) {
  const std::pair<const char*, bool> cases[] = {
      {"COM1", true},  {"com1:2400,e,7,1", true}, {"Com9", true}, {"COM10", false},
      {"COM0", false}, {"LPT1", false},           {"COM", false}, {"", false},
      {"COM1X", false}, {":COM1", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(IsComPortName(name), want) << name;
}

struct ModeCase {
  const char* mode;
  bool ok;
  uint32_t baud;
  uint8_t bits, parity, stop;
  uint32_t flowOn;
};

TEST(BuildCommDcbTest, ReadsModeTexts) {
  const ModeCase cases[] = {
      {"9600,n,8,1", true, 9600, 8, plat::kNoParity, plat::kOneStopBit, 0},
      {"2400,e,7,1", true, 2400, 7, plat::kEvenParity, plat::kOneStopBit, 0},
      {"96,O,7,2", true, 9600, 7, plat::kOddParity, plat::kTwoStopBits, 0},
      {" 19200 , s , 8 , 1.5 , x", true, 19200, 8, plat::kSpaceParity, plat::kOne5StopBits,
       plat::kDcbOutX | plat::kDcbInX},
      {"1200,m,5,1,p", true, 1200, 5, plat::kMarkParity, plat::kOneStopBit, plat::kDcbOutxCtsFlow},
      {"baud=57600 parity=n data=8 stop=1 xon=on", true, 57600, 8, plat::kNoParity, plat::kOneStopBit,
       plat::kDcbOutX | plat::kDcbInX},
      {"115200", true, 115200, 8, plat::kNoParity, plat::kOneStopBit, 0},
      {"9600,q,8,1", false, 0, 0, 0, 0, 0},
      {"9600,n,9,1", false, 0, 0, 0, 0, 0},
      {"9600,n,8,3", false, 0, 0, 0, 0, 0},
      {"fast", false, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0},
      {"9600,n,8,1,z", false, 0, 0, 0, 0, 0},
      {"baud=9600 colour=red", false, 0, 0, 0, 0, 0},
      {"1,2,3,4,5,6,7,8", false, 0, 0, 0, 0, 0},
  };
  for (const ModeCase& c : cases) {
    plat::SerialDcb dcb;
    ASSERT_EQ(plat::BuildCommDcb(c.mode, dcb), c.ok) << c.mode;
    if (!c.ok) continue;
    EXPECT_EQ(dcb.baud, c.baud) << c.mode;
    EXPECT_EQ(dcb.byteSize, c.bits) << c.mode;
    EXPECT_EQ(dcb.parity, c.parity) << c.mode;
    EXPECT_EQ(dcb.stopBits, c.stop) << c.mode;
    if (c.flowOn) EXPECT_EQ(dcb.flags & c.flowOn, c.flowOn) << c.mode;
    else EXPECT_EQ(dcb.flags & (plat::kDcbOutX | plat::kDcbInX | plat::kDcbOutxCtsFlow), 0u) << c.mode;
  }
}

class ComPortTest : public LineTest {};

TEST_F(ComPortTest, ComNamesMapThroughEnvironmentPortsFileAndDefault) {
  EXPECT_EQ(ComPortPath("COM3"), "/dev/ttyS2");
  dir.Write("ports", "# our ports\nCOM3 /dev/ttyUSB0\ncom4=/dev/ttyACM1\nCOM5\n");
  EXPECT_EQ(ComPortPath("com3"), "/dev/ttyUSB0");
  EXPECT_EQ(ComPortPath("COM4"), "/dev/ttyACM1");
  EXPECT_EQ(ComPortPath("COM5"), "/dev/ttyS4");
  setenv("ORVEX_COM3", "/tmp/x", 1);
  EXPECT_EQ(ComPortPath("COM3"), "/tmp/x");
  unsetenv("ORVEX_COM3");
  EXPECT_EQ(ComPortPath("/dev/pts/7"), "/dev/pts/7");
}

TEST_F(ComPortTest, OpensWithAModeTextAndReadsWhatWaits) {
  PtyPair pty;
  setenv("ORVEX_COM2", pty.slave.c_str(), 1);
  int handle = -1;
  ASSERT_TRUE(OpenComPort("COM2:2400,e,7,1", handle, nullptr));
  plat::SerialDcb dcb;
  int err = 0;
  ASSERT_TRUE(plat::SerialGetState(handle, dcb, err));
  EXPECT_EQ(dcb.baud, 2400u);
  EXPECT_EQ(dcb.stopBits, plat::kOneStopBit);
  EXPECT_EQ(plat::SerialWriteTimeout(handle), 1000);

  EXPECT_EQ(ComBytesWaiting(handle), 0);
  EXPECT_EQ(ComReadShortStr(handle, 255, 10), "");
  EXPECT_EQ(ComIoResult, 0);
  WriteAll(pty.master, "abcdef");
  uint64_t until = Now() + 2000;
  while (ComBytesWaiting(handle) < 6 && Now() < until) poll(nullptr, 0, 5);
  EXPECT_EQ(ComBytesWaiting(handle), 6);
  EXPECT_EQ(ComReadShortStr(handle, 4, 10), "abcd");
  EXPECT_EQ(ComReadShortStr(handle, 255, 1), "e");
  CloseComPort(handle);
  EXPECT_EQ(ComIoResult, 0);
}

TEST_F(ComPortTest, UsesStoredPortSettingsOrTheDialog) {
  PtyPair pty;
  setenv("ORVEX_COM2", pty.slave.c_str(), 1);
  S::AuxPortSettings.setBaud(4800);
  S::AuxPortSettings.setDataBits(8);
  S::AuxPortSettings.setStopCode(plat::kTwoStopBits);
  S::AuxPortSettings.setParityCode(plat::kOddParity);
  S::AuxPortSettings.setFlags(plat::kDcbBinary | plat::kDcbOutX);
  int handle = -1;
  ASSERT_TRUE(OpenComPort("COM2", handle, S::AuxPortSettings.data()));
  plat::SerialDcb dcb;
  int err = 0;
  ASSERT_TRUE(plat::SerialGetState(handle, dcb, err));
  EXPECT_EQ(dcb.baud, 4800u);
  EXPECT_EQ(dcb.stopBits, plat::kTwoStopBits);
  EXPECT_TRUE(dcb.flags & plat::kDcbOutX);
  CloseComPort(handle);

  // No settings: the port dialog decides; Cancel closes the port again.
  std::string asked;
  CommLinks.portDialog = [&](const std::string& port, plat::SerialDcb& d) {
    asked = port;
    d.baud = 300;
    return false;  // Cancel
  };
  EXPECT_FALSE(OpenComPort("COM2", handle, nullptr));
  EXPECT_EQ(asked, "COM2");
  EXPECT_EQ(handle, -1);
  CommLinks.portDialog = [](const std::string&, plat::SerialDcb& d) {
    d.baud = 300;
    return true;
  };
  ASSERT_TRUE(OpenComPort("COM2", handle, nullptr));  // the port was given back above
  ASSERT_TRUE(plat::SerialGetState(handle, dcb, err));
  EXPECT_EQ(dcb.baud, 300u);
  CloseComPort(handle);
}

TEST_F(ComPortTest, FailuresCloseThePort) {
  PtyPair pty;
  setenv("ORVEX_COM2", pty.slave.c_str(), 1);
  int handle = -1;
  EXPECT_FALSE(OpenComPort("COM2:9600,n,9,1", handle, nullptr));
  EXPECT_EQ(handle, -1);
  EXPECT_TRUE(OpenComPort("COM2:9600,n,8,1", handle, nullptr));  // not left locked
  CloseComPort(handle);
  setenv("ORVEX_COM2", dir.File("none").c_str(), 1);
  EXPECT_FALSE(OpenComPort("COM2:9600,n,8,1", handle, nullptr));
}

}  // namespace
