// Zmodem against lrzsz.
#include "zmodem_support.h"

using namespace zmtest;

namespace {

TEST_F(ZmodemPeerTest, ReceivesFromSz) {
  WriteFile(Remote("a.bin"), Pattern(70000, 1));
  StartFarEnd("sz a.bin");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_EQ(ReadFile(Local("a.bin")), Pattern(70000, 1)) << FarEndErrors();
}

TEST_F(ZmodemPeerTest, SendsToRz) {
  WriteFile(Local("b.bin"), Pattern(70000, 2));
  StartFarEnd("rz");
  EXPECT_TRUE(ZSendFunction(Local("b.bin")));
  FarEndExit();
  EXPECT_EQ(ReadFile(Remote("b.bin")), Pattern(70000, 2)) << FarEndErrors();
}

}  // namespace
