// DOS-style names on a Linux file system: '\' and '/' both separate, an existing file is
// found case-blind, "*.*" masks match, and directory searches give DOS attribute bits in
// sorted order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
};

// "C:\DIR\File.TXT" -> a native path: separators turned to '/', each existing component
// matched case-blind, a drive letter dropped. Components that do not exist keep their case.
std::string ResolveDosPath(const std::string& name);
// Canonical absolute form (links followed, ".." resolved) for folder comparisons;
// empty when the path's parent does not exist.
std::string CanonicalPath(const std::string& name);
// True when path lies inside folder (or is the folder), comparing canonical paths.
bool PathInsideFolder(const std::string& path, const std::string& folder);

// DOS mask match, case-blind: '*' any run, '?' one character; "*.*" matches every name,
// also one without a dot.
bool MatchDosMask(const std::string& name, const std::string& mask);

struct DosFindEntry {
  std::string name;   // as on disk
  uint8_t attr = 0;   // kAttr* bits
  uint64_t size = 0;
  uint32_t packedTime = 0;  // DOS date-time of the last change (local time)
};

// One directory search: all matches are collected at FindFirst and handed out in
// case-blind name order. Hidden means a name starting with '.'; read-only means the file's
// mode gives us no write permission; system marks devices, fifos, sockets and dangling
// links; archive marks regular files. Directories, hidden and system entries appear only
// when asked for; "." and ".." are never listed.
struct DosSearch {
  std::vector<DosFindEntry> entries;
  std::size_t next = 0;
  bool open = false;
  void Clear() { entries.clear(); next = 0; open = false; }
};

// 0 on success, 18 (no more files) when nothing (more) matches; the search is then cleared.
int DosFindFirst(const std::string& mask, uint8_t attributes, DosSearch& search, DosFindEntry& out);
int DosFindNext(DosSearch& search, DosFindEntry& out);

uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second);
void UnpackDosTime(uint32_t packed, int& year, int& month, int& day, int& hour, int& minute, int& second);

}  // namespace plat
