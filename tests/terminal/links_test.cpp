// The ports of the lower units: the program's start-up check and the reset that every test
// fixture calls leave none of them empty, and the check names a member that is.
#include <gtest/gtest.h>

#include "COMMWS.h"
#include "MyWinCrt.h"
#include "comm_io.h"
#include "ctltoken_handover.h"
#include "links.h"
#include "screensvc.h"
#include "state.h"

TEST(Links, EveryPortIsFilledAfterTheReset) {
  ResetAllUnits();
  EXPECT_EQ(MissingUnitLinks(), std::vector<std::string>{});
}

TEST(Links, TheCheckNamesAnEmptyMemberAndTheResetFillsItAgain) {
  ResetAllUnits();
  HandOverTo.kermitReceive = nullptr;
  SlotHook.useKeyList = nullptr;
  Services.pollKeyboard = nullptr;
  EXPECT_EQ(MissingUnitLinks(), (std::vector<std::string>{"Services.pollKeyboard", "SlotHook.useKeyList",
                                                          "HandOverTo.kermitReceive"}));
  ResetAllUnits();
  EXPECT_TRUE(MissingUnitLinks().empty());
}

TEST(Links, ATestsChangeToAPortEndsWithTheNextReset) {
  ResetAllUnits();
  int echoed = 0;
  CommLinks.echoByte = [&](uint8_t) { ++echoed; };
  CommLinks.echoByte('x');
  ResetAllUnits();
  CommLinks.echoByte('y');  // the screen's echo again
  EXPECT_EQ(echoed, 1);
}
