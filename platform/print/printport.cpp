// Printer ports: files, devices (serial lines through termios), sockets and raw CUPS jobs.
#include "printport.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/dospath.h"
#include "platform/core/text.h"
#include "printers.h"

namespace plat {

namespace {

constexpr int kConnectTimeoutMs = 5000;

// "LPT2" -> 2, "PRN" -> 1; 0 for any other name.
int LptNumber(const std::string& upper) {
  if (upper == "PRN") return 1;
  if (upper.size() != 4 || upper.compare(0, 3, "LPT") != 0 || upper[3] < '1' || upper[3] > '9') return 0;
  return upper[3] - '0';
}

bool HasScheme(const std::string& s, const char* scheme) {
  const std::size_t n = std::char_traits<char>::length(scheme);
  return s.size() >= n && strncasecmp(s.c_str(), scheme, n) == 0;
}

// "scheme:/path?options" or "scheme:///path" -> "/path".
std::string UriPath(const std::string& uri) {
  std::string rest = uri.substr(uri.find(':') + 1);
  if (rest.starts_with("//")) rest = rest.substr(2);
  return rest.substr(0, rest.find('?'));
}

bool QueueForDeviceUri(const std::string& uri, std::string& queue) {
  for (const PrinterQueue& q : ListPrinterQueues())
    if (q.deviceUri == uri) {
      queue = q.name;
      return true;
    }
  return false;
}

// A mapped value or a name that is a URI.
bool ResolveUri(const std::string& uri, PrinterPortTarget& out) {
  if (HasScheme(uri, "file:")) {
    out.kind = PrinterPortTarget::kFile;
    out.path = UriPath(uri);
  } else if (HasScheme(uri, "serial:") || HasScheme(uri, "parallel:")) {
    out.kind = PrinterPortTarget::kDevice;
    out.path = UriPath(uri);
  } else if (HasScheme(uri, "socket://")) {
    std::string hostPort = UriPath(uri);
    hostPort = hostPort.substr(0, hostPort.find('/'));
    out.kind = PrinterPortTarget::kSocket;
    const std::size_t colon = hostPort.rfind(':');
    out.host = hostPort.substr(0, colon);
    if (colon != std::string::npos) {
      const long port = std::strtol(hostPort.c_str() + colon + 1, nullptr, 10);
      if (port <= 0 || port > 65535) return false;
      out.port = static_cast<uint16_t>(port);
    }
    return !out.host.empty();
  } else if (HasScheme(uri, "cups:")) {
    out.kind = PrinterPortTarget::kQueue;
    out.path = uri.substr(5);  // empty: the default queue
    return true;
  } else {
    out.kind = PrinterPortTarget::kQueue;
    return QueueForDeviceUri(uri, out.path);
  }
  return !out.path.empty();
}

bool LooksLikeUri(const std::string& s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:\..." is a drive
  for (std::size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(s[i])) && s[i] != '+' && s[i] != '-' && s[i] != '.') return false;
  return true;
}

// ---- Ports ----

bool WriteWhole(int fd, const uint8_t* bytes, int count, int& written) {
  written = 0;
  while (written < count) {
    ssize_t n = write(fd, bytes + written, static_cast<std::size_t>(count - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<int>(n);
  }
  return true;
}

class FilePort : public PrinterPort {
 public:
  explicit FilePort(int fd) : fd_(fd) {}
  ~FilePort() override {
    if (fd_ >= 0) close(fd_);
  }
  int Write(const uint8_t* bytes, int count, int& error) override {
    int written = 0;
    error = WriteWhole(fd_, bytes, count, written) ? 0 : WinErrorFromErrno(errno);
    return written;
  }
  bool Close(int& error) override {
    error = close(fd_) == 0 ? 0 : WinErrorFromErrno(errno);
    fd_ = -1;
    return error == 0;
  }
  bool HasTimeouts() const override { return false; }
  int Descriptor() const override { return fd_; }

 private:
  int fd_;
};

// A device, a pipe or a socket: written without blocking, waiting at most the time-out.
class StreamPort : public PrinterPort {
 public:
  StreamPort(int fd, bool serial) : fd_(fd), serial_(serial) {}
  ~StreamPort() override { Release(); }
  int Write(const uint8_t* bytes, int count, int& error) override {
    return SerialWrite(fd_, bytes, count, writeTimeoutMs_, error);
  }
  bool Flush(int& error) override {
    error = 0;
    if (!isatty(fd_)) return true;
    const uint64_t due = MonotonicMs() + static_cast<uint64_t>(writeTimeoutMs_);
    for (;;) {
      int queued = 0;
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
      if (MonotonicMs() >= due) {
        error = kErrorSemTimeout;
        return false;
      }
      poll(nullptr, 0, 10);
    }
  }
  bool Close(int& error) override {
    error = 0;
    Release();
    return true;
  }
  bool GetState(SerialDcb& dcb, int& error) override {
    if (!serial_) return PrinterPort::GetState(dcb, error);
    return SerialGetState(fd_, dcb, error);
  }
  bool SetState(const SerialDcb& dcb, int& error) override {
    if (!serial_) return PrinterPort::SetState(dcb, error);
    return SerialSetState(fd_, dcb, error);
  }
  int Descriptor() const override { return fd_; }

 private:
  void Release() {
    if (fd_ < 0) return;
    if (serial_)
      SerialClose(fd_);
    else
      close(fd_);
    fd_ = -1;
  }
  int fd_;
  bool serial_;
};

class QueuePort : public PrinterPort {
 public:
  explicit QueuePort(std::unique_ptr<PrintJob> job) : job_(std::move(job)) {}
  int Write(const uint8_t* bytes, int count, int& error) override {
    error = job_->Write(bytes, static_cast<std::size_t>(count)) ? 0 : kErrorGenFailure;
    return error == 0 ? count : 0;
  }
  bool Close(int& error) override { return job_->Finish(error); }

 private:
  std::unique_ptr<PrintJob> job_;
};

int OpenFileDescriptor(const std::string& path, bool append, int& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) error = WinErrorFromErrno(errno);
  return fd;
}

std::unique_ptr<PrinterPort> OpenFile(const std::string& path, bool append, int& error) {
  const int fd = OpenFileDescriptor(path, append, error);
  if (fd < 0) return nullptr;
  return std::make_unique<FilePort>(fd);
}

std::unique_ptr<PrinterPort> OpenDevice(const std::string& path, int& error) {
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = WinErrorFromErrno(errno);
    return nullptr;
  }
  if (!isatty(fd)) return std::make_unique<StreamPort>(fd, false);
  close(fd);  // a serial line: opened like the host line, for this program alone
  fd = SerialOpen(path, error);
  if (fd < 0) return nullptr;
  return std::make_unique<StreamPort>(fd, true);
}

// A TCP connection to the printer, not blocking; -1 with error.
int ConnectSocket(const PrinterPortTarget& t, int& error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(t.host.c_str(), std::to_string(t.port).c_str(), &hints, &found) != 0 || !found) {
    error = kErrorFileNotFound;
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int soError = 0;
      socklen_t len = sizeof soError;
      ok = poll(&p, 1, kConnectTimeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 &&
           soError == 0;
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) error = kErrorFileNotFound;
  return fd;
}

std::unique_ptr<PrinterPort> OpenSocket(const PrinterPortTarget& t, int& error) {
  const int fd = ConnectSocket(t, error);
  if (fd < 0) return nullptr;
  return std::make_unique<StreamPort>(fd, false);
}

std::unique_ptr<PrinterPort> OpenQueue(std::string queue, int& error) {
  if (queue.empty()) {
    std::optional<PrinterQueue> def = DefaultPrinterQueue();
    if (!def) {
      error = kErrorFileNotFound;
      return nullptr;
    }
    queue = def->name;
  }
  std::unique_ptr<PrintJob> job = PrintJob::Start(queue, "ORVEXWIN raw", "application/vnd.cups-raw", {}, error);
  if (!job) return nullptr;
  return std::make_unique<QueuePort>(std::move(job));
}

// The name upper-cased without blanks and without a colon that ends it.
std::string PortKey(const std::string& name) {
  std::string upper = AsciiUpper(TrimBlanks(name));
  if (upper.ends_with(":") && upper.find(':') == upper.size() - 1) upper.pop_back();
  return upper;
}

bool IsComName(const std::string& upper) {
  return upper.size() >= 4 && upper.compare(0, 3, "COM") == 0 &&
         upper.find_first_not_of("0123456789", 3) == std::string::npos;
}

}  // namespace

bool IsDosPortName(const std::string& name) {
  const std::string key = PortKey(name);
  return key == "NUL" || LptNumber(key) != 0 || IsComName(key);
}

bool ResolvePrinterPort(const std::string& name, const std::string& portsFile, PrinterPortTarget& out) {
  out = PrinterPortTarget{};
  std::string value = TrimBlanks(name);
  const std::string upper = PortKey(name);
  if (upper == "NUL") {
    out.kind = PrinterPortTarget::kDevice;
    out.path = "/dev/null";
    return true;
  }
  if (int n = LptNumber(upper)) {
    const std::string lpt = "LPT" + std::to_string(n);
    const char* env = std::getenv(("ORVEX_" + lpt).c_str());
    value = env && *env ? std::string(env) : PortsFileEntry(portsFile, lpt);
    if (value.empty()) value = "/dev/lp" + std::to_string(n - 1);
  } else if (IsComName(upper)) {
    value = ComDevicePath(upper, portsFile);
  }
  if (value.empty()) return false;
  if (LooksLikeUri(value)) return ResolveUri(value, out);
  out.path = ResolveDosPath(value);
  struct stat st{};
  const bool special = stat(out.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  out.kind = special ? PrinterPortTarget::kDevice : PrinterPortTarget::kFile;
  return true;
}

std::unique_ptr<PrinterPort> PrinterPort::Open(const std::string& name, const std::string& portsFile, bool append,
                                               int& error) {
  error = 0;
  PrinterPortTarget t;
  if (!ResolvePrinterPort(name, portsFile, t)) {
    error = kErrorFileNotFound;
    return nullptr;
  }
  switch (t.kind) {
    case PrinterPortTarget::kFile: return OpenFile(t.path, append, error);
    case PrinterPortTarget::kDevice: return OpenDevice(t.path, error);
    case PrinterPortTarget::kSocket: return OpenSocket(t, error);
    case PrinterPortTarget::kQueue: return OpenQueue(t.path, error);
  }
  return nullptr;
}

int OpenPortDescriptor(const std::string& name, const std::string& portsFile, int& error) {
  error = 0;
  PrinterPortTarget t;
  if (!ResolvePrinterPort(name, portsFile, t)) {
    error = kErrorFileNotFound;
    return -1;
  }
  switch (t.kind) {
    case PrinterPortTarget::kFile: return OpenFileDescriptor(t.path, false, error);
    case PrinterPortTarget::kDevice: {
      const int fd = open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) error = WinErrorFromErrno(errno);
      termios tty{};
      if (fd >= 0 && tcgetattr(fd, &tty) == 0) {  // a line takes the bytes as they are
        tty.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(fd, TCSANOW, &tty);
      }
      return fd;
    }
    case PrinterPortTarget::kSocket: return ConnectSocket(t, error);
    case PrinterPortTarget::kQueue: break;
  }
  error = kErrorInvalidParameter;  // a queue takes whole jobs, not a file's writes
  return -1;
}

}  // namespace plat
