// Key events to virtual keys, scan codes and ANSI characters.
#include "keymap.h"

#include <cctype>
#include <gdk/gdk.h>
#include <iconv.h>
#include <map>
#include <string>

#include "display.h"

namespace plat {

namespace {
// The code page typed characters are given in: the keyboard layout's (1252 until told).
int gKeyboardCodePage = 1252;
}  // namespace

namespace {

// Keys known by their keysym: virtual key, scan code, extended flag.
struct KeysymKey {
  unsigned keyval;
  uint16_t vk;
  uint8_t scan;
  bool extended;
};

constexpr KeysymKey kKeysymKeys[] = {
    {GDK_KEY_F1, 0x70, 0x3B, false},  {GDK_KEY_F2, 0x71, 0x3C, false},  {GDK_KEY_F3, 0x72, 0x3D, false},
    {GDK_KEY_F4, 0x73, 0x3E, false},  {GDK_KEY_F5, 0x74, 0x3F, false},  {GDK_KEY_F6, 0x75, 0x40, false},
    {GDK_KEY_F7, 0x76, 0x41, false},  {GDK_KEY_F8, 0x77, 0x42, false},  {GDK_KEY_F9, 0x78, 0x43, false},
    {GDK_KEY_F10, 0x79, 0x44, false}, {GDK_KEY_F11, 0x7A, 0x57, false}, {GDK_KEY_F12, 0x7B, 0x58, false},
    // The separate cursor and editing block.
    {GDK_KEY_Up, VK_UP, 0x48, true},        {GDK_KEY_Down, VK_DOWN, 0x50, true},
    {GDK_KEY_Left, VK_LEFT, 0x4B, true},    {GDK_KEY_Right, VK_RIGHT, 0x4D, true},
    {GDK_KEY_Page_Up, VK_PRIOR, 0x49, true}, {GDK_KEY_Page_Down, VK_NEXT, 0x51, true},
    {GDK_KEY_Home, VK_HOME, 0x47, true},    {GDK_KEY_End, VK_END, 0x4F, true},
    {GDK_KEY_Insert, VK_INSERT, 0x52, true}, {GDK_KEY_Delete, VK_DELETE, 0x53, true},
    // The keypad: digits with NumLock on, cursor keys with it off (not extended).
    {GDK_KEY_KP_0, 0x60, 0x52, false}, {GDK_KEY_KP_1, 0x61, 0x4F, false}, {GDK_KEY_KP_2, 0x62, 0x50, false},
    {GDK_KEY_KP_3, 0x63, 0x51, false}, {GDK_KEY_KP_4, 0x64, 0x4B, false}, {GDK_KEY_KP_5, 0x65, 0x4C, false},
    {GDK_KEY_KP_6, 0x66, 0x4D, false}, {GDK_KEY_KP_7, 0x67, 0x47, false}, {GDK_KEY_KP_8, 0x68, 0x48, false},
    {GDK_KEY_KP_9, 0x69, 0x49, false}, {GDK_KEY_KP_Decimal, VK_DECIMAL, 0x53, false},
    {GDK_KEY_KP_Separator, VK_DECIMAL, 0x53, false},
    {GDK_KEY_KP_Insert, VK_INSERT, 0x52, false}, {GDK_KEY_KP_End, VK_END, 0x4F, false},
    {GDK_KEY_KP_Down, VK_DOWN, 0x50, false},     {GDK_KEY_KP_Page_Down, VK_NEXT, 0x51, false},
    {GDK_KEY_KP_Left, VK_LEFT, 0x4B, false},     {GDK_KEY_KP_Begin, VK_CLEAR, 0x4C, false},
    {GDK_KEY_KP_Right, VK_RIGHT, 0x4D, false},   {GDK_KEY_KP_Home, VK_HOME, 0x47, false},
    {GDK_KEY_KP_Up, VK_UP, 0x48, false},         {GDK_KEY_KP_Page_Up, VK_PRIOR, 0x49, false},
    {GDK_KEY_KP_Delete, VK_DELETE, 0x53, false},
    {GDK_KEY_KP_Multiply, VK_MULTIPLY, 0x37, false}, {GDK_KEY_KP_Add, VK_ADD, 0x4E, false},
    {GDK_KEY_KP_Subtract, VK_SUBTRACT, 0x4A, false}, {GDK_KEY_KP_Divide, VK_DIVIDE, 0x35, true},
    {GDK_KEY_KP_Enter, VK_RETURN, 0x1C, true},
    // Modifiers and locks.
    {GDK_KEY_Shift_L, VK_SHIFT, 0x2A, false},   {GDK_KEY_Shift_R, VK_SHIFT, 0x36, false},
    {GDK_KEY_Control_L, VK_CONTROL, 0x1D, false}, {GDK_KEY_Control_R, VK_CONTROL, 0x1D, true},
    {GDK_KEY_Alt_L, VK_MENU, 0x38, false},      {GDK_KEY_Meta_L, VK_MENU, 0x38, false},
    {GDK_KEY_Alt_R, VK_MENU, 0x38, true},       {GDK_KEY_ISO_Level3_Shift, VK_MENU, 0x38, true},
    {GDK_KEY_Caps_Lock, VK_CAPITAL, 0x3A, false}, {GDK_KEY_Num_Lock, VK_NUMLOCK, 0x45, false},
    {GDK_KEY_Scroll_Lock, VK_SCROLL, 0x46, false}, {GDK_KEY_Pause, VK_PAUSE, 0x45, false},
    {GDK_KEY_Break, VK_CANCEL, 0x46, true},
    // Main-block keys whose keysym says more than the keycode.
    {GDK_KEY_BackSpace, VK_BACK, 0x0E, false},   {GDK_KEY_Tab, VK_TAB, 0x0F, false},
    {GDK_KEY_ISO_Left_Tab, VK_TAB, 0x0F, false}, {GDK_KEY_Return, VK_RETURN, 0x1C, false},
    {GDK_KEY_Escape, VK_ESCAPE, 0x01, false},    {GDK_KEY_space, VK_SPACE, 0x39, false},
};

// The US main block: unshifted and shifted character, scan code, virtual key.
struct MainKey {
  char plain, shifted;
  uint8_t scan;
  uint16_t vk;
};

constexpr MainKey kMainKeys[] = {
    {'1', '!', 0x02, '1'}, {'2', '@', 0x03, '2'}, {'3', '#', 0x04, '3'}, {'4', '$', 0x05, '4'},
    {'5', '%', 0x06, '5'}, {'6', '^', 0x07, '6'}, {'7', '&', 0x08, '7'}, {'8', '*', 0x09, '8'},
    {'9', '(', 0x0A, '9'}, {'0', ')', 0x0B, '0'}, {'-', '_', 0x0C, 0xBD}, {'=', '+', 0x0D, 0xBB},
    {'q', 'Q', 0x10, 'Q'}, {'w', 'W', 0x11, 'W'}, {'e', 'E', 0x12, 'E'}, {'r', 'R', 0x13, 'R'},
    {'t', 'T', 0x14, 'T'}, {'y', 'Y', 0x15, 'Y'}, {'u', 'U', 0x16, 'U'}, {'i', 'I', 0x17, 'I'},
    {'o', 'O', 0x18, 'O'}, {'p', 'P', 0x19, 'P'}, {'[', '{', 0x1A, 0xDB}, {']', '}', 0x1B, 0xDD},
    {'a', 'A', 0x1E, 'A'}, {'s', 'S', 0x1F, 'S'}, {'d', 'D', 0x20, 'D'}, {'f', 'F', 0x21, 'F'},
    {'g', 'G', 0x22, 'G'}, {'h', 'H', 0x23, 'H'}, {'j', 'J', 0x24, 'J'}, {'k', 'K', 0x25, 'K'},
    {'l', 'L', 0x26, 'L'}, {';', ':', 0x27, 0xBA}, {'\'', '"', 0x28, 0xDE}, {'`', '~', 0x29, 0xC0},
    {'\\', '|', 0x2B, 0xDC}, {'z', 'Z', 0x2C, 'Z'}, {'x', 'X', 0x2D, 'X'}, {'c', 'C', 0x2E, 'C'},
    {'v', 'V', 0x2F, 'V'}, {'b', 'B', 0x30, 'B'}, {'n', 'N', 0x31, 'N'}, {'m', 'M', 0x32, 'M'},
    {',', '<', 0x33, 0xBC}, {'.', '>', 0x34, 0xBE}, {'/', '?', 0x35, 0xBF}, {' ', ' ', 0x39, VK_SPACE},
};

const KeysymKey* FindKeysym(unsigned keyval) {
  for (const auto& k : kKeysymKeys)
    if (k.keyval == keyval) return &k;
  return nullptr;
}

const MainKey* FindMainByScan(unsigned scan) {
  for (const auto& k : kMainKeys)
    if (k.scan == scan) return &k;
  return nullptr;
}

// The character a key types, the Windows way: Ctrl with a letter gives its control code,
// Ctrl with [ \ ] gives 27..29, Ctrl+Backspace 127, Ctrl+Enter 10; other Ctrl keys type
// nothing, nor does Ctrl+Alt.
int TypedCharacter(unsigned keyval, uint16_t vk, unsigned modifiers) {
  const bool ctrl = modifiers & kModCtrl, alt = modifiers & kModAlt;
  if (vk == VK_BACK) return ctrl ? 127 : 8;
  if (vk == VK_RETURN) return ctrl ? 10 : 13;
  if (vk == VK_ESCAPE) return 27;
  if (vk == VK_TAB) return ctrl ? -1 : 9;
  const uint32_t u = gdk_keyval_to_unicode(keyval);
  if (u == 0) return -1;
  if (!ctrl) return UnicodeToCodePageByte(u, gKeyboardCodePage);
  if (alt) return -1;
  if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
  switch (vk) {
    case 0xDB: return 27;
    case 0xDC: return 28;
    case 0xDD: return 29;
    case VK_SPACE: return ' ';
    default: return -1;
  }
}

}  // namespace

unsigned ModifiersFromGdkState(unsigned s) {
  unsigned m = 0;
  if (s & GDK_SHIFT_MASK) m |= kModShift;
  if (s & GDK_CONTROL_MASK) m |= kModCtrl;
  if (s & GDK_MOD1_MASK) m |= kModAlt;
  if (s & GDK_MOD2_MASK) m |= kModNumLock;
  if (s & GDK_LOCK_MASK) m |= kModCapsLock;
  return m;
}

KeyStroke TranslateKey(unsigned keyval, unsigned keycode, unsigned gdkState) {
  KeyStroke k;
  const unsigned modifiers = ModifiersFromGdkState(gdkState);
  if (const KeysymKey* s = FindKeysym(keyval)) {
    k.vk = s->vk;
    k.scan = s->scan;
    k.extended = s->extended;
  } else {
    const unsigned evdev = keycode >= 8 ? keycode - 8 : 0;
    const MainKey* m = FindMainByScan(evdev);
    const uint32_t u = gdk_keyval_to_unicode(keyval);
    if (u < 128 && std::isalnum(static_cast<int>(u)))  // letters and digits follow the layout
      k.vk = static_cast<uint16_t>(std::toupper(static_cast<int>(u)));
    else if (m)
      k.vk = m->vk;
    k.scan = evdev < 0x80 ? static_cast<uint8_t>(evdev) : 0;
  }
  k.ch = TypedCharacter(keyval, k.vk, modifiers);
  if (k.ch == '?') k.unicode = gdk_keyval_to_unicode(keyval);
  return k;
}

intptr_t KeyMessageParam(const KeyStroke& key, unsigned modifiers, bool keyUp) {
  uint64_t l = 1 | (uint64_t{key.scan} << 16);
  if (key.extended) l |= 1u << 24;
  if (modifiers & kModAlt) l |= 1u << 29;
  if (keyUp) l |= 3u << 30;
  l |= uint64_t{modifiers & 0xFF} << 32;
  if (key.ch == '?' && key.unicode > 0x7F && key.unicode <= 0x10FFFF)
    l |= (1u << 25) | (uint64_t{key.unicode} << 40);
  else
    l |= uint64_t(static_cast<uint16_t>(key.ch + 1)) << 40;
  return static_cast<intptr_t>(l);
}

uint32_t KeyDownMessage(const KeyStroke& key, unsigned modifiers) {
  const bool sys = ((modifiers & kModAlt) && !(modifiers & kModCtrl)) || key.vk == 0x79;
  return sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
}

bool TranslateKeyMessage(const Message& key, Message& character) {
  if (key.message != WM_KEYDOWN && key.message != WM_SYSKEYDOWN) return false;
  const int ch = KeyParamChar(key.lParam);
  if (ch < 0) return false;
  character = key;
  character.message = key.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  character.wParam = static_cast<uintptr_t>(ch);
  return true;
}

int VkKeyScan(char c) {
  for (const auto& k : kMainKeys) {
    if (k.plain == c) return k.vk;
    if (k.shifted == c) return k.vk | 0x100;
  }
  return -1;
}

int ScanCodeOfVirtualKey(int vk) {
  for (const auto& k : kMainKeys)
    if (k.vk == vk) return k.scan;
  for (const auto& k : kKeysymKeys)
    if (k.vk == vk) return k.scan;
  return 0;
}

int UnicodeToCodePageByte(uint32_t codePoint, int codePage) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  if (codePage == 1252 && codePoint >= 0xA0 && codePoint <= 0xFF) return static_cast<int>(codePoint);
  static auto& converters = *new std::map<int, iconv_t>;  // one per page, for the program's life
  auto it = converters.find(codePage);
  if (it == converters.end())
    it = converters.emplace(codePage, iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-32LE")).first;
  iconv_t cd = it->second;
  if (cd == reinterpret_cast<iconv_t>(-1)) return '?';
  char in[4] = {static_cast<char>(codePoint & 0xFF), static_cast<char>((codePoint >> 8) & 0xFF),
                static_cast<char>((codePoint >> 16) & 0xFF), 0};
  char out[4] = {};
  char* ip = in;
  char* op = out;
  size_t il = sizeof in, ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || op != out + 1) return '?';
  const int b = static_cast<unsigned char>(out[0]);
  return b >= 0x80 && b < 0xA0 && codePoint < 0x100 ? '?' : b;  // C1 controls are not characters of the page
}

int UnicodeToAnsi(uint32_t codePoint) { return UnicodeToCodePageByte(codePoint, 1252); }

void SetKeyboardCodePage(int codePage) { gKeyboardCodePage = codePage > 0 ? codePage : 1252; }
int KeyboardCodePage() { return gKeyboardCodePage; }

KeyboardLanguage LanguageOfLayout(std::string_view layout) {
  static const struct {
    const char* layouts;  // XKB layout names, each between blanks
    KeyboardLanguage language;
  } kTable[] = {
      {" ru ua by bg mk rs kz kg mn tj ", {204, 1251}}, {" gr ", {161, 1253}},
      {" tr az ", {162, 1254}},                          {" il ", {177, 1255}},
      {" ara ir af pk iq sy ", {178, 1256}},             {" lt lv ee ", {186, 1257}},
      {" th ", {222, 874}},                              {" cz sk pl hu si hr ro al ba ", {238, 1250}},
      {" jp ", {128, 932}},                              {" kr ", {129, 949}},
      {" cn ", {134, 936}},                              {" tw ", {136, 950}},
  };
  // "de(nodeadkeys)" and " ru" name the layouts de and ru.
  std::string name(layout.substr(0, layout.find('(')));
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.empty()) return {};
  for (const auto& entry : kTable)
    if (std::string_view(entry.layouts).find(" " + name + " ") != std::string_view::npos) return entry.language;
  return {};
}

}  // namespace plat
