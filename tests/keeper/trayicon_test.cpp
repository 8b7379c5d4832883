// The tray icon against the headless notification area: changes reach the shell only when
// they differ, tips are cut, a missing or refusing tray is tried again, a restarted tray
// gets the icon back.
#include <gtest/gtest.h>

#include "sheet_test_support.h"
#include "trayicon.h"

using namespace keeper_test;
using keeper::CTrayIcon;

namespace {

class TrayIconTest : public SheetTest {
 protected:
  void SetUp() override {
    SheetTest::SetUp();
    owner = std::make_unique<plat::CWnd>();
    plat::Widget form;
    ASSERT_TRUE(owner->CreateWidget(form, nullptr));
  }
  void TearDown() override {
    owner.reset();
    SheetTest::TearDown();
  }
  size_t Calls() const { return plat::HeadlessTrayCalls().size(); }
  const plat::NotifyIconData* Shown() const { return plat::HeadlessTrayIcon(owner->GetSafeHwnd(), 1000); }
  std::unique_ptr<plat::CWnd> owner;
};

TEST_F(TrayIconTest, OnlyChangesReachTheShellAndTipsAreCut) {
  CTrayIcon tray(1000);
  std::string tip = "first";
  ASSERT_TRUE(tray.SetIcon(owner.get(), 1916, 1000, &tip));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->callbackMessage, 1916u);
  EXPECT_EQ(Shown()->icon, CTrayIcon::LoadIconById(1000));
  size_t calls = Calls();
  EXPECT_TRUE(tray.UpdateIcon(CTrayIcon::LoadIconById(1000), "first", plat::NIF_ICON | plat::NIF_TIP));
  EXPECT_EQ(Calls(), calls);  // the same icon and tip: nothing sent
  EXPECT_TRUE(tray.UpdateIcon(nullptr, std::string(70, 'x'), plat::NIF_TIP));
  EXPECT_EQ(Calls(), calls + 1);
  EXPECT_EQ(Shown()->tip, std::string(63, 'x'));
  EXPECT_TRUE(tray.UpdateIcon(nullptr, std::string(65, 'x'), plat::NIF_TIP));
  EXPECT_EQ(Calls(), calls + 1);  // the same first 63 characters
  EXPECT_TRUE(tray.SetIcon(owner.get(), 1916, 1000, &tip));  // added already: nothing sent
  EXPECT_EQ(Calls(), calls + 1);
}

TEST_F(TrayIconTest, WithoutATrayTheChangesWaitAndShowWhenItComes) {
  plat::SetHeadlessTaskbar(false);
  CTrayIcon tray(1000);
  std::string tip = "tip";
  EXPECT_FALSE(tray.SetIcon(owner.get(), 1916, 1000, &tip));
  EXPECT_FALSE(tray.UpdateIcon(CTrayIcon::LoadIconById(1008), "", plat::NIF_ICON));
  EXPECT_EQ(Calls(), 0u);
  plat::SetHeadlessTaskbar(true);
  EXPECT_TRUE(tray.UpdateIcon(CTrayIcon::LoadIconById(1008), "", plat::NIF_ICON));
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->icon, CTrayIcon::LoadIconById(1008));
  EXPECT_EQ(Shown()->tip, "tip");  // the change made before the tray existed went along
}

TEST_F(TrayIconTest, ARefusedAddIsTriedAgain) {
  plat::RefuseHeadlessTrayAdds(1);
  CTrayIcon tray(1000);
  std::string tip = "tip";
  EXPECT_FALSE(tray.SetIcon(owner.get(), 1916, 1000, &tip));
  EXPECT_FALSE(tray.IsAdded());
  EXPECT_TRUE(tray.UpdateIcon(CTrayIcon::LoadIconById(1000), "tip", plat::NIF_TIP));
  EXPECT_TRUE(tray.IsAdded());
  EXPECT_NE(Shown(), nullptr);
}

TEST_F(TrayIconTest, ARestartedTrayGetsTheIconBack) {
  CTrayIcon tray(1000);
  std::string tip = "tip";
  ASSERT_TRUE(tray.SetIcon(owner.get(), 1916, 1000, &tip));
  plat::SetHeadlessTaskbar(false);
  tray.OnTaskbarGone();
  EXPECT_EQ(Shown(), nullptr);
  plat::SetHeadlessTaskbar(true);
  tray.OnTaskbarCreated();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_EQ(Shown()->tip, "tip");
  EXPECT_EQ(Shown()->callbackMessage, 1916u);
}

TEST_F(TrayIconTest, TheIconIsRemovedWithTheTrayIcon) {
  {
    CTrayIcon tray(1000);
    ASSERT_TRUE(tray.SetIcon(owner.get(), 1916, 1000, nullptr));
    EXPECT_EQ(Shown()->tip, "");  // no string 1000: no tip
  }
  EXPECT_EQ(Shown(), nullptr);
  EXPECT_EQ(plat::HeadlessTrayCalls().back().op, static_cast<uint32_t>(plat::NIM_DELETE));
}

TEST_F(TrayIconTest, OnlyARightClickOnItsOwnIconOpensTheMenu) {
  CTrayIcon tray(1000);
  ASSERT_TRUE(tray.SetIcon(owner.get(), 1916, 1000, nullptr));
  EXPECT_FALSE(tray.OnTrayNotification(1001, plat::WM_RBUTTONUP));
  EXPECT_FALSE(tray.OnTrayNotification(1000, plat::WM_LBUTTONDOWN));
  tray.menuId = 77;  // no such menu
  EXPECT_FALSE(tray.OnTrayNotification(1000, plat::WM_RBUTTONUP));
  tray.menuId = 0;
  EXPECT_TRUE(tray.OnTrayNotification(1000, plat::WM_RBUTTONUP));
  EXPECT_TRUE(plat::CurrentForms().ShownMenus().back().front().isDefault);
}

}  // namespace
