// libFuzzer: a damaged registry file (TovrikPro's typed key/value file) read through the
// keeper's registry sections; then one value is written, and every value that could be
// read before must read the same after the file was rewritten.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "settings.h"

namespace {

// A broken promise: says which, and ends the run as a finding.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

std::string File() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/tovrik-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/registry";
  }();
  return path;
}

struct Named {
  std::string key, name;
};

// The key and name fields of every line of the input (the reader decides what is valid).
std::vector<Named> NamesIn(const std::string& text) {
  std::vector<Named> out;
  std::size_t start = 0;
  while (start < text.size() && out.size() < 64) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) continue;
    std::string key = line.substr(0, t1), name = line.substr(t1 + 1, t2 - t1 - 1);
    // Field escapes, as stored.
    for (std::string* s : {&key, &name}) {
      std::string plain;
      for (std::size_t i = 0; i < s->size(); ++i) {
        char c = (*s)[i];
        if (c == '\\' && i + 1 < s->size()) {
          c = (*s)[++i];
          c = c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
        plain += c;
      }
      *s = plain;
    }
    out.push_back({key, name});
  }
  return out;
}

bool Same(const std::optional<plat::RegValue>& a, const std::optional<plat::RegValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->type == b->type && a->dword == b->dword && a->text == b->text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (FILE* f = std::fopen(File().c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  plat::SetRegistryFile(File());
  // The keeper's own reads of its sections.
  keeper::CRegistryKey key;
  key.SetBasePath(nullptr);
  (void)key.GetDWord("CurrentVersion", "Version", 0);
  (void)key.GetString("CurrentVersion", "Path", "");
  (void)key.GetString("General", "Entry", "");
  (void)key.GetDWord("Window", "Page", 0);

  const std::vector<Named> names = NamesIn(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<std::optional<plat::RegValue>> before;
  for (const Named& n : names) before.push_back(plat::RegQueryValue(n.key, n.name));
  if (!key.SetDWord("General", "Testing", 1)) return 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto after = plat::RegQueryValue(names[i].key, names[i].name);
    const bool written = key.GetDWord("General", "Testing", 7) == 1;
    if (!written) Broken("The value just written may be one of the input's; every other one is kept.");
    plat::RegValue testing;
    testing.dword = 1;
    if (!Same(before[i], after) && !Same(after, testing)) Broken("a value changed when another was written");
  }
  return 0;
}
