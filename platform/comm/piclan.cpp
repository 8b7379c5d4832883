// The PicLan stand-in: servers and services from a configuration file, sessions over TCP.
#include "piclan.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/text.h"

namespace plat::plan {

namespace {

constexpr int kMemorySlots = 4;
constexpr int kConnectionsPerSlot = 4;
constexpr uint64_t kConnectTimeoutMs = 10000;

struct Session {
  int memory = 0;
  int fd = -1;
  bool open = false;
  bool connecting = false;
  uint64_t connectDue = 0;
  int findCalls = 0;
  int servers = 0;  // found by the last search
  std::string foundName, foundHost;
};

bool gLoaded = false;
std::map<std::string, std::string> gServers;  // upper-case name -> host
std::map<int, int> gServices;                 // service number -> TCP port
int gFindCalls = 1;
bool gSlots[kMemorySlots + 1] = {};
std::map<int, Session> gSessions;  // by connection number

void CloseSession(Session& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.open = s.connecting = false;
}

Session* Find(int connection) {
  auto it = gSessions.find(connection);
  return it == gSessions.end() ? nullptr : &it->second;
}

bool Resolve(const std::string& host, in_addr& out) {
  if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

// The open's answer once a connect has finished (or failed).
int ConnectOutcome(Session& s, int err) {
  s.connecting = false;
  if (err == 0) {
    s.open = true;
    return 1;
  }
  CloseSession(s);
  return err == ECONNREFUSED ? PLAN_ERR_NO_SERVICE : PLAN_ERR_NO_SERVER;
}

}  // namespace

bool Load(const std::string& configFile) {
  Unload();
  std::ifstream in(configFile);
  if (!in) return false;
  std::string line;
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    key = AsciiUpper(key);
    if (key == "SERVER") {
      std::string name, host;
      if (words >> name >> host) gServers[AsciiUpper(name)] = host;
    } else if (key == "SERVICE") {
      long number = 0, port = 0;
      if ((words >> number >> port) && port > 0 && port < 65536) gServices[static_cast<int>(number)] = static_cast<int>(port);
    } else if (key == "FINDCALLS") {
      long n = 0;
      if ((words >> n) && n >= 0) gFindCalls = n > 1000000 ? 1000000 : static_cast<int>(n);
    }
  }
  gLoaded = true;
  return true;
}

bool Loaded() { return gLoaded; }

void Unload() {
  for (auto& [n, s] : gSessions) CloseSession(s);
  gSessions.clear();
  gServers.clear();
  gServices.clear();
  gFindCalls = 1;
  for (bool& slot : gSlots) slot = false;
  gLoaded = false;
}

int PLAN_INIT_MEM(int, int, int attempt, int, int) {
  if (!gLoaded) return PLAN_ERR_BAD_HANDLE;
  if (attempt < 0 || attempt >= kMemorySlots) return PLAN_ERR_NO_MEMORY;
  if (gSlots[attempt + 1]) return PLAN_ERR_SLOT_IN_USE;
  gSlots[attempt + 1] = true;
  return attempt + 1;
}

int PLAN_ALLOC_PLCB(int memory, int, int) {
  if (memory < 1 || memory > kMemorySlots || !gSlots[memory]) return PLAN_ERR_BAD_HANDLE;
  for (int k = 0; k < kConnectionsPerSlot; ++k) {
    int number = memory * 16 + k;
    if (!gSessions.count(number)) {
      gSessions[number].memory = memory;
      return number;
    }
  }
  return PLAN_ERR_NO_MEMORY;
}

int PLAN_FIND_SERVERS(int connection, const char* serverName, int* count) {
  Session* s = Find(connection);
  if (!s || !serverName || !count) return PLAN_ERR_BAD_HANDLE;
  if (s->findCalls < gFindCalls) {
    ++s->findCalls;
    return 0;  // the search is still going on
  }
  s->findCalls = 0;
  auto it = gServers.find(AsciiUpper(serverName));
  s->servers = it == gServers.end() ? 0 : 1;
  if (s->servers) {
    s->foundName = it->first;
    s->foundHost = it->second;
  }
  *count = s->servers;
  return 1;
}

int PLAN_GET_SERVER(int connection, int index, char* serverBuffer) {
  Session* s = Find(connection);
  if (!s || !serverBuffer) return PLAN_ERR_BAD_HANDLE;
  if (index < 0 || index >= s->servers) return PLAN_ERR_NO_SERVER;
  // The buffer holds the server's name and host, each zero-terminated.
  std::string entry = s->foundName.substr(0, 40);
  entry.push_back('\0');
  entry += s->foundHost.substr(0, kServerBufferSize - entry.size() - 1);
  std::memset(serverBuffer, 0, kServerBufferSize);
  std::memcpy(serverBuffer, entry.data(), entry.size());
  return 0;
}

int PLAN_OPEN(int connection, int, const char* serverBuffer, int service, int, char* workBuffer) {
  Session* s = Find(connection);
  if (!s || !serverBuffer) return PLAN_ERR_BAD_HANDLE;
  if (s->open) return 1;
  if (s->connecting) {
    pollfd p{s->fd, POLLOUT, 0};
    if (poll(&p, 1, 0) <= 0) {
      if (MonotonicMs() < s->connectDue) return 0;
      CloseSession(*s);
      return PLAN_ERR_TIMEOUT;
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return ConnectOutcome(*s, err);
  }
  auto svc = gServices.find(service);
  if (svc == gServices.end()) return PLAN_ERR_NO_SERVICE;
  std::string host(serverBuffer + strnlen(serverBuffer, 40) + 1);
  in_addr addr{};
  if (!Resolve(host, addr)) return PLAN_ERR_NO_SERVER;
  s->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s->fd < 0) return PLAN_ERR_NO_MEMORY;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(svc->second));
  sa.sin_addr = addr;
  if (workBuffer) std::snprintf(workBuffer, kWorkBufferSize, "%s:%d", host.c_str(), svc->second);
  if (connect(s->fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return ConnectOutcome(*s, 0);
  if (errno != EINPROGRESS) return ConnectOutcome(*s, errno);
  s->connecting = true;
  s->connectDue = MonotonicMs() + kConnectTimeoutMs;
  return 0;
}

int ConnectionFd(int connection) {
  const Session* s = Find(connection);
  return s && s->open ? s->fd : -1;
}

int PLAN_READ(int connection, uint8_t* dest, int room) {
  Session* s = Find(connection);
  if (!s) return PLAN_ERR_BAD_HANDLE;
  if (!s->open) return PLAN_ERR_NOT_OPEN;
  if (room <= 0) return 0;
  ssize_t n = recv(s->fd, dest, static_cast<std::size_t>(room), MSG_DONTWAIT);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return PLAN_ERR_LOST;  // closed by the server or broken
}

int PLAN_WRITE(int connection, const uint8_t* bytes, int count) {
  Session* s = Find(connection);
  if (!s) return PLAN_ERR_BAD_HANDLE;
  if (!s->open) return PLAN_ERR_NOT_OPEN;
  if (count <= 0) return 0;
  ssize_t n = send(s->fd, bytes, static_cast<std::size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return PLAN_ERR_LOST;
}

int PLAN_BREAK(int connection) {
  Session* s = Find(connection);
  if (!s) return PLAN_ERR_BAD_HANDLE;
  if (!s->open) return PLAN_ERR_NOT_OPEN;
  // A break travels as one urgent byte.
  const char nul = 0;
  return send(s->fd, &nul, 1, MSG_OOB | MSG_DONTWAIT | MSG_NOSIGNAL) == 1 ? 0 : PLAN_ERR_LOST;
}

int PLAN_CLOSE(int connection) {
  Session* s = Find(connection);
  if (!s) return PLAN_ERR_BAD_HANDLE;
  if (s->fd >= 0) shutdown(s->fd, SHUT_RDWR);
  CloseSession(*s);
  return 1;
}

int PLAN_TERM_MEM(int memory, int) {
  if (memory < 1 || memory > kMemorySlots || !gSlots[memory]) return PLAN_ERR_BAD_HANDLE;
  for (auto it = gSessions.begin(); it != gSessions.end();) {
    if (it->second.memory == memory) {
      CloseSession(it->second);
      it = gSessions.erase(it);
    } else {
      ++it;
    }
  }
  gSlots[memory] = false;
  return 0;
}

int PLAN_ERROR_MESSAGE_WIN(int result, char* text) {
  if (!text) return PLAN_ERR_BAD_HANDLE;
  const char* msg;
  switch (result) {
    case PLAN_ERR_NO_MEMORY: msg = "Not enough PicLan memory"; break;
    case PLAN_ERR_BAD_HANDLE: msg = "Invalid PicLan handle"; break;
    case PLAN_ERR_LOST: msg = "PicLan connection lost"; break;
    case PLAN_ERR_NOT_OPEN: msg = "PicLan connection not open"; break;
    case PLAN_ERR_NO_SERVER: msg = "PicLan server not found"; break;
    case PLAN_ERR_TIMEOUT: msg = "PicLan server did not answer"; break;
    case PLAN_ERR_NO_SERVICE: msg = "PicLan service not available"; break;
    case PLAN_ERR_SLOT_IN_USE: msg = "PicLan memory slot in use"; break;
    default: msg = "PicLan error"; break;
  }
  std::snprintf(text, kMessageBufferSize, "%s (%d)", msg, result);
  return 0;
}

}  // namespace plat::plan
