// The serial host line, the second COM port (AUX input, OPENI from a port) and the PicLan
// transport. Their state lives in the connection layer's CommState.
#include <algorithm>
#include <cstring>
#include <poll.h>

#include "COMMWS.h"
#include "services.h"
#include "comm_io.h"
#include "platform/comm/piclan.h"
#include "platform/comm/serial.h"
#include "platform/core/clock.h"
#include "platform/gui/display.h"
#include "state.h"
#include "vars.h"

int ComIoResult = 0;

namespace {
constexpr int kMaxPicLanAttempts = 64;          // PLAN_INIT_MEM attempt numbers tried
constexpr uint64_t kPicLanCallAgainMs = 15000;  // "call again" answers stop after this
}  // namespace

std::string ComPortPath(const std::string& name) { return plat::ComDevicePath(name, ConfigFolder() + "ports"); }

// ---- The host line ----

plat::SerialDcb HostLineDcb() {
  plat::SerialDcb dcb;
  dcb.baud = LineSpeedFromSetting(S::Baud.get());
  int bits = S::DataBits.get();
  dcb.byteSize = static_cast<uint8_t>(std::clamp(bits, 0, 255));
  switch (S::Parity.get()) {
    case 'E': case 'e': dcb.parity = plat::kEvenParity; break;
    case 'O': case 'o': dcb.parity = plat::kOddParity; break;
    default: dcb.parity = plat::kNoParity; break;
  }
  switch (S::StopBits.get()) {
    case 2: dcb.stopBits = plat::kTwoStopBits; break;
    case 3: dcb.stopBits = plat::kOne5StopBits; break;
    default: dcb.stopBits = plat::kOneStopBit; break;
  }
  dcb.flags = 0x2213;  // binary, parity check, DTR on, XON/XOFF on input, RTS handshake
  dcb.xonLim = 512;
  dcb.xoffLim = 512;
  dcb.xonChar = 0x11;
  dcb.xoffChar = 0x13;
  dcb.eofChar = 0x7E;
  dcb.evtChar = 0xFF;
  return dcb;
}

int SerialOpen(bool fresh) {
  int& handle = CommState.serialHandle;
  if (fresh && handle >= 0) {
    plat::SerialSetDtr(handle, false);
    plat::SerialClose(handle);
    handle = -1;
  }
  CommState.transport[kCommSerial] = kTransportClosed;
  CommState.CommError = 0;
  int err = 0;
  if (fresh) {
    handle = plat::SerialOpen(ComPortPath("COM" + std::to_string(S::ComPort.get())), err);
    if (handle < 0) {
      if (err == plat::kErrorAccessDenied) return 4;
      if (err == plat::kErrorFileNotFound) return 1;
      return 18;
    }
  }
  if (handle < 0) return 18;  // nothing open to re-apply the settings to
  const plat::SerialDcb want = HostLineDcb();
  plat::SerialDcb got;
  if (!plat::SerialSetState(handle, want, err) || !plat::SerialGetState(handle, got, err)) {
    CommState.CommError = err;
    return 18;
  }
  if (got.baud != want.baud) {
    // The driver chose another speed: remember it, the line stays closed.
    S::Baud.set(LineSpeedToSetting(got.baud));
    return 3;
  }
  CommState.CommError = 0;
  CommState.transport[kCommSerial] = kTransportOpen;
  Services.refreshWindowTitle();
  CommScheduleLinePoll();
  return 0;
}

int SerialErrorPoll() {
  if (CommState.serialHandle < 0) return CommState.CommError;
  uint32_t queued = 0;
  uint32_t flags = plat::SerialClearErrors(CommState.serialHandle, queued);
  if (flags && CommState.CommError == 0) CommState.CommError = static_cast<int32_t>(flags);
  return CommState.CommError;
}

int SerialFillRing(uint8_t* dest, int room) {
  uint32_t queued = 0;
  uint32_t flags = plat::SerialClearErrors(CommState.serialHandle, queued);
  if (flags) {
    if (CommState.CommError == 0) CommState.CommError = static_cast<int32_t>(flags);
    return 0;
  }
  int want = static_cast<int>(std::min<uint32_t>(queued, static_cast<uint32_t>(room)));
  if (want == 0) return 0;
  int err = 0;
  int got = plat::SerialRead(CommState.serialHandle, dest, want, err);
  if (got < 0) {
    if (CommState.CommError == 0) CommState.CommError = err;
    return 0;
  }
  return got;
}

// ---- The second COM port ----

bool IsComPortName(const std::string& name) {
  std::string port = name.substr(0, name.find(':'));
  return port.size() == 4 && SamePrefixNoCase(port, "COM", 3) && port[3] >= '1' && port[3] <= '9';
}

namespace {
uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kPortFlowFlags = 0x2304;  // CTS output flow, XON/XOFF both ways, RTS handshake
}  // namespace

bool OpenComPort(const std::string& nameAndMode, int& handle, const uint8_t* portSettings) {
  handle = -1;
  const std::size_t colon = nameAndMode.find(':');
  const std::string name = nameAndMode.substr(0, colon);
  int err = 0;
  int fd = plat::SerialOpen(ComPortPath(name), err);
  if (fd < 0) return false;
  plat::SerialDcb state;
  plat::SerialDcb wanted;
  bool ok = plat::SerialGetState(fd, state, err);
  wanted = state;
  if (ok) {
    if (colon != std::string::npos) {
      ok = plat::BuildCommDcb(nameAndMode.substr(colon + 1), wanted);
    } else if (portSettings) {
      // PortSettings: baud (32-bit), data bits, stop-bits code, parity code, flag bits (32-bit).
      wanted.baud = ReadLE32(portSettings);
      wanted.byteSize = portSettings[4];
      wanted.stopBits = portSettings[5];
      wanted.parity = portSettings[6];
      wanted.flags = ReadLE32(portSettings + 7);
    } else {
      ok = CommLinks.portDialog && CommLinks.portDialog(name, wanted);
    }
  }
  if (ok) {
    state.baud = wanted.baud;
    state.byteSize = wanted.byteSize;
    state.stopBits = wanted.stopBits;
    state.parity = wanted.parity;
    state.flags = (state.flags & ~kPortFlowFlags) | wanted.flags;
    ok = plat::SerialSetState(fd, state, err);
  }
  if (!ok) {
    plat::SerialClose(fd);
    return false;
  }
  plat::SerialSetWriteTimeout(fd, 1000);
  handle = fd;
  return true;
}

int ComBytesWaiting(int handle) {
  uint32_t queued = 0;
  uint32_t flags = plat::SerialClearErrors(handle, queued);
  if (flags) {
    ComIoResult = -static_cast<int>(flags);
    return 0;
  }
  ComIoResult = 0;
  return static_cast<int>(queued);
}

ShortStr ComReadShortStr(int handle, std::size_t max, std::size_t n) {
  uint32_t queued = 0;
  uint32_t flags = plat::SerialClearErrors(handle, queued);
  ComIoResult = 0;
  if (flags) {
    ComIoResult = -static_cast<int>(flags);
    return {};
  }
  std::size_t want = std::min({n, max, kShortMax, static_cast<std::size_t>(queued)});
  if (want == 0) return {};
  uint8_t buf[kShortMax];
  int err = 0;
  int got = plat::SerialRead(handle, buf, static_cast<int>(want), err);
  if (got < 0) {
    ComIoResult = -err;
    return {};
  }
  return ShortStr(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(got));
}

void CloseComPort(int handle) {
  plat::SerialClose(handle);
  ComIoResult = 0;
}

// ---- PicLan ----

void PicLanBind() {
  CommState.transport[kCommPicLan] = plat::plan::Load(ConfigFolder() + "piclan") ? kTransportClosed : kTransportMissing;
}

int PicLanErrorPoll() {
  if (CommState.picLastResult < 0) {
    CommState.CommError = CommState.picLastResult;
    CommState.picLastResult = 0;  // moved: shown once per failure
  }
  return CommState.CommError;
}

void PicLanRelease(bool close) {
  if (close && CommState.connection >= 0) {
    const uint64_t until = plat::MonotonicMs() + kPicLanCallAgainMs;
    while (plat::plan::PLAN_CLOSE(CommState.connection) == 0 && plat::MonotonicMs() < until) poll(nullptr, 0, 10);
  }
  if (CommState.picMemory >= 0) plat::plan::PLAN_TERM_MEM(CommState.picMemory, 0);
  CommState.picMemory = -1;
  CommState.connection = -1;
  if (CommState.transport[kCommPicLan] != kTransportMissing) CommState.transport[kCommPicLan] = kTransportClosed;
}

namespace {
void ShowPicLanError(int result, const char* caption) {
  char text[plat::plan::kMessageBufferSize] = {};
  plat::plan::PLAN_ERROR_MESSAGE_WIN(result, text);
  plat::MessageBox(0, text, caption, plat::MB_OK);
}

// Between two "call again" answers: keep the window alive and watch the abort key.
// False when the user aborted or the time is up (code set).
bool PicLanMayCallAgain(uint64_t until, int& code) {
  Services.pollKeyboard(false);
  if (UserAbort) {
    code = 13;
    return false;
  }
  if (plat::MonotonicMs() >= until) {
    code = 11;
    return false;
  }
  poll(nullptr, 0, 5);
  return true;
}

// SERVER[:n[:n...]] -> the server and its service numbers (-1 when none is given).
void SplitPicLanHost(const std::string& host, std::string& server, std::vector<int>& services) {
  std::size_t colon = host.find(':');
  server = host.substr(0, colon);
  services.clear();
  while (colon != std::string::npos && services.size() < 32) {
    std::size_t next = host.find(':', colon + 1);
    std::string part = host.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
    long v = 0;
    for (char c : part.substr(0, 9))
      if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    services.push_back(static_cast<int>(v));
    colon = next;
  }
  if (services.empty()) services.push_back(-1);
}

// Finds the server and opens the first service it offers; the open code.
int PicLanConnect(const std::string& server, const std::vector<int>& services) {
  namespace plan = plat::plan;
  const int conn = CommState.connection;
  const uint64_t until = plat::MonotonicMs() + kPicLanCallAgainMs;
  int code = 8;
  int count = 0;
  int found;
  while ((found = plan::PLAN_FIND_SERVERS(conn, server.c_str(), &count)) == 0)
    if (!PicLanMayCallAgain(until, code)) return code;
  if (found < 0 || count != 1) return 8;
  char serverBuffer[plan::kServerBufferSize] = {};
  char work[plan::kWorkBufferSize] = {};
  if (plan::PLAN_GET_SERVER(conn, 0, serverBuffer) < 0) return 8;
  for (std::size_t i = 0; i < services.size(); ++i) {
    int r;
    while ((r = plan::PLAN_OPEN(conn, 2, serverBuffer, services[i], 0, work)) == 0)
      if (!PicLanMayCallAgain(until, code)) return code;
    if (r > 0) return 0;
    CommState.picLastResult = r;
    if (r != plan::PLAN_ERR_NO_SERVICE) break;
  }
  return 8;
}
}  // namespace

int PicLanOpen(bool) {
  namespace plan = plat::plan;
  if (CommState.transport[kCommPicLan] != kTransportClosed) return 6;
  int memory = plan::PLAN_ERR_SLOT_IN_USE;
  for (int attempt = 0; attempt < kMaxPicLanAttempts && memory == plan::PLAN_ERR_SLOT_IN_USE; ++attempt)
    memory = plan::PLAN_INIT_MEM(1, 16, attempt, 16, 0);
  if (memory < 0) {
    ShowPicLanError(memory, "PicLan error on plan_init_mem");
    return memory == plan::PLAN_ERR_NO_MEMORY ? 5 : 6;
  }
  const int conn = plan::PLAN_ALLOC_PLCB(memory, 2, 2);
  if (conn < 0) {
    ShowPicLanError(conn, "PicLan error on alloc");
    plan::PLAN_TERM_MEM(memory, 0);
    return 7;
  }
  CommState.picMemory = memory;
  CommState.connection = conn;
  CommState.transport[kCommPicLan] = kTransportConnecting;
  int code = 8;
  if (!S::HostName.empty()) {
    const std::string host = UpperShortStr(S::HostName.get());
    std::string server;
    std::vector<int> services;
    SplitPicLanHost(host, server, services);
    ConnectedHost = host;
    code = PicLanConnect(server, services);
  }
  if (code == 0) {
    CommState.transport[kCommPicLan] = kTransportOpen;
    Services.refreshWindowTitle();
    CommScheduleLinePoll();
    return 0;
  }
  // A failed open gives its handles back, so the next open can run.
  PicLanRelease(false);
  CommScheduleLinePoll();
  return code;
}
