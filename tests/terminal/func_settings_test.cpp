// The settings, printing and transfer functions: each keyword's words, the fields they
// change, the words they refuse, and what reaches the printer, the output file and the
// pty behind a COM port.
#include <gtest/gtest.h>

#include <functional>

#include "TERMCAP.h"
#include "comm_io.h"
#include "comm_support.h"
#include "functions.h"
#include "hostfunc.h"
#include "hostprompt.h"
#include "links.h"
#include "printfuncs.h"
#include "receive.h"
#include "screen.h"
#include "screendump.h"
#include "settingsfuncs.h"
#include "term.h"
#include "test_util.h"
#include "transmit.h"
#include "vars.h"

namespace {

using commtest::PtyPair;
using commtest::ReadFor;

// A function line, whether it is recognised, and the value it leaves.
struct WordCase {
  const char* line;
  bool ok;
  int want;
};

class Settings : public ::testing::Test {
 protected:
  commtest::TempDir dir;
  std::size_t mark_ = 0;
  void SetUp() override {
    ResetAllUnits();
    setenv("ORVEX_CONFIG_DIR", dir.path.c_str(), 1);
    setenv("ORVEX_PRINT_DIR", dir.File("print").c_str(), 1);
    // No COM port of the test reaches a real device.
    for (int n = 1; n <= 16; ++n) setenv(("ORVEX_COM" + std::to_string(n)).c_str(), dir.File("none").c_str(), 1);
    LoadFactoryDefaults();
    S::CommType.set(1);
    SettingsSnapshot = gSettings;
    SettingsFileName = dir.File("ORVEXWIN.DEF");
    plat::ResetLoop();
    plat::ResetDisplay();
    ResetScreenModel();
    InitScreenBuffer(0);
    SelectTerminalType("VT220");
    RunState = 0;
    UserAbort = false;
    HostReply.clear();
  }
  void TearDown() override {
    CommShutdown();
    ResetCommState();
    InstallUnitLinks();
    for (int n = 1; n <= 16; ++n) unsetenv(("ORVEX_COM" + std::to_string(n)).c_str());
    unsetenv("ORVEX_PRINT_DIR");
    plat::ResetDisplay();
  }
  bool Run(const std::string& line) {
    mark_ = plat::MessageBoxLog().size();
    ExecFunctionLine(line, 0);
    return FunctionStatus.recognised;
  }
  void ExpectWords(std::initializer_list<WordCase> cases, const std::function<int()>& value) {
    for (const WordCase& c : cases) {
      EXPECT_EQ(Run(c.line), c.ok) << c.line;
      EXPECT_EQ(value(), c.want) << c.line;
    }
  }
  // Message boxes shown by the last Run.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    const auto& log = plat::MessageBoxLog();
    for (std::size_t i = mark_; i < log.size(); ++i) out.push_back(log[i].text);
    return out;
  }
};

// ---- Line parameters ----

TEST_F(Settings, FrameKeywordsSetDataParityAndStopBits) {
  struct Case { const char* keyword; int data; char parity; int stop; };
  const Case cases[] = {{"7E1", 7, 'E', 1}, {"7E2", 7, 'E', 2}, {"7N1", 7, 'N', 1}, {"7N2", 7, 'N', 2},
                        {"7O1", 7, 'O', 1}, {"7O2", 7, 'O', 2}, {"8E1", 8, 'E', 1}, {"8E2", 8, 'E', 2},
                        {"8N1", 8, 'N', 1}, {"8N2", 8, 'N', 2}, {"8O1", 8, 'O', 1}, {"8O2", 8, 'O', 2}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Run(c.keyword)) << c.keyword;
    EXPECT_EQ(S::DataBits.get(), c.data) << c.keyword;
    EXPECT_EQ(S::Parity.get(), c.parity) << c.keyword;
    EXPECT_EQ(S::StopBits.get(), c.stop) << c.keyword;
  }
}

TEST_F(Settings, BaudTakesSixteenBitRatesAndTheThreeStoredDivided) {
  struct Case { const char* line; bool ok; int stored; };
  const Case cases[] = {{"BAUD 9600", true, 9600},     {"BAUD 300", true, 300},
                        {"BAUD 65535", true, 65535},   {"BAUD 115200", true, 1152},
                        {"BAUD 128000", true, 1280},   {"BAUD 256000", true, 2560},
                        {"BAUD 70000", false, 2560},   {"BAUD 230400", false, 2560},
                        {"BAUD -1", false, 2560},      {"BAUD FAST", false, 2560},
                        {"BAUD", false, 2560}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.ok) << c.line;
    EXPECT_EQ(S::Baud.get(), c.stored) << c.line;
  }
}

TEST_F(Settings, AnOpenErrorAfterALineChangeIsShownAndTheSettingStays) {
  EXPECT_TRUE(Run("BAUD 2400"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{CommErrorText(18)}));
  EXPECT_EQ(S::Baud.get(), 2400);
  EXPECT_TRUE(Run("PORT 3"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{CommErrorText(1)}));
  EXPECT_EQ(S::ComPort.get(), 3);
}

TEST_F(Settings, ParityDataAndStopSayInvalidThemselvesAndChangeNothing) {
  struct Case { const char* line; char parity; int data; int stop; bool bad; };
  const Case cases[] = {
      {"PARITY EVEN", 'E', 8, 1, false}, {"PARITY ODD", 'O', 8, 1, false},  {"PARITY OFF", 'N', 8, 1, false},
      {"PARITY MARK", 'N', 8, 1, true},  {"PARITY E", 'N', 8, 1, true},     {"DATA 7", 'N', 7, 1, false},
      {"DATA BITS 5", 'N', 5, 1, false}, {"DATA B 6", 'N', 6, 1, false},    {"DATA 9", 'N', 6, 1, true},
      {"DATA 78", 'N', 6, 1, true},      {"DATA", 'N', 6, 1, true},         {"STOP 2", 'N', 6, 2, false},
      {"STOP BITS 1.5", 'N', 6, 3, false}, {"STOP B 1", 'N', 6, 1, false},  {"STOP 3", 'N', 6, 1, true},
      {"STOP BITS", 'N', 6, 1, true}};
  S::Parity.set('N');
  S::DataBits.set(8);
  S::StopBits.set(1);
  for (const Case& c : cases) {
    EXPECT_TRUE(Run(c.line)) << c.line;
    EXPECT_EQ(S::Parity.get(), c.parity) << c.line;
    EXPECT_EQ(S::DataBits.get(), c.data) << c.line;
    EXPECT_EQ(S::StopBits.get(), c.stop) << c.line;
    const std::vector<std::string> messages = Messages();
    EXPECT_EQ(!messages.empty() && messages[0] == "INVALID FUNCTION", c.bad) << c.line;
  }
  EXPECT_EQ(RunState, 0);
}

TEST_F(Settings, PortAndIrqTakeTheirRanges) {
  struct Case { const char* line; bool ok; int port; int irq; };
  const Case cases[] = {{"PORT 2", true, 2, 3},   {"PORT 3", true, 3, 4},   {"PORT 16", true, 16, 3},
                        {"PORT 17", false, 16, 3}, {"PORT 0", false, 16, 3}, {"PORT X", false, 16, 3},
                        {"IRQ 9", false, 16, 3},   {"IRQ 8", false, 16, 3},  {"IRQ 10", true, 16, 10},
                        {"IRQ 7", true, 16, 7},    {"IRQ 1", true, 16, 1},   {"IRQ 15", true, 16, 15},
                        {"IRQ 16", false, 16, 15}, {"IRQ 0", false, 16, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.ok) << c.line;
    EXPECT_EQ(S::ComPort.get(), c.port) << c.line;
    EXPECT_EQ(S::Irq.get(), c.irq) << c.line;
  }
}

TEST_F(Settings, CommTypeRtsModeDelaysAndPoll) {
  S::CommType.set(2);
  EXPECT_TRUE(Run("COMMTYPE SERIAL"));
  EXPECT_EQ(S::CommType.get(), 1);
  EXPECT_FALSE(Run("COMMTYPE SER"));
  EXPECT_FALSE(Run("COMMTYPE PICLAN"));
  EXPECT_EQ(S::CommType.get(), 1);

  ExpectWords({{"RTS-MODE 2", true, 2}, {"RTS-MODE 0", true, 0}, {"RTS-MODE 3", false, 0}, {"RTS-MODE 01", false, 0}},
              [] { return S::RtsMode.get(); });
  ExpectWords({{"DELAY 5", true, 5}, {"DELAY -1", false, 5}, {"DELAY 70000", false, 5}, {"DELAY SOON", false, 5}},
              [] { return S::CharDelay.get(); });
  ExpectWords({{"LINE DELAY 7", true, 7}, {"LINE D 8", true, 8}, {"LINE 9", true, 9}, {"LINE X", false, 9}},
              [] { return S::LineDelay.get(); });
  ExpectWords({{"POLL 1", true, 0}, {"POLL 3", true, 2}, {"POLL 2", true, 1}, {"POLL 0", true, 255},
               {"POLL 4", true, 3}, {"POLL 257", true, 0}},
              [] { return CommState.readMode; });
}

// ---- Switches ----

struct SwitchCase {
  const char* keyword;
  std::function<int()> get;
  std::function<void(int)> set;
};

TEST_F(Settings, EverySwitchKeywordTakesEverySwitchWord) {
  const SwitchCase switches[] = {
      {"AUTO-LF", [] { return S::AutoLinefeed.get(); }, [](int v) { S::AutoLinefeed.set(v); }},
      {"RECONNECT", [] { return S::Reconnect.get(); }, [](int v) { S::Reconnect.set(v); }},
      {"IGNULL", [] { return S::IgnoreNul.get(); }, [](int v) { S::IgnoreNul.set(v); }},
      {"PROPOGATE", [] { return S::Propogate.get(); }, [](int v) { S::Propogate.set(v); }},
      {"UPPERCASE", [] { return S::UpperCase.get(); }, [](int v) { S::UpperCase.set(v); }},
      {"SCROLL-LOCK", [] { return S::ScrollLockIsHold.get(); }, [](int v) { S::ScrollLockIsHold.set(v); }},
      {"AUX", [] { return S::AuxInput.get(); }, [](int v) { S::AuxInput.set(v); }},
      {"HOLD", [] { return ScreenModel.holdFlag ? 1 : 0; }, [](int v) { ScreenModel.holdFlag = v != 0; }},
      {"MONITOR", [] { return MonitorMode ? 1 : 0; }, [](int v) { MonitorMode = v != 0; }},
      {"LOCK", [] { return S::KeyboardUnlocked.on() ? 0 : 1; }, [](int v) { S::KeyboardUnlocked.set(v ? 0 : 1); }},
      {"PLAY NCR", [] { return NcrMode ? 1 : 0; }, [](int v) { NcrMode = v != 0; }},
      {"BEEP IDLE", [] { return S::BeepIdle.get(); }, [](int v) { S::BeepIdle.set(v); }},
  };
  struct Word { const char* word; int before; bool ok; int after; };
  const Word words[] = {{"", 0, true, 1},       {"ON", 0, true, 1},     {"OFF", 1, true, 0},
                        {"OF", 1, true, 0},     {"T", 0, true, 1},      {"TOGGLE", 1, true, 0},
                        {"S", 1, true, 0},      {"SWITCH", 0, true, 1}, {"X", 1, false, 1},
                        {"ONN", 0, false, 0}};
  for (const SwitchCase& s : switches) {
    for (const Word& w : words) {
      s.set(w.before);
      std::string line = std::string(s.keyword) + " " + w.word;
      EXPECT_EQ(Run(line), w.ok) << line;
      EXPECT_EQ(s.get(), w.after) << line;
    }
  }
}

TEST_F(Settings, UnlockingTheKeyboardEndsTheWaitForThePrompt) {
  HostPromptState.WaitingForPrompt = true;
  EXPECT_TRUE(Run("LOCK ON"));
  EXPECT_TRUE(HostPromptState.WaitingForPrompt);
  EXPECT_TRUE(Run("LOCK OFF"));
  EXPECT_FALSE(HostPromptState.WaitingForPrompt);
  // NO LOCK leaves the wait to the pump.
  S::KeyboardUnlocked.set(0);
  HostPromptState.WaitingForPrompt = true;
  EXPECT_TRUE(Run("NO L"));
  EXPECT_EQ(S::KeyboardUnlocked.get(), 1);
  EXPECT_TRUE(HostPromptState.WaitingForPrompt);
}

TEST_F(Settings, MonitorPutsBothAttributeSelectorsBack) {
  ScreenModel.AttributeSelector = 255;
  ScreenModel.saved.selector = 254;
  EXPECT_TRUE(Run("MONITOR ON"));
  EXPECT_EQ(ScreenModel.AttributeSelector, 0);
  EXPECT_EQ(ScreenModel.saved.selector, 0);
}

TEST_F(Settings, BeepSyncNoAndDuplexWords) {
  ExpectWords({{"BEEP OFF", true, 0}, {"BEEP", true, 1}, {"BEEP SL", true, 2}, {"BEEP ON", true, 1},
               {"BEEP S", true, 2}, {"BEEP X", false, 2}, {"BEEP O", false, 2}, {"NO BEEP", true, 0},
               {"BEEP SLOW", true, 2}, {"NO B", true, 0}},
              [] { return S::BeepMode.get(); });
  S::BeepIdle.set(1);
  ExpectWords({{"NO BEEP IDLE", true, 0}, {"BEEP I ON", true, 1}, {"NO B I", true, 0},
                           {"NO BEEP X", false, 0}, {"NO X", false, 0}, {"NO", false, 0}},
              [] { return S::BeepIdle.get(); });
  ExpectWords({{"SYNC OFF", true, 0}, {"SYNC", true, 1}, {"SYNC O", true, 0}, {"SYNC ON", true, 1},
               {"SYNC OF", true, 0}, {"SYNC F", true, 2}, {"SYNC FAST", true, 2}, {"SYNC X", false, 2}},
              [] { return S::SyncMode.get(); });
  ExpectWords({{"HALF", true, 0}, {"FULL", true, 1}, {"HALF DUP", true, 0}, {"FULL D", true, 1},
               {"HALF DUPLEX", false, 1}, {"HALF X", false, 1}},
              [] { return S::FullDuplex.get(); });
}

TEST_F(Settings, HostTypes) {
  const std::pair<const char*, int> cases[] = {{"IMOS", 1}, {"IRX", 3}, {"ITX", 4}, {"VRX", 5},
                                               {"RMCOS", 6}, {"UNIX", 7}, {"TTY", 8}};
  for (const auto& [keyword, type] : cases) {
    EXPECT_TRUE(Run(keyword)) << keyword;
    EXPECT_EQ(S::HostType.get(), type) << keyword;
  }
}

TEST_F(Settings, NumbersPitchBackspaceAndMode132) {
  ExpectWords({{"BACKSPACE 8", true, 8}, {"BACKSPACE 127", true, 127}, {"BACKSPACE 0", false, 127},
               {"BACKSPACE", false, 127}, {"BACKSPACE 256", false, 127}, {"BACKSPACE 264", true, 8}},
              [] { return S::BackspaceCode.get(); });
  ExpectWords({{"MODE-132 1F", true, 0x1F}, {"MODE-132 a0", true, 0xA0}, {"MODE-132 1", false, 0xA0},
               {"MODE-132 1G", false, 0xA0}, {"MODE-132 ABC", false, 0xA0}},
              [] { return S::Mode132.get(); });
  ExpectWords({{"PITCH 880", true, 880}, {"PITCH -5", true, -5}},
              [] { return S::BellPitch.get(); });
}

// ---- Terminal ----

TEST_F(Settings, TermChoosesATypeAndResetChoosesItAgain) {
  EXPECT_TRUE(Run("TERM vt100"));
  EXPECT_EQ(S::TermName.get(), "VT100");
  EXPECT_FALSE(Run("TERM NOSUCH"));
  EXPECT_EQ(S::TermName.get(), "VT100");
  EXPECT_TRUE(Run("RESET"));
  S::TermName.set("NOSUCH");
  EXPECT_FALSE(Run("RESET"));
}

TEST_F(Settings, TextSettingsKeepTheirCase) {
  EXPECT_TRUE(Run("TERMNAME xterm,VT220"));
  EXPECT_EQ(S::TermNames.get(), "xterm,VT220");
  EXPECT_TRUE(Run("ENVIRONMENT    PRINTER=lp1 USER=me"));
  EXPECT_EQ(S::Environment.get(), "PRINTER=lp1 USER=me");
  EXPECT_TRUE(Run("ANSWERBACK  Hello there|"));
  EXPECT_EQ(S::Answerback.get(), "Hello there\r");
  EXPECT_TRUE(Run("ANSWERBACK 123456789012345678901234567890|tail"));
  EXPECT_EQ(S::Answerback.get(), "123456789012345678901234567890");
}

TEST_F(Settings, TabStopsReadFromTheScanPosition) {
  S::TabStops.setAll({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (const char* line : {"TAB 9 17 25", "TA 9,17,25", "TAB    9 17 25"}) {
    EXPECT_TRUE(Run(line)) << line;
    const int want[10] = {9, 17, 25, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(S::TabStops.get(static_cast<std::size_t>(i)), want[i]) << line;
  }
  EXPECT_TRUE(Run("TAB"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"BAD TAB FORMAT"}));
  EXPECT_EQ(S::TabStops.get(0), 9);
  EXPECT_TRUE(Run("TAB OFF"));
  EXPECT_EQ(S::TabAsIs.get(), 1);
  EXPECT_TRUE(Run("TAB ON"));
  EXPECT_EQ(S::TabAsIs.get(), 0);
  EXPECT_TRUE(Run("TAB CHAR ."));
  EXPECT_EQ(S::TabFillChar.get(), '.');
  EXPECT_TRUE(Run("TAB C"));
  EXPECT_EQ(S::TabFillChar.get(), ' ');
}

TEST_F(Settings, CharsetTakesNationalSetsAndHostCodePagesAtOnce) {
  EXPECT_TRUE(Run("CHARSET GERMAN"));
  EXPECT_EQ(S::NationalCharset.get(), 5);
  EXPECT_EQ(TermState.NationalSlots[TermState.GLSlot], 5);
  EXPECT_FALSE(Run("CHARSET NONE"));
  EXPECT_FALSE(Run("CHARSET KLINGON"));
  EXPECT_FALSE(Run("CHARSET GERM"));
  struct Case { const char* name; int mode; uint32_t codePage; };
  const Case cases[] = {{"ISO-8859-1", 8, 0}, {"ISO", 8, 0}, {"DEC", 15, 0}, {"OEM", 6, 0},
                        {"CP-1251", 13, 1251}, {"UTF8", 13, 0x40000}};
  for (const Case& c : cases) {
    S::HostCodePage.set(0);
    EXPECT_TRUE(Run(std::string("CHARSET ") + c.name)) << c.name;
    EXPECT_EQ(S::HostCharsetMode.get(), c.mode) << c.name;
    EXPECT_EQ(TermState.GRMode, c.mode) << c.name;
    EXPECT_EQ(TermState.CharsetSlots[TermState.GRSlot], c.mode) << c.name;
    EXPECT_EQ(S::HostCodePage.get(), c.codePage) << c.name;
  }
}

TEST_F(Settings, PassthroughCharsetRefusesTheScreenOnlySets) {
  EXPECT_TRUE(Run("PASSTHRU-CP SWISS"));
  EXPECT_EQ(S::PassthroughNational.get(), 10);
  EXPECT_TRUE(Run("PASSTHRU-CP CP-850"));
  EXPECT_EQ(S::PassthroughCodePage.get(), 850u);
  for (const char* bad : {"ISO-8859-1", "ISO", "DEC", "OEM", "NOPE"}) {
    EXPECT_FALSE(Run(std::string("PASSTHRU-CP ") + bad)) << bad;
    EXPECT_EQ(S::PassthroughCodePage.get(), 850u) << bad;
  }
  EXPECT_TRUE(Run("PASSTHRU-CP NONE"));
  EXPECT_EQ(S::PassthroughCodePage.get(), 0x10000u);
}

// ---- Port dialogs ----

TEST_F(Settings, PortSetupDialogsDecideRecognition) {
  int closes = 0;
  std::vector<bool> asked;
  bool answer = false;
  FunctionHooks.closeAuxPort = [&] { ++closes; };
  FunctionHooks.askPortSettings = [&](bool aux) {
    asked.push_back(aux);
    return answer;
  };
  EXPECT_FALSE(Run("AUX-SETUP"));
  answer = true;
  EXPECT_TRUE(Run("RAW-SETUP"));
  EXPECT_TRUE(Run("AUX ON"));
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(closes, 2);
}

// ---- Printing ----

TEST_F(Settings, PrintLevelsAndTheWindowsPrinterChoice) {
  S::PrintWizard.set(1);
  struct Case { const char* line; bool ok; int level; int wizard; };
  const Case cases[] = {{"PRINTLEVEL RAW", true, 3, 0},   {"PRINTLEVEL WIZARD", true, 3, 1},
                        {"PRINTLEVEL LOW", true, 1, 0},   {"PRINTLEVEL BOLD", false, 1, 0},
                        {"PRINTLEVEL HIGH", true, 0, 0},  {"PRINTLOW RAW", true, 3, 0},
                        {"PRINTLOW ON", true, 1, 0},      {"PRINTLOW OFF", true, 0, 0},
                        {"PRINTLOW MAYBE", true, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.ok) << c.line;
    EXPECT_EQ(S::PrintLevel.get(), c.level) << c.line;
    EXPECT_EQ(S::PrintWizard.get(), c.wizard) << c.line;
  }
  S::PrinterDevmode.set(0, 0x44);
  EXPECT_TRUE(Run("CHOOSEPRINTER Office Laser 2   "));
  EXPECT_EQ(S::DefaultPrinter.get(), 0);
  EXPECT_EQ(S::PrinterDevice.get(), "WINSPOOL,OFFICE LASER 2");
  EXPECT_EQ(S::PrinterDevmode.get(0), 0);
  EXPECT_TRUE(Run("CHOOSEPRINTER default"));
  EXPECT_EQ(S::DefaultPrinter.get(), 1);
}

TEST_F(Settings, FlushTimerTakesAWholeNumber) {
  ExpectWords({{"FLUSHTIMER 5", true, 5}, {"FLUSHTIMER 0", true, 0}, {"FLUSHTIMER 12", true, 12},
               {"FLUSHTIMER", false, 12}, {"FLUSHTIMER SOON", false, 12}, {"FLUSHTIMER 40000", false, 12}},
              [] { return S::FlushTimer.get(); });
}

// A printer name is a device, a queue or a file in the printer folder: no path reaches a
// file anywhere else, from the keyboard or from the host.
TEST_F(Settings, PrinterNamesWithAPathAreRefused) {
  const std::string victim = dir.File("victim");
  testutil::WriteFile(victim, "keep me");
  S::PrinterName.set("WPRN");
  for (const char* name : {"../VICTIM", "..\\VICTIM", "/TMP/X", "C:X", ".PROFILE", "A/B", "LPT1:X"}) {
    EXPECT_TRUE(Run(std::string("PRINTER ") + name)) << name;
    EXPECT_EQ(Messages(), (std::vector<std::string>{std::string("CAN'T OPEN PRINTER NAMED: ") + name})) << name;
    EXPECT_EQ(S::PrinterName.get(), "WPRN") << name;
  }
  EXPECT_EQ(testutil::ReadFile(victim), "keep me");
  EXPECT_TRUE(Run("PRINTER report.txt"));
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(S::PrinterName.get(), "REPORT.TXT");
  EXPECT_TRUE(PlainFileExists(PrinterFolder() + "REPORT.TXT"));
  for (const char* name : {"PRN", "NUL", "LPT1", "LPT9:", "COM2", "QUEUE-1", "WPRN"})
    EXPECT_TRUE(name == std::string("WPRN") || PrinterNameAllowed(name)) << name;
}

TEST_F(Settings, EjectWritesOneFormFeedToThePrinterDevice) {
  PtyPair pty;
  setenv("ORVEX_COM3", pty.slave.c_str(), 1);
  ASSERT_TRUE(Run("PRINTER COM3"));
  ASSERT_TRUE(Messages().empty());
  EXPECT_TRUE(Run("EJECT"));
  EXPECT_EQ(ReadFor(pty.master, 300), "\f");
  // Escaped set-up text: DLE and two hex digits are one byte, a lone DLE stays.
  EXPECT_TRUE(Run("PRINTER-SETUP \x10" "1bE\x10" "4g"));
  EXPECT_EQ(ReadFor(pty.master, 300), "\x1b" "E\x10" "4g");
  Run("PRINTER WPRN");
}

TEST_F(Settings, PrinterSetupPromptSendsTypedKeysUntilF1) {
  PtyPair pty;
  setenv("ORVEX_COM4", pty.slave.c_str(), 1);
  ASSERT_TRUE(Run("PRINTER COM4"));
  for (uint16_t word : {uint16_t{'A'}, uint16_t{1}, uint16_t{0x0800}, uint16_t{0x5000}, uint16_t{0x3B00}})
    KeyQueuePush(word);
  ScreenGoto(5, 7);
  ScreenSaveCursor();
  EXPECT_TRUE(Run("PRINTER-SETUP"));
  EXPECT_EQ(ReadFor(pty.master, 300), "A\x01\x08");
  EXPECT_EQ(ScreenCursorRow(), 5);
  EXPECT_EQ(ScreenCursorColumn(), 7);
  const std::string status = ScreenReadLine(ScreenStatusRow(), 1, 80, false, 0, false, false);
  EXPECT_EQ(status.substr(0, 40), "PRINTER SETUP (TERMINATE WITH F1): A0108");
  Run("PRINTER WPRN");
}

TEST_F(Settings, WriteDecodesEscapesIntoTheOutputFile) {
  EXPECT_TRUE(Run("WRITE text"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"NO OUTPUT FILE OPEN"}));
  // OPENO upper-cases the name it is given.
  const std::string out = dir.File("OUT.TXT");
  ASSERT_TRUE(Run("OPENO " + out));
  ASSERT_TRUE(Run("WRITE Mixed Case\x10" "0d\x10" "0A"));
  ASSERT_TRUE(Run("WRITE \x10" "FF\x10" "00 lone \x10" "x \x10" "4"));
  ASSERT_TRUE(Run("WRITE plain"));
  ASSERT_TRUE(Run("CLOSEO"));
  const std::string want = dir.File("want.txt");
  testutil::WriteFile(want, std::string("Mixed Case\r\n\xff") + '\0' + " lone \x10x \x10" "4plain");
  EXPECT_EQ(testutil::RunCapture("cmp " + out + " " + want + " && echo same"), "same\n");
}

// ---- Transfer shims ----

TEST_F(Settings, TransmitNextChunkAndProtocolShims) {
  TransmitActive = false;
  EXPECT_TRUE(Run("XN"));
  EXPECT_TRUE(TransmitActive);
  EXPECT_TRUE(TransmitState.TransmitSingle);
  EXPECT_FALSE(Run("PLAY X"));
  EXPECT_TRUE(Run("ZSEND -q file"));
  EXPECT_TRUE(Run("ZRECEIVE"));
  // A variable expanding beyond a line's length is refused before the protocol starts.
  setenv("ORVEX_LONG", std::string(200, 'x').c_str(), 1);
  EXPECT_FALSE(Run("ZSEND ${ORVEX_LONG}${ORVEX_LONG}"));
  unsetenv("ORVEX_LONG");
}

}  // namespace
