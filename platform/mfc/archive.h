// The framework's archive: little-endian numbers, length-escaped strings, counts, and
// object pointers with class records, classes and objects sharing one numbering.
//
// Storing fills a byte buffer; loading reads from one. Every read is checked against the
// end of the data: a short or damaged file raises ArchiveException, never reads past it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/mfc/exceptions.h"
#include "platform/mfc/object.h"

namespace plat {

class Archive {
 public:
  // Loads from `data`; `fileName` names the file in error texts.
  Archive(std::vector<uint8_t> data, std::string fileName);
  // Stores into an internal buffer.
  explicit Archive(std::string fileName);

  bool IsStoring() const { return storing_; }
  bool IsLoading() const { return !storing_; }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  const std::string& FileName() const { return fileName_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }

  void WriteByte(uint8_t v);
  void WriteWord(uint16_t v);
  void WriteDWord(uint32_t v);
  void WriteLong(int32_t v) { WriteDWord(static_cast<uint32_t>(v)); }
  void WriteDouble(double v);
  void WriteTime(int64_t seconds) { WriteDWord(static_cast<uint32_t>(seconds)); }
  void WriteString(const std::string& text);
  void WriteCount(uint32_t count);
  void WriteObject(const CObject* object);

  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  int32_t ReadLong() { return static_cast<int32_t>(ReadDWord()); }
  double ReadDouble();
  // Times are 32-bit seconds since 1970 (UTC).
  int64_t ReadTime() { return ReadDWord(); }
  std::string ReadString();
  uint32_t ReadCount();

  struct LoadedObject {
    CObject* object = nullptr;  // null for a null pointer in the file
    bool isNew = false;         // true: created by this read, the caller owns it
  };
  // Reads an object pointer; a new object is created by its class name and loaded.
  LoadedObject ReadObject();

  [[noreturn]] void Fail(ArchiveException::Cause cause) const;

 private:
  void Need(size_t bytes) const;
  const RuntimeClass* ReadClass(uint32_t tag);
  void WriteClass(const RuntimeClass* cls);
  void WriteIndex(uint32_t index, bool isClass);

  bool storing_;
  std::string fileName_;
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  // Storing: the index given to each class record and object; loading: what each index is.
  std::map<const void*, uint32_t> storeMap_;
  struct LoadEntry {
    const RuntimeClass* cls = nullptr;
    CObject* object = nullptr;
  };
  std::vector<LoadEntry> loadArray_;  // index 0 is the null entry
};

// Reads a whole file; throws FileException on failure.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// Replaces a file: writes a temporary beside it, syncs it and renames it over the old one,
// so a failed write never loses the old file. `mode` is the new file's permission bits.
void ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes, unsigned mode);

}  // namespace plat
