// The screen model: a ring of lines shared by screen and scroll-back, cursor, attributes,
// scroll region, fields and the status line; and the key reading of the emulator.
#pragma once

#include <cstdint>
#include <string_view>

#include "helpers.h"

// Live colour table (attribute per attribute class), copied to and from the settings.
extern uint8_t ScreenColors[16];
// A status-line refresh is requested; drawn at the next idle tick.
extern bool StatusRefreshRequested;
// A transient status message is shown (until StatusMessageDeadline).
extern bool StatusMessageShown;

int ScreenStatusRow();
int ScreenCursorRow();
int ScreenCursorColumn();
void ScreenGotoRowCol(int row, int column);
void ScreenSaveCursor();
void ScreenRestoreCursor();
void ScreenCursorMoved();
void ScreenClear();
void ScreenClearToEndOfRow();
// Writes text at the cursor as a local message (control bytes such as BEL act).
void ScreenWriteText(std::string_view text);
void ScreenDrawStatusLine();
void ScreenIdle();
void ScreenEnterLocalMode();
void ScreenLeaveLocalMode();
bool ScreenHeld();
// Pan column and output batching depth to 0 (before the exit questions).
void ScreenResetPanAndBatch();
// The last text row (rows below belong to the status line).
int ScreenLastTextRow();

// Keys (key codes: characters below 256, 256 + scan code for extended keys).
bool KeyReady();
int KeyRead();
int KeyReadChar();
bool KeyCodeMatches(int key, int wanted);
int KeyTranslate(int key);
const char* KeyName(int key);

// Screen buffer (budget in bytes from /M, 0 = default).
void InitScreenBuffer(uint16_t budget);
