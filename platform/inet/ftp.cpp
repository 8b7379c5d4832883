// FTP get and put through libcurl: one transfer per call, run by the multi interface in
// short slices so that the caller's wait hook keeps the program's loop going.
#include "ftp.h"

#include "platform/core/replacefile.h"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

struct HandleRecord {
  InternetHandle parent = 0;  // 0 for an Internet handle
  std::string agent;
  std::string host, user, password;
  unsigned port = 21;
};

// ---- the unit's state (reset by ResetInternet) ----
std::map<InternetHandle, HandleRecord> gHandles;
InternetHandle gNextHandle = 1;
std::string gLastError;
FtpOptions gOptions;
bool gOptionsRead = false;
bool gLibraryReady = false;
std::function<bool()> gWaitHook;

constexpr int kSliceMs = 50;  // the longest wait for the server between two hook calls

void Wipe(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void Forget(std::map<InternetHandle, HandleRecord>::iterator it) {
  Wipe(it->second.password);
  gHandles.erase(it);
}

FtpOptions OptionsFromEnvironment() {
  FtpOptions o;
  const char* active = std::getenv("ORVEX_FTP_ACTIVE");
  o.activeMode = active && *active && std::strcmp(active, "0") != 0;
  return o;
}

// Host names, IPv4 and IPv6 addresses only: nothing that could change the URL's meaning.
bool PlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '.' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// The remote path as a URL path: every byte but the unreserved ones and inner slashes
// escaped, so a leading "/" (an absolute path) reaches the server as it is written.
std::string UrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto b = static_cast<unsigned char>(path[i]);
    bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                b == '.' || b == '_' || b == '~' || (b == '/' && i > 0);
    if (keep) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

bool UsableRemotePath(const std::string& path) {
  if (path.empty() || path.back() == '/') return false;  // a folder would be listed, not fetched
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

const HandleRecord* Connection(InternetHandle h) {
  auto it = gHandles.find(h);
  return it == gHandles.end() || it->second.parent == 0 ? nullptr : &it->second;
}

size_t WriteToFd(char* data, size_t size, size_t count, void* user) {
  int fd = *static_cast<int*>(user);
  size_t total = size * count, done = 0;
  while (done < total) {
    ssize_t w = ::write(fd, data + done, total - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;  // libcurl ends the transfer with a write error
    done += static_cast<size_t>(w);
  }
  return total;
}

size_t ReadFromFd(char* data, size_t size, size_t count, void* user) {
  int fd = *static_cast<int*>(user);
  for (;;) {
    ssize_t r = ::read(fd, data, size * count);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

// One easy handle set up for a transfer on a connection; cleaned up with the object.
class Transfer {
 public:
  explicit Transfer(const HandleRecord& conn, const std::string& remotePath, bool ascii) : easy_(curl_easy_init()) {
    if (!easy_) return;
    const FtpOptions& o = FtpSettings();
    std::string host = conn.host.find(':') != std::string::npos ? "[" + conn.host + "]" : conn.host;
    url_ = "ftp://" + host + ":" + std::to_string(conn.port) + "/" + UrlPath(remotePath);
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, conn.agent.c_str());
    // The path goes to the server whole, as one RETR or STOR argument.
    curl_easy_setopt(easy_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(easy_, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L);
    if (!conn.user.empty()) {  // else libcurl logs in as "anonymous"
      curl_easy_setopt(easy_, CURLOPT_USERNAME, conn.user.c_str());
      curl_easy_setopt(easy_, CURLOPT_PASSWORD, conn.password.c_str());
    }
    if (o.activeMode) curl_easy_setopt(easy_, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, o.connectSeconds);
    curl_easy_setopt(easy_, CURLOPT_SERVER_RESPONSE_TIMEOUT, o.responseSeconds);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, o.lowSpeedSeconds);
  }
  ~Transfer() {
    if (easy_) curl_easy_cleanup(easy_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }
  bool Run() {
    if (!easy_) {
      gLastError = "the FTP library could not start a transfer";
      return false;
    }
    bool stopped = false;
    const CURLcode rc = Perform(stopped);
    if (stopped) {
      gLastError = "stopped";
      return false;
    }
    if (rc == CURLE_OK) return true;
    gLastError = error_[0] ? error_ : curl_easy_strerror(rc);
    return false;
  }

 private:
  // The transfer in slices of at most kSliceMs; the wait hook between them (at least every
  // slice, not more often) may stop it.
  CURLcode Perform(bool& stopped) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, easy_) == CURLM_OK) {
      using Clock = std::chrono::steady_clock;
      auto lastHook = Clock::now();
      int running = 1;
      while (curl_multi_perform(multi, &running) == CURLM_OK && running > 0) {
        if (gWaitHook && Clock::now() - lastHook >= std::chrono::milliseconds(kSliceMs)) {
          lastHook = Clock::now();
          if (!gWaitHook()) {
            stopped = true;
            break;
          }
        }
        if (curl_multi_poll(multi, nullptr, 0, kSliceMs, nullptr) != CURLM_OK) break;
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) rc = m->data.result;
      curl_multi_remove_handle(multi, easy_);
    }
    curl_multi_cleanup(multi);
    return rc;
  }

  CURL* easy_;
  std::string url_;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace

FtpOptions& FtpSettings() {
  if (!gOptionsRead) {
    gOptions = OptionsFromEnvironment();
    gOptionsRead = true;
  }
  return gOptions;
}

bool InternetLibraryReady() {
  // A failed start is tried again at the next call; a good one lasts for the program's life.
  if (!gLibraryReady) gLibraryReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return gLibraryReady;
}

InternetHandle InternetOpen(const std::string& agent) {
  if (!InternetLibraryReady()) return 0;
  InternetHandle h = gNextHandle++;
  gHandles[h].agent = agent;
  return h;
}

InternetHandle InternetConnect(InternetHandle internet, const std::string& host, unsigned port,
                               const std::string& user, const std::string& password) {
  auto it = gHandles.find(internet);
  if (it == gHandles.end() || it->second.parent != 0) return 0;
  InternetHandle h = gNextHandle++;
  HandleRecord& r = gHandles[h];
  r.parent = internet;
  r.agent = it->second.agent;
  r.host = host;
  r.port = port;
  r.user = user;
  r.password = password;
  return h;
}

bool FtpGetFile(InternetHandle connection, const std::string& remotePath, const std::string& localPath,
                bool ascii) {
  gLastError.clear();
  const HandleRecord* conn = Connection(connection);
  if (!conn || !PlainHost(conn->host) || !UsableRemotePath(remotePath) || localPath.empty()) {
    gLastError = "bad connection, host or path";
    return false;
  }
  ReplacementFile file(localPath);
  if (file.fd() < 0) {
    gLastError = std::strerror(file.error());
    return false;
  }
  int fd = file.fd();
  Transfer t(*conn, remotePath, ascii);
  if (t.easy()) {
    curl_easy_setopt(t.easy(), CURLOPT_WRITEFUNCTION, WriteToFd);
    curl_easy_setopt(t.easy(), CURLOPT_WRITEDATA, &fd);
  }
  if (!t.Run()) return false;
  if (file.Commit(ModeForNewContent(localPath))) return true;
  gLastError = std::strerror(file.error());
  return false;
}

bool FtpPutFile(InternetHandle connection, const std::string& localPath, const std::string& remotePath,
                bool ascii) {
  gLastError.clear();
  const HandleRecord* conn = Connection(connection);
  if (!conn || !PlainHost(conn->host) || !UsableRemotePath(remotePath)) {
    gLastError = "bad connection, host or path";
    return false;
  }
  int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    gLastError = fd < 0 ? std::strerror(errno) : "not a plain file";
    if (fd >= 0) ::close(fd);
    return false;
  }
  Transfer t(*conn, remotePath, ascii);
  if (t.easy()) {
    curl_easy_setopt(t.easy(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(t.easy(), CURLOPT_READFUNCTION, ReadFromFd);
    curl_easy_setopt(t.easy(), CURLOPT_READDATA, &fd);
    // In ASCII mode the size on the wire differs; the library then counts itself.
    if (!ascii) curl_easy_setopt(t.easy(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  }
  bool ok = t.Run();
  ::close(fd);
  return ok;
}

bool InternetCloseHandle(InternetHandle handle) {
  auto it = gHandles.find(handle);
  if (it == gHandles.end()) return false;
  if (it->second.parent == 0)
    for (auto c = gHandles.begin(); c != gHandles.end();) {
      auto next = std::next(c);
      if (c->second.parent == handle) Forget(c);
      c = next;
    }
  Forget(gHandles.find(handle));
  return true;
}

void SetFtpWaitHook(std::function<bool()> hook) { gWaitHook = std::move(hook); }

const std::string& FtpLastError() { return gLastError; }

void ResetInternet() {
  while (!gHandles.empty()) Forget(gHandles.begin());
  gNextHandle = 1;
  gLastError.clear();
  gOptionsRead = false;
  gWaitHook = nullptr;
}

}  // namespace plat
