// The menus, dialogs and clipboard on the headless display: factory settings, a clean line,
// the terminal window created with its menu, and dialogs answered by script.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "clipboard.h"
#include "comm_support.h"
#include "platform/gui/dialog.h"
#include "platform/gui/display.h"
#include "screen.h"
#include "state.h"

class UiTest : public commtest::LineTest {
 protected:
  void SetUp() override {
    commtest::LineTest::SetUp();
    setenv("ORVEX_DATA_DIR", (dir.path + "/data/").c_str(), 1);
    std::filesystem::create_directories(dir.path + "/data");
    MenuName = "MainMenu";
    MenuMask = -1;
    CrtCreateWindow();
    PendingCommand.clear();
    MainLoopPumping = true;
  }
  void TearDown() override {
    ResetCrtWindow();
    ResetMenus();
    ResetClipboard();
    MainLoopPumping = false;
    unsetenv("ORVEX_DATA_DIR");
    commtest::LineTest::TearDown();
  }
  // The window's menu after a menu opening.
  plat::Menu& OpenMenu() {
    UpdateMenuState();
    return *ProgramMenu();
  }
  static const plat::DialogRecord& LastDialog() { return plat::DialogLog().back(); }
  static std::string LastBoxText() {
    return plat::MessageBoxLog().empty() ? std::string() : plat::MessageBoxLog().back().text;
  }
};
