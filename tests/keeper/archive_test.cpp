// The archive format and the settings file, byte for byte against hex fixtures, and a
// file the program wrote read back by an independent reader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "keeper_test_support.h"
#include "platform/mfc/archive.h"

using namespace keeper_test;
using plat::Archive;
using plat::ArchiveException;

namespace {

std::vector<uint8_t> StoredString(const std::string& s) {
  Archive ar("t");
  ar.WriteString(s);
  return ar.Bytes();
}

}  // namespace

TEST(ArchiveFormat, TextLengthEscapes) {
  struct Case {
    size_t length;
    std::vector<uint8_t> head;
  };
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = StoredString(std::string(c.length, 'x'));
    ASSERT_EQ(bytes.size(), c.head.size() + c.length) << c.length;
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), bytes.begin())) << c.length;
    Archive in(bytes, "t");
    EXPECT_EQ(in.ReadString(), std::string(c.length, 'x'));
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

TEST(ArchiveFormat, Utf16TextBecomesUtf8) {
  std::vector<uint8_t> bytes = {0xFF, 0xFE, 0xFF, 0x02, 'O', 0, 0xE9, 0x00};
  Archive in(bytes, "t");
  EXPECT_EQ(in.ReadString(), "O\xC3\xA9");
}

TEST(ArchiveFormat, CountsUseTheBigEscape) {
  Archive ar("t");
  ar.WriteCount(0xFFFE);
  ar.WriteCount(0xFFFF);
  EXPECT_EQ(ar.Bytes(), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  Archive in(ar.Bytes(), "t");
  EXPECT_EQ(in.ReadCount(), 0xFFFEu);
  EXPECT_EQ(in.ReadCount(), 0xFFFFu);
}

TEST(ArchiveFormat, TextLongerThanTheFileIsRefused) {
  Archive in({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}, "t");
  try {
    in.ReadString();
    FAIL();
  } catch (const ArchiveException& e) {
    EXPECT_EQ(e.cause, ArchiveException::endOfFile);
  }
}

class SettingsFileTest : public KeeperTest {
 protected:
  // Loads the fixture's body and stores it again.
  std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& bytes) {
    keeper::CAppSettings loaded;
    Archive in(bytes, "TovrikPro.dat");
    loaded.Serialize(in);
    EXPECT_EQ(in.Remaining(), 0u);
    Archive out("TovrikPro.dat");
    loaded.Serialize(out);
    return out.Bytes();
  }
};

TEST_F(SettingsFileTest, FixturesRoundTripByteForByte) {
  for (const char* name : {"empty", "one_entry", "two_entries"}) {
    std::vector<uint8_t> fixture = ReadHexFixture(name);
    ASSERT_FALSE(fixture.empty()) << name;
    EXPECT_EQ(RoundTrip(fixture), fixture) << name;
  }
}

TEST_F(SettingsFileTest, TwoEntriesUseClassTagsOfClassesSeenBefore) {
  std::vector<uint8_t> fixture = ReadHexFixture("two_entries");
  keeper::CAppSettings loaded;
  Archive in(fixture, "TovrikPro.dat");
  loaded.Serialize(in);
  ASSERT_EQ(loaded.sessionList.size(), 2u);
  EXPECT_EQ(loaded.sessionList.at(1)->entry, "Backup Line");
  EXPECT_EQ(loaded.sessionList.at(1)->password, "Secret1!");
  EXPECT_EQ(loaded.currentEntry, "Backup Line");
  EXPECT_EQ(loaded.keeperList.at(1)->redialAttempts, 2);
  EXPECT_EQ(loaded.scheduleList.at(0)->items.size(), 2u);
  // CSession is class 1 (object 2): the second session is tagged 0x8001.
  const uint8_t tag[] = {0x01, 0x80};
  EXPECT_NE(std::search(fixture.begin(), fixture.end(), std::begin(tag), std::end(tag)), fixture.end());
}

TEST_F(SettingsFileTest, OneEntryFieldsAreRead) {
  keeper::CAppSettings loaded;
  Archive in(ReadHexFixture("one_entry"), "TovrikPro.dat");
  loaded.Serialize(in);
  EXPECT_EQ(loaded.fileSchema, 0x20000u);
  EXPECT_EQ(loaded.appFlags, 1u);
  EXPECT_EQ(loaded.pageIndex, 2u);
  EXPECT_EQ(loaded.bounds, (keeper::Rect{10, 20, 400, 300}));
  const keeper::CSession& s = *loaded.sessionList.front();
  EXPECT_EQ(s.user, "user0");
  EXPECT_EQ(s.password, "Secret0!");
  EXPECT_EQ(s.flags, 0x10000u);
  const keeper::CTimeLogAndFees& t = *loaded.timeLogList.front();
  EXPECT_EQ(t.monthCurrent, 36001);
  EXPECT_DOUBLE_EQ(t.basicFee, 20.0);
  EXPECT_EQ(loaded.notificationList.front()->openWave, "/sounds/open.wav");
  EXPECT_EQ(loaded.fileLogList.front()->filter, 0x40000000u);
}

TEST_F(SettingsFileTest, DamagedFilesRaiseArchiveErrors) {
  struct Case {
    const char* fixture;
    ArchiveException::Cause cause;
  };
  for (const Case& c : {Case{"refused_schema", ArchiveException::badSchema}, Case{"truncated", ArchiveException::endOfFile}}) {
    keeper::CAppSettings loaded;
    Archive in(ReadHexFixture(c.fixture), "/x/TovrikPro.dat");
    try {
      loaded.Serialize(in);
      ADD_FAILURE() << c.fixture;
    } catch (const ArchiveException& e) {
      EXPECT_EQ(e.cause, c.cause) << c.fixture;
      if (c.cause == ArchiveException::badSchema) {
        EXPECT_STREQ(e.what(), "/x/TovrikPro.dat has a bad format.");
      }
    }
  }
}

TEST_F(SettingsFileTest, UnknownClassAndSharedPointerInAListAreRefused) {
  // A list of one object of an unregistered class.
  std::vector<uint8_t> unknown = {0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00, 'C', 'B', 'a', 'd'};
  plat::OwningList<keeper::CSession> list;
  Archive a(unknown, "t");
  EXPECT_THROW(list.Serialize(a), ArchiveException);
  // Two pointers to the same object: an owning list would free it twice.
  Archive store("t");
  keeper::CSession session;
  store.WriteCount(2);
  store.WriteObject(&session);
  store.WriteObject(&session);
  Archive b(store.Bytes(), "t");
  EXPECT_THROW(list.Serialize(b), ArchiveException);
  // An object of another class in a typed list.
  Archive store2("t");
  keeper::CBatch batch("x");
  store2.WriteCount(1);
  store2.WriteObject(&batch);
  Archive c(store2.Bytes(), "t");
  EXPECT_THROW(list.Serialize(c), ArchiveException);
}

TEST_F(SettingsFileTest, EveryTruncationIsAnErrorNotACrash) {
  std::vector<uint8_t> fixture = ReadHexFixture("two_entries");
  for (size_t n = 0; n < fixture.size(); n += 7) {
    keeper::CAppSettings loaded;
    Archive in(std::vector<uint8_t>(fixture.begin(), fixture.begin() + static_cast<long>(n)), "t");
    EXPECT_THROW(loaded.Serialize(in), ArchiveException) << n;
  }
}

TEST_F(SettingsFileTest, WrittenFileIsReadByAnIndependentReader) {
  keeper::CAppSettings& s = LoadSettings();
  s.currentSession->user = "joe";
  s.currentSession->password = "pa55 Word";
  s.currentKeeper->redialAttempts = 3;
  s.currentTimeLog->basicFee = 19.5;
  s.currentSchedule->items.Append(std::make_unique<keeper::CScheduleItem>());
  s.currentSchedule->items.at(0)->flags = 0x140101;
  s.currentSchedule->items.at(0)->span = 3600;
  ASSERT_TRUE(s.WriteSettingsFile());
  struct stat st;
  ASSERT_EQ(stat(SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string out = dir + "/reader.json";
  std::string cmd = "/usr/bin/python3 '" + FixturePath("settings_format.py") + "' read '" + SettingsPath() + "' > '" + out + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << ReadText(out);
  std::string json = ReadText(out);
  EXPECT_NE(json.find("\"password\": \"pa55 Word\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"user\": \"joe\""), std::string::npos);
  EXPECT_NE(json.find("\"redialAttempts\": 3"), std::string::npos);
  EXPECT_NE(json.find("\"basicFee\": 19.5"), std::string::npos);
  EXPECT_NE(json.find("\"currentEntry\": \"MyISP\""), std::string::npos);
  EXPECT_NE(json.find("\"flags\": 1310977"), std::string::npos);  // 0x140101, armed bit cleared
  EXPECT_NE(json.find("\"entry\": \"*\""), std::string::npos);
  // The stored password is scrambled, not plain.
  std::string raw = ReadText(SettingsPath());
  EXPECT_EQ(raw.find("pa55 Word"), std::string::npos);
}
