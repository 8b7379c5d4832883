// The settings record and the .DEF file: layout against an independent reader, defaults,
// the real codec, load with migrations, save and the exit check.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "links.h"
#include "KEYS.h"
#include "platform/gui/dialog.h"
#include "platform/gui/display.h"
#include "term.h"
#include "test_util.h"
#include "vars.h"

using testutil::TempDir;

namespace {

std::string Reader() { return "python3 " + testutil::SourceDir() + "/tests/terminal/fixtures/def_reader.py"; }

std::map<std::string, std::string> ReadWithPython(const std::string& file) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(testutil::RunCapture(Reader() + " " + file));
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", (dir / "config").c_str(), 1);
    ResetSettingsState();
    ResetMainLoopState();
    KeysChanged = false;
  }
  TempDir dir;
};

TEST_F(SettingsFile, LayoutMatchesTheIndependentReader) {
  std::istringstream lines(testutil::RunCapture(Reader() + " --layout"));
  std::string name;
  int offset = 0, size = 0, seen = 0;
  while (lines >> name >> offset >> size) {
    const FieldInfo* f = FindSettingsField(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->offset, offset) << name;
    EXPECT_EQ(f->size, size) << name;
    ++seen;
  }
  EXPECT_GT(seen, 100);
}

TEST_F(SettingsFile, WrittenFileReadsBackFieldByField) {
  LoadFactoryDefaults();
  S::Baud.set(LineSpeedToSetting(115200));
  S::HostName.set("example.org:2323");
  S::PrinterFontSize.set(10.5);
  S::PrinterMetric1.set(-36.25);
  S::WindowRect80.set(2, 640);
  S::AuxPortSettings.setPortName("COM2:9600,n,8,1");
  S::ScreenFontFace.set("DejaVu Sans Mono");
  std::string file = dir / "FIXTURE.DEF";
  ASSERT_EQ(WriteSettingsImage(file), 0);
  ASSERT_EQ(testutil::ReadFile(file).size(), kSettingsSize);

  auto fields = ReadWithPython(file);
  const std::map<std::string, std::string> expected = {
      {"Parity", "b'e'"},
      {"DataBits", "7"},
      {"Baud", "1152"},
      {"BeepMode", "2"},
      {"TabStops", "9,17,25,33,41,49,57,65,73,0"},
      {"Colors", "15,7,143,135,120,1,248,240,9,1,137,129,121,113,249,241"},
      {"PrinterName", "b'WPRN'"},
      {"TermName", "b'VT220'"},
      {"PrinterFontSize", "10.5"},
      {"PrinterMetric1", "-36.25"},
      {"PrinterFontFace", "b'Courier New'"},
      {"WindowRect80", "-32768,-32768,640,-32768"},
      {"HostName", "b'example.org:2323'"},
      {"ScreenFontFace", "b'DejaVu Sans Mono'"},
      {"LoginPrompts", "b'login:|logon:|user:|username:'"},
      {"PasswordPrompt", "b'password:'"},
      {"WindowStyle", std::to_string(0x00CF0000)},
      {"HostCodePage", "1252"},
      {"PassthroughCodePage", "65536"},
      {"RawPortSettings", "9600,8,0,0,8981,b''"},
      {"AuxPortSettings", "9600,8,0,0,8981,b'COM2:9600,n,8,1'"},
      {"TickTimerMs", "1"},
      {"DefaultColor", "15"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(fields[name], value) << name;
}

TEST(SettingsCodec, RealsRoundTripAndMatchTheFileForm) {
  uint8_t b[6];
  DoubleToReal6(12.0, b);
  const uint8_t twelve[6] = {0x84, 0, 0, 0, 0, 0x40};
  EXPECT_EQ(0, memcmp(b, twelve, 6));
  for (double v : {0.0, 1.0, -1.0, 0.125, 12.0, 72.0, 1234.5678, -0.001}) {
    DoubleToReal6(v, b);
    EXPECT_NEAR(Real6ToDouble(b), v, std::abs(v) * 1e-11) << v;
  }
}

TEST(SettingsCodec, StringFieldsClampTheirLengthByte) {
  LoadFactoryDefaults();
  // A damaged file may claim more characters than the field holds.
  gSettings.bytes[S::TermName.offset] = 200;
  EXPECT_EQ(S::TermName.get().size(), 20u);
  S::TermName.set(std::string(40, 'X'));
  EXPECT_EQ(S::TermName.get(), std::string(20, 'X'));
  EXPECT_EQ(S::AuxPortSettings.portName(), "");
}

TEST(SettingsCodec, LineSpeedsAboveSixteenBitsAreStoredInHundreds) {
  const std::pair<uint32_t, uint16_t> table[] = {{9600, 9600}, {19200, 19200}, {57600, 57600},
                                                 {115200, 1152}, {128000, 1280}, {256000, 2560}};
  for (auto [speed, stored] : table) {
    EXPECT_EQ(LineSpeedToSetting(speed), stored);
    EXPECT_EQ(LineSpeedFromSetting(stored), speed);
  }
}

TEST_F(SettingsFile, OlderShortFileKeepsLaterDefaultsAndMigrates) {
  LoadFactoryDefaults();
  S::HostType.set(3);  // IRX
  S::LineDelay.set(0);
  S::ComPort.set(17);
  S::Irq.set(0);
  S::OldKeyFile.set("OLD.KYS");
  S::KeyFileName.set("");
  std::string image(reinterpret_cast<const char*>(gSettings.bytes.data()), 1000);
  std::string file = dir / "OLD.DEF";
  testutil::WriteFile(file, image);

  ResetSettingsState();
  S::ScreenFontFace.set("changed before load");  // beyond the short file: keeps the current value
  SettingsFileName = file;
  LoadSettingsFile();
  EXPECT_TRUE(SettingsLoaded);
  EXPECT_EQ(S::LineDelay.get(), 2000);
  EXPECT_EQ(S::ComPort.get(), 1);
  EXPECT_EQ(S::Irq.get(), 3);
  EXPECT_EQ(S::KeyFileName.get(), "OLD.KYS");
  EXPECT_TRUE(S::OldKeyFile.empty());
  EXPECT_EQ(S::ScreenFontFace.get(), "changed before load");
  EXPECT_EQ(gSettings.bytes, SettingsSnapshot.bytes);
}

TEST_F(SettingsFile, IrqMigrationForPlainPorts) {
  const struct { int port, irq; } table[] = {{1, 4}, {2, 3}, {3, 4}, {16, 3}};
  for (auto c : table) {
    LoadFactoryDefaults();
    S::ComPort.set(static_cast<unsigned>(c.port));
    S::Irq.set(0);
    std::string file = dir / "IRQ.DEF";
    ASSERT_EQ(WriteSettingsImage(file), 0);
    ResetSettingsState();
    SettingsFileName = file;
    LoadSettingsFile();
    EXPECT_EQ(S::ComPort.get(), c.port);
    EXPECT_EQ(S::Irq.get(), c.irq) << c.port;
  }
}

TEST_F(SettingsFile, LongerFileLoadsItsFirstRecordAndEmptyFileIsRefused) {
  LoadFactoryDefaults();
  S::BellPitch.set(880);
  std::string image(reinterpret_cast<const char*>(gSettings.bytes.data()), kSettingsSize);
  testutil::WriteFile(dir / "LONG.DEF", image + "trailing bytes");
  testutil::WriteFile(dir / "EMPTY.DEF", "");

  ResetSettingsState();
  SettingsFileName = dir / "LONG.DEF";
  LoadSettingsFile();
  EXPECT_TRUE(SettingsLoaded);
  EXPECT_EQ(S::BellPitch.get(), 880);

  ResetSettingsState();
  SettingsFileName = dir / "EMPTY.DEF";
  LoadSettingsFile();
  EXPECT_FALSE(SettingsLoaded);
  EXPECT_EQ(S::BellPitch.get(), 440);
}

TEST_F(SettingsFile, PatchedBytesSurviveASave) {
  LoadFactoryDefaults();
  gSettings.bytes[5] = 0x80;  // a HEXPATCH of two bytes at offset 5 sets Baud
  gSettings.bytes[6] = 0x25;
  EXPECT_EQ(S::Baud.get(), 9600);
  SettingsFileName = dir / "PATCH.DEF";
  testutil::WriteFile(SettingsFileName, "an older file readable by all");
  chmod(SettingsFileName.c_str(), 0644);
  ASSERT_TRUE(SaveSettingsFile());
  std::string file = testutil::ReadFile(SettingsFileName);
  ASSERT_EQ(file.size(), kSettingsSize);
  EXPECT_EQ(static_cast<uint8_t>(file[5]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(file[6]), 0x25);
  struct stat st{};
  ASSERT_EQ(stat(SettingsFileName.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the scrambled password is only obscured
}

TEST_F(SettingsFile, FullDeviceReportsDiskFullAndKeepsTheSnapshot) {
  LoadFactoryDefaults();
  SettingsSnapshot = gSettings;
  S::BellPitch.set(1000);
  SettingsFileName = "/dev/full";
  EXPECT_FALSE(SaveSettingsFile());
  EXPECT_NE(gSettings.bytes, SettingsSnapshot.bytes);
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFileIntact) {
  LoadFactoryDefaults();
  std::string file = dir / "KEEP.DEF";
  ASSERT_EQ(WriteSettingsImage(file), 0);
  std::string before = testutil::ReadFile(file);

  // The child can write at most 1000 bytes: the save fails part way, like a full disk.
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &lim);
    S::BellPitch.set(1234);
    SettingsFileName = file;
    _exit(SaveSettingsFile() ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(testutil::ReadFile(file), before);
}

TEST_F(SettingsFile, StartupFindsTheFileInTheConfigFolderAndRunsFirstRunOtherwise) {
  LoadFactoryDefaults();
  S::BellPitch.set(660);
  std::filesystem::create_directories(dir / "config");
  ASSERT_EQ(WriteSettingsImage(dir / "config/ORVEXWIN.DEF"), 0);

  ResetSettingsState();
  SettingsFileName = "ORVEXWIN.DEF";
  ASSERT_TRUE(StartupSettings(false));
  EXPECT_TRUE(SettingsLoaded);
  EXPECT_EQ(SettingsFileName, dir / "config/ORVEXWIN.DEF");
  EXPECT_EQ(S::BellPitch.get(), 660);

  // NONE: nothing is loaded, the first run sets the UNIX defaults.
  ResetSettingsState();
  SettingsFileName.clear();
  SettingsFileStatus = 0;
  ASSERT_TRUE(StartupSettings(true));
  EXPECT_FALSE(SettingsLoaded);
  EXPECT_EQ(SettingsFileName, dir / "config/ORVEXWIN.DEF");
  EXPECT_EQ(S::HostType.get(), 7);
  EXPECT_EQ(S::Parity.get(), 'N');
  EXPECT_EQ(S::DataBits.get(), 8);
  EXPECT_EQ(S::TabAsIs.get(), 1);
}

TEST_F(SettingsFile, TheHelpFileIsFoundInADeepDataFolder) {
  const std::string data = dir / (std::string(70, 'd') + "/");
  std::filesystem::create_directories(data);
  setenv("ORVEX_DATA_DIR", data.c_str(), 1);
  ResetSettingsState();
  SettingsFileName.clear();
  SettingsFileStatus = 0;
  ASSERT_TRUE(StartupSettings(true));
  unsetenv("ORVEX_DATA_DIR");
  EXPECT_EQ(HelpFileName, data + "ORVEX.HLP");  // not cut at 60 characters
}

// Each terminal type of the first-run dialog reads its key file from the install's
// data folder, and the next start reads it again by the bare name kept in the settings,
// however deep the folder lies. The VT220's file makes Delete and End send what terminfo
// and xterm send.
TEST_F(SettingsFile, FirstRunReadsTheShippedKeyFileOfEveryTerminalTypeAgainAtTheNextStart) {
  const std::string data = dir / (std::string(50, 'd') + "/");
  std::filesystem::create_directories(data);
  for (const auto& f : std::filesystem::directory_iterator(testutil::SourceDir() + "/terminal/resources/data"))
    std::filesystem::copy_file(f.path(), data + f.path().filename().string());
  setenv("ORVEX_DATA_DIR", data.c_str(), 1);
  const struct {
    const char* type;  // as the dialog offers it
    const char* keyFile;
  } cases[] = {{"VT220", "VT220.KYS"}, {"VT100", "VT220.KYS"},   {"SCOANSI", "SCOANSI.KYS"},
               {"AT386", "AT386.KYS"}, {"ORVEX", "ORVEXTIC.KYS"}, {"Wyse60", "WYSE60.KYS"},
               {"Wyse50", "WYSE60.KYS"}, {"Viewpoint", "VWPT.KYS"}, {"N7900", "N7900.KYS"},
               {"C332", "C332.KYS"},   {"TV965", "TV965.KYS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::filesystem::remove(dir / "config/ORVEXWIN.DEF");
    ResetAllUnits();
    LoadFactoryDefaults();
    ResetSettingsState();
    SettingsFileName = "ORVEXWIN.DEF";
    const std::size_t messages = plat::MessageBoxLog().size();
    plat::QueueDialogAnswers(std::string("INITTERMTYPE: 117=") + c.type + "; ok");
    ASSERT_TRUE(StartupSettings(false));
    EXPECT_EQ(S::KeyFileName.get(), c.keyFile);
    const ShortStr del = GetKeyDefinition(339);
    ASSERT_TRUE(SaveSettingsFile());

    ResetAllUnits();
    LoadFactoryDefaults();
    ResetSettingsState();
    SettingsFileName = "ORVEXWIN.DEF";
    ASSERT_TRUE(StartupSettings(false));
    EXPECT_TRUE(SettingsLoaded);
    EXPECT_EQ(plat::MessageBoxLog().size(), messages);  // no "UNABLE TO READ KEYFILE"
    EXPECT_EQ(GetKeyDefinition(339), del);
    EXPECT_FALSE(KeysChanged);
  }
  unsetenv("ORVEX_DATA_DIR");

  // What the VT220 key file sends.
  ASSERT_TRUE(ReadKeysFile(testutil::SourceDir() + "/terminal/resources/data/VT220.KYS", true));
  auto play = [](int key) {
    std::string sent;
    StartMacro(key, false);
    for (int k = 0; NextMacroKey(true, k);) sent += static_cast<char>(k);
    return sent;
  };
  EXPECT_EQ(play(339), "\x1b[3~");  // Delete: kdch1
  EXPECT_EQ(play(335), "\x1b[F");   // End: as xterm sends it (vt220's terminfo has none)
  EXPECT_EQ(play(321), "\x1b[18~"); // F7: kf7
  for (int systemKey : {315, 316, 317, 318, 319, 320, 323, 324, 340, 345, 348, 349, 360})
    EXPECT_FALSE(IsKeyDefined(systemKey)) << systemKey;
}

struct ExitCase {
  int saveOnExit;
  bool change;
  int answer;  // scripted answer to the question, 0 = none expected
  bool asked, written;
  int result;
};

TEST_F(SettingsFile, ExitCheckAsksSavesOrStaysQuiet) {
  const ExitCase table[] = {
      {0, true, plat::IDYES, true, true, 1},
      {0, true, plat::IDNO, true, false, 1},
      {0, true, plat::IDCANCEL, true, false, 0},
      {1, true, 0, false, true, 1},
      {2, true, 0, false, false, 1},
      {0, false, 0, false, false, 1},
  };
  for (const ExitCase& c : table) {
    plat::ResetDisplay();
    ResetSettingsState();
    SettingsFileName = dir / "EXIT.DEF";
    std::filesystem::remove(SettingsFileName);
    S::SaveOnExit.set(static_cast<unsigned>(c.saveOnExit));
    SettingsSnapshot = gSettings;
    if (c.change) S::BellPitch.set(523);
    if (c.answer) plat::QueueMessageBoxAnswer(c.answer);
    EXPECT_EQ(ConfirmExitSaves(true), c.result) << c.saveOnExit << c.answer;
    bool asked = false;
    for (const auto& box : plat::MessageBoxLog())
      asked |= box.text == "Parameter file has changed. Do you wish to save it?" && box.caption == "Save Parameters?";
    EXPECT_EQ(asked, c.asked) << c.saveOnExit << c.answer;
    EXPECT_EQ(std::filesystem::exists(SettingsFileName), c.written) << c.saveOnExit << c.answer;
  }
}

TEST_F(SettingsFile, ReadOnlyFileIsNeverOffered) {
  plat::ResetDisplay();
  LoadFactoryDefaults();
  SettingsFileName = dir / "RO.DEF";
  ASSERT_EQ(WriteSettingsImage(SettingsFileName), 0);
  chmod(SettingsFileName.c_str(), 0444);
  SettingsSnapshot = gSettings;
  S::BellPitch.set(523);
  EXPECT_EQ(ConfirmExitSaves(true), 1);
  EXPECT_TRUE(plat::MessageBoxLog().empty());
}

}  // namespace
