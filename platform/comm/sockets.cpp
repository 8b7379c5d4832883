// Winsock-style and BSD-style socket calls over Linux sockets.
#include "sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/core/loop.h"

namespace plat::wsa {

namespace {

struct Notification {
  WindowId window = 0;
  uint32_t message = 0;
  long events = 0;
  int watchId = -1;
  bool readArmed = false;  // FD_READ waits for the next Recv before it fires again
};

struct Lookup {
  HostEntry* result = nullptr;
  WindowId window = 0;
  uint32_t message = 0;
};

int gLastError = 0;
bool gStarted = false;
int gNextLookup = 1;
std::map<int, Notification> gNotifications;  // by socket
std::map<int, Lookup> gLookups;              // requests still wanted, by handle

// errno, BSD number; the Winsock number is 10000 + the BSD number.
struct ErrnoRow {
  int err;
  int bsd;
};
constexpr ErrnoRow kErrnoTable[] = {
    {EINTR, 4},         {EBADF, 9},          {EACCES, 13},        {EFAULT, 14},
    {EINVAL, 22},       {EMFILE, 24},        {EPIPE, 32},         {EWOULDBLOCK, 35},
    {EINPROGRESS, 36},  {EALREADY, 37},      {ENOTSOCK, 38},      {EMSGSIZE, 40},
    {EADDRINUSE, 48},   {EADDRNOTAVAIL, 49}, {ENETDOWN, 50},      {ENETUNREACH, 51},
    {ENETRESET, 52},    {ECONNABORTED, 53},  {ECONNRESET, 54},    {ENOBUFS, 55},
    {EISCONN, 56},      {ENOTCONN, 57},      {ESHUTDOWN, 58},     {ETIMEDOUT, 60},
    {ECONNREFUSED, 61}, {EHOSTDOWN, 64},     {EHOSTUNREACH, 65},
};

int BsdNumber(int err) {
  if (err == EAGAIN) err = EWOULDBLOCK;
  for (const ErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.bsd;
  return 0;
}

int Fail(int err) {
  gLastError = ErrorFromErrno(err);
  return -1;
}

void DropWatch(Notification& n) {
  if (n.watchId >= 0) RemoveFdWatch(n.watchId);
  n.watchId = -1;
  n.readArmed = false;
}

void OnSocketEvent(int s, short revents) {
  auto it = gNotifications.find(s);
  if (it == gNotifications.end()) return;
  Notification& n = it->second;
  if (n.events & FD_CONNECT) {
    // The connect has finished one way or the other: report it once.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    DropWatch(n);
    n.events &= ~FD_CONNECT;
    PostMessage(n.window, n.message, static_cast<uintptr_t>(s), MakeReply(FD_CONNECT, soError ? ErrorFromErrno(soError) : 0));
    return;
  }
  if (n.events & FD_READ) {
    n.readArmed = false;  // one-shot until the next Recv
    PostMessage(n.window, n.message, static_cast<uintptr_t>(s), MakeReply(FD_READ, 0));
  }
}

void WatchSocket(int s, Notification& n) {
  DropWatch(n);
  short events = (n.events & FD_CONNECT) ? POLLOUT : POLLIN;
  n.watchId = AddFdWatch(s, events, OnSocketEvent, true);
  n.readArmed = true;
}

// Winsock re-enables FD_READ after each receive call.
void RearmRead(int s) {
  auto it = gNotifications.find(s);
  if (it == gNotifications.end()) return;
  Notification& n = it->second;
  if ((n.events & FD_READ) && !(n.events & FD_CONNECT) && !n.readArmed && n.watchId >= 0) {
    RearmFdWatch(n.watchId);
    n.readArmed = true;
  }
}

}  // namespace

int ErrorFromErrno(int err) {
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS) return WSAEWOULDBLOCK;
  if (err == EPIPE) return WSAESHUTDOWN;  // the connection was shut down under us
  int bsd = BsdNumber(err);
  return bsd ? 10000 + bsd : WSAEINVAL;
}

int BsdErrorFromErrno(int err) {
  int bsd = BsdNumber(err);
  return bsd ? bsd : err;
}

int ErrorFromLookup(int gaiResult) {
  switch (gaiResult) {
    case 0: return 0;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    default: return WSANO_RECOVERY;
  }
}

int GetLastError() { return gLastError; }
void SetLastError(int error) { gLastError = error; }

int Startup(uint16_t versionAsked, uint16_t& versionGranted) {
  uint8_t major = versionAsked & 0xFF, minor = versionAsked >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return WSAEINVAL;
  versionGranted = 0x0101;
  gStarted = true;
  return 0;
}

int Cleanup() {
  gStarted = false;
  return 0;
}

bool IsStarted() { return gStarted; }

int Socket() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? Fail(errno) : s;
}

int Connect(int s, uint32_t addressNet, uint16_t portNet) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = portNet;
  sa.sin_addr.s_addr = addressNet;
  if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  return Fail(errno);
}

int Recv(int s, void* buffer, int count, bool peek) {
  if (count < 0) count = 0;
  ssize_t n = recv(s, buffer, static_cast<std::size_t>(count), peek ? MSG_PEEK : 0);
  int err = errno;
  if (!peek) RearmRead(s);
  return n < 0 ? Fail(err) : static_cast<int>(n);
}

int Send(int s, const void* bytes, int count) {
  if (count < 0) count = 0;
  ssize_t n = send(s, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int CloseSocket(int s) {
  auto it = gNotifications.find(s);
  if (it != gNotifications.end()) {
    DropWatch(it->second);
    gNotifications.erase(it);
  }
  return close(s) == 0 ? 0 : Fail(errno);
}

int SetNonBlocking(int s, bool on) {
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return Fail(errno);
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(errno);
}

int BytesWaiting(int s, unsigned long& n) {
  int v = 0;
  if (ioctl(s, FIONREAD, &v) != 0) return Fail(errno);
  n = v < 0 ? 0 : static_cast<unsigned long>(v);
  return 0;
}

static int PollOne(int s, short events, int timeoutMs) {
  pollfd p{s, events, 0};
  int r;
  do r = poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  if (r < 0) return Fail(errno);
  if (r > 0 && (p.revents & POLLNVAL)) return Fail(ENOTSOCK);
  return r > 0 ? 1 : 0;
}

int SelectReadable(int s, int timeoutMs) { return PollOne(s, POLLIN, timeoutMs); }
int WaitWritable(int s, int timeoutMs) { return PollOne(s, POLLOUT, timeoutMs); }

bool PeerClosed(int s) {
  // POLLRDHUP tells of the peer's shut-down even while its last bytes are still unread.
  pollfd p{s, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char c;
  return recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int GetSockName(int s, uint32_t& addressNet) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail(errno);
  addressNet = sa.sin_addr.s_addr;
  return 0;
}

int SetSockOptInt(int s, int level, int option, int value) {
  return setsockopt(s, level, option, &value, sizeof value) == 0 ? 0 : Fail(errno);
}

uint16_t Htons(uint16_t v) { return htons(v); }

uint32_t InetAddr(const std::string& text) {
  in_addr a{};
  if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return kInaddrNone;
  return a.s_addr;
}

std::string InetNtoa(uint32_t addressNet) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = addressNet;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

// The look-up itself, thread-safe (no shared state touched).
static int LookUp(const std::string& name, std::vector<uint32_t>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int r = getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (r != 0) return ErrorFromLookup(r);
  for (addrinfo* p = res; p; p = p->ai_next)
    addresses.push_back(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  return addresses.empty() ? WSANO_DATA : 0;
}

bool GetHostByName(const std::string& name, HostEntry& out) {
  out.addresses.clear();
  int err = LookUp(name, out.addresses);
  if (err) gLastError = err;
  return err == 0;
}

int AsyncGetHostByName(WindowId window, uint32_t message, const std::string& name, HostEntry* result) {
  if (!result) {
    gLastError = WSAEFAULT;
    return 0;
  }
  int handle = gNextLookup++;
  if (gNextLookup > 0x7FFF) gNextLookup = 1;
  gLookups[handle] = Lookup{result, window, message};
  try {
    std::thread([handle, name] {
      std::vector<uint32_t> addresses;
      int err = LookUp(name, addresses);
      RunOnMainThread([handle, err, addresses] {
        auto it = gLookups.find(handle);
        if (it == gLookups.end()) return;  // cancelled meanwhile
        Lookup req = it->second;
        gLookups.erase(it);
        req.result->addresses = addresses;
        PostMessage(req.window, req.message, static_cast<uintptr_t>(handle),
                    MakeReply(static_cast<unsigned>(addresses.size()), err));
      });
    }).detach();
  } catch (...) {
    gLookups.erase(handle);
    gLastError = WSAENOBUFS;
    return 0;
  }
  return handle;
}

int CancelAsyncRequest(int handle) {
  if (gLookups.erase(handle) == 0) {
    gLastError = WSAEINVAL;
    return -1;
  }
  return 0;
}

int AsyncSelect(int s, WindowId window, uint32_t message, long events) {
  if (events == 0) {
    auto it = gNotifications.find(s);
    if (it != gNotifications.end()) {
      DropWatch(it->second);
      gNotifications.erase(it);
    }
    return 0;
  }
  if (SetNonBlocking(s, true) != 0) return -1;
  Notification& n = gNotifications[s];
  n.window = window;
  n.message = message;
  n.events = events;
  WatchSocket(s, n);
  return 0;
}

bool IsBlocking() { return false; }
int CancelBlockingCall() {
  gLastError = WSAEINVAL;  // no blocking call can be in progress here
  return -1;
}

void ResetSockets() {
  for (auto& [s, n] : gNotifications) DropWatch(n);
  gNotifications.clear();
  gLookups.clear();
  gLastError = 0;
  gStarted = false;
}

}  // namespace plat::wsa

namespace plat::wlib {

namespace {
int gLastError = 0;

int Fail(int err) {
  gLastError = wsa::BsdErrorFromErrno(err);
  return -1;
}
}  // namespace

int32_t HostNameToAddress(const std::string& name) {
  uint32_t a = wsa::InetAddr(name);
  if (a != wsa::kInaddrNone) return static_cast<int32_t>(a);
  wsa::HostEntry e;
  if (!wsa::GetHostByName(name, e)) {
    gLastError = wsa::GetLastError() - 11000;  // the resolver's h_errno numbers 1..4
    return -1;
  }
  return static_cast<int32_t>(e.addresses.front());
}

int Socket(int family, int type, int protocol) {
  if (family != AF_INET || type != SOCK_STREAM) return Fail(EINVAL);
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  return s < 0 ? Fail(errno) : s;
}

int Connect(int s, const uint8_t* record, int length) {
  if (!record || length < 16) return Fail(EINVAL);
  sockaddr_in sa{};
  sa.sin_family = static_cast<sa_family_t>(record[0] | (record[1] << 8));
  std::memcpy(&sa.sin_port, record + 2, 2);
  std::memcpy(&sa.sin_addr.s_addr, record + 4, 4);
  if (sa.sin_family != AF_INET) return Fail(EINVAL);
  return connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : Fail(errno);
}

int Ioctl(int s, unsigned long code, unsigned long* value) {
  if (code != kFionbio || !value) return Fail(EINVAL);
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return Fail(errno);
  flags = *value ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(errno);
}

int Receive(int s, void* buffer, int count) {
  ssize_t n = recv(s, buffer, static_cast<std::size_t>(count < 0 ? 0 : count), 0);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int Send(int s, const void* bytes, int count) {
  ssize_t n = send(s, bytes, static_cast<std::size_t>(count < 0 ? 0 : count), MSG_NOSIGNAL);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int LastError() { return gLastError; }

int Close(int s) { return close(s) == 0 ? 0 : Fail(errno); }

uint16_t Htons(uint16_t v) { return htons(v); }

}  // namespace plat::wlib
