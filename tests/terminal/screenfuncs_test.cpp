// Screen, window and display functions run through the interpreter: drawing, the menu
// bar, window settings, the background picture's settings, the clipboard and messages,
// and screen text to the output file and the host, compared byte for byte.
#include <gtest/gtest.h>

#include "MyWinCrt.h"
#include "functions.h"
#include "screenfuncs.h"
#include "textscreen_fixture.h"
#include "transmit.h"

namespace {

class ScreenFunctions : public TextScreenFixture {
 protected:
  void Run(const std::string& line) { ExecFunctionLine(line, 0); }
  bool Ok(const std::string& line) {
    Run(line);
    return FunctionStatus.recognised;
  }
  void Text(int row, int column, const std::string& text) {
    ScreenGoto(row, column);
    ScreenWriteString(text);
  }
  std::string OpenOutput() {
    const std::string path = dir / "out.txt";
    OpenOutputFile(path, 0);
    EXPECT_TRUE(OutputFileOpen());
    return path;
  }
  std::string CloseAndRead(const std::string& path) {
    CloseOutputFile(1);
    return testutil::ReadFile(path);
  }
  static std::string Padded(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }
};

// ---- Drawing ----

TEST_F(ScreenFunctions, FillNeedsFourCoordinates) {
  EXPECT_TRUE(Ok("FILL 1 80 1 24 *"));
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(ModelRow(r), std::string(80, '*')) << r;
  EXPECT_FALSE(Ok("FILL 1 80 1"));
  EXPECT_FALSE(Ok("FILL 5 1 1 2 x"));  // right before left
  EXPECT_TRUE(Ok("FILL 2 3 1 1"));      // a blank without a character
  EXPECT_EQ(ModelRow(1).substr(0, 4), "*  *");
}

TEST_F(ScreenFunctions, WindowSavesWhatWindowCloseBringsBack) {
  Text(3, 1, "underneath the window");
  EXPECT_TRUE(Ok("WINDOW 5 15 2 4 FILL BOX"));
  EXPECT_NE(Row(3)[4], 'r');                       // the frame
  EXPECT_EQ(Row(3).substr(5, 9), std::string(9, ' '));  // filled
  EXPECT_TRUE(Ok("WINDOWCLOSE"));
  EXPECT_EQ(Trim(ModelRow(3)), "underneath the window");
  EXPECT_TRUE(Ok("BOX 1 10 1 3 DOUBLE"));
  EXPECT_FALSE(Ok("BOX 1 10"));
}

TEST_F(ScreenFunctions, SetColorWords) {
  struct Case {
    const char* line;
    bool ok;
    uint8_t selector, literal;
  };
  const Case cases[] = {
      {"SETCOLOR 1FH", true, 255, 0x1F},
      {"SETCOLOR 31", true, 255, 0x1F},
      {"SETCOLOR 4EH", true, 255, 0x4E},
      {"SETCOLOR $70", true, 255, 0x70},
      {"SETCOLOR 287", true, 255, 0x1F},  // the low 8 bits
      {"SETCOLOR XYZ", false, 0, 0x07},
      {"SETCOLOR NORMAL", true, 0, 0x07},
      {"SETCOLOR", true, 0, 0x07},
  };
  for (const Case& c : cases) {
    ScreenModel.AttributeSelector = 0;
    ScreenModel.saved.selector = 0;
    ScreenModel.LiteralAttribute = 0x07;
    EXPECT_EQ(Ok(c.line), c.ok) << c.line;
    EXPECT_EQ(ScreenModel.AttributeSelector, c.selector) << c.line;
    EXPECT_EQ(ScreenModel.saved.selector, c.selector) << c.line;  // the one FILL and BOX draw with
    EXPECT_EQ(ScreenModel.LiteralAttribute, c.literal) << c.line;
  }
  // NORMAL on a terminal whose attributes come from the fields.
  SelectTerminalType("WYSE60");
  EXPECT_TRUE(Ok("SETCOLOR NORMAL"));
  EXPECT_EQ(ScreenModel.AttributeSelector, 254);
  // A fill after SETCOLOR draws in the colour set.
  SelectTerminalType("VT220");
  Ok("SETCOLOR 1FH");
  Ok("FILL 1 2 1 1 #");
  EXPECT_EQ(Attr(1, 1), 0x1F);
}

// ---- MENUBAR ----

class MenuBar : public ScreenFunctions {
 protected:
  void SetUp() override {
    ScreenFunctions::SetUp();
    Text(5, 10, "  Alpha");
    Text(6, 10, "  Beta");
    Text(7, 10, "  Gamma");
  }
};

TEST_F(MenuBar, EnterAnswersTheItemFromItsOffset) {
  screen->Keys({key::Pause}).Probe([this] {
    EXPECT_EQ(Row(25).substr(0, 52), "MENU: select item and hit <RETURN>, or <ESC> to exit");
    EXPECT_EQ(Attr(25, 1), ScreenColors[4]);
  });
  screen->Keys({key::Down, key::Enter});
  EXPECT_TRUE(Ok("MENUBAR 10 19 5 7 0 0 2 0 1"));
  EXPECT_EQ(HostReply, "Beta    ");
  EXPECT_EQ(Trim(ModelRow(6)), "           Beta");
  EXPECT_TRUE(StatusRefreshRequested);
}

TEST_F(MenuBar, EscSendsNothingAndBadAreasAreRefused) {
  screen->Keys({key::Esc});
  EXPECT_TRUE(Ok("MENUBAR 10 19 5 7 0 0 2 5 1"));
  EXPECT_TRUE(HostReply.empty());
  EXPECT_FALSE(Ok("MENUBAR 19 10 5 7 0 0 0 0 1"));  // left beyond right
  EXPECT_FALSE(Ok("MENUBAR 10 19 5 7 20 10 0 0 1"));  // b before a
  EXPECT_FALSE(Ok("MENUBAR 10 60 5 7 40 70 0 0 3"));  // three columns run past the window
  EXPECT_FALSE(Ok("MENUBAR 10 19 5"));
  EXPECT_TRUE(screen->Done());
}

TEST_F(MenuBar, TwoColumnsOfItems) {
  Text(5, 30, "  Delta");
  screen->Keys({key::Right, key::Enter});
  EXPECT_TRUE(Ok("MENUBAR 10 19 5 7 30 39 2 5 2"));
  EXPECT_EQ(HostReply, "Delta");
}

// ---- Screen size, view and window ----

TEST_F(ScreenFunctions, PanAcrossAWideScreen) {
  EXPECT_TRUE(Ok("WIDTH 132"));
  EXPECT_EQ(ScreenModel.ringWidth, 132);
  Text(1, 132, "Z");
  EXPECT_TRUE(Ok("PAN RIGHT"));
  EXPECT_EQ(ScreenModel.pan, 52);  // columns 53 to 132 shown
  EXPECT_EQ(Row(1)[79], 'Z');
  EXPECT_TRUE(Ok("PAN 10"));
  EXPECT_EQ(ScreenModel.pan, 10);
  EXPECT_TRUE(Ok("PAN L"));
  EXPECT_EQ(ScreenModel.pan, 0);
  EXPECT_FALSE(Ok("PAN MIDDLE"));
  EXPECT_FALSE(Ok("WIDTH 100"));
  EXPECT_TRUE(Ok("WIDTH 80"));
  EXPECT_EQ(ScreenModel.ringWidth, 80);
}

TEST_F(ScreenFunctions, SwitchesAndWords) {
  struct Case {
    const char* line;
    bool ok;
    std::function<int()> value;
    int want;
  };
  auto cursor = [] { return static_cast<int>(S::CursorOn.get()); };
  auto status = [] { return static_cast<int>(S::StatusLine.get()); };
  auto jump = [] { return static_cast<int>(S::ScrollSpeed.get()); };
  const Case cases[] = {
      {"CURSOR BLINK OFF", true, cursor, 1},
      {"CURSOR ON", true, cursor, 0},
      {"CURSOR OF", true, cursor, 1},
      {"CURSOR", true, cursor, 0},
      {"CURSOR SOMETIMES", false, cursor, 0},
      {"STATUS LINE OFF", true, status, 0},
      {"STATUS", true, status, 1},
      {"STATUS L O", true, status, 0},
      {"STATUS MAYBE", false, status, 0},
      {"JUMP MEDIUM", true, jump, 50},
      {"JUMP OFF", true, jump, 0},
      {"JUMP", true, jump, 100},
      {"JUMP SLOW", false, jump, 100},
      {"GAUGE OFF", true, [] { return static_cast<int>(S::Gauge.get()); }, 0},
      {"GAUGE T", true, [] { return static_cast<int>(S::Gauge.get()); }, 1},
      {"SCROLL OFF", true, [] { return static_cast<int>(S::ScrollOnClear.get()); }, 0},
      {"TRACK-WINDOW ON", true, [] { return static_cast<int>(S::TrackWindow.get()); }, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ok(c.line), c.ok) << c.line;
    EXPECT_EQ(c.value(), c.want) << c.line;
  }
}

TEST_F(ScreenFunctions, ScreenModeKeepsTheTextThatWorked) {
  EXPECT_TRUE(Ok("SCREENMODE 100X30"));
  EXPECT_EQ(S::ScreenMode.get(), "100X30");
  EXPECT_EQ(ScreenModel.emuRows, 30);
  EXPECT_FALSE(Ok("SCREENMODE WIDE"));
  EXPECT_EQ(S::ScreenMode.get(), "100X30");
  EXPECT_TRUE(Ok("SCREENMODE"));
  EXPECT_EQ(S::ScreenMode.get(), "");
}

TEST_F(ScreenFunctions, TitleKeepsCaseAndExpandsVariables) {
  setenv("ORVEX_TEST_SITE", "North", 1);
  EXPECT_TRUE(Ok("TITLE Orders at ${ORVEX_TEST_SITE} desk"));
  EXPECT_EQ(S::WindowTitle.get(), "Orders at North desk");
  EXPECT_TRUE(Ok("TITLE " + std::string(100, 't')));
  EXPECT_EQ(S::WindowTitle.get(), std::string(80, 't'));
}

TEST_F(ScreenFunctions, MessageAndVersionBoxes) {
  EXPECT_TRUE(Ok("MESSAGE Backup Done, Thank You"));
  EXPECT_TRUE(Ok("VERSION"));
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "Backup Done, Thank You");
  EXPECT_EQ(Messages()[1], "Version 12.0q");
  EXPECT_EQ(plat::MessageBoxLog()[0].caption, "OrvexWin  ");
}

TEST_F(ScreenFunctions, FontStoresTheMeasuredSizeForTheColumnMode) {
  EXPECT_FALSE(Ok("FONT 8X12X4"));
  if (!Ok("FONT 10X20")) GTEST_SKIP() << "no font on this display";
  EXPECT_EQ(S::FontHeight80.get(), CrtState.fontHeight);
  EXPECT_EQ(S::FontWidth80.get(), CrtState.cellWidth);
  EXPECT_EQ(S::BoldFont80.on(), CrtState.bold);
}

TEST_F(ScreenFunctions, BackgroundPictureSettings) {
  EXPECT_TRUE(Ok("BMP LOGO.BMP 1 2 3 4 5 6 7 8 900 1100"));
  EXPECT_EQ(S::BackgroundBitmap.get(), "LOGO.BMP");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(S::BitmapWindowRect.get(i), i + 1);
    EXPECT_EQ(S::BitmapSourceRect.get(i), i + 5);
  }
  EXPECT_EQ(S::BitmapBrightness.get(), 900);
  EXPECT_EQ(S::BitmapContrast.get(), 1100);
  EXPECT_TRUE(Ok("BMP-ADJUST 0 800"));  // 0 keeps the value
  EXPECT_EQ(S::BitmapBrightness.get(), 900);
  EXPECT_EQ(S::BitmapContrast.get(), 800);
  EXPECT_TRUE(Ok("BMP-VIEW 10 20"));
  EXPECT_EQ(S::BitmapSourceRect.get(0), 10);
  EXPECT_EQ(S::BitmapSourceRect.get(1), 20);
  EXPECT_EQ(S::BitmapSourceRect.get(2), 0);
  EXPECT_TRUE(Ok("BMP-WINDOW 0 0 -1 0"));
  EXPECT_EQ(S::BitmapWindowRect.get(2), -1);
  EXPECT_TRUE(Ok("BMP OTHER.GIF"));  // a name alone keeps the rectangles
  EXPECT_EQ(S::BitmapWindowRect.get(2), -1);
  EXPECT_TRUE(Ok("BMP-CLOSE"));
  EXPECT_EQ(S::BackgroundBitmap.get(), "");
}

TEST_F(ScreenFunctions, ClipAndPasteReachTheClipboard) {
  ScreenRect copied{};
  int pastes = 0;
  FunctionHooks.copyToClipboard = [&](const ScreenRect& r) { copied = r; };
  FunctionHooks.pasteFromClipboard = [&] { ++pastes; };
  EXPECT_TRUE(Ok("CLIP"));
  EXPECT_EQ(copied.Left, 1);
  EXPECT_EQ(copied.Right, 80);
  EXPECT_EQ(copied.Top, 1);
  EXPECT_EQ(copied.Bottom, 24);
  EXPECT_TRUE(Ok("CLIP 3 9 2 4"));
  EXPECT_EQ(copied.Left, 3);
  EXPECT_EQ(copied.Right, 9);
  EXPECT_EQ(copied.Top, 2);
  EXPECT_EQ(copied.Bottom, 4);
  EXPECT_TRUE(Ok("PASTE"));
  EXPECT_EQ(pastes, 1);
}

// ---- Screen text out ----

class TextOut : public ScreenFunctions {
 protected:
  void SetUp() override {
    ScreenFunctions::SetUp();
    Text(1, 1, "first row");
    Text(2, 3, "second row, indented");
    Text(24, 70, "last cell");  // short of the margin, so nothing scrolls
  }
  std::string WholeScreen(bool lineEnds) {
    std::string want;
    for (int r = 1; r <= 24; ++r) want += ModelRow(r) + (lineEnds ? "\r\n" : "");
    return want;
  }
};

TEST_F(TextOut, KeepWritesTheScreenRows) {
  const std::string path = OpenOutput();
  EXPECT_TRUE(Ok("KEEP"));
  EXPECT_TRUE(Ok("KEEP 1 12"));
  EXPECT_TRUE(Ok("KEEP/N 3 8 1 2"));
  EXPECT_TRUE(Ok("KEEP 1 5 3 2"));  // bottom above top: nothing
  std::string want = WholeScreen(true);
  for (int r = 1; r <= 24; ++r) want += ModelRow(r).substr(0, 12) + "\r\n";
  want += "rst ro" + std::string("second");
  EXPECT_EQ(CloseAndRead(path), want);
}

TEST_F(TextOut, KeepWithoutAnOutputFileSaysSo) {
  EXPECT_TRUE(Ok("KEEP"));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "NO OUTPUT FILE OPEN");
}

TEST_F(TextOut, KeepReadsRowsFarOutsideTheScreenAsNothing) {
  const std::string path = OpenOutput();
  EXPECT_TRUE(Ok("KEEP/N 1 5 -2000000000 2000000000"));
  std::string want;
  for (int r = 1; r <= 25; ++r) want += Row(r, 5);  // the status row is the screen's last
  EXPECT_EQ(CloseAndRead(path), want);
}

TEST_F(TextOut, SendAnswersOneRow) {
  EXPECT_TRUE(Ok("SEND 3 8 2 2"));
  EXPECT_EQ(HostReply, "second");
  HostReply.clear();
  EXPECT_TRUE(Ok("SEND 1 8 1 2"));
  EXPECT_TRUE(HostReply.empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "INVALID FUNCTION");
  EXPECT_TRUE(Ok("SEND 1 8 1"));
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(TextOut, PickWritesCommaSeparatedFields) {
  ScreenClear();
  Text(3, 1, "WIDGET    1234.50CR");
  Text(4, 1, "GADGET      12.00");
  Text(5, 1, "NOTHING");
  Text(6, 1, "OTHER      (7.5)");
  const std::string path = OpenOutput();
  EXPECT_TRUE(Ok("PICK 1 8 3 6 A 9 20 3 6 N 20 9 6 3 -"));
  EXPECT_EQ(CloseAndRead(path),
            "\"WIDGET\",-1234.50,1234.50\r\n"
            "\"GADGET\",12.00,-12.00\r\n"
            "\"NOTHING\",0,0\r\n"
            "\"OTHER\",-7.5,7.5\r\n");
}

TEST_F(TextOut, PickRefusesBadFields) {
  const std::string path = OpenOutput();
  EXPECT_TRUE(Ok("PICK 0 8 1 2 A"));
  EXPECT_TRUE(Ok("PICK 1 8 1 25 A"));
  EXPECT_TRUE(Ok("PICK 1 200 1 2 A"));
  EXPECT_TRUE(Ok("PICK 1 8 1 2 X"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"INVALID FUNCTION00", "INVALID FUNCTION19", "INVALID FUNCTIONC8",
                                                  "BAD COLUMN TYPE: X"}));
  EXPECT_EQ(CloseAndRead(path), "");
  EXPECT_TRUE(Ok("PICK 1 8 1 2 A"));
  EXPECT_EQ(Messages().back(), "NO OUTPUT FILE OPEN");
}

TEST(NumberFieldTable, Cases) {
  struct Case {
    const char* text;
    char mode;
    const char* want;
  };
  const Case cases[] = {
      {"1234.50CR", 'N', "-1234.50"}, {"1234.50CR", '-', "1234.50"}, {"", 'N', "0"},
      {"   ", '-', "0"},              {".5", 'N', "0.5"},            {"(12)", 'N', "-12"},
      {"12-", 'N', "-12"},            {"0.00-", 'N', "0.00"},        {"1,234.00 db", 'N', "-1234.00"},
      {"$ 99.95", 'N', "99.95"},      {"R 0", 'N', "0"},              {"TOTAL 15", 'N', "15"},
      {"b", '-', "0"},                {"7", '-', "-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberField(c.text, c.mode), c.want) << c.text << " " << c.mode;
  EXPECT_EQ(NumberField(std::string(200, '9'), 'N').size(), 80u);
}

}  // namespace
