// The terminal window's keyboard and mouse input on the headless display: the virtual-key
// table in all four modifier columns, keypad and NumLock forms, Ctrl specials, dead keys
// (checked against Python's cp1252 codec), accelerators, mouse report bytes, words under a
// cell and the selection against random moves.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstring>
#include <random>
#include <sstream>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "crt_fixture.h"
#include "platform/core/loop.h"
#include "platform/gui/keymap.h"
#include "screen.h"
#include "term.h"
#include "test_util.h"
#include "vars.h"

using namespace plat;

namespace {

class CrtInputTest : public CrtFixture {
 protected:
  void SetUp() override {
    CrtFixture::SetUp();
    ResetKeys();
    PendingSendText.clear();
    CrtCheckBreak = false;
    CrtCreateWindow();
    while (KeyQueueCount()) KeyRead();
  }
  // Key data of a key: scan code, extended flag, modifiers.
  static intptr_t Data(unsigned mods, bool extended = false, uint8_t scan = 0) {
    KeyStroke k;
    k.scan = scan;
    k.extended = extended;
    return KeyMessageParam(k, mods, false);
  }
  std::vector<int> Drain() {
    std::vector<int> keys;
    while (KeyQueueCount()) keys.push_back(KeyRead());
    return keys;
  }
  void Type(const std::string& text, int row = 1) {
    std::vector<ScreenCell> cells;
    for (unsigned char c : text) cells.push_back(MakeCell(0x07, c));
    CrtWriteCells(cells.data(), 0, row - 1, static_cast<int>(cells.size()));
  }
};

// The key code a queued word reads as.
int CodeOf(uint8_t high, uint8_t kind) {
  if (kind == 0xD0) return high == 13 ? 500 : 459 + high;
  if (kind == 0xF0) return 416 + high;
  if (kind == 0xE0) {
    if (high >= 61 && high <= 68) return 403 + high;
    if (high >= 86 && high <= 93) return 394 + high;
    if (high >= 96 && high <= 103) return 376 + high;
    return 256 + high;
  }
  return (high >= 71 && high <= 83) ? 416 + high : 256 + high;
}

TEST_F(CrtInputTest, EveryEntryOfTheVirtualKeyTable) {
  const unsigned columns[4] = {0, kModShift, kModCtrl, kModAlt};
  for (const CrtVirtualKey& row : CrtVirtualKeyTable()) {
    for (int col = 0; col < 4; ++col) {
      for (bool extended : {false, true}) {
        SCOPED_TRACE(testing::Message() << "vk " << row.vk << " column " << col << " extended " << extended);
        const bool handled = CrtOnKeyDown(row.vk, Data(columns[col], extended));
        const std::vector<int> keys = Drain();
        if (row.codes[col] == 0) {
          EXPECT_FALSE(handled);
          EXPECT_TRUE(keys.empty());
        } else {
          EXPECT_TRUE(handled);
          ASSERT_EQ(keys.size(), 1u);
          EXPECT_EQ(keys[0], CodeOf(row.codes[col], extended ? 0xE0 : 0x00));
        }
      }
    }
    // Ctrl and Shift together take the last column, as Alt does.
    CrtOnKeyDown(row.vk, Data(kModCtrl | kModShift));
    const std::vector<int> keys = Drain();
    EXPECT_EQ(keys.size(), row.codes[3] ? 1u : 0u);
  }
}

// The table's content, key by key as the PC keyboard's scan codes have it.
TEST_F(CrtInputTest, KnownKeysQueueTheirScanCodes) {
  struct Case {
    unsigned vk, mods;
    int code;  // -1: the key is not taken
  };
  const Case cases[] = {
      {VK_F1, 0, 0x3B},           {VK_F1, kModShift, 0x54},       {VK_F1, kModCtrl, 0x5E},
      {VK_F1, kModAlt, 0x68},     {VK_F12, kModShift, 0x88},      {VK_UP, kModCtrl, 0x8D},
      {VK_HOME, kModCtrl, 0x77},  {VK_DELETE, kModAlt, 0xA3},    {VK_INSERT, 0, 0x52},
      {0x09, 0, -1},              {0x09, kModCtrl, 0x94},         {0x0C, kModShift, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << " mods " << c.mods);
    EXPECT_EQ(CrtOnKeyDown(c.vk, Data(c.mods)), c.code >= 0);
    const std::vector<int> keys = Drain();
    if (c.code < 0) {
      EXPECT_TRUE(keys.empty());
    } else {
      ASSERT_EQ(keys.size(), 1u);
      EXPECT_EQ(keys[0], CodeOf(static_cast<uint8_t>(c.code), 0x00));
    }
  }
}

TEST_F(CrtInputTest, EdgeCasesOfTheKeyTable) {
  CrtOnKeyDown(0x70, Data(kModShift));
  CrtOnKeyDown(0x70, Data(kModAlt));
  CrtOnKeyDown(0x70, Data(kModCtrl | kModShift));
  CrtOnKeyDown(VK_UP, Data(0, true));   // the cursor block
  CrtOnKeyDown(VK_UP, Data(0, false));  // the keypad with NumLock off
  EXPECT_EQ(Drain(), (std::vector<int>{340, 360, 360, 328, 488}));
  EXPECT_FALSE(CrtOnKeyDown(VK_SHIFT, Data(kModShift)));
  EXPECT_FALSE(CrtOnKeyDown(VK_CONTROL, Data(kModCtrl)));
}

TEST_F(CrtInputTest, KeypadOperatorsFollowNumLockAndCtrl) {
  struct Case {
    unsigned vk;
    unsigned mods;
    uint16_t word;
  } cases[] = {
      {VK_ADD, kModNumLock, 0x2BD0}, {VK_ADD, 0, 0x2BF0}, {VK_ADD, kModCtrl, 0x9000},
      {VK_MULTIPLY, kModNumLock, 0x2AD0}, {VK_SUBTRACT, 0, 0x2DF0}, {VK_DECIMAL, kModCtrl, 0x8F00},
      {VK_DIVIDE, kModCtrl | kModNumLock, 0x9500}, {VK_DIVIDE, kModNumLock, 0x2FD0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_TRUE(CrtOnKeyDown(c.vk, Data(c.mods)));
    EXPECT_EQ(Drain(), std::vector<int>{CodeOf(c.word >> 8, c.word & 0xFF)});
  }
}

TEST_F(CrtInputTest, CtrlSpecialsAndCharacters) {
  struct Case {
    unsigned ch;
    unsigned mods;
    bool extended;
    uint8_t scan;
    int code;
  } cases[] = {
      {' ', kModCtrl, false, 0x39, CodeOf(3, 0)},           // Ctrl+Space, the NUL key
      {9, kModShift, false, 0x0F, CodeOf(15, 0)},           // Shift+Tab
      {8, 0, false, 14, CodeOf(8, 0)},                      // Backspace
      {8, kModShift, false, 14, CodeOf(181, 0)},            // Shift+Backspace
      {127, kModCtrl, false, 14, CodeOf(182, 0)},           // Ctrl+Backspace
      {1, kModCtrl | kModShift, false, 0x1E, CodeOf(0x1E, 0)},  // Ctrl+Shift+A
      {0, kModCtrl, false, 3, CodeOf(3, 0)},                // Ctrl+2's character 0
      {13, kModNumLock, true, 0x1C, 500},                   // keypad Enter
      {13, 0, true, 0x1C, CodeOf(13, 0xF0)},                // keypad Enter, NumLock off
      {'x', 0, false, 0x2D, 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ch);
    CrtOnChar(c.ch, Data(c.mods, c.extended, c.scan));
    EXPECT_EQ(Drain(), std::vector<int>{c.code});
  }
}

TEST_F(CrtInputTest, CtrlDigitsPostTheirControlCharacters) {
  CrtOnKeyDown('2', Data(kModCtrl, false, 3));
  CrtOnKeyDown('6', Data(kModCtrl, false, 7));
  CrtOnKeyDown(0xBD, Data(kModCtrl, false, 0x0C));
  std::vector<unsigned> chars;
  Message m;
  while (PeekMessage(m))
    if (m.message == WM_CHAR) {
      chars.push_back(static_cast<unsigned>(m.wParam));
      EXPECT_NE(KeyParamScan(m.lParam), 0);
    }
  EXPECT_EQ(chars, (std::vector<unsigned>{0, 30, 31}));
}

// Python's cp1252 codec composes the expected byte for every listed dead-key pair.
TEST_F(CrtInputTest, DeadKeysComposeAsCodePage1252) {
  const std::string oracle = testutil::RunCapture(
      "python3 -c \"\n"
      "import unicodedata\n"
      "marks={1:'\\u0300',2:'\\u0301',3:'\\u0302',4:'\\u0308',5:'\\u0327',6:'\\u0303'}\n"
      "pairs={1:'AEIOUaeiou',2:'AEIOUaeiou',3:'AEIOUaeiou',4:'AEIOUaeiouy',5:'Cc',6:'ANOano'}\n"
      "for d,bases in pairs.items():\n"
      "  for b in bases: print(d,ord(b),unicodedata.normalize('NFC',b+marks[d]).encode('cp1252')[0])\n"
      "extra=[(2,'D','\\u00d0'),(2,'d','\\u00f0'),(4,' ','\\u00a8'),(5,' ','\\u00b8'),(7,'A','\\u00c6'),(7,'a','\\u00e6'),(7,'s','\\u00df'),(8,'O','\\u00d8'),(8,'o','\\u00f8')]\n"
      "for d,b,c in extra: print(d,ord(b),c.encode('cp1252')[0])\n"
      "\"");
  ASSERT_FALSE(oracle.empty()) << "python3 is needed";
  const char deadChars[9] = {0, '`', '\'', '6', ':', ',', '~', '&', '/'};
  std::istringstream in(oracle);
  int dead = 0, base = 0, expected = 0, checked = 0;
  while (in >> dead >> base >> expected) {
    SCOPED_TRACE(testing::Message() << "dead " << dead << " base " << base);
    const int vk = VkKeyScan(deadChars[dead]);
    CrtOnKeyDown(static_cast<unsigned>(vk & 0xFF), Data(kModCtrl | ((vk & 0x100) ? unsigned{kModShift} : 0u)));
    for (Message drop; PeekMessage(drop);) {
    }
    EXPECT_EQ(CrtDeadKey, dead);
    CrtOnChar(static_cast<unsigned>(base), Data(0));
    EXPECT_EQ(Drain(), std::vector<int>{expected});
    ++checked;
  }
  EXPECT_EQ(checked, 58);
}

TEST_F(CrtInputTest, DeadKeyUsedUpOrKeptByCtrl6) {
  CrtOnKeyDown(0xDE, Data(kModCtrl));  // Ctrl+'
  CrtOnChar('x', Data(0));
  CrtOnChar('e', Data(0));
  EXPECT_EQ(Drain(), (std::vector<int>{'x', 'e'}));
  CrtOnKeyDown('6', Data(kModCtrl));  // circumflex, and character 30 posted
  Message m;
  ASSERT_TRUE(PeekMessage(m));
  CrtOnChar(static_cast<unsigned>(m.wParam), m.lParam);
  EXPECT_EQ(CrtDeadKey, 3);
  CrtOnChar('o', Data(0));
  EXPECT_EQ(Drain(), std::vector<int>{0xF4});
}

TEST_F(CrtInputTest, The64thKeyIsLost) {
  for (int i = 0; i < 64; ++i) CrtOnChar('a', Data(0));
  EXPECT_EQ(KeyQueueCount(), 63u);
}

TEST_F(CrtInputTest, AcceleratorsAndUserKeys) {
  EXPECT_EQ(CrtAcceleratorOf('X', kModAlt), 115);
  EXPECT_EQ(CrtAcceleratorOf('X', kModAlt | kModNumLock), 115);
  EXPECT_EQ(CrtAcceleratorOf('X', kModAlt | kModShift), 0);
  EXPECT_EQ(CrtAcceleratorOf(VK_INSERT, kModShift), 204);
  // Accelerators off: Alt+X is the Alt+X key (301).
  S::Accelerators.set(0);
  CrtOnSysChar('x', Data(kModAlt));
  EXPECT_EQ(Drain(), std::vector<int>{301});
  CrtOnSysChar('1', Data(kModAlt));
  EXPECT_EQ(Drain(), std::vector<int>{256 + 2 + 118});
  // Accelerators on with a user key for Alt+X: the key wins over Quit.
  S::Accelerators.set(1);
  DefineKey(301, "hello", true);
  int ran = 0;
  CrtHooks.menuCommand = [&](int) { ++ran; };
  Message keydown{CrtWindowHandle(), WM_SYSKEYDOWN, 'X', Data(kModAlt, false, 0x2D)};
  PostMessage(keydown.window, keydown.message, keydown.wParam, keydown.lParam);
  CrtPumpMessages();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(Drain(), std::vector<int>{301});
}

// ---- mouse ----

TEST_F(CrtInputTest, MouseReportBytes) {
  struct Case {
    uint8_t mode;
    MouseEvent event;
    int column, row;
    unsigned keys;
    std::string bytes;
  } cases[] = {
      {2, MouseEvent::RightPress, 1, 1, MK_SHIFT, "\x1B[M&!!"},
      {2, MouseEvent::LeftPress, 1, 1, MK_ALT, ""},
      {2, MouseEvent::RightPress, 2, 3, MK_ALT | MK_CONTROL, std::string("\x1B[M") + char(34 + 24) + "\"#"},
      {2, MouseEvent::LeftRelease, 10, 5, 0, std::string("\x1B[M#") + char(42) + char(37)},
      {2, MouseEvent::LeftPress, 300, 400, 0, std::string("\x1B[M ") + char(255) + char(255)},  // clamped at 223
      {1, MouseEvent::LeftRelease, 1, 1, 0, "\x1B[\x1F" "1R  "},
      {1, MouseEvent::LeftPress, 1, 1, 0, ""},  // only "1R" enabled
      {0, MouseEvent::LeftPress, 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    CrtMouse = MouseState{};
    CrtMouse.reportMode = c.mode;
    CrtMouse.enable1R = true;
    EXPECT_EQ(CrtMouseReport(c.event, c.column, c.row, c.keys), c.bytes);
  }
}

TEST_F(CrtInputTest, ReportsQueueInOrderWithoutOverwriting) {
  CrtMouse.reportMode = 2;
  const int x = CrtState.leftMargin + 1, y = CrtState.topMargin + 1;
  CrtLeftDown(x, y, 0);
  CrtLeftUp(x, y, 0);
  CrtRightButtonDown(x, y, MK_SHIFT);
  EXPECT_EQ(PendingSendText, std::string("\x1B[M !!\x1B[M#!!\x1B[M&!!"));
  for (int i = 0; i < 40; ++i) CrtLeftDown(x, y, 0);  // never beyond 132 characters
  EXPECT_LE(PendingSendText.size(), 132u);
  EXPECT_EQ(PendingSendText.size() % 6, 0u);
}

TEST_F(CrtInputTest, WordsTokensAndBrackets) {
  Type("say [ HELP] to www.example.org. now");
  EXPECT_EQ(CrtWordAt(2, 1), "say");
  EXPECT_EQ(CrtWordAt(4, 1), " ");
  EXPECT_EQ(CrtBracketTextAt(9, 1), "HELP");
  EXPECT_EQ(CrtBracketTextAt(5, 1), "");
  EXPECT_EQ(CrtTokenAt(20, 1), "www.example.org");
  EXPECT_EQ(CrtTokenAt(4, 1), "");
  EXPECT_EQ(CrtWordAt(0, 1), "");
  // Action 5 inside the brackets sends the text and CR.
  const int y = CrtState.topMargin + 1;
  CrtDoubleClickAction(5 | 0x80, 0, CrtState.leftMargin + 8 * CrtState.cellWidth + 1, y);
  EXPECT_EQ(PendingSendText, "HELP\r");
}

TEST_F(CrtInputTest, ActionSixAsksBeforeOpening) {
  Type("see http://host/x");
  QueueMessageBoxAnswer(IDNO);
  CrtDoubleClickAction(6, 0, CrtState.leftMargin + 6 * CrtState.cellWidth + 1, CrtState.topMargin + 1);
  ASSERT_EQ(MessageBoxLog().size(), 1u);
  EXPECT_NE(MessageBoxLog()[0].text.find("http://host/x"), std::string::npos);
}

// Inverting only the changed cells after every move leaves the same picture as inverting
// the final selection on a fresh paint.
TEST_F(CrtInputTest, SelectionAgainstRandomMoves) {
  for (int r = 1; r <= 25; ++r) Type(std::string(80, static_cast<char>('A' + r % 26)), r);
  std::mt19937 rng(7);
  for (bool stream : {false, true}) {
    S::StreamSelection.set(stream);
    CrtUpdateWindow();
    auto point = [&](int& x, int& y) {
      x = CrtState.leftMargin + static_cast<int>(rng() % (80 * CrtState.cellWidth));
      y = CrtState.topMargin + static_cast<int>(rng() % (25 * CrtState.cellHeight));
    };
    int x = 0, y = 0;
    point(x, y);
    CrtLeftDown(x, y, 0);
    for (int i = 0; i < 30; ++i) {
      point(x, y);
      CrtMouseMove(x, y, MK_LBUTTON);
    }
    CrtUpdateWindow();
    cairo_surface_t* live = CurrentDisplay().BackBuffer(CrtWindowHandle());
    const DisplayWindow* w = CurrentDisplay().Window(CrtWindowHandle());
    cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w->width, w->height);
    cairo_t* cr = cairo_create(fresh);
    CrtPaint(cr, {0, 0, w->width, w->height});
    cairo_destroy(cr);
    cairo_surface_flush(live);
    cairo_surface_flush(fresh);
    const int stride = cairo_image_surface_get_stride(fresh);
    const auto* a = cairo_image_surface_get_data(live);
    const auto* b = cairo_image_surface_get_data(fresh);
    int differing = 0, firstX = -1, firstY = -1;
    for (int py = 0; py < w->height; ++py)
      for (int px = 0; px < w->width; ++px) {
        const std::size_t at = static_cast<std::size_t>(py * stride + px * 4);
        if ((*reinterpret_cast<const uint32_t*>(a + at) & 0xFFFFFF) != (*reinterpret_cast<const uint32_t*>(b + at) & 0xFFFFFF)) {
          if (differing++ == 0) firstX = px, firstY = py;
        }
      }
    EXPECT_EQ(differing, 0) << "stream " << stream << " first at " << firstX << "," << firstY;
    cairo_surface_destroy(fresh);
    CrtLeftDown(x, y, 0);  // a click without a drag leaves no selection
    CrtLeftUp(x, y, 0);
    EXPECT_FALSE(CrtState.selectionShown);
  }
}

TEST_F(CrtInputTest, CellUnderAPoint) {
  int column = 0, row = 0;
  CrtColumnAtPoint(0, 0, column, row);  // the margins give the first cell
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 1);
  CrtColumnAtPoint(100000, 100000, column, row);
  EXPECT_EQ(column, 80);
  EXPECT_EQ(row, 25);
  CrtColumnAtPoint(CrtState.leftMargin + 3 * CrtState.cellWidth, CrtState.topMargin + 2 * CrtState.cellHeight, column,
                   row);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(row, 3);
}

// At the session's end (SIGTERM) no read waits: keys already typed come first, then Esc;
// a console line ends as it stands.
TEST_F(CrtInputTest, ReadsEndWhenTheSessionEnds) {
  ASSERT_TRUE(KeyQueuePush('a'));
  plat::CurrentDisplay().CancelModal();
  EXPECT_EQ(KeyRead(), 'a');
  EXPECT_EQ(KeyRead(), 27);
  EXPECT_EQ(KeyReadChar(), 27);
  EXPECT_EQ(CrtReadKey(), 27);
  char line[16] = {};
  EXPECT_EQ(CrtReadLine(line, sizeof line), 0);
  plat::CurrentDisplay().ResumeModal();
  ASSERT_TRUE(KeyQueuePush('b'));
  ASSERT_TRUE(KeyQueuePush('\r'));
  EXPECT_EQ(CrtReadLine(line, sizeof line), 3);
  EXPECT_EQ(std::string(line, 3), "b\r\n");
}

}  // namespace
