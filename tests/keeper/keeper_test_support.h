// Shared set-up of the keeper tests: a temp config folder, a fixed time zone, a manual
// clock, a headless view, a simulated dial-up line and clean unit globals.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "clock.h"
#include "engine.h"
#include "platform/mfc/object.h"
#include "platform/ras/simulated.h"
#include "platform/registry/registry.h"
#include "platform/sound/sound.h"
#include "settings.h"
#include "view.h"

namespace keeper_test {

inline std::string MakeTempDir() {
  std::string pattern = ::testing::TempDir() + "keeperXXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made ? made : "";
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string FixturePath(const std::string& name) {
  return std::string(ORVEX_TEST_SOURCE_DIR) + "/tests/keeper/fixtures/" + name;
}

// A .hex fixture: bytes as hex pairs; '#' starts a comment line.
inline std::vector<uint8_t> ReadHexFixture(const std::string& name) {
  std::istringstream in(ReadText(FixturePath(name + ".hex")));
  std::vector<uint8_t> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    while (words >> w) out.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16)));
  }
  return out;
}

// The fixtures' save time.
constexpr int64_t kSaved = 1700000000;

class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir();
    setenv("TOVRIK_CONFIG_DIR", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);  // single-instance sockets stay in the test
    setenv("TZ", "UTC", 1);
    tzset();
    keeper::ResetKeeper();
    plat::ResetRegistry();
    plat::ResetRas();
    plat::ResetSound();
    plat::SetSoundDevice("null");
    keeper::RegisterKeeperClasses();
    clock.now = kSaved;
    keeper::SetClock(&clock);
    auto ras = std::make_unique<plat::SimulatedRas>();
    line = ras.get();
    line->SetEntries({"MyISP", "Backup Line"});
    plat::SetRasService(std::move(ras));
  }

  void TearDown() override {
    engine.reset();
    settings.reset();
    keeper::ResetKeeper();
    plat::ResetRas();
    plat::ResetSound();
    keeper::SetClock(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!system(cmd.c_str());
  }

  // A settings object reset the way start-up resets it, not yet loaded.
  keeper::CAppSettings& NewSettings(uint32_t runningVersion = 0x00010005) {
    settings = std::make_unique<keeper::CAppSettings>();
    settings->view = &view;
    settings->engine = engine.get();
    if (engine) engine->settings = settings.get();
    settings->runningVersion = runningVersion;
    settings->SetBasePath(nullptr);
    settings->ResetDefaults();
    return *settings;
  }

  keeper::CAppSettings& LoadSettings(uint32_t runningVersion = 0x00010005) {
    NewSettings(runningVersion).LoadSettings();
    return *settings;
  }

  keeper::CKeeperEngine& MakeEngine() {
    engine = std::make_unique<keeper::CKeeperEngine>(settings.get());
    if (settings) settings->engine = engine.get();
    return *engine;
  }

  std::string SettingsPath() const { return dir + "/TovrikPro.dat"; }

  // Log lines without their "%a:%X: " time prefix.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> out;
    for (const auto& l : view.log) {
      bool prefixed = l.size() >= 14 && l[3] == ':' && l.compare(12, 2, ": ") == 0;
      out.push_back(prefixed ? l.substr(14) : l);
    }
    return out;
  }

  bool Logged(const std::string& text) const {
    for (const auto& l : LogTexts()) {
      if (l == text) return true;
    }
    return false;
  }

  std::string dir;
  keeper::ManualClock clock;
  keeper::HeadlessKeeperView view;
  plat::SimulatedRas* line = nullptr;
  std::unique_ptr<keeper::CAppSettings> settings;
  std::unique_ptr<keeper::CKeeperEngine> engine;
};

}  // namespace keeper_test
