// The services port: what any unit may ask of the program's upper layers (a message box,
// the status row, the keyboard poll, the window title). The units that answer are filled
// in by app/links.cpp; a lower unit calls through Services and never names them.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/display.h"

// Message box flags and answers: the display's own (the values of the Windows API).
using plat::MB_OK, plat::MB_OKCANCEL, plat::MB_YESNOCANCEL, plat::MB_YESNO, plat::MB_ICONHAND,
    plat::MB_ICONQUESTION, plat::MB_ICONEXCLAMATION, plat::MB_ICONINFORMATION;
using plat::IDOK, plat::IDCANCEL, plat::IDYES, plat::IDNO;

// The product title that captions the program's message boxes.
constexpr const char* kProductTitle = "OrvexWin  ";

struct ServicesPort {
  // Message box captioned with the program title; answers IDOK, IDYES...
  std::function<int(const std::string& text, unsigned flags)> programMessage;
  // An error shown with the cursor on the status row, the cursor put back after.
  std::function<void(const std::string& text)> showErrorAtStatusRow;
  // Takes keys (and Grand Abort) from the window while a long routine runs.
  std::function<void(bool calledByPump)> pollKeyboard;
  // The window title shows the connection, settings file and waiting state anew.
  std::function<void()> refreshWindowTitle;
  std::function<void(bool waiting)> waitingTitle;
  // The settings file: written (false when not), and the exit check (1 go on, 0 cancel).
  std::function<bool()> saveSettingsFile;
  std::function<int(bool offerCancel)> confirmExitSaves;
};
extern ServicesPort Services;
// Filled once by the application's links.
void SetServices(ServicesPort port);

// An error message box (the program's usual way of reporting a failed function).
void ShowError(const std::string& text);

// The session is ending (SIGTERM, as at the end of the desktop session): every wait for a
// key, a line or a peer gives up, the way an open message box is cancelled, until the
// main loop has asked whether the program may end.
bool SessionEnding();
