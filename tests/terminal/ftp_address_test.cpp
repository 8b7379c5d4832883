// FTP address words and their escapes (the transfers themselves run against pure-ftpd in
// tests/peers/ftp_peers_test.cpp).
#include <gtest/gtest.h>

#include "COMMWS.h"
#include "ftpfuncs.h"
#include "links.h"
#include "myinet.h"
#include "vars.h"

namespace {

TEST(PercentDecode, EscapesBecomeTheirBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%40b", "a@b"},  {"%41%42", "AB"}, {"%4a%4A", "JJ"}, {"%4", "%4"},     {"50%", "50%"},
      {"%zz1", "%zz1"},  {"%2541", "%41"},  // a decoded "%" is not read again
      {"x%0a", "x\n"},   {"", ""},          {"%%41", "%A"},
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    PercentDecode(text);
    EXPECT_EQ(text, out) << in;
  }
}

class FtpAddresses : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllUnits();
    LoadFactoryDefaults();
    ConnectedHost = "host.example:2323";
    S::UserName.set("me");
    S::Password.set(ScramblePassword("stored"));
  }
};

TEST_F(FtpAddresses, PartsAndDefaults) {
  struct Case {
    std::string address, user, password, host;
    uint32_t port;
    std::string path;
  } cases[] = {
      {"dir/file.txt", "me", "stored", "host.example", 21, "dir/file.txt"},
      {"u:p%40q@other:2121/f", "u", "p@q", "other", 2121, "f"},
      {"u@host.example/f", "u", "stored", "host.example", 21, "f"},  // the connected host
      {"u@HOST.EXAMPLE:21/f", "u", "stored", "HOST.EXAMPLE", 21, "f"},
      {"u@other/f", "u", "", "other", 21, "f"},  // another host never gets the stored password
      {"u:@host.example/f", "u", "", "host.example", 21, "f"},
      {"@other//abs/path", "", "", "other", 21, "/abs/path"},
      {"a%20b@h%41:21/x/y", "a b", "", "hA", 21, "x/y"},  // the host is decoded when a port follows
      {"u@h%41/x", "u", "", "h%41", 21, "x"},
  };
  for (const Case& c : cases) {
    FtpAddress a = ParseFtpAddress(c.address);
    EXPECT_TRUE(a.valid) << c.address;
    EXPECT_EQ(a.user, c.user) << c.address;
    EXPECT_EQ(a.password, c.password) << c.address;
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
    EXPECT_EQ(a.remotePath, c.path) << c.address;
  }
}

TEST_F(FtpAddresses, InvalidAddresses) {
  for (const char* address : {"u@other", "u:pw@other", "u@other:x/f", "u@other:0/f", "u@other:70000/f",
                              "u%0d%0aDELE x@other/f", "u:p%0a@other/f", "u@h%0a:21/f"})
    EXPECT_FALSE(ParseFtpAddress(address).valid) << address;
}

}  // namespace
