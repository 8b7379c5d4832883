// The keyboard as the programs see it: Windows-style virtual keys, PC set-1 scan codes
// with the extended-key flag, and the character a key types in the ANSI code page of the
// keyboard layout (1252 for Western layouts).
// Function, navigation and keypad keys are known by their keysym, whatever the X server's
// keycodes; on the main block the X keycode minus 8 is the evdev code, which equals the
// PC scan code there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/messages.h"

namespace plat {

enum : uint16_t {
  VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
  VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
  VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F12 = 0x7B,
  VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
};

// One key as the programs see it.
struct KeyStroke {
  uint16_t vk = 0;        // 0: a key the programs do not know
  uint8_t scan = 0;       // PC set-1 scan code
  bool extended = false;  // a key of the separate cursor block, keypad Enter or Divide, right Ctrl or Alt
  int ch = -1;            // the character typed, in the keyboard's code page; -1 none
  uint32_t unicode = 0;   // with ch '?': the character typed, in Unicode (the page may lack it)
};

// The modifiers (kMod* of display.h) of a GDK modifier state.
unsigned ModifiersFromGdkState(unsigned gdkState);
// A GDK key event: keyval, hardware keycode and modifier state as GDK reports them.
KeyStroke TranslateKey(unsigned keyval, unsigned keycode, unsigned gdkState);

// The lParam of a key message (see display.h) and its parts.
intptr_t KeyMessageParam(const KeyStroke& key, unsigned modifiers, bool keyUp);
inline uint8_t KeyParamScan(intptr_t l) { return static_cast<uint8_t>((l >> 16) & 0xFF); }
inline bool KeyParamExtended(intptr_t l) { return (l >> 24) & 1; }
inline unsigned KeyParamModifiers(intptr_t l) { return static_cast<unsigned>((l >> 32) & 0xFF); }
// A character the keyboard's code page lacks is '?' there, as on Windows; bit 25 then
// marks that bits 40-63 hold the character in Unicode instead (KeyParamUnicode).
inline bool KeyParamOutsideCodePage(intptr_t l) { return (l >> 25) & 1; }
inline int KeyParamChar(intptr_t l) {
  return KeyParamOutsideCodePage(l) ? '?' : static_cast<int>((l >> 40) & 0xFFFF) - 1;
}
inline int KeyParamUnicode(intptr_t l) {
  return KeyParamOutsideCodePage(l) ? static_cast<int>((static_cast<uint64_t>(l) >> 40) & 0xFFFFFF) : -1;
}
// The key message a key event posts: WM_SYSKEYDOWN with Alt (or for F10), else WM_KEYDOWN.
uint32_t KeyDownMessage(const KeyStroke& key, unsigned modifiers);

// TranslateMessage: the WM_CHAR (WM_SYSCHAR after WM_SYSKEYDOWN) of a key message whose key
// types a character; false when it types none.
bool TranslateKeyMessage(const Message& key, Message& character);

// The US keyboard layout, as VkKeyScanA and MapVirtualKeyA give it: the virtual key of a
// character (0x100 added when it needs Shift; -1 none) and the scan code of a virtual key
// (0 none).
int VkKeyScan(char c);
int ScanCodeOfVirtualKey(int vk);

// A character in code page 1252 ('?' for one the page lacks, as WideCharToMultiByte does);
// -1 for a non-character. UnicodeToCodePageByte does it for another single-byte page
// (a character that needs two bytes is '?').
int UnicodeToAnsi(uint32_t codePoint);
int UnicodeToCodePageByte(uint32_t codePoint, int codePage);

// The keyboard's input language: the Windows charset number WM_INPUTLANGCHANGE carries and
// the ANSI code page the characters it types are given in (WM_CHAR). An XKB layout name
// ("ru", "de(nodeadkeys)") gives its language; an unknown one is Western (0, 1252).
struct KeyboardLanguage {
  int charset = 0;
  int codePage = 1252;
};
KeyboardLanguage LanguageOfLayout(std::string_view layout);
// The code page of the characters keys type from now on (0: 1252).
void SetKeyboardCodePage(int codePage);
int KeyboardCodePage();

}  // namespace plat
