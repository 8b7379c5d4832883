// Small text helpers the platform units share: ASCII upper case and trimming blanks.
#pragma once

#include <cctype>
#include <string>

namespace plat {

inline std::string AsciiUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Without leading and trailing spaces, tabs and line ends.
inline std::string TrimBlanks(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

}  // namespace plat
