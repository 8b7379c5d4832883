#include "instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "loop.h"

namespace plat {

namespace {

struct Listener {
  int fd = -1;
  int watch = -1;
  std::string path;
  std::function<void(const std::string&)> onCommand;
};
std::unique_ptr<Listener> gListener;

constexpr std::size_t kCommandMax = 256;

std::string RuntimeFolder(const std::string& folder) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? std::string(runtime) + "/" + folder
                                        : "/tmp/" + folder + "-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int Connect(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, address)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One command per connection, read as it arrives.
void ReadCommand(int client) {
  std::string line;
  char buf[64];
  ssize_t n;
  while (line.size() < kCommandMax && (n = read(client, buf, sizeof buf)) > 0) line.append(buf, static_cast<std::size_t>(n));
  close(client);
  line = line.substr(0, line.find('\n'));
  if (gListener && gListener->onCommand && !line.empty()) gListener->onCommand(line);
}

void Accept(int fd, short) {
  int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  timeval limit{1, 0};  // a sender that never finishes does not hold the program up
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ReadCommand(client);
}

}  // namespace

bool ListenAsWindowClass(const std::string& folder, const std::string& className,
                         std::function<void(const std::string& command)> onCommand) {
  StopListeningAsWindowClass();
  auto l = std::make_unique<Listener>();
  l->path = RuntimeFolder(folder) + "/" + className + "." + std::to_string(getpid());
  sockaddr_un address;
  if (!FillAddress(l->path, address)) return false;
  l->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l->fd < 0) return false;
  unlink(l->path.c_str());  // left by an earlier copy of the same pid
  if (bind(l->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(l->fd, 4) != 0) {
    close(l->fd);
    return false;
  }
  l->onCommand = std::move(onCommand);
  l->watch = AddFdWatch(l->fd, POLLIN, Accept);
  gListener = std::move(l);
  return true;
}

void StopListeningAsWindowClass() {
  if (!gListener) return;
  RemoveFdWatch(gListener->watch);
  close(gListener->fd);
  unlink(gListener->path.c_str());
  gListener.reset();
}

bool SendToWindowClass(const std::string& folder, const std::string& className, const std::string& command) {
  const std::string dir = RuntimeFolder(folder);
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  const std::string prefix = className + ".";
  const std::string own = gListener ? gListener->path : std::string();
  bool sent = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (sent || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = dir + "/" + name;
    if (path == own) continue;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) continue;
    int fd = Connect(path);
    if (fd < 0) {
      if (errno == ECONNREFUSED) unlink(path.c_str());  // its copy is gone
      continue;
    }
    const std::string line = command + "\n";
    sent = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    close(fd);
  }
  closedir(d);
  return sent;
}

}  // namespace plat
