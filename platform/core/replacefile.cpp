// Whole-file replacement through a temporary file and rename.
#include "replacefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  std::size_t slash = target.find_last_of('/');
  std::string pattern = (slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1)) + ".orvex-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0)
    error_ = errno;
  else
    temp_ = name.data();
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacementFile::Commit(mode_t mode) {
  if (fd_ < 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  bool ok = fchmod(fd_, mode) == 0 && fsync(fd_) == 0;
  if (!ok) error_ = errno;
  if (::close(fd_) != 0 && ok) {
    error_ = errno;
    ok = false;
  }
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (ok) temp_.clear();  // it is the target now
  return ok;
}

mode_t ProcessUmask() {
  // Reading the mask means setting it; it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t ModeForNewContent(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~ProcessUmask();
}

}  // namespace plat
