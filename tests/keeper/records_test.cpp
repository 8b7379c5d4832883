// Per-entry records: defaults, password scrambling, batch files, sounds, schedule actions.
#include <gtest/gtest.h>

#include <fstream>

#include "keeper_test_support.h"
#include "records.h"
#include "string_table.h"

using namespace keeper_test;
using keeper::CBatch;
using keeper::CRasKeeper;
using keeper::CScheduleItem;

TEST(Scramble, RoundTripsAndMovesCharacters) {
  const char* cases[] = {"", "a", "ab", "abc", "secret", "pa55 w0rd!", "Odd-Length7", "\x01\xff~ ", "ZZzz99"};
  for (const char* c : cases) {
    std::string text = c;
    keeper::ScrambleText(text);
    EXPECT_EQ(text.size(), std::string(c).size());
    keeper::UnscrambleText(text);
    EXPECT_EQ(text, c);
  }
}

TEST(Scramble, AlternatesFromTheEndAndTheStart) {
  // Other bytes keep their value but still move; an odd length puts the middle last.
  std::string text = "-+*";
  keeper::ScrambleText(text);
  EXPECT_EQ(text, "*-+");
  std::string letters = "abcd";
  keeper::ScrambleText(letters);
  EXPECT_EQ(letters, "qnpo");  // S(d) S(a) S(c) S(b) with letters rotated by 13
  std::string digits = "0123";
  keeper::ScrambleText(digits);
  EXPECT_EQ(digits, "8576");
}

TEST(Scramble, LengthLimitsThePart) {
  std::string text = "abcdXYZ";
  keeper::ScrambleText(text, 4);
  EXPECT_EQ(text.substr(4), "XYZ");
  keeper::UnscrambleText(text, 4);
  EXPECT_EQ(text, "abcdXYZ");
}

TEST(Records, Defaults) {
  CRasKeeper k("MyISP");
  EXPECT_EQ(k.flags, 0xD0000u);
  EXPECT_EQ(k.verifyInterval, 15u);
  EXPECT_EQ(k.redialInterval, 180u);
  EXPECT_EQ(k.redialAttempts, 1);
  EXPECT_EQ(k.signalInterval, 300u);
  CBatch b("MyISP");
  EXPECT_EQ(b.flags & (CBatch::kOnlyOwnOpen | CBatch::kOnlyAfterOpenRan), CBatch::kOnlyOwnOpen | CBatch::kOnlyAfterOpenRan);
  EXPECT_EQ(b.flags & (CBatch::kRunOnOpen | CBatch::kRunOnClose), 0u);
  keeper::CNotification n;
  EXPECT_EQ(n.entry, "*");
}

TEST(Records, EmptyPasswordStoredAsEmptyText) {
  keeper::CSession s;
  s.entry = "E";
  plat::Archive out("t");
  s.Serialize(out);
  // entry (2 bytes), flags, reserved, user (1), password (1), domain (1), reserved.
  EXPECT_EQ(out.Bytes().size(), 2u + 4 + 4 + 1 + 1 + 1 + 4);
  EXPECT_EQ(out.Bytes()[2 + 8 + 1], 0);
}

class BatchTest : public KeeperTest {};

TEST_F(BatchTest, FailedStartGivesCodeAndSystemText) {
  CBatch b("MyISP");
  b.openFile = "/nonexistent/program --flag";
  std::string error;
  EXPECT_FALSE(b.RunBatchFile(true, error));
  EXPECT_EQ(error, "2: The system cannot find the file specified.");
}

TEST_F(BatchTest, ExistingFileGoesToTheOpenerAndCommandLinesRunDirectly) {
  std::string marker = dir + "/ran";
  std::string opener = dir + "/opener.sh";
  {
    std::ofstream o(opener);
    o << "#!/bin/sh\necho \"$1\" > '" << marker << "'\n";
  }
  chmod(opener.c_str(), 0755);
  setenv("TOVRIK_OPENER", opener.c_str(), 1);
  std::string doc = dir + "/connect.bat";
  std::ofstream(doc) << "x";
  CBatch b("MyISP");
  b.openFile = doc;
  std::string error;
  EXPECT_TRUE(b.RunBatchFile(true, error));
  for (int i = 0; i < 200 && ReadText(marker).empty(); ++i) usleep(10000);
  EXPECT_EQ(ReadText(marker), doc + "\n");
  unsetenv("TOVRIK_OPENER");
  // Not a file: the text runs as a command line with its arguments, without a shell.
  std::string touched = dir + "/touched file";
  b.closeFile = "touch \"" + touched + "\"";
  EXPECT_TRUE(b.RunBatchFile(false, error));
  for (int i = 0; i < 200 && !keeper::FileExists(touched); ++i) usleep(10000);
  EXPECT_TRUE(keeper::FileExists(touched));
}

TEST_F(BatchTest, ScheduleActionPostsCommandAndSwitchesOneShotOff) {
  NewSettings();
  MakeEngine();
  keeper::CRasSchedule schedule("MyISP");
  schedule.target = settings.get();
  CScheduleItem& manual = *schedule.items.Append(std::make_unique<CScheduleItem>());
  manual.title = "Stop later";
  manual.flags = CScheduleItem::kTimerKind | CScheduleItem::kEnabled | CScheduleItem::kActionStopHangUp;
  manual.span = 60;
  schedule.OnTrigger(manual);
  EXPECT_EQ(view.commands, std::vector<uint32_t>{2004});
  EXPECT_TRUE(Logged("Launching timed event Stop later..."));
  EXPECT_FALSE(manual.flags & CScheduleItem::kEnabled);
  EXPECT_EQ(manual.start, 0);
  // An event item keeps its check mark and is disarmed.
  CScheduleItem& event = *schedule.items.Append(std::make_unique<CScheduleItem>());
  event.flags = 0x140101 | CScheduleItem::kArmed | CScheduleItem::kEnabled;
  event.span = 60;
  schedule.OnTrigger(event);
  EXPECT_TRUE(event.flags & CScheduleItem::kEnabled);
  EXPECT_FALSE(event.flags & CScheduleItem::kArmed);
  // Without a main window nothing happens.
  view.windowExists = false;
  event.flags |= CScheduleItem::kArmed;
  schedule.OnTrigger(event);
  EXPECT_EQ(view.commands.size(), 2u);
  EXPECT_TRUE(event.flags & CScheduleItem::kArmed);
}

namespace {

void WriteWave(const std::string& path, unsigned frames) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
  uint32_t bytes = frames * 2;
  for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(bytes >> (8 * i)));
  for (unsigned i = 0; i < frames; ++i) {
    w.push_back(0x00);
    w.push_back(0x40);
  }
  WriteBytes(path, w);
}

}  // namespace

TEST_F(BatchTest, LoudSoundPlaysAtFullVolumeAndRestoresIt) {
  std::string wav = dir + "/open.wav";
  WriteWave(wav, 800);
  plat::WaveOutSetVolume(0x40004000);
  keeper::PlayNotificationSound(view, wav, true);
  EXPECT_EQ(plat::WaveOutGetVolume(), 0x40004000u);
  EXPECT_EQ(view.waitCursor, 0);
  keeper::PlayNotificationSound(view, wav, false);
  plat::WaitForSound();
  keeper::PlayNotificationSound(view, dir + "/missing.wav", true);  // not reported
  EXPECT_EQ(plat::WaveOutGetVolume(), 0x40004000u);
}

TEST(Wave, ParsesAndScalesStreamVolume) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a',
                            4, 0, 0, 0, 0x00, 0x40, 0x00, 0x40};
  plat::WaveData wave;
  ASSERT_TRUE(plat::ParseWave(w, wave));
  EXPECT_EQ(wave.channels, 2u);
  EXPECT_EQ(wave.rate, 44100u);
  plat::ApplyVolume(wave, 0x0000FFFF);  // left full, right silent
  EXPECT_EQ(wave.samples, (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x00}));
  // A chunk size beyond the file or a foreign format is refused, not read past the end.
  std::vector<uint8_t> bad = w;
  bad[16] = 0xFF;
  bad[17] = 0xFF;
  EXPECT_FALSE(plat::ParseWave(bad, wave));
  EXPECT_FALSE(plat::ParseWave(std::vector<uint8_t>(w.begin(), w.begin() + 20), wave));
}
