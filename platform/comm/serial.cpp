// Serial ports over termios.
#include "serial.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/serial.h>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/text.h"

namespace plat {

namespace {

struct PortRecord {
  serial_icounter_struct counts{};  // the driver's counters at the last ClearCommError
  bool haveCounts = false;
  int writeTimeoutMs = 0;
};
std::map<int, PortRecord> gPorts;  // by open descriptor

struct SpeedRow {
  uint32_t speed;
  speed_t code;
};
constexpr SpeedRow kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

bool SpeedCode(uint32_t speed, speed_t& code) {
  for (const SpeedRow& row : kSpeeds)
    if (row.speed == speed) {
      code = row.code;
      return true;
    }
  return false;
}

uint32_t SpeedFromCode(speed_t code) {
  for (const SpeedRow& row : kSpeeds)
    if (row.code == code) return row.speed;
  return 0;
}

// "COM3" -> 3; 0 when the name is not COMn.
int ComNumber(const std::string& name) {
  std::string u = AsciiUpper(TrimBlanks(name));
  if (u.size() < 4 || u.size() > 6 || u.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (std::size_t i = 3; i < u.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(u[i]))) return 0;
    n = n * 10 + (u[i] - '0');
  }
  return n >= 1 && n <= 256 ? n : 0;
}

}  // namespace

int WinErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ENOTTY:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    default:
      return kErrorGenFailure;
  }
}

std::string PortsFileEntry(const std::string& portsFile, const std::string& portName) {
  const std::string wanted = AsciiUpper(TrimBlanks(portName));
  std::ifstream in(portsFile);
  std::string line;
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    line = TrimBlanks(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t sep = line.find_first_of("= \t");
    if (sep == std::string::npos) continue;
    if (AsciiUpper(TrimBlanks(line.substr(0, sep))) != wanted) continue;
    std::string path = TrimBlanks(line.substr(sep + 1));
    if (!path.empty() && path[0] == '=') path = TrimBlanks(path.substr(1));
    return path;
  }
  return {};
}

std::string ComDevicePath(const std::string& name, const std::string& portsFile) {
  int n = ComNumber(name);
  if (n == 0) return TrimBlanks(name);
  std::string comName = "COM" + std::to_string(n);
  if (const char* env = std::getenv(("ORVEX_" + comName).c_str()); env && *env) return env;
  std::string fromFile = portsFile.empty() ? std::string() : PortsFileEntry(portsFile, comName);
  if (!fromFile.empty()) return fromFile;
  return "/dev/ttyS" + std::to_string(n - 1);
}

int SerialOpen(const std::string& path, int& error) {
  error = 0;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = WinErrorFromErrno(errno);
    return -1;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {  // not a serial device
    error = kErrorFileNotFound;
    close(fd);
    return -1;
  }
  // Exclusive: one opener among our programs (flock) and among others (TIOCEXCL).
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = kErrorAccessDenied;
    close(fd);
    return -1;
  }
  ioctl(fd, TIOCEXCL);
  PortRecord& rec = gPorts[fd];
  rec = PortRecord{};
  rec.haveCounts = ioctl(fd, TIOCGICOUNT, &rec.counts) == 0;
  return fd;
}

void SerialClose(int fd) {
  if (fd < 0) return;
  gPorts.erase(fd);
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  close(fd);
}

void DcbToTermios(const SerialDcb& dcb, termios& t) {
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[std::clamp<int>(dcb.byteSize, 5, 8) - 5];
  switch (dcb.parity) {
    case kOddParity: t.c_cflag |= PARENB | PARODD; break;
    case kEvenParity: t.c_cflag |= PARENB; break;
    case kMarkParity: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kSpaceParity: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (dcb.stopBits != kOneStopBit) t.c_cflag |= CSTOPB;  // 1.5 has no termios form: two
  if (dcb.flags & kDcbOutxCtsFlow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (dcb.flags & kDcbOutX) t.c_iflag |= IXON;
  if (dcb.flags & kDcbInX) t.c_iflag |= IXOFF;
  if ((dcb.flags & kDcbParity) && dcb.parity != kNoParity) t.c_iflag |= INPCK;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = dcb.xonChar;
  t.c_cc[VSTOP] = dcb.xoffChar;
}

void TermiosToDcb(const termios& t, SerialDcb& dcb) {
  switch (t.c_cflag & CSIZE) {
    case CS5: dcb.byteSize = 5; break;
    case CS6: dcb.byteSize = 6; break;
    case CS7: dcb.byteSize = 7; break;
    default: dcb.byteSize = 8; break;
  }
  if (!(t.c_cflag & PARENB))
    dcb.parity = kNoParity;
  else if (t.c_cflag & CMSPAR)
    dcb.parity = (t.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
  else
    dcb.parity = (t.c_cflag & PARODD) ? kOddParity : kEvenParity;
  dcb.stopBits = (t.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
  dcb.flags &= ~(kDcbOutxCtsFlow | kDcbOutX | kDcbInX);
  if (t.c_cflag & CRTSCTS) dcb.flags |= kDcbOutxCtsFlow;
  if (t.c_iflag & IXON) dcb.flags |= kDcbOutX;
  if (t.c_iflag & IXOFF) dcb.flags |= kDcbInX;
  dcb.xonChar = t.c_cc[VSTART];
  dcb.xoffChar = t.c_cc[VSTOP];
}

bool SerialSetState(int fd, const SerialDcb& dcb, int& error) {
  error = 0;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    error = WinErrorFromErrno(errno);
    return false;
  }
  if (dcb.byteSize < 5 || dcb.byteSize > 8 || dcb.parity > kSpaceParity || dcb.stopBits > kTwoStopBits ||
      dcb.baud == 0) {
    error = kErrorInvalidParameter;
    return false;
  }
  DcbToTermios(dcb, t);
  speed_t code = B0;
  bool standard = SpeedCode(dcb.baud, code);
  if (standard) {
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0 || (!standard && !SetCustomSpeed(fd, dcb.baud))) {
    error = WinErrorFromErrno(errno);
    if (error == kErrorFileNotFound) error = kErrorInvalidParameter;
    return false;
  }
  if (dcb.flags & (kDcbDtrEnable | kDcbDtrHandshake)) SerialSetDtr(fd, true);
  return true;
}

bool SerialGetState(int fd, SerialDcb& dcb, int& error) {
  error = 0;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    error = WinErrorFromErrno(errno);
    return false;
  }
  uint32_t speed = SpeedFromCode(cfgetospeed(&t));
  dcb.baud = speed ? speed : GetCustomSpeed(fd);
  TermiosToDcb(t, dcb);
  return true;
}

uint32_t SerialClearErrors(int fd, uint32_t& queued) {
  queued = 0;
  int n = 0;
  if (ioctl(fd, FIONREAD, &n) == 0 && n > 0) queued = static_cast<uint32_t>(n);
  auto it = gPorts.find(fd);
  if (it == gPorts.end() || !it->second.haveCounts) return 0;
  serial_icounter_struct now{};
  if (ioctl(fd, TIOCGICOUNT, &now) != 0) return 0;
  const serial_icounter_struct& was = it->second.counts;
  uint32_t flags = 0;
  if (now.overrun != was.overrun) flags |= CE_OVERRUN;
  if (now.buf_overrun != was.buf_overrun) flags |= CE_RXOVER;
  if (now.parity != was.parity) flags |= CE_RXPARITY;
  if (now.frame != was.frame) flags |= CE_FRAME;
  if (now.brk != was.brk) flags |= CE_BREAK;
  it->second.counts = now;
  return flags;
}

int SerialRead(int fd, uint8_t* dest, int count, int& error) {
  error = 0;
  if (count <= 0) return 0;
  ssize_t n = read(fd, dest, static_cast<std::size_t>(count));
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  error = WinErrorFromErrno(errno);
  return -1;
}

int SerialWrite(int fd, const uint8_t* bytes, int count, int timeoutMs, int& error) {
  error = 0;
  int done = 0;
  const uint64_t due = MonotonicMs() + static_cast<uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  while (done < count) {
    ssize_t n = write(fd, bytes + done, static_cast<std::size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      error = WinErrorFromErrno(errno);
      break;
    }
    uint64_t now = MonotonicMs();
    if (now >= due) {
      error = kErrorSemTimeout;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(due - now < 50 ? due - now : 50));
  }
  return done;
}

bool SerialSetBreak(int fd, bool on) { return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0; }

bool SerialSetDtr(int fd, bool on) {
  int bits = TIOCM_DTR;
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool SerialResumeOutput(int fd) { return tcflow(fd, TCOON) == 0; }

void SerialSetWriteTimeout(int fd, int timeoutMs) {
  auto it = gPorts.find(fd);
  if (it != gPorts.end()) it->second.writeTimeoutMs = timeoutMs;
}

int SerialWriteTimeout(int fd) {
  auto it = gPorts.find(fd);
  return it == gPorts.end() ? 0 : it->second.writeTimeoutMs;
}

// ---- BuildCommDCB ----

namespace {

bool ReadNumber(const std::string& s, uint32_t& v) {
  if (s.empty() || s.size() > 9) return false;
  v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

// The MODE command's two-digit speed abbreviations.
uint32_t ModeSpeed(uint32_t v) {
  switch (v) {
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: return v;
  }
}

bool ParityCode(const std::string& s, uint8_t& code) {
  static const std::string letters = "NOEMS";
  std::string u = AsciiUpper(s);
  if (u.size() != 1 || letters.find(u[0]) == std::string::npos) return false;
  code = static_cast<uint8_t>(letters.find(u[0]));
  return true;
}

bool StopCode(const std::string& s, uint8_t& code) {
  if (s == "1") code = kOneStopBit;
  else if (s == "1.5") code = kOne5StopBits;
  else if (s == "2") code = kTwoStopBits;
  else return false;
  return true;
}

bool DataBits(const std::string& s, uint8_t& bits) {
  uint32_t v = 0;
  if (!ReadNumber(s, v) || v < 5 || v > 8) return false;
  bits = static_cast<uint8_t>(v);
  return true;
}

constexpr uint32_t kFlowBits =
    kDcbOutxCtsFlow | kDcbOutxDsrFlow | kDcbOutX | kDcbInX | kDcbDtrHandshake | kDcbRtsHandshake;

// "baud=9600 parity=n data=8 stop=1 xon=on octs=off dtr=on rts=hs"
bool BuildKeyValue(const std::string& mode, SerialDcb& dcb) {
  std::size_t pos = 0;
  int items = 0;
  while (pos < mode.size() && items < 32) {
    std::size_t a = mode.find_first_not_of(" \t,", pos);
    if (a == std::string::npos) break;
    std::size_t b = mode.find_first_of(" \t,", a);
    std::string item = mode.substr(a, b == std::string::npos ? std::string::npos : b - a);
    pos = b == std::string::npos ? mode.size() : b;
    ++items;
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    std::string key = AsciiUpper(item.substr(0, eq)), val = AsciiUpper(item.substr(eq + 1));
    uint32_t v = 0;
    if (key == "BAUD") {
      if (!ReadNumber(val, v) || v == 0) return false;
      dcb.baud = ModeSpeed(v);
    } else if (key == "PARITY") {
      if (!ParityCode(val, dcb.parity)) return false;
    } else if (key == "DATA") {
      if (!DataBits(val, dcb.byteSize)) return false;
    } else if (key == "STOP") {
      if (!StopCode(val, dcb.stopBits)) return false;
    } else if (key == "XON" || key == "OCTS" || key == "ODSR" || key == "IDSR" || key == "TO") {
      if (val != "ON" && val != "OFF") return false;
      uint32_t bit = 0;
      if (key == "XON") bit = kDcbOutX | kDcbInX;
      else if (key == "OCTS") bit = kDcbOutxCtsFlow;
      else if (key == "ODSR") bit = kDcbOutxDsrFlow;
      dcb.flags = val == "ON" ? (dcb.flags | bit) : (dcb.flags & ~bit);
    } else if (key == "DTR" || key == "RTS") {
      uint32_t enable = key == "DTR" ? kDcbDtrEnable : kDcbRtsEnable;
      uint32_t hs = key == "DTR" ? kDcbDtrHandshake : kDcbRtsHandshake;
      dcb.flags &= ~(enable | hs);
      if (val == "ON") dcb.flags |= enable;
      else if (val == "HS") dcb.flags |= hs;
      else if (val != "OFF" && val != "TG") return false;
    } else {
      return false;
    }
  }
  return items > 0;
}

// "9600,n,8,1[,x|p]" (blanks allowed around the commas; later fields may be left out).
bool BuildPositional(const std::string& mode, SerialDcb& dcb) {
  std::string fields[6];
  int count = 0;
  std::size_t pos = 0;
  while (count < 6) {
    std::size_t comma = mode.find(',', pos);
    fields[count++] = TrimBlanks(mode.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
    if (count == 6) return false;  // too many fields
  }
  uint32_t baud = 0;
  if (!ReadNumber(fields[0], baud) || baud == 0) return false;
  SerialDcb out = dcb;
  out.baud = ModeSpeed(baud);
  if (count > 1 && !fields[1].empty() && !ParityCode(fields[1], out.parity)) return false;
  if (count > 2 && !fields[2].empty() && !DataBits(fields[2], out.byteSize)) return false;
  if (count > 3 && !fields[3].empty() && !StopCode(fields[3], out.stopBits)) return false;
  out.flags = (out.flags & ~kFlowBits) | kDcbBinary | kDcbDtrEnable | kDcbRtsEnable;
  if (count > 4 && !fields[4].empty()) {
    std::string f = AsciiUpper(fields[4]);
    if (f == "X") out.flags |= kDcbOutX | kDcbInX;
    else if (f == "P") out.flags = (out.flags & ~(kDcbDtrEnable | kDcbRtsEnable)) | kDcbOutxCtsFlow |
                                   kDcbOutxDsrFlow | kDcbDtrHandshake | kDcbRtsHandshake;
    else return false;
  }
  dcb = out;
  return true;
}

}  // namespace

bool BuildCommDcb(const std::string& mode, SerialDcb& dcb) {
  std::string m = TrimBlanks(mode);
  if (m.empty()) return false;
  if (m.find('=') != std::string::npos) {
    SerialDcb out = dcb;
    out.flags |= kDcbBinary;
    if (!BuildKeyValue(m, out)) return false;
    dcb = out;
    return true;
  }
  return BuildPositional(m, dcb);
}

void ResetSerial() {
  for (auto& [fd, rec] : gPorts) close(fd);
  gPorts.clear();
}

}  // namespace plat
