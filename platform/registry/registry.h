// The registry: a typed key/value file in the user's config folder. Keys are paths such as
// "HKLM\Software\Velmo\TovrikPro\General"; each value is a DWORD or a string. Every write
// replaces the file (temporary file and rename).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

enum class RegType { dword, string };

struct RegValue {
  RegType type = RegType::dword;
  uint32_t dword = 0;
  std::string text;
};

// Chooses the file that holds the registry (the program sets it at start-up).
void SetRegistryFile(const std::string& path);
const std::string& RegistryFile();

std::optional<RegValue> RegQueryValue(const std::string& key, const std::string& name);
// Writes one value, creating the key; false when the file cannot be written.
bool RegSetValue(const std::string& key, const std::string& name, const RegValue& value);

// Forgets the chosen file (tests).
void ResetRegistry();

}  // namespace plat
