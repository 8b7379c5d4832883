// The terminal window on the headless display, created fresh for every test and dropped
// with everything it touched afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "links.h"
#include "MyWinCrt.h"
#include "deffile.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"
#include "screen.h"
#include "test_util.h"
#include "vars.h"

class CrtFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_DISPLAY", "headless", 1);
    setenv("ORVEX_CONFIG_DIR", dir.path().c_str(), 1);
    plat::ResetLoop();
    plat::ResetDisplay();
    plat::SetHeadlessPainting(true);  // these tests look at the pixels
    ResetSettingsState();
    ResetScreenModel();
    ResetCrtWindow();
  }
  void TearDown() override {
    ResetCrtWindow();
    ResetScreenModel();
    plat::ResetLoop();
    plat::ResetDisplay();
  }
  testutil::TempDir dir;
};
