// Writes the settings file the windowed end-to-end script starts from (its window shown,
// the file log on for every event). Run only by that script:
//   KEEPER_SCRIPT_DIR=folder test_keeper --gtest_also_run_disabled_tests
//                              --gtest_filter=ScriptSettings.DISABLED_Write
#include <gtest/gtest.h>

#include <cstdlib>

#include "app.h"
#include "platform/ras/simulated.h"
#include "settings.h"

TEST(ScriptSettings, DISABLED_Write) {
  const char* folder = getenv("KEEPER_SCRIPT_DIR");
  ASSERT_NE(folder, nullptr);
  setenv("TOVRIK_CONFIG_DIR", folder, 1);
  keeper::ResetKeeper();
  keeper::RegisterKeeperClasses();
  auto ras = std::make_unique<plat::SimulatedRas>();
  ras->SetEntries({"Demo"});
  plat::SetRasService(std::move(ras));
  keeper::CAppSettings s;
  s.runningVersion = 0x00010005;
  s.SetBasePath(nullptr);
  s.ResetDefaults();
  s.LoadSettings();
  s.appFlags |= keeper::CAppSettings::kVisible;
  s.currentFileLog->flags |= keeper::CFileLogEx::kEnabled;
  s.currentFileLog->filter = keeper::kFilterAll;
  s.SaveSettings();
  keeper::ResetKeeper();
  plat::ResetRas();
}
