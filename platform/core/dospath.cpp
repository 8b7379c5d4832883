// DOS-style names on a Linux file system: separators, case-blind lookup of existing names,
// masks, directory searches and packed DOS date-times.
#include "dospath.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kMaxLinkDepth = 40;  // as the kernel's own limit on nested links
constexpr int kNoMoreFiles = 18;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool LessCaseBlind(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;  // equal but for case: byte order keeps it stable
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), LessCaseBlind);
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// The name as it is on disk: the exact name when it exists, else the first case-blind match
// in sorted order, else the name as given.
std::string MatchComponent(const std::string& folder, const std::string& component) {
  if (component == "." || component == ".." || Exists(JoinPath(folder, component))) return component;
  for (const std::string& n : ListFolder(folder))
    if (strcasecmp(n.c_str(), component.c_str()) == 0) return n;
  return component;
}

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string CanonicalPathDepth(const std::string& name, int depth) {
  if (name.empty() || depth > kMaxLinkDepth) return "";
  std::string full = RealPath(name);
  if (!full.empty()) return full;
  std::string trimmed = name;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.find_last_of('/');
  std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "";
  std::string parent = RealPath(ParentOf(trimmed));
  if (parent.empty()) return "";
  // A dangling link must be judged by where it points, not where it sits: writing through
  // it creates its target.
  std::string here = JoinPath(parent, last);
  char target[PATH_MAX];
  ssize_t n = readlink(here.c_str(), target, sizeof target - 1);
  if (n >= 0) {
    std::string to(target, static_cast<std::size_t>(n));
    return CanonicalPathDepth(to.front() == '/' ? to : JoinPath(parent, to), depth + 1);
  }
  return here;
}

// '*' any run, '?' one character, case-blind; iterative with one backtrack point.
bool WildMatch(const std::string& name, const std::string& mask) {
  std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && same(mask[m], name[n])))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

uint32_t PackTm(const tm& t) {
  return PackDosTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

bool InOurGroups(gid_t gid) {
  if (gid == getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  int n = getgroups(NGROUPS_MAX, groups);
  return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// Read-only is the file's own mode for us (owner, group or others), as the DOS attribute is a
// property of the file: root's power to write anyway does not clear it.
bool WritableByMode(const struct stat& st) {
  if (st.st_uid == geteuid()) return st.st_mode & S_IWUSR;
  if (InOurGroups(st.st_gid)) return st.st_mode & S_IWGRP;
  return st.st_mode & S_IWOTH;
}

bool EntryFor(const std::string& folder, const std::string& name, DosFindEntry& e) {
  std::string path = JoinPath(folder, name);
  struct stat st{};
  e.name = name;
  e.attr = 0;
  if (stat(path.c_str(), &st) != 0) {
    if (lstat(path.c_str(), &st) != 0) return false;
    e.attr |= kAttrSystem;  // a dangling link: no file behind it
  } else if (S_ISDIR(st.st_mode)) {
    e.attr |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    e.attr |= kAttrArchive;
  } else {
    e.attr |= kAttrSystem;  // devices, fifos, sockets
  }
  if (name[0] == '.') e.attr |= kAttrHidden;
  if (!WritableByMode(st)) e.attr |= kAttrReadOnly;
  e.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  tm local{};
  e.packedTime = localtime_r(&st.st_mtime, &local) ? PackTm(local) : 0;
  return true;
}

// Directories, hidden and system entries only when the search asks for them, as DOS does.
bool AttributesAllowed(uint8_t entry, uint8_t asked) {
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (entry & special & ~asked) == 0;
}

}  // namespace

std::string ResolveDosPath(const std::string& name) {
  std::string rest = HasDriveLetter(name) ? name.substr(2) : name;
  if (rest.empty()) return "";
  bool absolute = IsSeparator(rest[0]);
  bool trailing = IsSeparator(rest.back());
  std::string result = absolute ? "/" : "";
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    std::size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == i) break;
    result = JoinPath(result, MatchComponent(result, rest.substr(i, end - i)));
    i = end;
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string CanonicalPath(const std::string& name) { return CanonicalPathDepth(name, 0); }

bool PathInsideFolder(const std::string& path, const std::string& folder) {
  std::string p = CanonicalPath(path), f = CanonicalPath(folder);
  if (p.empty() || f.empty()) return false;
  if (p == f || f == "/") return true;
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

bool MatchDosMask(const std::string& name, const std::string& mask) {
  if (WildMatch(name, mask)) return true;
  // "NAME.*" also takes "NAME" without an extension (so "*.*" takes every name), and
  // "NAME." takes only names without one.
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
    return WildMatch(name, mask.substr(0, mask.size() - 2));
  if (!mask.empty() && mask.back() == '.' && name.find('.') == std::string::npos)
    return WildMatch(name, mask.substr(0, mask.size() - 1));
  return false;
}

int DosFindFirst(const std::string& mask, uint8_t attributes, DosSearch& search, DosFindEntry& out) {
  search.Clear();
  std::size_t cut = mask.find_last_of("\\/");
  if (cut == std::string::npos && HasDriveLetter(mask)) cut = 1;
  std::string folderPart = cut == std::string::npos ? "" : mask.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
  std::string folder = ResolveDosPath(folderPart);
  if (!pattern.empty()) {
    for (const std::string& n : ListFolder(folder)) {
      DosFindEntry e;
      if (MatchDosMask(n, pattern) && EntryFor(folder, n, e) && AttributesAllowed(e.attr, attributes))
        search.entries.push_back(std::move(e));
    }
  }
  search.open = true;
  return DosFindNext(search, out);
}

int DosFindNext(DosSearch& search, DosFindEntry& out) {
  if (!search.open || search.next >= search.entries.size()) {
    search.Clear();
    return kNoMoreFiles;
  }
  out = search.entries[search.next++];
  return 0;
}

uint32_t PackDosTime(int year, int month, int day, int hour, int minute, int second) {
  // Each value is kept inside its own bit field; the year field covers 1980..2107.
  auto field = [](int v, int lo, int hi) { return static_cast<uint32_t>(std::clamp(v, lo, hi)); };
  uint32_t date = ((field(year, 1980, 2107) - 1980) << 9) | (field(month, 0, 15) << 5) | field(day, 0, 31);
  uint32_t time = (field(hour, 0, 31) << 11) | (field(minute, 0, 63) << 5) | (field(second, 0, 63) / 2);
  return (date << 16) | time;
}

void UnpackDosTime(uint32_t packed, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  year = static_cast<int>(date >> 9) + 1980;
  month = static_cast<int>((date >> 5) & 0x0F);
  day = static_cast<int>(date & 0x1F);
  hour = static_cast<int>(time >> 11);
  minute = static_cast<int>((time >> 5) & 0x3F);
  second = static_cast<int>(time & 0x1F) * 2;
}

}  // namespace plat
