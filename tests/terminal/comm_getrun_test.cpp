// Runs taken from the receive ring: the bytes within a range come in one read, stopping at
// the first other byte, at max and at the ring's end, on serial and telnet lines alike.
#include "comm_support.h"

using namespace commtest;

namespace {

class GetRunTest : public LineTest {
 protected:
  // Puts bytes in the ring so that the first unread one is at index start.
  static void Queue(int start, const std::string& bytes) {
    ReceiveRing.read = ReceiveRing.write = static_cast<uint16_t>(start);
    for (char c : bytes) {
      ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(c);
      ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
    }
  }
};

struct RunCase {
  int start;          // ring index of the first unread byte
  std::string bytes;  // what waits
  int max;
  uint8_t low, high;
  int expected;
};

TEST_F(GetRunTest, StopsAtTheFirstByteOutsideTheRangeAtMaxAndAtTheRingEnd) {
  const std::string forty(40, 'x');
  const RunCase cases[] = {
      {0, "hello\x1b[m", 64, 0x20, 0x7E, 5},
      {0, forty + "\r\n", 64, 0x20, 0x7E, 40},             // past sixteen at a time
      {0, forty.substr(0, 16) + "\x1b" + forty, 64, 0x20, 0x7E, 16},
      {0, forty.substr(0, 31) + "\x7f", 64, 0x20, 0x7E, 31},
      {0, forty, 20, 0x20, 0x7E, 20},                        // max
      {0, forty, 16, 0x20, 0x7E, 16},
      {0, forty.substr(0, 17), 64, 0x20, 0x7E, 17},          // all that waits
      {kRingSize - 20, forty, 64, 0x20, 0x7E, 20},           // never across the ring's end
      {kRingSize - 3, forty, 64, 0x20, 0x7E, 3},
      {0, "\x1b[12;34Hword", 9, 0x1B, 0x7E, 9},
      {0, "12;34Hab", 64, 0x20, 0x3F, 5},
      {0, std::string(20, '\x9f') + "a", 64, 0x80, 0xFF, 20},
      {0, forty, 64, 0x7E, 0x20, 0},                         // an empty range
      {0, "", 64, 0x20, 0x7E, 0},
  };
  for (uint8_t type : {kCommSerial, kCommWinsock}) {
    S::CommType.set(type);
    for (const RunCase& c : cases) {
      Queue(c.start, c.bytes);
      uint8_t run[80];
      std::fill(std::begin(run), std::end(run), 0xAA);
      const int n = CommGetRun(run, c.max, c.low, c.high);
      EXPECT_EQ(n, c.expected) << c.bytes << " type " << int(type);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(run), static_cast<std::size_t>(std::max(n, 0))),
                c.bytes.substr(0, static_cast<std::size_t>(std::max(n, 0))));
      EXPECT_TRUE(std::all_of(run + std::max(c.max, 0), std::end(run), [](uint8_t b) { return b == 0xAA; }))
          << "written past max: " << c.bytes;
      EXPECT_EQ(RingUnread(), static_cast<int>(c.bytes.size()) - n);
    }
  }
}

TEST_F(GetRunTest, ATelnetLineStopsAtIacAndAfterCr) {
  S::CommType.set(kCommWinsock);
  uint8_t run[64];
  Queue(0, std::string("abcdefghijklmnopqrst\xff\xff", 22));
  EXPECT_EQ(CommGetRun(run, 64, 0x20, 0xFF), 20);
  Queue(0, "abcdefghijklmnopqrst\r\nuv");
  EXPECT_EQ(CommGetRun(run, 64, 0x01, 0x7E), 21);  // the CR ends the run
}

}  // namespace
