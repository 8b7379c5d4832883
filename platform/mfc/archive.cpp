#include "platform/mfc/archive.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
// Class names longer than this are refused, as the framework does.
constexpr size_t kMaxClassName = 64;

}  // namespace

void CObject::Serialize(Archive&) {}

Archive::Archive(std::vector<uint8_t> data, std::string fileName)
    : storing_(false), fileName_(std::move(fileName)), data_(std::move(data)) {
  loadArray_.push_back({});
}

Archive::Archive(std::string fileName) : storing_(true), fileName_(std::move(fileName)) {
  data_.reserve(4096);
}

void Archive::Fail(ArchiveException::Cause cause) const { throw ArchiveException(cause, fileName_); }

void Archive::Need(size_t bytes) const {
  if (storing_) Fail(ArchiveException::writeOnly);
  if (bytes > data_.size() - pos_) Fail(ArchiveException::endOfFile);
}

void Archive::WriteByte(uint8_t v) {
  if (!storing_) Fail(ArchiveException::readOnly);
  data_.push_back(v);
}

void Archive::WriteWord(uint16_t v) {
  WriteByte(static_cast<uint8_t>(v));
  WriteByte(static_cast<uint8_t>(v >> 8));
}

void Archive::WriteDWord(uint32_t v) {
  WriteWord(static_cast<uint16_t>(v));
  WriteWord(static_cast<uint16_t>(v >> 16));
}

void Archive::WriteDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  WriteDWord(static_cast<uint32_t>(bits));
  WriteDWord(static_cast<uint32_t>(bits >> 32));
}

uint8_t Archive::ReadByte() {
  Need(1);
  return data_[pos_++];
}

uint16_t Archive::ReadWord() {
  Need(2);
  uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

uint32_t Archive::ReadDWord() {
  uint32_t lo = ReadWord();
  uint32_t hi = ReadWord();
  return lo | (hi << 16);
}

double Archive::ReadDouble() {
  uint64_t lo = ReadDWord();
  uint64_t hi = ReadDWord();
  uint64_t bits = lo | (hi << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Text length: one byte below 255; 0xFF and a word below 0xFFFE; else 0xFF, 0xFFFF, dword.
void Archive::WriteString(const std::string& text) {
  size_t n = text.size();
  if (n < 255) {
    WriteByte(static_cast<uint8_t>(n));
  } else if (n < 0xFFFE) {
    WriteByte(0xFF);
    WriteWord(static_cast<uint16_t>(n));
  } else {
    WriteByte(0xFF);
    WriteWord(0xFFFF);
    WriteDWord(static_cast<uint32_t>(n));
  }
  for (char c : text) WriteByte(static_cast<uint8_t>(c));
}

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Archive::ReadString() {
  bool wide = false;
  uint32_t n = ReadByte();
  if (n == 0xFF) {
    n = ReadWord();
    if (n == 0xFFFE) {
      // A UTF-16 text: its length follows in the same form (without a further marker).
      wide = true;
      n = ReadByte();
      if (n == 0xFF) {
        n = ReadWord();
        if (n == 0xFFFF) n = ReadDWord();
      }
    } else if (n == 0xFFFF) {
      n = ReadDWord();
    }
  }
  // The length comes from the file: check it against what is left before allocating.
  Need(wide ? size_t{n} * 2 : size_t{n});
  std::string out;
  if (!wide) {
    out.assign(reinterpret_cast<const char*>(&data_[pos_]), n);
    pos_ += n;
    return out;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t unit = ReadWord();
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n) {
      uint32_t low = data_[pos_] | (data_[pos_ + 1] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        pos_ += 2;
        ++i;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;  // an unpaired surrogate
    AppendUtf8(out, unit);
  }
  return out;
}

void Archive::WriteCount(uint32_t count) {
  if (count < 0xFFFF) {
    WriteWord(static_cast<uint16_t>(count));
  } else {
    WriteWord(0xFFFF);
    WriteDWord(count);
  }
}

uint32_t Archive::ReadCount() {
  uint16_t w = ReadWord();
  return w != 0xFFFF ? w : ReadDWord();
}

void Archive::WriteIndex(uint32_t index, bool isClass) {
  if (index < kBigObjectTag) {
    WriteWord(static_cast<uint16_t>(isClass ? (kClassTag | index) : index));
  } else {
    WriteWord(kBigObjectTag);
    WriteDWord(isClass ? (kBigClassTag | index) : index);
  }
}

void Archive::WriteClass(const RuntimeClass* cls) {
  auto it = storeMap_.find(cls);
  if (it != storeMap_.end()) {
    WriteIndex(it->second, true);
    return;
  }
  WriteWord(kNewClassTag);
  WriteWord(static_cast<uint16_t>(cls->schema & ~kVersionableSchema));
  size_t len = std::strlen(cls->name);
  WriteWord(static_cast<uint16_t>(len));
  for (size_t i = 0; i < len; ++i) WriteByte(static_cast<uint8_t>(cls->name[i]));
  uint32_t index = static_cast<uint32_t>(storeMap_.size() + 1);
  storeMap_[cls] = index;
}

// Null: tag 0; a known object: its index; a new object: its class (record or reference)
// and then its fields. The class is numbered before the object.
void Archive::WriteObject(const CObject* object) {
  if (object == nullptr) {
    WriteWord(kNullTag);
    return;
  }
  auto it = storeMap_.find(object);
  if (it != storeMap_.end()) {
    WriteIndex(it->second, false);
    return;
  }
  WriteClass(object->GetRuntimeClass());
  uint32_t index = static_cast<uint32_t>(storeMap_.size() + 1);
  storeMap_[object] = index;
  const_cast<CObject*>(object)->Serialize(*this);
}

const RuntimeClass* Archive::ReadClass(uint32_t tag) {
  if (tag == kNewClassTag) {
    uint16_t schema = ReadWord();
    uint16_t len = ReadWord();
    if (len == 0 || len > kMaxClassName) Fail(ArchiveException::badClass);
    Need(len);
    std::string name(reinterpret_cast<const char*>(&data_[pos_]), len);
    pos_ += len;
    const RuntimeClass* cls = FindRuntimeClass(name);
    if (cls == nullptr || cls->create == nullptr) Fail(ArchiveException::badClass);
    // A versionable class accepts any stored schema; any other needs its own.
    if (!(cls->schema & kVersionableSchema) && schema != cls->schema) Fail(ArchiveException::badSchema);
    loadArray_.push_back({cls, nullptr});
    return cls;
  }
  uint32_t index = tag & ~kBigClassTag;
  if (index == 0 || index >= loadArray_.size() || loadArray_[index].cls == nullptr ||
      loadArray_[index].object != nullptr) {
    Fail(ArchiveException::badIndex);
  }
  return loadArray_[index].cls;
}

Archive::LoadedObject Archive::ReadObject() {
  uint16_t word = ReadWord();
  uint32_t tag;
  if (word == kBigObjectTag) {
    tag = ReadDWord();
  } else if (word == kNewClassTag) {
    tag = kNewClassTag;
  } else {
    tag = (static_cast<uint32_t>(word & kClassTag) << 16) | (word & ~kClassTag);
  }
  if (tag == kNullTag) return {};
  if (tag != kNewClassTag && !(tag & kBigClassTag)) {
    // A further pointer to an object read before.
    if (tag >= loadArray_.size() || loadArray_[tag].object == nullptr) Fail(ArchiveException::badIndex);
    return {loadArray_[tag].object, false};
  }
  const RuntimeClass* cls = ReadClass(tag);
  CObject* object = cls->create();
  size_t index = loadArray_.size();
  loadArray_.push_back({nullptr, object});
  try {
    object->Serialize(*this);
  } catch (...) {
    loadArray_[index].object = nullptr;
    delete object;
    throw;
  }
  return {object, true};
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileException(FileException::FromErrno(errno), path, errno);
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw FileException(FileException::FromErrno(err), path, err);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

void ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode) {
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0 && errno == EEXIST) {
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, mode);
  }
  if (fd < 0) throw FileException(FileException::FromErrno(errno), path, errno);
  ::fchmod(fd, mode);  // the umask must not widen or narrow the file's access
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw FileException(FileException::FromErrno(err), path, err);
  }
}

}  // namespace plat
