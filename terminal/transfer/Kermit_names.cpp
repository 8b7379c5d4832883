// Kermit file names: mapping a name through a mask onto an AS pattern, unique local names,
// the words of a function line, and the parts of a path.
#include <sys/stat.h>

#include <vector>

#include "Kermit.h"

namespace {

constexpr std::size_t kMaxCaptures = 8;

bool IsPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::size_t AfterDirectory(const ShortStr& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  return i;
}

ShortStr WithoutDirectory(const ShortStr& path) { return path.substr(AfterDirectory(path)); }

bool IsWildcard(char c) { return c == '*' || c == '?'; }

// Where literal first occurs in name at or after from, a '?' in it standing for any one
// character; npos when nowhere.
std::size_t FindLiteral(const ShortStr& name, std::size_t from, const ShortStr& literal) {
  for (std::size_t at = from; at + literal.size() <= name.size(); ++at) {
    std::size_t i = 0;
    while (i < literal.size() && (literal[i] == '?' || literal[i] == name[at + i])) ++i;
    if (i == literal.size()) return at;
  }
  return ShortStr::npos;
}

ShortStr FillPattern(const ShortStr& pattern, const std::vector<ShortStr>& captures) {
  ShortStr out;
  std::size_t next = 0;
  for (char c : pattern) {
    if (!IsWildcard(c)) {
      out += c;
      continue;
    }
    out += next < captures.size() ? captures[next] : ShortStr("*");
    ++next;
  }
  return out;
}

bool NameExists(const ShortStr& name) {
  struct stat st{};
  return !name.empty() && stat(plat::ResolveDosPath(name).c_str(), &st) == 0;
}

// The next candidate after base: one more '&', or, with no room left, the last character
// stepped on through '@'..'~' (never '\', which would split the name). False when done.
bool NextCandidate(const std::string& dir, std::string& base, const std::string& ext) {
  if (dir.size() + base.size() + ext.size() < kShortMax) {
    base += '&';
    return true;
  }
  if (base.empty()) return false;
  char& c = base.back();
  if (c >= 0x7E || c < 0) return false;
  c = c < 0x40 ? 0x40 : static_cast<char>(c + 1);
  if (c == '\\') ++c;
  return true;
}

}  // namespace

bool KmMapAsName(const ShortStr& mask, const ShortStr& name, const ShortStr& pattern, std::size_t maximum,
                 ShortStr& out) {
  const ShortStr m = WithoutDirectory(UpperShortStr(mask));
  const ShortStr n = UpperShortStr(name);
  const ShortStr p = WithoutDirectory(UpperShortStr(pattern));
  std::vector<ShortStr> captures;
  std::size_t mi = 0, ni = 0;
  while (mi < m.size() && ni < n.size()) {
    if (m[mi] == n[ni]) {
      ++mi;
      ++ni;
      continue;
    }
    ++mi;  // the mask character is a wildcard: what it stands for runs up to the next literal
    const std::size_t star = m.find('*', mi);
    const ShortStr literal = m.substr(mi, star == ShortStr::npos ? ShortStr::npos : star - mi);
    std::size_t end = n.size();
    if (!literal.empty()) {
      end = FindLiteral(n, ni, literal);
      if (end == ShortStr::npos) {
        out = "temp.dat";
        return false;
      }
    }
    // Captures are kept whole (a long one is never cut); wildcards past the eighth capture
    // still match but fill nothing.
    if (captures.size() < kMaxCaptures) captures.push_back(n.substr(ni, end - ni));
    ni = end;
  }
  out = Cut(FillPattern(p, captures), maximum);
  return true;
}

bool KmUniqueName(ShortStr& name) {
  while (NameExists(name)) {
    std::string dir, base, ext;
    DosFSplit(name, dir, base, ext);
    if (!NextCandidate(dir, base, ext)) return false;
    name = Cut(dir + base + ext);
  }
  return true;
}

// A word in double quotes runs to the closing quote, blanks and all, as the other file
// functions take their names.
ShortStr KmNextWord(ShortStr& text) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == ShortStr::npos) {
    text.clear();
    return {};
  }
  if (text[start] == '"') {
    const std::size_t close = text.find('"', start + 1);
    ShortStr word = text.substr(start + 1, close == ShortStr::npos ? ShortStr::npos : close - start - 1);
    text = close == ShortStr::npos ? ShortStr() : text.substr(close + 1);
    return word;
  }
  std::size_t end = text.find(' ', start);
  ShortStr word = text.substr(start, end == ShortStr::npos ? ShortStr::npos : end - start);
  text = end == ShortStr::npos ? ShortStr() : text.substr(end + 1);
  return word;
}

ShortStr KmDirectoryPart(const ShortStr& path) { return path.substr(0, AfterDirectory(path)); }

ShortStr KmLastComponent(const ShortStr& name) {
  ShortStr last = WithoutDirectory(name);
  if (last == "." || last == "..") return {};
  for (char c : last)
    if (static_cast<uint8_t>(c) < 32 || c == 127) return {};
  return last;
}
