// The terminal window's input: the message pumps, the virtual-key table with its modifier
// columns, keypad and NumLock rules, dead keys, accelerators (a user key beats an
// accelerator), mouse reports, the selection and the double-click actions.
#include <algorithm>
#include <cctype>
#include <glib.h>

#include "KEYS.h"
#include "Xlate.h"
#include "MyWinCrt.h"
#include "services.h"
#include "comm_io.h"
#include "platform/core/loop.h"
#include "platform/gui/help.h"
#include "platform/gui/keymap.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "vars.h"

namespace {

constexpr CrtVirtualKey kVkTable[] = {
    {0x70, {0x3B, 0x54, 0x5E, 0x68}}, {0x71, {0x3C, 0x55, 0x5F, 0x69}}, {0x72, {0x3D, 0x56, 0x60, 0x6A}},
    {0x73, {0x3E, 0x57, 0x61, 0x6B}}, {0x74, {0x3F, 0x58, 0x62, 0x6C}}, {0x75, {0x40, 0x59, 0x63, 0x6D}},
    {0x76, {0x41, 0x5A, 0x64, 0x6E}}, {0x77, {0x42, 0x5B, 0x65, 0x6F}}, {0x78, {0x43, 0x5C, 0x66, 0x70}},
    {0x79, {0x44, 0x5D, 0x67, 0x71}}, {0x7A, {0x85, 0x87, 0x89, 0x8B}}, {0x7B, {0x86, 0x88, 0x8A, 0x8C}},
    {0x09, {0x00, 0x00, 0x94, 0xA5}}, {0x26, {0x48, 0xB8, 0x8D, 0x98}}, {0x28, {0x50, 0xC0, 0x91, 0xA0}},
    {0x25, {0x4B, 0xBB, 0x73, 0x9B}}, {0x27, {0x4D, 0xBD, 0x74, 0x9D}}, {0x21, {0x49, 0xB9, 0x84, 0x99}},
    {0x22, {0x51, 0xC1, 0x76, 0xA1}}, {0x24, {0x47, 0xB7, 0x77, 0x97}}, {0x23, {0x4F, 0xBF, 0x75, 0x9F}},
    {0x2D, {0x52, 0xC2, 0x92, 0xA2}}, {0x2E, {0x53, 0xC3, 0x93, 0xA3}}, {0x0C, {0x4C, 0x00, 0x00, 0x00}},
};

// Keypad operators: virtual key, the character, the scan code with Ctrl.
struct KeypadOp {
  uint16_t vk;
  char ch;
  uint8_t ctrlScan;
};
constexpr KeypadOp kKeypadOps[] = {
    {plat::VK_MULTIPLY, '*', 0x96}, {plat::VK_ADD, '+', 0x90}, {plat::VK_SUBTRACT, '-', 0x8E},
    {plat::VK_DECIMAL, '.', 0x8F},  {plat::VK_DIVIDE, '/', 0x95},
};

// Dead keys: the character whose key starts each one (1 grave .. 8 slash).
constexpr char kDeadKeyChars[8] = {'`', '\'', '6', ':', ',', '~', '&', '/'};

// Composition: dead key, base character, composed character (code page 1252).
struct Composed {
  uint8_t dead;
  char base;
  uint8_t result;
};
constexpr Composed kComposed[] = {
    {1, 'A', 0xC0}, {1, 'E', 0xC8}, {1, 'I', 0xCC}, {1, 'O', 0xD2}, {1, 'U', 0xD9},
    {1, 'a', 0xE0}, {1, 'e', 0xE8}, {1, 'i', 0xEC}, {1, 'o', 0xF2}, {1, 'u', 0xF9},
    {2, 'A', 0xC1}, {2, 'D', 0xD0}, {2, 'E', 0xC9}, {2, 'I', 0xCD}, {2, 'O', 0xD3}, {2, 'U', 0xDA},
    {2, 'a', 0xE1}, {2, 'd', 0xF0}, {2, 'e', 0xE9}, {2, 'i', 0xED}, {2, 'o', 0xF3}, {2, 'u', 0xFA},
    {3, 'A', 0xC2}, {3, 'E', 0xCA}, {3, 'I', 0xCE}, {3, 'O', 0xD4}, {3, 'U', 0xDB},
    {3, 'a', 0xE2}, {3, 'e', 0xEA}, {3, 'i', 0xEE}, {3, 'o', 0xF4}, {3, 'u', 0xFB},
    {4, ' ', 0xA8}, {4, 'A', 0xC4}, {4, 'E', 0xCB}, {4, 'I', 0xCF}, {4, 'O', 0xD6}, {4, 'U', 0xDC},
    {4, 'a', 0xE4}, {4, 'e', 0xEB}, {4, 'i', 0xEF}, {4, 'o', 0xF6}, {4, 'u', 0xFC}, {4, 'y', 0xFF},
    {5, ' ', 0xB8}, {5, 'C', 0xC7}, {5, 'c', 0xE7},
    {6, 'A', 0xC3}, {6, 'N', 0xD1}, {6, 'O', 0xD5}, {6, 'a', 0xE3}, {6, 'n', 0xF1}, {6, 'o', 0xF5},
    {7, 'A', 0xC6}, {7, 'a', 0xE6}, {7, 's', 0xDF},
    {8, 'O', 0xD8}, {8, 'o', 0xF8},
};

struct Accelerator {
  uint16_t vk;
  unsigned modifiers;
  int command;
};
constexpr Accelerator kAccelerators[] = {
#include "accelerators.inc"
};

constexpr std::size_t kMaxPendingSend = 132;
constexpr unsigned kDoubleClickMs = 500;

// ---- the unit's state (reset through ResetCrtWindow and ResetCrtInput) ----
unsigned gLastVk = 0;           // virtual key of the last WM_KEYDOWN / WM_SYSKEYDOWN
bool gHelpOnMenu = false;
int gRightX = 0, gRightY = 0;   // the point the delayed right press saved
std::vector<plat::Message> gDeferred;  // system keys CrtKeyPressed leaves for the next full pump

bool Ctrl(unsigned m) { return m & plat::kModCtrl; }
bool Shift(unsigned m) { return m & plat::kModShift; }
bool Alt(unsigned m) { return m & plat::kModAlt; }

bool IsKeyboardMessage(uint32_t msg) { return msg >= plat::WM_KEYDOWN && msg <= 0x108; }

unsigned ModifiersOfMouse(unsigned keys) {
  unsigned m = CrtKeyModifiers & ~(plat::kModShift | plat::kModCtrl | plat::kModAlt);
  if (keys & plat::MK_SHIFT) m |= plat::kModShift;
  if (keys & plat::MK_CONTROL) m |= plat::kModCtrl;
  if (keys & plat::MK_ALT) m |= plat::kModAlt;
  return m;
}

// A launched program still runs: the box offers to stop waiting for it; true when it ran.
bool LaunchedProgramBox() {
  if (!DosProcessRunning(WaitedProcess)) return false;
  if (plat::MessageBox(CrtState.window, ResString(327), ResString(328), plat::MB_OKCANCEL | plat::MB_ICONEXCLAMATION) ==
      plat::IDCANCEL)
    SetWaitedProcess(0);
  return true;
}

void PostChar(unsigned ch, intptr_t keyData) {
  const intptr_t kept = keyData & ~(static_cast<intptr_t>(0xFFFF) << 40);  // the posted char types nothing more
  plat::PostMessage(CrtState.window, plat::WM_CHAR, ch, kept);
}

// An accelerator's command runs only as its menu item would: present and not greyed.
void RunCommand(int id) { CrtHooks.acceleratorCommand(id); }

void ProcessMessage(const plat::Message& m) {
  using namespace plat;
  if (m.message == WM_QUIT) CrtTerminate();
  if (IsKeyboardMessage(m.message)) CrtKeyModifiers = KeyParamModifiers(m.lParam);
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    gLastVk = static_cast<unsigned>(m.wParam);
    if (m.window == CrtState.window && S::Accelerators.on()) {
      if (int command = CrtAcceleratorOf(gLastVk, CrtKeyModifiers)) {
        SendMessage(m.window, WM_COMMAND, static_cast<uintptr_t>(command) | (uintptr_t{1} << 16), 0);
        return;
      }
    }
  }
  if (m.message == WM_KEYDOWN && m.window == CrtState.window && CrtOnKeyDown(static_cast<unsigned>(m.wParam), m.lParam))
    return;
  Message character;
  const bool types = TranslateKeyMessage(m, character);
  if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL)
    CrtKeyModifiers = ModifiersOfMouse(static_cast<unsigned>(m.wParam));
  DispatchMessage(m);
  if (types) DispatchMessage(character);
}

// The word's delimiters and the token's.
bool WordDelimiter(uint16_t ch) {
  if (ch >= 256) return false;
  return !(std::isalnum(ch) || ch >= 128);
}
bool TokenDelimiter(uint16_t ch) {
  switch (ch) {
    case ' ': case '"': case '<': case '>': case '[': case ']': case '{': case '}': return true;
    default: return false;
  }
}

uint16_t CellAt1(int column, int row) { return CrtCellChar(column - 1, row - 1); }
bool InGrid(int column, int row) {
  return column >= 1 && column <= CrtState.columns && row >= 1 && row <= CrtState.rows;
}

// The run of cells around (column, row) that are not delimiters.
ShortStr SpanAround(int column, int row, bool (*delimiter)(uint16_t)) {
  int first = column, last = column;
  while (first > 1 && !delimiter(CellAt1(first - 1, row))) --first;
  while (last < CrtState.columns && !delimiter(CellAt1(last + 1, row))) ++last;
  ShortStr out;
  for (int c = first; c <= last && out.size() < 255; ++c) out.push_back(static_cast<char>(CellAt1(c, row) & 0xFF));
  return out;
}

// The ordered queue of everything the mouse sends: reports are appended to the send text
// and never overwrite each other; a report that would overflow it is dropped whole.
void QueueSend(const std::string& bytes) {
  if (PendingSendText.size() + bytes.size() <= kMaxPendingSend) AppendPendingSendText(bytes);
}

void Report(MouseEvent event, unsigned keys) {
  const std::string bytes = CrtMouseReport(event, CrtMouse.column, CrtMouse.row, keys);
  if (bytes.empty()) return;
  const bool release = event == MouseEvent::LeftRelease || event == MouseEvent::RightRelease;
  if (CrtMouse.reportMode == 1 && release && PendingSendText.empty())
    SendToHost(bytes, 3);  // mode-1 releases go at once unless earlier reports still wait
  else
    QueueSend(bytes);
}

void StoreMouseCell(int x, int y) { CrtColumnAtPoint(x, y, CrtMouse.column, CrtMouse.row); }

}  // namespace

std::span<const CrtVirtualKey> CrtVirtualKeyTable() { return kVkTable; }

uint8_t CrtDeadKey = 0;
unsigned CrtKeyModifiers = 0;

void ResetCrtInput() {
  CrtDeadKey = 0;
  CrtKeyModifiers = 0;
  gLastVk = 0;
  gHelpOnMenu = false;
  gRightX = gRightY = 0;
  gDeferred.clear();
}

// ---- keys ----

void CrtQueueScanKey(uint8_t code, bool extended, bool numLockOff, bool numLockOn) {
  const uint8_t kind = extended ? 0xE0 : numLockOff ? 0xF0 : numLockOn ? 0xD0 : 0x00;
  KeyQueuePush(static_cast<uint16_t>((code << 8) | kind));
}

bool CrtOnKeyDown(unsigned vk, intptr_t keyData) {
  const unsigned mods = plat::KeyParamModifiers(keyData);
  if (LaunchedProgramBox()) return false;
  if (CrtCheckBreak && vk == plat::VK_CANCEL) CrtTerminate();
  if (vk == plat::VK_SHIFT || vk == plat::VK_CONTROL) return false;
  if (Ctrl(mods) && !Alt(mods)) {
    const int scanned = static_cast<int>(vk) + (Shift(mods) ? 0x100 : 0);
    for (int i = 0; i < 8; ++i)
      if (scanned == plat::VkKeyScan(kDeadKeyChars[i])) CrtDeadKey = static_cast<uint8_t>(i + 1);
    if (!Shift(mods)) {
      if (vk == '2') PostChar(0, keyData);
      if (vk == '6') PostChar(30, keyData);
      if (static_cast<int>(vk) == (plat::VkKeyScan('-') & 0xFF)) PostChar(31, keyData);
    } else if (vk == '2') {
      PostChar(0, keyData);
    }
    if (Shift(mods) && vk == plat::VK_BACK) {
      CrtQueueScanKey(14, false, false, false);
      return false;
    }
  }
  for (const KeypadOp& op : kKeypadOps) {
    if (op.vk != vk) continue;
    if (Ctrl(mods))
      CrtQueueScanKey(op.ctrlScan, false, false, false);
    else
      KeyQueuePush(static_cast<uint16_t>((op.ch << 8) | ((mods & plat::kModNumLock) ? 0xD0 : 0xF0)));
    return true;
  }
  for (const CrtVirtualKey& row : kVkTable) {
    if (row.vk != vk) continue;
    const int column = ((Ctrl(mods) && Shift(mods)) || Alt(mods)) ? 3 : Shift(mods) ? 1 : Ctrl(mods) ? 2 : 0;
    const uint8_t code = row.codes[column];
    if (code == 0) return false;
    CrtQueueScanKey(code, plat::KeyParamExtended(keyData), false, false);
    return true;
  }
  return false;
}

namespace {
// A character the keyboard's code page lacks, typed for a UTF-8 host: its UTF-8 bytes, all
// or none, so the outgoing pump finds the whole sequence together.
void QueueUtf8Character(uint32_t unicode) {
  char bytes[6];
  const auto n = static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(unicode), bytes));
  if (KeyQueueCount() + n > kKeyQueueSize) return;
  for (std::size_t i = 0; i < n; ++i) KeyQueuePush(static_cast<uint8_t>(bytes[i]));
}
}  // namespace

void CrtOnChar(unsigned ch, intptr_t keyData) {
  if (LaunchedProgramBox()) return;
  const uint8_t dead = CrtDeadKey;
  CrtDeadKey = 0;
  if (CrtCheckBreak && ch == 3) CrtTerminate();
  const unsigned mods = plat::KeyParamModifiers(keyData);
  const uint8_t scan = plat::KeyParamScan(keyData);
  const bool extended = plat::KeyParamExtended(keyData);
  if ((Ctrl(mods) && Shift(mods) && (ch < 29 || ch >= 32)) || (ch == 0 && scan == 3)) {
    CrtQueueScanKey(scan, false, false, false);
  } else if (ch == 8 && scan == 14) {
    CrtQueueScanKey(Shift(mods) ? 181 : 8, false, false, false);
  } else if (ch == 127 && scan == 14) {
    CrtQueueScanKey(182, false, false, false);
  } else if (ch == ' ' && Ctrl(mods) && !Alt(mods)) {
    CrtQueueScanKey(3, false, false, false);
  } else if (ch == 9 && Shift(mods)) {
    CrtQueueScanKey(15, false, false, false);
  } else if (extended && !(mods & plat::kModNumLock)) {
    KeyQueuePush(static_cast<uint16_t>(((ch & 0xFF) << 8) | 0xF0));
  } else if (ch == 13 && extended) {
    KeyQueuePush(static_cast<uint16_t>((13 << 8) | 0xD0));
  } else if (dead && ch == 30) {
    CrtDeadKey = dead;  // Ctrl+6 keeps the circumflex waiting
  } else if (plat::KeyParamUnicode(keyData) > 0 && TypedTextGoesAsUtf8()) {
    QueueUtf8Character(static_cast<uint32_t>(plat::KeyParamUnicode(keyData)));
  } else {
    uint8_t out = static_cast<uint8_t>(ch & 0xFF);
    for (const Composed& c : kComposed)
      if (c.dead == dead && static_cast<uint8_t>(c.base) == out) {
        out = c.result;
        break;
      }
    KeyQueuePush(out);
  }
}

intptr_t CrtOnSysKeyDown(unsigned vk, intptr_t keyData) {
  const bool navigation = vk >= 0x21 && vk <= 0x28;
  if (navigation || vk == plat::VK_INSERT || vk == plat::VK_DELETE || (vk >= plat::VK_F1 && vk <= plat::VK_F12)) {
    CrtOnKeyDown(vk, keyData);
    return 0;
  }
  return 0;  // Alt alone and the rest: nothing more here (WM_SYSCHAR follows for characters)
}

int CrtAltCode(unsigned vk) {
  int code = plat::ScanCodeOfVirtualKey(static_cast<int>(vk));
  if (code > 0 && code < 14) code += 118;  // the PC's Alt+digit, Alt+- and Alt+= codes
  return code;
}

void CrtOnSysChar(unsigned ch, intptr_t) {
  const int vk = plat::VkKeyScan(static_cast<char>(ch));
  if (vk < 0) return;
  const int code = CrtAltCode(static_cast<unsigned>(vk & 0xFF));
  if (code <= 0) return;
  // A mnemonic of the menu bar opens its menu; a key the menu does not know is queued.
  if (S::Accelerators.on() && !IsKeyDefined(256 + code) &&
      plat::CurrentDisplay().OpenMenuByMnemonic(CrtState.window, static_cast<char>(ch)))
    return;
  CrtQueueScanKey(static_cast<uint8_t>(code), false, false, false);
}

int CrtAcceleratorOf(unsigned vk, unsigned modifiers) {
  const unsigned mods = modifiers & (plat::kModShift | plat::kModCtrl | plat::kModAlt);
  for (const Accelerator& a : kAccelerators)
    if (a.vk == vk && a.modifiers == mods) return a.command;
  return 0;
}

void CrtMenuHelpKey() { gHelpOnMenu = true; }

std::string CrtHelpFile() { return ReadEnvironmentPaths().programFolder + "Orvexwin.hlp"; }

void CrtOnCommand(int id, bool fromAccelerator) {
  if (gHelpOnMenu) {  // F1 on a menu item: its help instead of the command
    gHelpOnMenu = false;
    plat::WinHelp(CrtState.window, CrtHelpFile(), plat::HELP_CONTEXT, static_cast<uint32_t>(id >= 1000 ? id / 10 : id));
    return;
  }
  if (fromAccelerator && Alt(CrtKeyModifiers)) {
    const int code = CrtAltCode(gLastVk);
    if (code > 0 && IsKeyDefined(256 + code))
      CrtQueueScanKey(static_cast<uint8_t>(code), false, false, false);  // the user's key wins
    else
      RunCommand(id);
    return;
  }
  if (fromAccelerator && gLastVk == plat::VK_INSERT) {
    if (Ctrl(CrtKeyModifiers) && IsKeyDefined(402))
      CrtQueueScanKey(0x92, false, false, false);
    else if (Shift(CrtKeyModifiers) && IsKeyDefined(450))
      CrtQueueScanKey(0xC2, false, false, false);
    else
      RunCommand(id);
    return;
  }
  CrtHooks.menuCommand(id);
}

// ---- pumps ----

void CrtPumpMessages() {
  CrtCreateWindow();
  std::vector<plat::Message> deferred;
  deferred.swap(gDeferred);
  for (const plat::Message& m : deferred) ProcessMessage(m);
  // Timers post again as soon as they are taken: each timer is handled once a pump, so a
  // fast timer cannot keep the pump from returning.
  std::vector<uintptr_t> timersSeen;
  plat::Message m;
  while (plat::PeekMessage(m, true)) {
    bool repeated = false;
    if (m.message == plat::WM_TIMER) {
      repeated = std::find(timersSeen.begin(), timersSeen.end(), m.wParam) != timersSeen.end();
      timersSeen.push_back(m.wParam);
    }
    ProcessMessage(m);
    if (repeated) break;
  }
}

bool CrtKeyPressed() {
  CrtCreateWindow();
  plat::Message m;
  for (std::size_t budget = plat::QueuedMessageCount(); plat::PeekMessage(m, true);) {
    if (!IsKeyboardMessage(m.message)) {
      ProcessMessage(m);
      if (budget-- == 0) break;  // only what was waiting, not what keeps arriving
      continue;
    }
    const unsigned vk = static_cast<unsigned>(m.wParam);
    if (m.message == plat::WM_SYSKEYDOWN && vk != plat::VK_MENU && vk != 'A' && vk != 'a')
      gDeferred.push_back(m);  // for the next full pump; Alt+A, the abort key, goes now
    else
      ProcessMessage(m);
    break;
  }
  return KeyQueueCount() > 0;
}

int CrtReadKey() {
  CrtTrackCursor();
  while (KeyQueueCount() == 0 && !SessionEnding()) {  // at the session's end KeyRead gives Esc
    CrtState.reading = true;
    CrtPumpMessages();
    if (KeyQueueCount() == 0) CrtWaitForEvent(true);
  }
  return KeyRead();
}

int CrtReadLine(char* buffer, int size) {
  int n = 0;
  if (!buffer || size < 3) return 0;
  for (;;) {
    const int b = CrtReadKey() & 0xFF;
    if (SessionEnding()) return n;  // the line ends as it stands, without CR LF
    if (b == 8) {
      if (n > 0) {
        --n;
        CrtWriteChar(8);
      }
    } else if (b == 13) {
      buffer[n++] = '\r';
      buffer[n++] = '\n';
      CrtWriteChar('\r');
      return n;
    } else if (b >= 32 && n < size - 2) {
      buffer[n++] = static_cast<char>(b);
      CrtWriteChar(static_cast<uint8_t>(b));
    }
  }
}

// ---- mouse ----

int CrtRowAtY(int y) {
  const int ch = std::max(CrtState.cellHeight, 1);
  return std::min(CrtState.rows, std::max(0, y - CrtState.topMargin) / ch + CrtState.originY + 1);
}

int CrtColumnAtX(int x, int row) {
  const std::vector<int> widths = CrtRowCellWidths(std::clamp(row, 0, std::max(CrtState.rows - 1, 0)));
  int left = CrtState.leftMargin;
  if (x < left) return CrtState.originX;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    left += widths[i];
    if (x < left) return CrtState.originX + static_cast<int>(i);
  }
  return CrtState.columns;
}

void CrtColumnAtPoint(int x, int y, int& column, int& row) {
  row = std::max(CrtRowAtY(y), 1);
  column = std::clamp(CrtColumnAtX(x, row - 1) + 1, 1, std::max(CrtState.columns, 1));
}

std::string CrtMouseReport(MouseEvent event, int column, int row, unsigned keys) {
  column = std::clamp(column, 1, 223);  // the position must fit one byte after the offset
  row = std::clamp(row, 1, 223);
  const bool left = event == MouseEvent::LeftPress || event == MouseEvent::LeftRelease;
  if (CrtMouse.reportMode == 1) {
    static const char* const kNames[] = {"1P", "2P", "1R", "2R"};
    const bool enabled[] = {CrtMouse.enable1P, CrtMouse.enable2P, CrtMouse.enable1R, CrtMouse.enable2R};
    const int i = static_cast<int>(event);
    if (!enabled[i]) return {};
    return std::string("\x1B[\x1F") + kNames[i] + static_cast<char>(column + 31) + static_cast<char>(row + 31);
  }
  if (CrtMouse.reportMode == 2) {
    if (left && (keys & plat::MK_ALT)) return {};  // Alt+drag selects text instead
    int b = event == MouseEvent::LeftPress ? 32 : event == MouseEvent::RightPress ? 34 : 35;
    if (keys & plat::MK_SHIFT) b += 4;
    if (keys & plat::MK_CONTROL) b += 16;
    if (keys & plat::MK_ALT) b += 8;
    return std::string("\x1B[M") + static_cast<char>(b) + static_cast<char>(column + 32) + static_cast<char>(row + 32);
  }
  return {};
}

void CrtLeftDown(int x, int y, unsigned keys) {
  StoreMouseCell(x, y);
  Report(MouseEvent::LeftPress, keys);
  if (CrtState.selectionShown) CrtInvertSelection();
  CrtSelection.capturing = true;
  CrtSelection.anchorColumn = CrtSelection.moveColumn = CrtMouse.column;
  CrtSelection.anchorRow = CrtSelection.moveRow = CrtMouse.row;
  CrtInvertSelection();
}

void CrtMouseMove(int x, int y, unsigned keys) {
  StoreMouseCell(x, y);
  if (CrtSelection.capturing && (CrtMouse.column != CrtSelection.moveColumn || CrtMouse.row != CrtSelection.moveRow)) {
    CrtExtendSelection(CrtMouse.column, CrtMouse.row);
    return;
  }
  if ((keys & plat::MK_RBUTTON) && !(keys & plat::MK_LBUTTON) && S::RightDragMode.get() == 4) CrtRightDrag(x, y);
}

void CrtLeftUp(int x, int y, unsigned keys) {
  StoreMouseCell(x, y);
  Report(MouseEvent::LeftRelease, keys);
  if (!CrtSelection.capturing) return;
  CrtExtendSelection(CrtMouse.column, CrtMouse.row);
  CrtSelection.capturing = false;
  const bool oneCell =
      CrtSelection.anchorColumn == CrtSelection.moveColumn && CrtSelection.anchorRow == CrtSelection.moveRow;
  if (oneCell && CrtState.selectionShown) CrtInvertSelection();
  if ((keys & plat::MK_ALT) && CrtState.selectionShown) {
    CrtHooks.copyToClipboard(S::StreamSelection.on());
  }
}

void CrtRightDown(int x, int y, unsigned keys) {
  StoreMouseCell(x, y);
  Report(MouseEvent::RightPress, keys);
}

void CrtRightUp(int x, int y, unsigned keys) {
  StoreMouseCell(x, y);
  Report(MouseEvent::RightRelease, keys);
}

void CrtRightButtonDown(int x, int y, unsigned keys) {
  if (CrtMouse.reportMode == 1 || CrtMouse.reportMode == 2) {
    CrtRightDown(x, y, keys);
    return;
  }
  gRightX = x;
  gRightY = y;
  plat::SetTimer(CrtState.window, kRightClickTimerId, kDoubleClickMs);
}

void CrtRightClickTimer() {
  plat::KillTimer(CrtState.window, kRightClickTimerId);
  CrtRightDown(gRightX, gRightY, 0);
}

void CrtRightDoubleClick(int x, int y, unsigned) {
  plat::KillTimer(CrtState.window, kRightClickTimerId);
  CrtDoubleClickAction(S::DoubleClickRight.get(), S::DoubleClickOption.get(), x, y);
}

void CrtRightDrag(int x, int y) {
  const plat::DisplayWindow* w = CrtState.created ? plat::CurrentDisplay().Window(CrtState.window) : nullptr;
  if (!w || w->width <= 0 || w->height <= 0) return;
  const int contrast = static_cast<int>(static_cast<uint16_t>(x)) * 1000 / w->width;
  const int brightness = 2000 - static_cast<int>(static_cast<uint16_t>(y)) * 2000 / w->height;
  CrtAdjustPalette(contrast, brightness);
  S::BitmapContrast.set(contrast);
  S::BitmapBrightness.set(brightness);
}

void CrtDoubleClickAction(int action, int option, int x, int y) {
  int column = 0, row = 0;
  CrtColumnAtPoint(x, y, column, row);
  switch (action & 0x7F) {
    case 1: QueueSend(std::string(CrtWordAt(column, row)) + "\r"); break;
    case 2: QueueSend(std::string(CrtWordAt(column, row))); break;
    case 3: StartMacro(option, false); break;
    case 5: {
      const ShortStr text = CrtBracketTextAt(column, row);
      if (!text.empty()) QueueSend(std::string(text) + "\r");
      break;
    }
    case 6: {
      // The token was written by the host: the user confirms before the desktop opens it.
      const ShortStr token = CrtTokenAt(column, row);
      if (token.empty()) break;
      if (Services.programMessage("Open \"" + std::string(token) + "\"?", MB_YESNO | MB_ICONQUESTION) == IDYES)
        CrtHooks.execFunctionLine("winstart " + std::string(token));
      break;
    }
    default: break;
  }
}

// ---- words under a cell ----

ShortStr CrtWordAt(int column, int row) {
  if (!InGrid(column, row)) return {};
  const uint16_t ch = CellAt1(column, row);
  if (WordDelimiter(ch)) return ShortStr(1, static_cast<char>(ch & 0xFF));
  return SpanAround(column, row, WordDelimiter);
}

ShortStr CrtTokenAt(int column, int row) {
  if (!InGrid(column, row) || TokenDelimiter(CellAt1(column, row))) return {};
  ShortStr token = SpanAround(column, row, TokenDelimiter);
  if (!token.empty() && token.back() == '.') token.pop_back();
  return token;
}

ShortStr CrtBracketTextAt(int column, int row) {
  if (!InGrid(column, row)) return {};
  const uint16_t here = CellAt1(column, row);
  if (here == '[' || here == ']') return {};
  int open = column - 1;
  while (open >= 1 && CellAt1(open, row) != '[') --open;
  int close = column;
  while (close <= CrtState.columns && CellAt1(close, row) != ']') ++close;
  if (open < 1 || close > CrtState.columns) return {};
  ShortStr text;
  for (int c = open + 1; c < close && text.size() < 255; ++c) {
    const char b = static_cast<char>(CellAt1(c, row) & 0xFF);
    if (text.empty() && b == ' ') continue;  // leading blanks removed
    text.push_back(b);
  }
  return text;
}

std::string CrtSelectionText(bool stream) {
  const MouseSelection& s = CrtSelection;
  std::string out;
  const int top = std::min(s.anchorRow, s.moveRow), bottom = std::max(s.anchorRow, s.moveRow);
  for (int row = std::max(top, 1); row <= std::min(bottom, CrtState.rows); ++row) {
    int first = 1, last = CrtState.columns;
    if (!stream) {
      first = std::min(s.anchorColumn, s.moveColumn);
      last = std::max(s.anchorColumn, s.moveColumn);
    } else {
      const bool anchorFirst = s.anchorRow < s.moveRow || (s.anchorRow == s.moveRow && s.anchorColumn <= s.moveColumn);
      if (row == top) first = anchorFirst ? s.anchorColumn : s.moveColumn;
      if (row == bottom) last = anchorFirst ? s.moveColumn : s.anchorColumn;
      int lastText = last;
      while (lastText >= first && CellAt1(lastText, row) == ' ') --lastText;
      last = lastText;
    }
    std::string line;
    for (int c = std::max(first, 1); c <= std::min(last, CrtState.columns); ++c) {
      const gunichar u = CellAt1(c, row);
      char buf[8];
      line.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(u, buf)));
    }
    if (!out.empty() || row > top) out += "\r\n";
    out += line;
  }
  return out;
}
