// The terminal window: cells, painting, input and the window's message pump.
#pragma once

// Pumps pending window messages without blocking.
void CrtPumpMessages();
// Blocks until a window message arrives.
void CrtWaitForEvent();
// Ctrl-C ends the program while set (cleared at start-up so Ctrl-C reaches the host).
extern bool CrtCheckBreak;
void CrtClearCells();
// The window has the keyboard focus.
bool CrtHasFocus();
// An in-process client has claimed the line.
bool CrtLineClaimed();
void CrtSetWaitingTitle(bool waiting);
void CrtDestroyAndHalt(int code);
void CrtSetBlinkingCursor();
