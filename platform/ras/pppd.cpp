/*
 * Makes, lists, queries and ends dial-up links by running pppd as a child process and reading what
 * it prints. Dial spawns the child with its output in a pipe and starts a detached ReadOutput
 * thread, which feeds the lines to ParsePppdLine, queues new states for the notifier and, if no
 * connection was made, turns the exit code into a final error. The service and that thread share a
 * Dialer, whose mutex guards its progress and exited flag. The service's own mutex_ guards the
 * handle and dialer maps and is taken first where both are held. Links without a Dialer are known
 * only by their pid files, so listing, status and hang-up consult both sources.
 */
#include "platform/core/text.h"
#include "platform/ras/pppd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace plat {

namespace {

// Longest output line kept; longer lines are cut (pppd's own lines are short).
constexpr size_t kMaxLine = 1024;
// Not zero, because Dial stores 0 in the caller's handle when it fails.
constexpr RasConnHandle kFirstHandle = 0x1000;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The first blank-separated word after `marker`, at most `limit` characters.
std::string WordAfter(const std::string& line, const char* marker, size_t limit) {
  size_t at = line.find(marker);
  if (at == std::string::npos) return "";
  std::string rest = TrimBlanks(line.substr(at + std::strlen(marker)));
  std::string word = rest.substr(0, rest.find_first_of(" \t"));
  // A word over the limit gives "" instead of a shortened word, so callers never see half an
  // address or interface name.
  return word.size() <= limit ? word : "";
}

// IFNAMSIZ counts the closing NUL, so a name must be shorter than it.
bool ValidIfname(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return false;
  for (char c : name) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// An entry name is a file of the peers folder: no separators, not "." or "..".
bool ValidEntryName(const std::string& name) {
  // The name is appended to a folder path and handed over as a C string: a '/' would lead out of
  // the folder, and a NUL would cut the name short.
  return !name.empty() && name.size() <= 256 && name.find('/') == std::string::npos && name != "." &&
         name != ".." && name.find('\0') == std::string::npos;
}

struct PidFile {
  pid_t pid = 0;
  std::string ifname;
};

// Reads ppp-<link>.pid: the pid on the first line, the interface on the second once the
// link is up. Anything else is no pid file.
bool ReadPidFile(const std::string& path, PidFile& out) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buf[128];
  // One byte is kept back for the terminating NUL, so at most 127 bytes of the file are looked at.
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  std::string text(buf);
  size_t eol = text.find('\n');
  std::string first = TrimBlanks(text.substr(0, eol));
  // Digits only, so no sign gets through, and at most nine of them: 999999999 still fits a 32-bit
  // pid_t.
  if (first.empty() || first.size() > 9 || first.find_first_not_of("0123456789") != std::string::npos) return false;
  out.pid = static_cast<pid_t>(std::atol(first.c_str()));
  // The pid is later passed to kill, where 0 would mean the caller's whole process group and 1 is
  // the init process.
  if (out.pid <= 1) return false;
  if (eol != std::string::npos) {
    std::string second = TrimBlanks(text.substr(eol + 1));
    second = second.substr(0, second.find('\n'));
    // A missing or malformed second line still leaves a valid pid file; ifname just stays empty,
    // which GetConnectStatus takes as a link not yet up.
    if (ValidIfname(second)) out.ifname = second;
  }
  return true;
}

// Signal 0 only tests for existence. EPERM means the process exists but belongs to another user,
// as a pppd running as root may. A child that ended but was not yet waited for also counts as
// alive.
bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// Takes the first IPv4 address of the interface. remote stays empty unless the interface is
// point-to-point; on a false return neither string was touched.
bool InterfaceAddresses(const std::string& ifname, std::string& local, std::string& remote) {
  ifaddrs* list = nullptr;
  if (ifname.empty() || getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || ifname != a->ifa_name) continue;
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
    local = buf;
    remote.clear();
    if ((a->ifa_flags & IFF_POINTOPOINT) && a->ifa_dstaddr != nullptr) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_dstaddr)->sin_addr, buf, sizeof buf);
      remote = buf;
    }
    found = true;
    break;
  }
  freeifaddrs(list);
  return found;
}

// Wraps a value in double quotes for a pppd options file. A quote or backslash gets a backslash
// before it, and control characters become three-digit octal, so a newline is written as \012 and
// cannot end the option line. Always using three digits keeps a digit that follows from being read
// as part of the escape.
std::string QuoteOption(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char oct[8];
      snprintf(oct, sizeof oct, "\\%03o", c);
      out += oct;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// One dial made by this program: the pppd child, its output reader and what it reported.
struct Dialer {
  std::mutex mutex;
  std::string entry;
  RasConnHandle handle = 0;
  pid_t pid = 0;
  std::string optionsFile;
  PppdProgress progress;
  bool exited = false;
  // Atomic because Notify's queued step reads it without taking the mutex.
  std::atomic<bool> hungUp{false};
};

// Takes d.mutex itself, so the caller must not hold it. Clearing the name makes a second call
// harmless: ReadOutput calls this on connecting and again when pppd ends.
void RemoveOptionsFile(Dialer& d) {
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.optionsFile.empty()) ::unlink(d.optionsFile.c_str());
  d.optionsFile.clear();
}

// Hands a step to the program's thread; a step of a dial that was hung up is dropped there.
void Notify(const std::shared_ptr<Dialer>& d, const RasDialNotifier& notifier, uint32_t state, uint32_t error) {
  // hungUp is tested when the step runs, not when it is queued, so steps already waiting at the
  // time of HangUp are dropped too.
  QueueRasNotification([d, notifier, state, error] {
    if (!d->hungUp) notifier(d->handle, state, error);
  });
}

// Reads pppd's output until it ends, then collects its exit code. Runs on its own thread
// and holds only the dialer, so it may outlive the service.
void ReadOutput(std::shared_ptr<Dialer> d, int fd, RasDialNotifier notifier) {
  std::string line;
  char buf[512];
  auto handleLine = [&] {
    bool changed;
    bool connected;
    uint32_t state;
    {
      std::lock_guard<std::mutex> lock(d->mutex);
      bool wasConnected = d->progress.connected;
      // After the connection, lines still update the progress but are no longer reported, so the
      // notifier gets RASCS_Connected once per dial.
      changed = ParsePppdLine(line, d->progress) && !wasConnected;
      connected = d->progress.connected;
      state = d->progress.state;
    }
    if (!changed) return;
    // Once the link is up pppd has read its credentials, so the file need not stay on disk for the
    // length of the connection.
    if (connected) RemoveOptionsFile(*d);
    Notify(d, notifier, connected ? RASCS_Connected : state, 0);
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        handleLine();
        // Clearing here also ends the cut of an overlong line: characters past kMaxLine are
        // skipped up to the newline, and the next line starts fresh.
        line.clear();
      } else if (line.size() < kMaxLine) {
        line += buf[i];
      }
    }
  }
  // The last output may come without a newline, and it can hold the verdict that explains the
  // failure.
  if (!line.empty()) handleLine();
  ::close(fd);
  int status = 0;
  int exitCode = 1;
  // Collects the child so that it does not stay a zombie; a wait broken by a signal is repeated.
  while (waitpid(d->pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) exitCode = 5;
  RemoveOptionsFile(*d);
  bool connected;
  uint32_t state;
  uint32_t chatError;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->exited = true;
    connected = d->progress.connected;
    state = d->progress.state;
    chatError = d->progress.chatError;
  }
  // After the connection was made the service reports nothing more; the loss is found by
  // asking for the status.
  if (!connected) Notify(d, notifier, state, PppdExitToRasError(exitCode, chatError));
}

// SIGTERM now; SIGKILL when the process still runs after the grace time.
void TerminateProcess(pid_t pid, uint32_t graceMs, std::shared_ptr<Dialer> own) {
  ::kill(pid, SIGTERM);
  // Waiting happens on a detached thread, so HangUp returns at once. own keeps the Dialer alive
  // meanwhile.
  std::thread([pid, graceMs, own] {
    auto alive = [&] {
      if (own) {
        std::lock_guard<std::mutex> lock(own->mutex);
        // For a child of this program the exited flag is asked, since kill would still find the
        // process until ReadOutput has waited for it.
        return !own->exited;
      }
      return ProcessAlive(pid);
    };
    // Polls every 20 ms: a grace time of 3000 gives up to 150 rounds, and 0 goes straight to the
    // last check and SIGKILL.
    for (uint32_t waited = 0; waited < graceMs; waited += 20) {
      if (!alive()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (alive()) ::kill(pid, SIGKILL);
  }).detach();
}

// Handles stand for entry names, not for single dials: a name keeps its handle for the life of the
// service, whether the link was dialled here or found through a pid file.
class PppdRas : public RasService {
 public:
  explicit PppdRas(PppdSettings settings) : settings_(std::move(settings)) {}

  uint32_t EnumEntries(std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = opendir(settings_.peersDir.c_str());
    if (dir == nullptr) return RAS_ERROR_CANNOT_OPEN_PHONEBOOK;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      // Skips hidden files, "." and "..", and the backup copies editors leave with a trailing '~'.
      if (name.empty() || name[0] == '.' || name.back() == '~' || !ValidEntryName(name)) continue;
      struct stat st;
      // stat follows symbolic links, so a link to a regular file counts as an entry.
      if (stat((settings_.peersDir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return 0;
  }

  uint32_t EnumConnections(std::vector<RasConnection>& out) override {
    out.clear();
    std::vector<std::string> links;
    if (DIR* dir = opendir(settings_.runDir.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        // More than 8 characters means something stands between "ppp-" and ".pid":
        // "ppp-office.pid" has 14, which leaves the 6 of "office".
        if (name.size() > 8 && name.compare(0, 4, "ppp-") == 0 && name.compare(name.size() - 4, 4, ".pid") == 0) {
          std::string link = name.substr(4, name.size() - 8);
          PidFile pf;
          // The pid must belong to a live process, because a pid file can outlast its pppd.
          if (ValidEntryName(link) && ReadPidFile(settings_.runDir + "/" + name, pf) && ProcessAlive(pf.pid)) {
            links.push_back(link);
          }
        }
      }
      closedir(dir);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [handle, d] : dialers_) {
      std::lock_guard<std::mutex> dl(d->mutex);
      // Adds dials of this program whose pid file is not there yet; the search keeps a link with
      // both from being listed twice.
      if (!d->exited && std::find(links.begin(), links.end(), d->entry) == links.end()) links.push_back(d->entry);
    }
    std::sort(links.begin(), links.end());
    // HandleFor may add to handles_, so mutex_ has to be held up to here.
    for (const auto& link : links) out.push_back({HandleFor(link), link});
    return 0;
  }

  uint32_t Dial(const RasDialParams& params, RasDialNotifier notifier, RasConnHandle& handle) override {
    handle = 0;
    if (!ValidEntryName(params.entry)) return RAS_ERROR_CANNOT_FIND_ENTRY;
    struct stat st;
    if (stat((settings_.peersDir + "/" + params.entry).c_str(), &st) != 0) return RAS_ERROR_CANNOT_FIND_ENTRY;
    auto d = std::make_shared<Dialer>();
    d->entry = params.entry;
    std::vector<std::string> argv = {settings_.program, "call", params.entry, "nodetach", "linkname", params.entry};
    // With neither a user nor a password no options file is passed, and pppd goes by what the
    // entry itself sets.
    if (!params.user.empty() || !params.password.empty()) {
      d->optionsFile = WriteOptionsFile(params);
      if (d->optionsFile.empty()) return RAS_ERROR_NOT_ENOUGH_MEMORY;
      argv.push_back("file");
      argv.push_back(d->optionsFile);
    }
    int fds[2];
    // Close-on-exec keeps the pipe out of other programs started meanwhile; a stray copy of the
    // write end would hold back the end of file that ReadOutput waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) {
      RemoveOptionsFile(*d);
      return RAS_ERROR_NOT_ENOUGH_MEMORY;
    }
    pid_t pid = 0;
    int err = Spawn(argv, fds[1], pid);
    ::close(fds[1]);
    if (err != 0) {
      ::close(fds[0]);
      RemoveOptionsFile(*d);
      return RAS_ERROR_PORT_NOT_AVAILABLE;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set before the reader thread starts, which needs the pid for waitpid and the handle for
      // its notifications.
      d->pid = pid;
      d->handle = HandleFor(params.entry);
      dialers_[d->handle] = d;
    }
    handle = d->handle;
    // Queued before the reader thread exists, so RASCS_OpenPort goes ahead of whatever that thread
    // reports.
    Notify(d, notifier, RASCS_OpenPort, 0);
    std::thread(ReadOutput, d, fds[0], std::move(notifier)).detach();
    return 0;
  }

  uint32_t HangUp(RasConnHandle handle) override {
    std::shared_ptr<Dialer> own = OwnDialer(handle);
    if (own) {
      std::lock_guard<std::mutex> dl(own->mutex);
      // Set before the signal is sent, so the exit it causes is not reported as a failed dial.
      own->hungUp = true;
      if (!own->exited) {
        // The lock is still held, so exited cannot change between the test above and SIGTERM; the
        // polling thread waits for the lock to be released.
        TerminateProcess(own->pid, settings_.killGraceMs, own);
        return 0;
      }
    }
    // Reached for a link dialled by another program, or when this program's pppd has already
    // ended.
    PidFile pf;
    if (!LinkPidFile(handle, pf) || !ProcessAlive(pf.pid)) return RAS_ERROR_INVALID_HANDLE;
    TerminateProcess(pf.pid, settings_.killGraceMs, nullptr);
    return 0;
  }

  // While a dial of this program is not yet connected, the state read from its output is the
  // answer. After that, or for a link from elsewhere, the pid file decides.
  uint32_t GetConnectStatus(RasConnHandle handle, RasConnStatus& status) override {
    status = {};
    std::shared_ptr<Dialer> own = OwnDialer(handle);
    bool ownRunning = false;
    bool ownConnected = false;
    if (own) {
      std::lock_guard<std::mutex> dl(own->mutex);
      ownRunning = !own->exited;
      ownConnected = own->progress.connected;
      status.state = own->progress.state;
    }
    if (ownRunning && !ownConnected) return 0;
    PidFile pf;
    if (LinkPidFile(handle, pf) && ProcessAlive(pf.pid)) {
      // A link whose pid file names its interface is up; before that it is being dialled.
      status.state = (!pf.ifname.empty() || ownRunning) ? RASCS_Connected : RASCS_ConnectDevice;
      return 0;
    }
    // This program's pppd is connected and running, so the link counts as up even without a usable
    // pid file.
    if (ownRunning) {
      status.state = RASCS_Connected;
      return 0;
    }
    status.state = RASCS_Disconnected;
    return RAS_ERROR_INVALID_HANDLE;
  }

  // The interface comes from the pid file, or else from pppd's "Using interface" line. Addresses
  // read from the system replace those pppd printed, which serve when the interface cannot be
  // looked up.
  uint32_t GetProjectionIp(RasConnHandle handle, std::string& client, std::string& server) override {
    PidFile pf;
    std::string ifname;
    if (LinkPidFile(handle, pf)) ifname = pf.ifname;
    std::shared_ptr<Dialer> own = OwnDialer(handle);
    if (own) {
      std::lock_guard<std::mutex> dl(own->mutex);
      if (ifname.empty()) ifname = own->progress.ifname;
      if (own->progress.connected && !own->progress.local.empty()) {
        client = own->progress.local;
        server = own->progress.remote;
      }
    }
    std::string local, remote;
    if (InterfaceAddresses(ifname, local, remote)) {
      client = local;
      server = remote;
    }
    return client.empty() ? uint32_t{RAS_ERROR_PROJECTION_NOT_COMPLETE} : 0u;
  }

 private:
  // The caller must hold mutex_. Names are never removed, so the map's size gives an unused
  // number: the first entry gets 0x1000, the second 0x1001.
  RasConnHandle HandleFor(const std::string& entry) {
    auto it = handles_.find(entry);
    if (it != handles_.end()) return it->second;
    RasConnHandle h = kFirstHandle + handles_.size();
    handles_[entry] = h;
    return h;
  }

  // Takes mutex_ itself, so it must not be called with the lock held. "" means that no entry has
  // this handle.
  std::string EntryOf(RasConnHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [entry, h] : handles_) {
      if (h == handle) return entry;
    }
    return "";
  }

  std::shared_ptr<Dialer> OwnDialer(RasConnHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dialers_.find(handle);
    return it == dialers_.end() ? nullptr : it->second;
  }

  bool LinkPidFile(RasConnHandle handle, PidFile& pf) {
    std::string entry = EntryOf(handle);
    return !entry.empty() && ReadPidFile(settings_.runDir + "/ppp-" + entry + ".pid", pf);
  }

  std::string OptionsDir() const {
    if (!settings_.optionsDir.empty()) return settings_.optionsDir;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? runtime : "/tmp";
  }

  // The password never goes on the command line: a 0600 file that only this user reads.
  std::string WriteOptionsFile(const RasDialParams& params) {
    std::string path = OptionsDir() + "/tovrik-ppp-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    fchmod(fd, 0600);
    std::string text = PppdOptionsText(params);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close can report a delayed write error, so it counts too; a file that may be incomplete is
    // removed and "" returned.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(name.data());
      return "";
    }
    return name.data();
  }

  // Starts pppd with its output (both streams) into `outFd` and stdin from /dev/null.
  static int Spawn(const std::vector<std::string>& args, int outFd, pid_t& pid) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn call
    // returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made as 1 and 2 do not inherit close-on-exec, so they survive the exec while the
    // pipe's own descriptors close.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    // Returns an error number directly, 0 for success, and does not report through errno.
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err;
  }

  PppdSettings settings_;
  std::mutex mutex_;
  std::map<std::string, RasConnHandle> handles_;
  // A dialer stays here after its pppd ends, so its exited flag, not its presence, tells whether
  // it still runs. A new dial of the same entry takes its place.
  std::map<RasConnHandle, std::shared_ptr<Dialer>> dialers_;
};

}  // namespace

PppdSettings PppdSettingsFromEnvironment() {
  PppdSettings s;
  // A variable that is unset or empty leaves the default in place.
  if (const char* v = getenv("TOVRIK_PPP_PEERS"); v && *v) s.peersDir = v;
  if (const char* v = getenv("TOVRIK_PPP_RUN"); v && *v) s.runDir = v;
  if (const char* v = getenv("TOVRIK_PPPD"); v && *v) s.program = v;
  return s;
}

std::unique_ptr<RasService> MakePppdRas(PppdSettings settings) {
  return std::make_unique<PppdRas>(std::move(settings));
}

std::string PppdOptionsText(const RasDialParams& params) {
  std::string user = params.domain.empty() ? params.user : params.domain + "\\" + params.user;
  return "user " + QuoteOption(user) + "\npassword " + QuoteOption(params.password) + "\n";
}

bool ParsePppdLine(const std::string& raw, PppdProgress& p) {
  std::string line = TrimBlanks(raw);
  if (line.empty()) return false;
  uint32_t before = p.state;
  bool wasConnected = p.connected;
  // Chat's verdicts: the word alone on its line, or "Failed (WORD)".
  struct Verdict {
    const char* word;
    uint32_t error;
  };
  static const Verdict kVerdicts[] = {{"BUSY", RAS_ERROR_LINE_BUSY},
                                      {"NO ANSWER", RAS_ERROR_NO_ANSWER},
                                      {"NO CARRIER", RAS_ERROR_NO_CARRIER},
                                      {"NO DIALTONE", RAS_ERROR_NO_DIALTONE},
                                      {"NO DIAL TONE", RAS_ERROR_NO_DIALTONE},
                                      {"VOICE", RAS_ERROR_VOICE_ANSWER}};
  for (const Verdict& v : kVerdicts) {
    // Only noted: a verdict alone does not make the function return true. It is used later, when
    // the connect script's failure ends pppd.
    if (line == v.word || line == std::string("Failed (") + v.word + ")") p.chatError = v.error;
  }
  // The first match wins, and the state follows the latest line, so a second dial attempt can move
  // it back to RASCS_ConnectDevice.
  if (Contains(line, "Using interface ")) {
    std::string name = WordAfter(line, "Using interface ", IFNAMSIZ - 1);
    if (ValidIfname(name)) p.ifname = name;
    p.state = RASCS_PortOpened;
  } else if (Contains(line, "send (AT") || Contains(line, "send (at")) {
    p.state = RASCS_ConnectDevice;
  } else if (Contains(line, "Serial connection established")) {
    p.state = RASCS_DeviceConnected;
  } else if (line.compare(0, 9, "Connect: ") == 0) {
    p.state = RASCS_AllDevicesConnected;
  } else if (Contains(line, "sent [PAP AuthReq") || Contains(line, "rcvd [CHAP Challenge")) {
    p.state = RASCS_Authenticate;
  } else if (Contains(line, "authentication succeeded")) {
    p.state = RASCS_Authenticated;
  } else if (Contains(line, "local  IP address ") || Contains(line, "local IP address ")) {
    // 15 characters is the longest dotted IPv4 address: four groups of three digits and three
    // dots.
    p.local = WordAfter(line, "IP address ", 15);
    p.state = RASCS_Projected;
  } else if (Contains(line, "remote IP address ")) {
    p.remote = WordAfter(line, "IP address ", 15);
    // The state stays as it was, normally RASCS_Projected from the local address line before;
    // callers must look at connected to learn that the link is up.
    p.connected = true;
  }
  // Repeated lines of the same phase give false: of several "send (AT" lines in a row, only the
  // first leads to a notification.
  return p.state != before || p.connected != wasConnected;
}

uint32_t PppdExitToRasError(int exitCode, uint32_t chatError) {
  switch (exitCode) {
    case 0: return RAS_ERROR_DISCONNECTION;             // ended without a connection
    case 2: return RAS_ERROR_CANNOT_FIND_ENTRY;         // options error: the entry cannot be read
    case 3:                                             // not allowed to run
    case 4:                                             // no PPP in the kernel
    case 6: return RAS_ERROR_PORT_NOT_AVAILABLE;        // serial port locked by another program
    case 5: return RAS_ERROR_USER_DISCONNECTION;        // ended by a signal
    case 7: return RAS_ERROR_HARDWARE_FAILURE;          // serial port cannot be opened
    // The chat verdict is more exact than the exit code: after "BUSY", code 8 gives
    // RAS_ERROR_LINE_BUSY, and without a verdict 651.
    case 8: return chatError != 0 ? chatError : 651;    // connect script failed
    case 9:
    case 18: return 651;                                // pty or init script failed
    case 10: return RAS_ERROR_PPP_TIMEOUT;              // negotiation failed
    case 11: return 645;                                // the peer did not authenticate itself
    case 19: return RAS_ERROR_AUTHENTICATION_FAILURE;   // we failed to authenticate
    case 12:
    case 13:
    case 14: return RAS_ERROR_DISCONNECTION;            // idle, time limit, callback
    case 15:
    case 16:
    case 17: return RAS_ERROR_REMOTE_DISCONNECTION;     // peer silent, modem hang-up, loopback
    default: return RAS_ERROR_UNKNOWN;
  }
}

}  // namespace plat
