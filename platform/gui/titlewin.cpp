#include "titlewin.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/core/clock.h"
#include "platform/core/loop.h"

namespace plat {

namespace {

// What one connection may carry: the title and at most this many messages.
constexpr uint32_t kMaxTitle = 4096;
constexpr uint32_t kMaxMessages = 64;
constexpr uint64_t kLockWaitMs = 30000;

// 64-bit FNV-1a: socket names stay short whatever the title.
std::string TitleHash(const std::string& title) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : title) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[32];
  snprintf(buf, sizeof buf, "%016llx.sock", static_cast<unsigned long long>(h));
  return buf;
}

// A folder of ours that nobody else can enter; created when missing.
bool SafeFolder(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool SocketAddress(const std::string& path, sockaddr_un& addr) {
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

void PutWord(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetWord(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// Connects to the socket; -1 when nobody listens there (a socket file without a program
// behind it is removed).
int ConnectTo(const std::string& path) {
  sockaddr_un addr;
  if (!SocketAddress(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  int err = errno;
  close(fd);
  if (err == ECONNREFUSED) unlink(path.c_str());
  return -1;
}

bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// One accepted connection: the bytes until the sender closes it.
struct Incoming {
  int fd = -1;
  int watch = 0;
  std::string bytes;
};

// Delivers the messages when the title is the listener's own.
void Deliver(const std::string& bytes, const std::string& title, const TitleListener::Handler& handler) {
  if (bytes.size() < 4) return;
  uint32_t titleLength = GetWord(bytes, 0);
  if (titleLength > kMaxTitle || bytes.size() < 8 + size_t{titleLength}) return;
  if (bytes.compare(4, titleLength, title) != 0) return;
  uint32_t count = GetWord(bytes, 4 + titleLength);
  size_t at = 8 + size_t{titleLength};
  if (count > kMaxMessages || bytes.size() != at + 12 * size_t{count}) return;
  for (uint32_t i = 0; i < count; ++i, at += 12) {
    handler({GetWord(bytes, at), GetWord(bytes, at + 4), GetWord(bytes, at + 8)});
  }
}

}  // namespace

std::string TitleSocketFolder(const std::string& scope) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/" + scope
                                        : "/tmp/" + scope + "-" + std::to_string(getuid());
  return SafeFolder(dir) ? dir : "";
}

TitleListener::~TitleListener() { Stop(); }

void TitleListener::Stop() {
  if (watch_) RemoveFdWatch(watch_);
  watch_ = 0;
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
  fd_ = -1;
  title_.clear();
  path_.clear();
}

bool TitleListener::Listen(const std::string& scope, const std::string& title, Handler handler) {
  handler_ = std::move(handler);
  if (fd_ >= 0 && title == title_) return true;
  Stop();
  std::string dir = TitleSocketFolder(scope);
  if (dir.empty()) return false;
  std::string path = dir + "/" + TitleHash(title);
  int live = ConnectTo(path);
  if (live >= 0) {  // another program has this title
    close(live);
    return false;
  }
  sockaddr_un addr;
  if (!SocketAddress(path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  title_ = title;
  path_ = path;
  watch_ = AddFdWatch(fd_, POLLIN, [this](int, short) {
    Accept();
    RearmFdWatch(watch_);
  });
  return true;
}

void TitleListener::Accept() {
  for (;;) {
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    if (!SameUser(c)) {
      close(c);
      continue;
    }
    auto in = std::make_shared<Incoming>();
    in->fd = c;
    std::string title = title_;
    Handler handler = handler_;
    in->watch = AddFdWatch(c, POLLIN, [in, title, handler](int fd, short) {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        in->bytes.append(buf, static_cast<size_t>(n));
        if (in->bytes.size() > 8 + kMaxTitle + 12 * kMaxMessages) n = 0;  // too much: drop it
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        RearmFdWatch(in->watch);
        return;
      }
      RemoveFdWatch(in->watch);
      close(fd);
      Deliver(in->bytes, title, handler);
    });
  }
}

TitleLock::TitleLock(const std::string& scope, const std::string& title) {
  const std::string dir = TitleSocketFolder(scope);
  if (dir.empty()) return;
  std::string path = dir + "/" + TitleHash(title);
  path.replace(path.size() - 4, 4, "lock");  // beside "<hash>.sock"
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const uint64_t until = MonotonicMs() + kLockWaitMs;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || MonotonicMs() >= until || MessageQueued(WM_QUIT, WM_QUIT)) {
      close(fd);
      return;
    }
    PumpWait(20);
  }
  fd_ = fd;
}

void TitleLock::Release() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
  fd_ = -1;
}

bool PostToWindowByTitle(const std::string& scope, const std::string& title, const std::vector<PostedMessage>& messages) {
  std::string dir = TitleSocketFolder(scope);
  if (dir.empty() || title.size() > kMaxTitle || messages.size() > kMaxMessages) return false;
  int fd = ConnectTo(dir + "/" + TitleHash(title));
  if (fd < 0) return false;
  std::string out;
  PutWord(out, static_cast<uint32_t>(title.size()));
  out += title;
  PutWord(out, static_cast<uint32_t>(messages.size()));
  for (const PostedMessage& m : messages) {
    PutWord(out, m.message);
    PutWord(out, m.wParam);
    PutWord(out, m.lParam);
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == out.size();
}

}  // namespace plat
