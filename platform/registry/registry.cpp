#include "platform/registry/registry.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/mfc/archive.h"

namespace plat {

namespace {

// The file that holds the values.
std::string g_registryFile;

using Store = std::map<std::pair<std::string, std::string>, RegValue>;

// One line per value: key TAB name TAB type TAB data, with \\, \t, \n, \r escaped.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == '\t') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// Keys and names compare without regard to case, as in the registry.
std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Reads the file; lines that cannot be understood are skipped.
Store Load() {
  Store store;
  if (g_registryFile.empty()) return store;
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(g_registryFile);
  } catch (const FileException&) {
    return store;
  }
  std::string text(bytes.begin(), bytes.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> parts = SplitTabs(text.substr(start, end - start));
    start = end + 1;
    if (parts.size() != 4) continue;
    RegValue value;
    if (parts[2] == "dword") {
      char* stop = nullptr;
      unsigned long v = std::strtoul(parts[3].c_str(), &stop, 10);
      if (parts[3].empty() || *stop != '\0' || v > 0xFFFFFFFFul) continue;
      value.type = RegType::dword;
      value.dword = static_cast<uint32_t>(v);
    } else if (parts[2] == "sz") {
      value.type = RegType::string;
      value.text = Unescape(parts[3]);
    } else {
      continue;
    }
    store[{Fold(Unescape(parts[0])), Fold(Unescape(parts[1]))}] = value;
  }
  return store;
}

bool Save(const Store& store) {
  std::string text;
  for (const auto& [key, value] : store) {
    text += Escape(key.first) + '\t' + Escape(key.second) + '\t';
    text += value.type == RegType::dword ? "dword\t" + std::to_string(value.dword) : "sz\t" + Escape(value.text);
    text += '\n';
  }
  try {
    ReplaceFile(g_registryFile, std::vector<uint8_t>(text.begin(), text.end()), 0600);
  } catch (const FileException&) {
    return false;
  }
  return true;
}

}  // namespace

void ResetRegistry() { g_registryFile.clear(); }

void SetRegistryFile(const std::string& path) { g_registryFile = path; }

const std::string& RegistryFile() { return g_registryFile; }

std::optional<RegValue> RegQueryValue(const std::string& key, const std::string& name) {
  Store store = Load();
  auto it = store.find({Fold(key), Fold(name)});
  if (it == store.end()) return std::nullopt;
  return it->second;
}

bool RegSetValue(const std::string& key, const std::string& name, const RegValue& value) {
  if (g_registryFile.empty()) return false;
  Store store = Load();
  store[{Fold(key), Fold(name)}] = value;
  return Save(store);
}

}  // namespace plat
