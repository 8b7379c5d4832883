// Zmodem against Debian's lrzsz over a pty: ZRECEIVE from sz with its switches, ZSEND to rz
// with ours, recovery on a line that garbles or drops bytes, the user's abort.
#include "zmodem_support.h"

using namespace zmtest;

namespace {

constexpr time_t kOld = 1500000000;  // 2017
constexpr time_t kNew = 1600000001;  // 2020, an odd second

// ---- ZRECEIVE from sz ----

TEST_F(ZmodemPeerTest, ReceivesABatchWithDatesFromSz) {
  const std::string all = Pattern(256 * 64, 9);
  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  WriteFile(Remote("one.bin"), Pattern(70000, 1));
  WriteFile(Remote("every.bin"), every + every);
  WriteFile(Remote("empty.txt"), "");
  SetMtime(Remote("one.bin"), kNew);
  StartFarEnd("sz one.bin every.bin empty.txt");
  EXPECT_TRUE(ZReceiveFunction(""));
  EXPECT_EQ(FarEndExit(), 0) << FarEndErrors();
  EXPECT_TRUE(SameBytes(ReadFile(Local("one.bin")), Pattern(70000, 1)));
  EXPECT_TRUE(SameBytes(ReadFile(Local("every.bin")), every + every));
  EXPECT_TRUE(Exists(Local("empty.txt")));
  EXPECT_EQ(ReadFile(Local("empty.txt")), "");
  EXPECT_EQ(Mtime(Local("one.bin")), kNew);
  EXPECT_EQ(LastReceivedFile, Local("empty.txt"));
}

// sz's framing and subpacket switches: each file arrives whole.
TEST_F(ZmodemPeerTest, ReceivesWithSzFramingSwitches) {
  const char* switches[] = {"-o", "-e", "-w 4096", "-L 512", "--try-8k", "--start-8k", "-b"};
  int n = 0;
  for (const char* sw : switches) {
    SCOPED_TRACE(sw);
    const std::string name = "f" + std::to_string(n) + ".bin";
    WriteFile(Remote(name), Pattern(40000 + 977 * n, 20 + n));
    StartFarEnd(std::string("sz ") + sw + " " + name);
    EXPECT_TRUE(ZReceiveFunction(""));
    EXPECT_EQ(FarEndExit(), 0) << FarEndErrors();
    relay.Stop();
    EXPECT_TRUE(SameBytes(ReadFile(Local(name)), Pattern(40000 + 977 * n, 20 + n)));
    relay.stop = false;
    ++n;
  }
}

TEST_F(ZmodemPeerTest, TextSwitchWritesCrLf) {
  WriteFile(Remote("t.txt"), "one\ntwo\n\nthree");
  StartFarEnd("sz -a t.txt");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_EQ(ReadFile(Local("t.txt")), "one\r\ntwo\r\n\r\nthree");
}

TEST_F(ZmodemPeerTest, ResumeCompletesAHalfFile) {
  const std::string whole = Pattern(50000, 4);
  WriteFile(Remote("r.bin"), whole);
  WriteFile(Local("r.bin"), whole.substr(0, 20000));
  StartFarEnd("sz -r r.bin");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_TRUE(SameBytes(ReadFile(Local("r.bin")), whole));
}

TEST_F(ZmodemPeerTest, FolderNamesAreDropped) {
  mkdir(Remote("sub").c_str(), 0755);
  WriteFile(Remote("sub/deep.txt"), "deep");
  WriteFile(Remote("x.y.txt"), "dots");
  StartFarEnd("sz -f " + Remote("sub/deep.txt") + " sub/deep.txt");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_EQ(ReadFile(Local("deep.txt")), "deep");
  EXPECT_FALSE(Exists(Local("sub")));
  // -d sends x/y/txt: what is stored is the last part.
  relay.Stop();
  relay.stop = false;
  StartFarEnd("sz -d x.y.txt");
  EXPECT_TRUE(ZReceiveFunction(""));
  FarEndExit();
  EXPECT_EQ(ReadFile(Local("txt")), "dots");
}

// File management: what sz asks for against a local file that is older, newer or equal.
TEST_F(ZmodemPeerTest, ManagementSwitchesAgainstExistingFiles) {
  enum Here { kAbsent, kOlder, kNewer, kEqual, kNewerShorter };
  struct Case {
    const char* sw;
    Here local;
    const char* want;  // "R" remote replaced it, "L" local kept, "A" appended, "-" absent
    bool renamed;      // the remote went to name.1
  };
  const Case cases[] = {
      {"", kOlder, "R", false},       {"", kNewer, "L", false},      {"", kEqual, "L", false},
      {"-n", kOlder, "R", false},     {"-n", kNewer, "L", false},    {"-n", kEqual, "L", false},
      {"-N", kOlder, "R", false},     {"-N", kNewerShorter, "R", false}, {"-N", kNewer, "L", false},
      {"-N", kEqual, "L", false},     {"-p", kOlder, "L", false},    {"-p", kAbsent, "R", false},
      {"-y", kNewer, "R", false},     {"-y", kEqual, "R", false},    {"-Y", kNewer, "R", false},
      {"-Y", kAbsent, "-", false},    {"-+", kNewer, "A", false},    {"-+", kAbsent, "R", false},
      {"-E", kNewer, "L", true},      {"-E", kAbsent, "R", false},
  };
  const std::string theirs = Pattern(3000, 7), ours = Pattern(3000, 8), shortOurs = ours.substr(0, 1000);
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "m" + std::to_string(n++) + ".dat";
    SCOPED_TRACE(std::string(c.sw) + " " + name);
    WriteFile(Remote(name), theirs);
    SetMtime(Remote(name), c.local == kOlder ? kNew : kOld);
    const std::string mine = c.local == kNewerShorter ? shortOurs : ours;
    if (c.local != kAbsent) {
      WriteFile(Local(name), mine);
      SetMtime(Local(name), c.local == kOlder ? kOld : c.local == kEqual ? kOld : kNew);
    }
    StartFarEnd(std::string("sz ") + c.sw + " " + name);
    EXPECT_TRUE(ZReceiveFunction(""));
    EXPECT_EQ(FarEndExit(), 0) << FarEndErrors();
    relay.Stop();
    relay.stop = false;
    const std::string got = ReadFile(Local(name));
    switch (c.want[0]) {
      case 'R': EXPECT_EQ(got, theirs); break;
      case 'L': EXPECT_EQ(got, mine); break;
      case 'A': EXPECT_EQ(got, mine + theirs); break;
      default: EXPECT_FALSE(Exists(Local(name))); break;
    }
    EXPECT_EQ(Exists(Local(name + ".1")), c.renamed);
    if (c.renamed) {
      EXPECT_TRUE(SameBytes(ReadFile(Local(name + ".1")), theirs));
    }
  }
}

// ---- ZSEND to rz ----

TEST_F(ZmodemPeerTest, SendsABatchByMaskToRz) {
  WriteFile(Local("a.dat"), Pattern(70000, 2));
  WriteFile(Local("b.dat"), Pattern(1, 3));
  WriteFile(Local("c.txt"), "not sent");
  SetMtime(Local("a.dat"), kNew);
  StartFarEnd("rz");
  EXPECT_TRUE(ZSendFunction(local + "/*.dat"));
  EXPECT_EQ(FarEndExit(), 0) << FarEndErrors();
  EXPECT_TRUE(SameBytes(ReadFile(Remote("a.dat")), Pattern(70000, 2)));
  EXPECT_TRUE(SameBytes(ReadFile(Remote("b.dat")), Pattern(1, 3)));
  EXPECT_FALSE(Exists(Remote("c.txt")));
  EXPECT_EQ(Mtime(Remote("a.dat")), kNew);
}

TEST_F(ZmodemPeerTest, RzSwitchesEscapeProtectAndOverwrite) {
  struct Case {
    const char* rz;
    bool existing;
    bool replaced;
  };
  const Case cases[] = {{"rz -e", false, true}, {"rz -p", true, false}, {"rz -y", true, true}, {"rz", false, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rz);
    const std::string name = "s" + std::to_string(n) + ".bin";
    WriteFile(Local(name), Pattern(30000, 30 + n));
    if (c.existing) WriteFile(Remote(name), "old");
    StartFarEnd(c.rz);
    EXPECT_TRUE(ZSendFunction(Local(name)));
    FarEndExit();
    relay.Stop();
    relay.stop = false;
    EXPECT_TRUE(SameBytes(ReadFile(Remote(name)), c.replaced ? Pattern(30000, 30 + n) : "old")) << FarEndErrors();
    ++n;
  }
}

TEST_F(ZmodemPeerTest, OurSwitchesReachRz) {
  struct Case {
    const char* zsend;
    const char* file;
    const char* stored;  // the name rz stores
    const char* seen;    // what rz reports of the file header
  };
  // -w: every block past the window waits for its ZACK.
  const Case cases[] = {{"-a", "t.txt", "t.txt", "zconv=2"},     {"-b -e", "e.bin", "e.bin", "zconv=1"},
                        {"-d", "d.x.bin", "d/x/bin", "zmanag=5"}, {"-w 4096", "w.bin", "w.bin", ""},
                        {"-q", "q.bin", "q.bin", ""},             {"-ny", "y.bin", "y.bin", "zmanag=4"},
                        {"-p", "p.bin", "p.bin", "zmanag=7"},     {"-N", "nl.bin", "nl.bin", "zmanag=1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zsend);
    const std::string content = Pattern(20000, 5);
    WriteFile(Local(c.file), content);
    if (std::string(c.zsend) == "-d") {
      mkdir(Remote("d").c_str(), 0755);
      mkdir(Remote("d/x").c_str(), 0755);
    }
    StartFarEnd("rz -vvvvv");
    EXPECT_TRUE(ZSendFunction(std::string(c.zsend) + " " + Local(c.file)));
    FarEndExit();
    relay.Stop();
    relay.stop = false;
    // What rz makes of a text file is its own affair; every other file arrives as it is.
    if (std::string(c.zsend) != "-a") {
      EXPECT_TRUE(SameBytes(ReadFile(Remote(c.stored)), content));
    }
    EXPECT_NE(FarEndErrors().find(c.seen), std::string::npos);
  }
}

// -f sends the whole path; rz in its restricted mode refuses to store it, and says so.
TEST_F(ZmodemPeerTest, FullPathSwitchSendsThePath) {
  WriteFile(Local("f.bin"), "full");
  StartFarEnd("rz");
  EXPECT_FALSE(ZSendFunction("-f " + Local("f.bin")));
  FarEndExit();
  EXPECT_NE(FarEndErrors().find("Receiving: " + Local("f.bin")), std::string::npos) << FarEndErrors();
  EXPECT_NE(LastZmodemEvent.find("Transmit Failed"), std::string::npos) << LastZmodemEvent;
}

TEST_F(ZmodemPeerTest, ResumeSendsTheRest) {
  const std::string whole = Pattern(60000, 11);
  WriteFile(Local("half.bin"), whole);
  WriteFile(Remote("half.bin"), whole.substr(0, 25000));
  StartFarEnd("rz -r");
  EXPECT_TRUE(ZSendFunction("-r " + Local("half.bin")));
  FarEndExit();
  EXPECT_TRUE(SameBytes(ReadFile(Remote("half.bin")), whole));
}

// ---- Recovery ----

// rz spoils a subpacket now and then and asks for the data again: the log counts the resends.
TEST_F(ZmodemPeerTest, SendRecoversFromReceiverErrors) {
  WriteFile(Local("e.bin"), Pattern(120000, 12));
  StartFarEnd("rz --errors 30000");
  EXPECT_TRUE(ZSendFunction("-v " + Local("e.bin")));
  FarEndExit();
  EXPECT_TRUE(SameBytes(ReadFile(Remote("e.bin")), Pattern(120000, 12)));
  const std::string log = ReadFile(Local("szlog"));
  EXPECT_NE(log.find("Transferred 120000 bytes out of 120000 with "), std::string::npos) << log;
  EXPECT_EQ(log.find("Transferred 120000 bytes out of 120000 with 0 packet errors."), std::string::npos) << log;
}

TEST_F(ZmodemPeerTest, TransfersSurviveFlippedBytes) {
  WriteFile(Local("flip.bin"), Pattern(100000, 13));
  StartFarEnd("rz", 20011);
  EXPECT_TRUE(ZSendFunction(Local("flip.bin")));
  FarEndExit(30000);
  relay.Stop();
  relay.stop = false;
  EXPECT_TRUE(SameBytes(ReadFile(Remote("flip.bin")), Pattern(100000, 13))) << FarEndErrors();
  WriteFile(Remote("flop.bin"), Pattern(100000, 14));
  // sz waits for us without a time-out of its own: when a garbled byte costs both sides a
  // header, ours ends the wait (after the 60 s transfer wait) instead of racing sz's.
  StartFarEnd("sz -O flop.bin", 20011);
  EXPECT_TRUE(ZReceiveFunction("")) << FarEndErrors();
  FarEndExit(90000);
  EXPECT_TRUE(SameBytes(ReadFile(Local("flop.bin")), Pattern(100000, 14))) << FarEndErrors();
}

TEST_F(ZmodemPeerTest, TransfersSurviveDroppedBytes) {
  WriteFile(Local("drop.bin"), Pattern(100000, 15));
  StartFarEnd("rz", 0, 25013);
  EXPECT_TRUE(ZSendFunction(Local("drop.bin")));
  FarEndExit(30000);
  relay.Stop();
  relay.stop = false;
  EXPECT_TRUE(SameBytes(ReadFile(Remote("drop.bin")), Pattern(100000, 15))) << FarEndErrors();
  WriteFile(Remote("dropin.bin"), Pattern(100000, 16));
  StartFarEnd("sz -O dropin.bin", 0, 25013);
  EXPECT_TRUE(ZReceiveFunction("")) << FarEndErrors();
  FarEndExit(90000);
  EXPECT_TRUE(SameBytes(ReadFile(Local("dropin.bin")), Pattern(100000, 16))) << FarEndErrors();
}

// A lossy line, flipping or dropping bytes: Zmodem asks for the data again from the last
// good position until the file arrives whole. Receiving, one byte in 1000 is spoiled both
// ways. Sending, one in 5000 of the data: rz gives up after 20 errors without a good
// subpacket, and on a busy machine more of what was sent before its request arrives.
TEST_F(ZmodemPeerTest, LossyLineBothWays) {
  WriteFile(Local("up.bin"), Pattern(200000, 60));
  relay.spoiledWay = 0;
  StartFarEnd("rz", 9973, 10007);
  EXPECT_TRUE(ZSendFunction(Local("up.bin")));
  EXPECT_EQ(FarEndExit(60000), 0) << FarEndErrors();
  relay.Stop();
  relay.stop = false;
  EXPECT_TRUE(SameBytes(ReadFile(Remote("up.bin")), Pattern(200000, 60))) << FarEndErrors();
  relay.spoiledWay = -1;
  WriteFile(Remote("down.bin"), Pattern(200000, 61));
  StartFarEnd("sz down.bin", 1999, 2003);
  EXPECT_TRUE(ZReceiveFunction("")) << FarEndErrors();
  EXPECT_EQ(FarEndExit(60000), 0) << FarEndErrors();
  EXPECT_TRUE(SameBytes(ReadFile(Local("down.bin")), Pattern(200000, 61))) << FarEndErrors();
}

}  // namespace
