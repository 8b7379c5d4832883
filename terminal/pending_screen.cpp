// Placeholders for the screen model until it lands.
#include "screen.h"

uint8_t ScreenColors[16];
bool StatusRefreshRequested = false;
bool StatusMessageShown = false;

int ScreenStatusRow() { return 25; }
int ScreenCursorRow() { return 1; }
int ScreenCursorColumn() { return 1; }
void ScreenGotoRowCol(int, int) {}
void ScreenSaveCursor() {}
void ScreenRestoreCursor() {}
void ScreenCursorMoved() {}
void ScreenClear() {}
void ScreenClearToEndOfRow() {}
void ScreenWriteText(std::string_view) {}
void ScreenDrawStatusLine() {}
void ScreenIdle() {}
void ScreenEnterLocalMode() {}
void ScreenLeaveLocalMode() {}
bool ScreenHeld() { return false; }
void ScreenResetPanAndBatch() {}
int ScreenLastTextRow() { return 24; }
bool KeyReady() { return false; }
int KeyRead() { return 0; }
int KeyReadChar() { return 0; }
bool KeyCodeMatches(int key, int wanted) { return key == wanted; }
int KeyTranslate(int key) { return key; }
const char* KeyName(int) { return ""; }
void InitScreenBuffer(uint16_t) {}
