// libFuzzer: bytes from the line into the Zmodem receiver, headers and subpackets among
// them, run step by step to its end on a clock that moves on with every look, so its
// time-outs come at once; files go into a folder of their own, emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ApCom.h"
#include "ApZmodem.h"
#include "links.h"
#include "state.h"
#include "vars.h"
#include "platform/core/clock.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/orvex-zmfuzz-XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return folder;
}

bool inputDone = false;
int GetByte(ZmPort& port) {
  if (port.inHead < port.inTail) return port.inBuffer[port.inHead++];
  inputDone = true;
  return -1;
}
bool ByteReady(ZmPort& port) { return port.inHead < port.inTail; }
void PutNothing(ZmPort&, uint8_t) {}
void NoBreak(ZmPort&) {}
void NoError(ZmPort&, uint16_t) {}
// Input stays: discarding it would leave the rest of the input unread.
void FlushNothing(ZmPort&, bool, bool) {}
void Status(ZmPort& port, PortBufferStatus& s) {
  s.inUsed = static_cast<int>(port.inTail - port.inHead);
  s.inFree = 1024;
  s.outFree = 2079;
  s.outUsed = 0;
}
// Once the input is read, the user aborts: the cancel path runs and the receive ends.
bool AbortWhenRead() { return inputDone; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  setenv("ORVEX_DISPLAY", "headless", 1);
  static uint64_t now = 1000000;
  ResetAllUnits();
  plat::SetClockForTest([] { return now += 40; });
  S::DownloadMode.set(1);
  S::DownloadDir.set(Folder() + "/");

  PortProcs.getChar = GetByte;
  PortProcs.charReady = ByteReady;
  PortProcs.putChar = PutNothing;
  PortProcs.putBlock = nullptr;
  PortProcs.sendBreak = NoBreak;
  PortProcs.errorHandler = NoError;
  PortProcs.flushBuffers = FlushNothing;
  PortProcs.bufferStatus = Status;

  ZmPort port;
  port.options = 0x77;
  port.inBuffer.assign(data, data + size);
  port.inTail = size;
  port.abortFunc = AbortWhenRead;
  inputDone = false;

  auto z = std::make_unique<ZmRecord>();
  if (ZmCreate(*z, &port, 0)) {
    ZmReceiveInit(*z);
    for (int step = 0; step < 200000 && ZmReceiveStep(*z) != kStepDone; ++step) {
    }
    ZmFree(*z);
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) std::filesystem::remove_all(entry.path(), ec);
  return 0;
}
