// The file log: header bytes, date prefix, the category filter, foreign files, errors.
#include <gtest/gtest.h>

#include "filelog.h"
#include "keeper_test_support.h"

using namespace keeper_test;
using keeper::CAppFileLog;

TEST(FileLogFilter, Matrix) {
  struct Case {
    uint32_t category;
    bool control, connection, batch, timing, all;
  };
  // Columns: Control, Connection, Batch, Timing, All.
  const Case cases[] = {
      {0x0, false, false, false, false, true},          // file-log error report
      {0x2, true, false, false, false, true},           // Started/Stopped
      {0x4, true, false, false, false, true},           // Waiting
      {0x100, true, true, false, false, true},          // Connecting to...
      {0x200, true, true, false, false, true},          // Lost/Detected
      {0x1000, false, false, false, false, true},       // >Sent signal...
      {0x2000, false, false, false, false, true},       // Connection state
      {0x4000, false, false, false, false, true},       // >progress
      {0x10000, false, false, false, true, true},       // Launching timed event
      {0x20000, false, false, true, false, true},       // Opening batch
      {0x1000000, true, false, false, false, true},     // errors
      {0x4000000, false, false, false, false, true},    // notices
      {0x10000000, true, false, false, false, true},    // Application opened/closing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keeper::FilterPasses(c.category, keeper::kFilterControl), c.control) << c.category;
    EXPECT_EQ(keeper::FilterPasses(c.category, keeper::kFilterConnection), c.connection) << c.category;
    EXPECT_EQ(keeper::FilterPasses(c.category, keeper::kFilterBatch), c.batch) << c.category;
    EXPECT_EQ(keeper::FilterPasses(c.category, keeper::kFilterTiming), c.timing) << c.category;
    EXPECT_EQ(keeper::FilterPasses(c.category, keeper::kFilterAll), c.all) << c.category;
  }
}

class FileLogTest : public KeeperTest {};

TEST_F(FileLogTest, NewFileGetsTheHeaderThenDatedLines) {
  CAppFileLog log("MyISP");
  EXPECT_EQ(log.path, dir + "/TovrikPro.log");
  EXPECT_EQ(log.flags, 0x200000u);
  log.flags |= CAppFileLog::kEnabled;
  clock.now = 1700000000;  // 2023-11-14 22:13:20 UTC
  log.LogToFile("Tue:22:13:20: Started...", 3);
  log.LogToFile("second", 3);
  EXPECT_EQ(ReadText(log.path),
            "TovrikPro Log File v1.0\r\n"
            "Velmo Software - Internet Connection Manager/Keeper\r\n"
            "http://www.velmo.example/tovrikpro\r\n"
            "\r\n"
            "23/11/14 - Tue:22:13:20: Started...\r\n"
            "23/11/14 - second\r\n");
  // Without the date flag the text stands alone; flags 2 leaves the line open.
  log.flags &= ~CAppFileLog::kDatePrefix;
  log.LogToFile("part", 2);
  log.LogToFile(" rest", 3);
  EXPECT_NE(ReadText(log.path).find("second\r\npart rest\r\n"), std::string::npos);
}

TEST_F(FileLogTest, DisabledLogWritesNothingNotEvenTheHeader) {
  CAppFileLog log("MyISP");
  log.LogToFile("x", 3);
  EXPECT_EQ(ReadText(log.path), "");
}

TEST_F(FileLogTest, ForeignFileIsLeftAloneAndLoggingSwitchesOff) {
  LoadSettings();
  MakeEngine();
  CAppFileLog& log = *settings->currentFileLog;
  log.path = dir + "/notes.txt";
  WriteBytes(log.path, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  log.flags |= CAppFileLog::kEnabled;
  log.filter = keeper::kFilterAll;
  keeper::LogEvent(view, settings->currentFileLog, keeper::kLogStartStop, "Started...", true);
  EXPECT_EQ(ReadText(log.path), "hello world\n");
  EXPECT_FALSE(log.flags & CAppFileLog::kEnabled);
  EXPECT_EQ(view.fileLogPageReloads, 1);
  ASSERT_EQ(LogTexts().size(), 2u);
  EXPECT_EQ(LogTexts()[0], "Access to " + log.path + " was denied.");
  EXPECT_EQ(LogTexts()[1], "Started...");
  // A file that begins with the application name in another case is ours.
  WriteBytes(log.path, {'t', 'o', 'v', 'r', 'i', 'k', 'p', 'r', 'o', '\r', '\n'});
  log.flags |= CAppFileLog::kEnabled;
  keeper::LogEvent(view, settings->currentFileLog, keeper::kLogStartStop, "again", true);
  EXPECT_NE(ReadText(log.path).find("again\r\n"), std::string::npos);
}

TEST_F(FileLogTest, RoutingByFilterAndFileOnlyEvents) {
  LoadSettings();
  CAppFileLog& log = *settings->currentFileLog;
  log.flags |= CAppFileLog::kEnabled;
  keeper::LogEvent(view, settings->currentFileLog, keeper::kLogDialing, "Connecting to MyISP...", true);
  keeper::LogEvent(view, settings->currentFileLog, keeper::kLogSignal, ">Sent signal...", true);
  keeper::LogEvent(view, settings->currentFileLog, keeper::kLogFileOnly, "Application opened", true);
  std::string text = ReadText(log.path);
  EXPECT_NE(text.find("Connecting to MyISP..."), std::string::npos);
  EXPECT_EQ(text.find(">Sent signal..."), std::string::npos);
  EXPECT_NE(text.find("Application opened"), std::string::npos);
  EXPECT_EQ(view.log, (std::vector<std::string>{"Connecting to MyISP...", ">Sent signal..."}));
}

TEST_F(FileLogTest, RecordRoundTripAndNewerVersion) {
  CAppFileLog log("MyISP");
  log.flags = 0x210000;
  log.filter = 0x80000000;
  log.path = "/logs/a.log";
  plat::Archive out("t");
  log.Serialize(out);
  EXPECT_EQ(log.stamp, kSaved);
  CAppFileLog back;
  plat::Archive in(out.Bytes(), "t");
  back.Serialize(in);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(back.entry, "MyISP");
  EXPECT_EQ(back.flags, 0x210000u);
  EXPECT_EQ(back.filter, 0x80000000u);
  EXPECT_EQ(back.path, "/logs/a.log");
  std::vector<uint8_t> newer = out.Bytes();
  newer[6] = 0x02;  // version 0x20000
  CAppFileLog skipped;
  plat::Archive in2(newer, "t");
  skipped.Serialize(in2);
  EXPECT_EQ(in2.Position(), 8u);
  EXPECT_EQ(skipped.entry, "");
}
