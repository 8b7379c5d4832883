// The dialogs on the headless display, driven by template name and control id: text and
// number prompts, DIAL, DELAYS, SCREENSIZE, CHARSET, the communication settings over a pty
// pair, the first-run dialog, the folder dialogs, the about boxes, the port settings, the
// modeless AdjustBMP window, and saving the settings and keys with the exit questions.
#include <gtest/gtest.h>

#include <fstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "KEYS.h"
#include "deffile.h"
#include "functions.h"
#include "test_util.h"
#include "ui_fixture.h"
#include "vars.h"

using namespace plat;

namespace {

class DialogsTest : public UiTest {};

TEST_F(DialogsTest, TextDialogCutsPrefixAndText) {
  TextDialogParams p{std::string(40, 'p'), "", "Prompt:", "Caption"};
  QueueDialogAnswers("STRINGIN: 4=" + std::string(300, 'x') + "; ok");
  ASSERT_TRUE(RunTextDialog("STRINGIN", p));
  EXPECT_EQ(PendingCommand, std::string(26, 'p') + std::string(229, 'x'));  // 26 + 250, the whole 255
  EXPECT_EQ(LastDialog().values.at("4").size(), 250u);
  EXPECT_EQ(LastDialog().caption, "Caption");
  EXPECT_EQ(LastDialog().values.at("3"), "Prompt:");
  // INTIN starts with the number.
  TextDialogParams n{"flushtimer ", "", "Seconds:", "Flush timer"};
  n.number = 45;
  ASSERT_TRUE(RunNumberDialog(n));
  EXPECT_EQ(PendingCommand, "flushtimer 45");
}

TEST_F(DialogsTest, DialDelaysAndScreenSize) {
  S::DialNumber.set("123");
  S::DialWait.set(30);
  S::DialRetries.set(2);
  QueueDialogAnswers("DIAL: ok");
  RunDialDialog();
  EXPECT_EQ(PendingCommand, "Dial \"123\" 30 2");
  EXPECT_EQ(LastDialog().caption, "Dialing. Please wait ........");
  QueueDialogAnswers("DIAL: 4=" + std::string(70, '9') + "; ok");
  RunDialDialog();
  EXPECT_EQ(PendingCommand, "Dial \"" + std::string(60, '9') + "\" 30 2");

  QueueDialogAnswers("DELAYS: 4=15; 5=x1; ok");
  S::LineDelay.set(7);
  RunDelaysDialog();
  EXPECT_EQ(S::CharDelay.get(), 15);
  EXPECT_EQ(S::LineDelay.get(), 7);  // not a number: kept

  PendingCommand.clear();
  QueueDialogAnswers("SCREENSIZE: ok");
  RunScreenSizeDialog();
  EXPECT_EQ(PendingCommand, "SCREENMODE 80x24");
  PendingCommand.clear();
  QueueDialogAnswers("SCREENSIZE: 4=wide; ok");
  RunScreenSizeDialog();
  EXPECT_TRUE(PendingCommand.empty());
}

TEST_F(DialogsTest, CharacterSetsOfferWhatIsThereAndRunChangedOnesOnly) {
  RunCharsetDialog();  // no answer: OK with every list as it was
  const DialogRecord& r = LastDialog();
  const std::vector<std::string>& screen = r.lists.at(202);
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 4),
            (std::vector<std::string>{"ISO", "DEC", "OEM", "UTF8"}));
  for (const std::string& name : screen) {
    EXPECT_TRUE(name.size() <= 4 || name.rfind("CP-", 0) == 0) << name;  // no mapping files here
  }
  EXPECT_NE(std::find(screen.begin(), screen.end(), "CP-1251"), screen.end());
  EXPECT_EQ(r.lists.at(204)[0], "NONE");
  EXPECT_EQ(r.lists.at(204)[1], "UTF8");
  EXPECT_EQ(r.lists.at(201).size(), 11u);
  EXPECT_EQ(r.values.at("201"), "INTERNATIONAL");
  FunctionStatus.keyword = "untouched";
  QueueDialogAnswers("CHARSET: 201=INTERNATIONAL; ok");
  RunCharsetDialog();
  EXPECT_EQ(FunctionStatus.keyword, "untouched");  // nothing changed, no line ran
  QueueDialogAnswers("CHARSET: 201=UK; ok");
  RunCharsetDialog();
  EXPECT_EQ(FunctionStatus.keyword, "CHARSET");
  FunctionStatus.keyword = "untouched";
  QueueDialogAnswers("CHARSET: 204=UTF8; cancel");
  RunCharsetDialog();
  EXPECT_EQ(FunctionStatus.keyword, "untouched");
}

TEST_F(DialogsTest, CharacterSetsListMappingFilesThatExist) {
  for (const char* name : {"T160E.uni", "i-8859-5.uni", "I-885915.uni"}) std::ofstream(dir.path + "/data/" + name) << "";
  RunCharsetDialog();
  const std::vector<std::string>& screen = LastDialog().lists.at(202);
  for (const char* name : {"T160E", "ISO-8859-5", "ISO-8859-15"})
    EXPECT_NE(std::find(screen.begin(), screen.end(), name), screen.end()) << name;
  EXPECT_EQ(std::find(screen.begin(), screen.end(), "CCCII"), screen.end());
}

TEST_F(DialogsTest, CommSettingsEnableOkByTransportAndHost) {
  S::CommType.set(1);
  CommState.transport[kCommPicLan] = kTransportMissing;
  QueueDialogAnswers("COMMSETTINGS: click 102; ok");  // TCP/IP with an empty host
  S::HostName.set("");
  RunCommSettings();
  const DialogRecord& r = LastDialog();
  EXPECT_EQ(r.result, IDCANCEL);
  EXPECT_FALSE(r.enabled.at(IDOK));
  EXPECT_FALSE(r.enabled.at(104));  // PicLan cannot be used
  EXPECT_FALSE(r.enabled.at(122));  // the serial lists follow the transport
  EXPECT_TRUE(r.enabled.at(110));
  EXPECT_EQ(S::CommType.get(), 1);
  EXPECT_EQ(CommState.CommError, 0);
}

TEST_F(DialogsTest, CommSettingsStoreTheSerialLine) {
  commtest::PtyPair pty;
  commtest::UseSerialPty(pty);
  ASSERT_EQ(CommOpen(true), 0);
  QueueDialogAnswers("COMMSETTINGS: 122=115200; 123=7E; ok");
  RunCommSettings();
  EXPECT_EQ(S::Baud.get(), 1152);
  EXPECT_EQ(S::DataBits.get(), 7);
  EXPECT_EQ(S::Parity.get(), 'E');
  EXPECT_TRUE(CommIsOpen());
  // Back to 9600: the open line takes the new speed.
  QueueDialogAnswers("COMMSETTINGS: 122=9600; 123=8N; ok");
  RunCommSettings();
  EXPECT_EQ(S::Baud.get(), 9600);
  CommSendBuffer(reinterpret_cast<const uint8_t*>("ok"), 2);
  EXPECT_EQ(commtest::ReadFor(pty.master, 1000, 2), "ok");
}

TEST_F(DialogsTest, CommSettingsSwitchToTelnet) {
  uint16_t port = 0;
  int listener = commtest::ListenLoopback(port);
  S::CommType.set(1);
  int armed = 0;
  MenuLinks.enableAutoLogin = [&] { ++armed; };
  QueueDialogAnswers("COMMSETTINGS: click 102; 110=127.0.0.1:" + std::to_string(port) + "; ok");
  RunCommSettings();
  EXPECT_EQ(S::CommType.get(), kCommWinsock);
  EXPECT_EQ(S::HostName.get(), "127.0.0.1:" + std::to_string(port));
  int peer = commtest::AcceptWithin(listener, 3000);
  EXPECT_GE(peer, 0);
  EXPECT_TRUE(CommIsOpen());
  // The same host again while connected: nothing is done.
  QueueDialogAnswers("COMMSETTINGS: ok");
  CommState.CommError = 5;
  RunCommSettings();
  EXPECT_EQ(CommState.CommError, 5);
  EXPECT_EQ(armed, 0);
  if (peer >= 0) close(peer);
  close(listener);
}

TEST_F(DialogsTest, FirstRunDialogSizesTheFontToTheDisplay) {
  setenv("ORVEX_SCREEN_SIZE", "1024x768", 1);
  InstallChoice choice;
  QueueDialogAnswers("INITTERMTYPE: 117=SCOANSI; ok");
  ASSERT_TRUE(RunInstallDialog(choice));
  EXPECT_EQ(choice.termName, "SCOANSI");
  EXPECT_EQ(choice.hostName, "UNIX");
  EXPECT_EQ(LastDialog().caption, "Welcome to OrvexWin  ");
  EXPECT_EQ(S::FontHeight80.get(), 22);
  EXPECT_EQ(S::FontWidth80.get(), 10);
  EXPECT_EQ(S::FontHeight132.get(), 22);
  EXPECT_EQ(S::ScreenFontFace.get(), "Courier New");
  QueueDialogAnswers("INITTERMTYPE: cancel");
  EXPECT_FALSE(RunInstallDialog(choice));
  unsetenv("ORVEX_SCREEN_SIZE");
}

TEST_F(DialogsTest, FolderDialogsWalkTheFolders) {
  std::filesystem::create_directories(dir.path + "/a/b");
  std::ofstream(dir.path + "/a/file.txt") << "x";
  std::ofstream(dir.path + "/a/other.log") << "x";
  bool locked = false;
  QueueDialogAnswers("LOGDIR: dblclick 103=[b]; ok");
  ASSERT_TRUE(RunDirDialog(dir.path + "/a/", "LOGDIR", "Change", locked));
  EXPECT_EQ(DialogResultName, dir.path + "/a/b");
  EXPECT_EQ(LastDialog().lists.at(103), (std::vector<std::string>{"[..]"}));
  // An empty edit disables OK in LOGDIR, not in DOWNDIR.
  QueueDialogAnswers("LOGDIR: 100=; ok");
  EXPECT_FALSE(RunDirDialog(dir.path + "/a/", "LOGDIR", "Change", locked));
  locked = true;
  QueueDialogAnswers("DOWNDIR: 100=; ok");
  ASSERT_TRUE(RunDirDialog(dir.path + "/a/", "DOWNDIR", "Download", locked));
  EXPECT_EQ(DialogResultName, "");
  EXPECT_TRUE(locked);
  // A folder that cannot be listed falls back to the current one.
  QueueDialogAnswers("LOGDIR: ok");
  ASSERT_TRUE(RunDirDialog("/nonexistent/deep/*.", "LOGDIR", "Change", locked));
  EXPECT_EQ(LastDialog().values.at("101"), DosGetDir());
  // BROWSE lists the files of the pattern; a double click on one closes it.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  QueueDialogAnswers("BROWSE: dblclick 103=[a]; dblclick 102=file.txt");
  EXPECT_TRUE(RunBrowseDialog("*.txt", "BROWSE", "Browse File Directories"));
  EXPECT_EQ(LastDialog().lists.at(102), (std::vector<std::string>{"file.txt"}));
}

TEST_F(DialogsTest, AboutBoxesShowTheFiles) {
  SettingsFileName = "/Home/ORVEX.DEF";
  SettingsFileStatus = 3;
  S::KeyFileName.set("VT.KYS");
  RunAboutBox();
  EXPECT_EQ(LastDialog().values.at("104"), "OrvexWin  Version 12.0q");
  EXPECT_EQ(LastDialog().values.at("110"), "Default File:   /home/orvex.def   NOT FOUND");
  EXPECT_EQ(LastDialog().values.at("111"), "Keys File:  vt.kys");
  SettingsFileName.clear();
  SettingsFileStatus = 0;
  S::KeyFileName.set("");
  RunAboutBox();
  EXPECT_EQ(LastDialog().values.at("110"), "Default File:   NONE");
  EXPECT_EQ(LastDialog().values.at("111"), "No Keys file in use");
  RunSupportBox();
  EXPECT_EQ(LastDialog().values.at("102"), "OrvexWin  Version 12.0q");
  RunWinsockInfo();
  EXPECT_EQ(LastDialog().values.at("101"), "(not available)");
}

TEST_F(DialogsTest, HostAndSocksNames) {
  QueueDialogAnswers("STRINGIN: 4=host.example:2323; ok\nSTRINGIN: 4=socks:1080; ok");
  PendingCommand = "before";
  ASSERT_TRUE(AskHostName());
  EXPECT_EQ(S::HostName.get(), "host.example:2323");
  EXPECT_TRUE(PendingCommand.empty());
  EXPECT_EQ(LastDialog().values.at("3"), "Enter Host Name or # [:port]");
  ASSERT_TRUE(AskSocksServer());
  EXPECT_EQ(S::SocksServer.get(), "socks:1080");
  MenuName = "SMALLMENU";  // no Host name item: not asked
  EXPECT_FALSE(AskHostName());
}

TEST_F(DialogsTest, HostNameChangeReconnectsUntilItWorksOrIsCancelled) {
  uint16_t port = 0;
  int listener = commtest::ListenLoopback(port);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  S::CommType.set(kCommWinsock);
  S::HostName.set(host);
  ASSERT_EQ(CommOpen(true), 0);
  int first = commtest::AcceptWithin(listener, 3000);
  int armed = 0;
  MenuLinks.enableAutoLogin = [&] { ++armed; };
  // The same host: nothing happens.
  QueueDialogAnswers("STRINGIN: ok");
  MenuCommand(591);
  EXPECT_EQ(armed, 0);
  // A host nobody listens on: its error, then the prompt again, cancelled.
  const std::string dead = "127.0.0.1:" + std::to_string(commtest::FreePort());
  QueueMessageBoxAnswer(IDYES);
  QueueDialogAnswers("STRINGIN: 4=" + dead + "; ok\nSTRINGIN: cancel");
  MenuCommand(591);
  EXPECT_EQ(armed, 1);
  EXPECT_EQ(S::HostName.get(), dead);
  EXPECT_FALSE(CommIsOpen());
  bool asked = false;
  for (const auto& box : MessageBoxLog())
    asked |= box.caption == "Hostname" && box.text == "Close this connection and connect to \"" + dead + "\"?";
  EXPECT_TRUE(asked);
  // Not connected: the new host is tried at once, without the question.
  const std::size_t boxes = MessageBoxLog().size();
  QueueDialogAnswers("STRINGIN: 4=" + host + "; ok");
  MenuCommand(591);
  EXPECT_TRUE(CommIsOpen());
  EXPECT_EQ(armed, 2);
  for (std::size_t i = boxes; i < MessageBoxLog().size(); ++i) EXPECT_NE(MessageBoxLog()[i].caption, "Hostname");
  int second = commtest::AcceptWithin(listener, 3000);
  EXPECT_GE(second, 0);
  for (int fd : {first, second, listener})
    if (fd >= 0) close(fd);
}

TEST_F(DialogsTest, PortSettingsOfTheAuxPort) {
  S::AuxPortSettings.setPortName("COM2");
  S::AuxPortSettings.setBaud(9600);
  S::AuxPortSettings.setDataBits(8);
  QueueDialogAnswers("STRINGIN: ok\nCOMMCONFIG: 201=2400; 203=Even; 204=2; 205=Hardware; ok");
  ASSERT_TRUE(AskPortSettings(CrtState.window, true));
  EXPECT_EQ(LastDialog().caption, "COM2 Properties");
  EXPECT_EQ(S::AuxPortSettings.baud(), 2400u);
  EXPECT_EQ(S::AuxPortSettings.parityCode(), kEvenParity);
  EXPECT_EQ(S::AuxPortSettings.stopCode(), kTwoStopBits);
  EXPECT_TRUE(S::AuxPortSettings.flags() & kDcbOutxCtsFlow);
  EXPECT_FALSE(S::AuxPortSettings.flags() & kDcbOutX);
  QueueDialogAnswers("STRINGIN: 4=; ok");
  EXPECT_FALSE(AskPortSettings(CrtState.window, true));  // no port name
  QueueDialogAnswers("STRINGIN: 4=/dev/null; ok");
  EXPECT_TRUE(AskPortSettings(CrtState.window, true));  // no COM port: nothing more to set
  EXPECT_EQ(LastDialog().name, "STRINGIN");
}

TEST_F(DialogsTest, AdjustBitmapWindowIsModelessAndSingle) {
  ShowAdjustBitmap();
  ShowAdjustBitmap();
  Dialog* found = nullptr;
  for (WindowId id = 1; id < 1000 && !found; ++id)
    if (Dialog* d = FindDialog(id); d && d->Name() == "AdjustBMP") found = d;
  ASSERT_NE(found, nullptr);
  const WindowId id = found->Id();
  found->UserClick(101);
  EXPECT_EQ(FindDialog(id), nullptr);
  ShowAdjustBitmap();  // made again after it was closed
  bool again = false;
  for (WindowId w = 1; w < 1000; ++w)
    if (Dialog* d = FindDialog(w); d && d->Name() == "AdjustBMP") again = true;
  EXPECT_TRUE(again);
}

// ---- saving ----

TEST_F(DialogsTest, SaveDefaultsWritesOnlyWhenNamed) {
  SettingsFileName = dir.path + "/ORVEX.DEF";
  QueueDialogAnswers("SAVEFILE: cancel");
  EXPECT_FALSE(SaveDefaults(true));
  EXPECT_FALSE(std::filesystem::exists(SettingsFileName));
  QueueDialogAnswers("SAVEFILE: file=" + dir.path + "/NEW.DEF");
  S::BellPitch.set(523);
  ASSERT_TRUE(SaveDefaults(true));
  EXPECT_EQ(SettingsFileName, dir.path + "/NEW.DEF");
  EXPECT_EQ(std::filesystem::file_size(SettingsFileName), kSettingsSize);
  EXPECT_EQ(SettingsSnapshot.bytes, gSettings.bytes);
}

TEST_F(DialogsTest, SettingsNameLongerThanItsFieldIsRefused) {
  SettingsFileName = dir.path + "/ORVEX.DEF";
  const std::string longName = dir.path + "/" + std::string(90, 'n') + ".DEF";
  QueueDialogAnswers("SAVEFILE: file=" + longName);
  EXPECT_FALSE(SaveDefaults(true));
  EXPECT_EQ(SettingsFileName, dir.path + "/ORVEX.DEF");
  EXPECT_FALSE(std::filesystem::exists(longName));
  EXPECT_NE(LastBoxText().find("longer than 80"), std::string::npos);
  std::string chosen = "unchanged";
  QueueDialogAnswers("OPENFILE: file=" + longName);
  EXPECT_FALSE(ChooseSettingsFile(chosen));
  EXPECT_EQ(chosen, "unchanged");
}

TEST_F(DialogsTest, SaveReplacesTheFileThroughATemporaryOne) {
  SettingsFileName = dir.path + "/ORVEX.DEF";
  ASSERT_EQ(WriteSettingsImage(SettingsFileName), 0);
  struct stat before {};
  stat(SettingsFileName.c_str(), &before);
  S::BellPitch.set(523);
  ASSERT_TRUE(SaveDefaults(false));
  struct stat after {};
  stat(SettingsFileName.c_str(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name
  EXPECT_EQ(after.st_size, static_cast<off_t>(kSettingsSize));
}

TEST_F(DialogsTest, FailedSaveKeepsTheOldFileAndTheQuestionStays) {
  SettingsFileName = dir.path + "/ORVEX.DEF";
  ASSERT_EQ(WriteSettingsImage(SettingsFileName), 0);
  const std::string before = testutil::ReadFile(SettingsFileName);
  S::BellPitch.set(600);
  const SettingsRecord snapshot = SettingsSnapshot;
  // Files may not grow beyond 1000 bytes now: the temporary file cannot be written.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  QueueMessageBoxAnswer(IDYES);
  QueueDialogAnswers("SAVEFILE: file=" + SettingsFileName);
  const int answer = AskSaveDefaults(true);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(answer, 27);  // not saved: the program stays
  EXPECT_EQ(testutil::ReadFile(SettingsFileName), before);
  EXPECT_EQ(SettingsSnapshot.bytes, snapshot.bytes);
  bool full = false;
  for (const auto& box : MessageBoxLog()) full |= box.text == "DISK OR DIRECTORY FULL";
  EXPECT_TRUE(full);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++files;
  EXPECT_EQ(files, 2u);  // the settings file and the data folder: no temporary file left
}

TEST_F(DialogsTest, ExitQuestionsAnswerYesOnlyForASavedFile) {
  SettingsFileName = dir.path + "/EXIT.DEF";
  struct Case {
    int box;
    const char* script;
    int answer;
    bool written;
  } cases[] = {
      {IDYES, "SAVEFILE: cancel", 27, false},
      {IDNO, "", 'N', false},
      {IDCANCEL, "", 27, false},
      {IDYES, "SAVEFILE: ok", 'Y', true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(SettingsFileName);
    QueueMessageBoxAnswer(c.box);
    QueueDialogAnswers(c.script);
    EXPECT_EQ(AskSaveDefaults(true), c.answer) << c.box << c.script;
    EXPECT_EQ(std::filesystem::exists(SettingsFileName), c.written) << c.box << c.script;
  }
  // The keys: the same, with the key file's name dialog.
  DefineKey('a', "hello", false);
  S::KeyFileName.set(dir.path + "/K.KYS");
  QueueMessageBoxAnswer(IDYES);
  QueueDialogAnswers("SAVEFILE: cancel");
  EXPECT_EQ(AskSaveKeys(true), 27);
  QueueMessageBoxAnswer(IDYES);
  QueueDialogAnswers("SAVEFILE: file=" + dir.path + "/K.KYS");
  EXPECT_EQ(AskSaveKeys(true), 'Y');
  EXPECT_TRUE(std::filesystem::exists(dir.path + "/K.KYS"));
  // Without the menu item nothing is asked.
  ResetMenus();
  MenuName = "SMALLMENU";
  MenuMask = 4;
  const std::size_t boxes = MessageBoxLog().size();
  EXPECT_EQ(AskSaveKeys(true), 'Y');
  EXPECT_EQ(MessageBoxLog().size(), boxes);
}

}  // namespace
