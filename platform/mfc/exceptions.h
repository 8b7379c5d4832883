// Framework exceptions: file and archive errors carry a cause and the file's name and
// can describe themselves with the framework's message texts.
#pragma once

#include <exception>
#include <string>

namespace plat {

class FrameworkException : public std::exception {
 public:
  // The user-facing text; false when the exception has none.
  virtual bool GetErrorMessage(std::string& text) const = 0;
  const char* what() const noexcept override;

 protected:
  mutable std::string what_;
};

class ArchiveException : public FrameworkException {
 public:
  enum Cause { generic = 1, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  ArchiveException(Cause cause, std::string fileName) : cause(cause), fileName(std::move(fileName)) {}
  bool GetErrorMessage(std::string& text) const override;
  Cause cause;
  std::string fileName;
};

class FileException : public FrameworkException {
 public:
  enum Cause { generic = 1, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
               removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation,
               diskFull, endOfFile };
  FileException(Cause cause, std::string fileName, int osError = 0)
      : cause(cause), fileName(std::move(fileName)), osError(osError) {}
  bool GetErrorMessage(std::string& text) const override;
  // The cause that an errno value stands for.
  static Cause FromErrno(int err);
  Cause cause;
  std::string fileName;
  int osError;
};

class ResourceException : public FrameworkException {
 public:
  bool GetErrorMessage(std::string& text) const override;
};

class MemoryException : public FrameworkException {
 public:
  bool GetErrorMessage(std::string& text) const override;
};

// Replaces "%1" (and "%2") in a message text, as the framework's message formatting does.
std::string FormatString1(const std::string& format, const std::string& arg1);
std::string FormatString2(const std::string& format, const std::string& arg1, const std::string& arg2);

}  // namespace plat
