// Set-up of the window tests of the keeper: the main sheet on the headless forms, with the
// settings loaded from a fresh config folder, and helpers that act as the user does.
#pragma once

#include "keeper_test_support.h"
#include "mainwin.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"
#include "platform/gui/forms.h"
#include "platform/gui/tray.h"

namespace keeper_test {

class SheetTest : public KeeperTest {
 protected:
  void SetUp() override {
    KeeperTest::SetUp();
    plat::ResetLoop();
    plat::ResetDisplay();
    plat::ResetForms();
    plat::ResetTray();
    LoadSettings();
    settings->appFlags |= keeper::CAppSettings::kVisible;
  }

  void TearDown() override {
    CloseSheet();
    plat::ResetTray();
    plat::ResetForms();
    plat::ResetLoop();
    plat::ResetDisplay();
    KeeperTest::TearDown();
  }

  keeper::CPSApp& OpenSheet(int page = 0) {
    sheet = new keeper::CPSApp(*settings, nullptr, page);
    EXPECT_TRUE(sheet->Create());
    Pump();
    return *sheet;
  }

  void CloseSheet() {
    if (sheet && !sheet->DestroyWindow()) delete sheet;
    sheet = nullptr;
    Pump();
  }

  // Runs what is queued (posted commands and the controls' notifications).
  static void Pump() {
    plat::Message m;
    while (plat::PeekMessage(m)) {
      if (m.message != plat::WM_QUIT) plat::DispatchMessage(m);
    }
  }

  static plat::WindowId Control(plat::CWnd& window, int id) {
    plat::CWnd* c = window.GetDlgItem(id);
    EXPECT_NE(c, nullptr) << "control " << id;
    return c ? c->GetSafeHwnd() : 0;
  }
  static const plat::Widget& State(plat::CWnd& window, int id) {
    static const plat::Widget none;
    const plat::Widget* w = plat::CurrentForms().Get(Control(window, id));
    return w ? *w : none;
  }
  // The user types a whole new text into an edit.
  static void Type(plat::CWnd& window, int id, const std::string& text) {
    plat::CurrentForms().UserEdited(Control(window, id), text);
    Pump();
  }
  static void Click(plat::CWnd& window, int id) {
    plat::CurrentForms().UserClicked(Control(window, id));
    Pump();
  }
  static void Select(plat::CWnd& window, int id, int index) {
    plat::CurrentForms().UserSelected(Control(window, id), index);
    Pump();
  }
  void Command(uint32_t id) {
    sheet->PostMessage(plat::WM_COMMAND, id, 0);
    Pump();
  }
  static std::string LastMessage() {
    const auto& log = plat::MessageBoxLog();
    return log.empty() ? "" : log.back().text;
  }
  // The log box's lines without their time prefix.
  std::vector<std::string> LogBoxTexts() const {
    std::vector<std::string> out;
    const plat::Widget* w = sheet->logBox.GetWidget();
    for (const std::string& l : w ? w->items : std::vector<std::string>{}) {
      bool prefixed = l.size() >= 14 && l[3] == ':' && l.compare(12, 2, ": ") == 0;
      out.push_back(prefixed ? l.substr(14) : l);
    }
    return out;
  }

  keeper::CPSApp* sheet = nullptr;
};

}  // namespace keeper_test
