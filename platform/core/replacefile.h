// Files replaced whole: the new content goes to a temporary file beside the target, and
// only a complete, synced file is renamed over it. A failed or interrupted write never
// leaves a partial file under the target's name, and never loses the old file.
#pragma once

#include <string>
#include <sys/types.h>

namespace plat {

class ReplacementFile {
 public:
  // Creates the temporary file (".orvex-" and six characters, mode 0600) in the target's
  // folder; fd() is -1 and error() says why when that fails.
  explicit ReplacementFile(const std::string& target);
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }
  // Sets the mode, syncs, closes and renames over the target; false (errno in error(),
  // the temporary file removed) on any failure.
  bool Commit(mode_t mode);

 private:
  std::string target_, temp_;
  int fd_ = -1;
  int error_ = 0;
};

// The process's file creation mask.
mode_t ProcessUmask();
// The mode a file written to path gets: the existing regular file's own, else 0666 less
// the process's umask.
mode_t ModeForNewContent(const std::string& path);

}  // namespace plat
