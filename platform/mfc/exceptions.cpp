#include "platform/mfc/exceptions.h"

#include <cerrno>

namespace plat {

const char* FrameworkException::what() const noexcept {
  if (!GetErrorMessage(what_)) what_ = "framework exception";
  return what_.c_str();
}

namespace {

// Replaces every "%<digit>" of the format with its argument; other text stays as it is.
std::string FormatArgs(const std::string& format, const std::string* args, size_t count) {
  std::string out;
  out.reserve(format.size() + 32);
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' &&
        static_cast<size_t>(format[i + 1] - '1') < count) {
      out += args[format[i + 1] - '1'];
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string WithName(const char* format, const std::string& fileName) {
  return FormatString1(format, fileName.empty() ? std::string("an unnamed file") : fileName);
}

}  // namespace

std::string FormatString1(const std::string& format, const std::string& arg1) {
  return FormatArgs(format, &arg1, 1);
}

std::string FormatString2(const std::string& format, const std::string& arg1, const std::string& arg2) {
  const std::string args[2] = {arg1, arg2};
  return FormatArgs(format, args, 2);
}

bool ArchiveException::GetErrorMessage(std::string& text) const {
  switch (cause) {
    case readOnly: text = WithName("Tried to write to %1 while it was being read.", fileName); break;
    case endOfFile: text = WithName("An attempt was made to read past the end of %1.", fileName); break;
    case writeOnly: text = WithName("Tried to read from %1 while it was being written.", fileName); break;
    case badIndex:
    case badClass:
    case badSchema: text = WithName("%1 has a bad format.", fileName); break;
    default: text = WithName("An unexpected error occurred while reading %1.", fileName); break;
  }
  return true;
}

bool FileException::GetErrorMessage(std::string& text) const {
  switch (cause) {
    case fileNotFound: text = WithName("%1 was not found.", fileName); break;
    case badPath: text = WithName("%1 contains an invalid path.", fileName); break;
    case tooManyOpenFiles: text = WithName("%1 could not be opened because there are too many open files.", fileName); break;
    case accessDenied: text = WithName("Access to %1 was denied.", fileName); break;
    case sharingViolation: text = WithName("A sharing violation occurred while accessing %1.", fileName); break;
    case lockViolation: text = WithName("A locking violation occurred while accessing %1.", fileName); break;
    case diskFull: text = WithName("Disk full while accessing %1.", fileName); break;
    case endOfFile: text = WithName("An attempt was made to access %1 past its end.", fileName); break;
    case hardIO: text = WithName("A hardware I/O error was reported while accessing %1.", fileName); break;
    default: text = WithName("An unexpected error occurred while accessing %1.", fileName); break;
  }
  return true;
}

FileException::Cause FileException::FromErrno(int err) {
  switch (err) {
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case EIO: return hardIO;
    case EBUSY:
    case ETXTBSY: return sharingViolation;
    default: return generic;
  }
}

bool ResourceException::GetErrorMessage(std::string& text) const {
  text = "A required resource was unavailable.";
  return true;
}

bool MemoryException::GetErrorMessage(std::string& text) const {
  text = "Out of memory.";
  return true;
}

}  // namespace plat
