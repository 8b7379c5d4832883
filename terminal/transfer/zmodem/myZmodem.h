// Zmodem as functions of the command language: ZSEND with switches in the manner of sz,
// ZRECEIVE with an optional receive name; the port bound to the connection layer, the
// status box, the "szlog" transfer log.
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"

struct ZmPort;

// ZSEND words (switches and a file mask); true when the transfer completed.
bool ZSendFunction(const ShortStr& arguments);
// ZRECEIVE [name] (also started by the host's ZRQINIT); true when the transfer completed.
bool ZReceiveFunction(const ShortStr& argument);

// ---- The switches of the last ZSEND or ZRECEIVE ----
struct ZsendSwitchesRecord {
  bool append = false;          // +  management 3
  bool newerOrLonger = false;   // N  management 1
  bool replaceOnly = false;     // Y  management 4, skipped where the receiver has no file
  bool text = false;            // a  conversion 2
  bool binary = false;          // b  conversion 1
  bool dotsToSlashes = false;   // d
  bool escapeAll = false;       // e
  bool fullPath = false;        // f
  bool newer = false;           // n  management 5
  bool protect = false;         // p  management 7
  bool quiet = false;           // q  no status box
  bool resume = false;          // r
  bool verbose = false;         // v  the szlog file
  bool windowWanted = false;    // w  the next number word is the window
  bool overwrite = false;       // y  management 4
  uint32_t window = 0;
  ShortStr mask;
};
extern ZsendSwitchesRecord ZsendSwitches;
// "Send " or "Receive " and the arguments; the text of the last event or error.
extern ShortStr ZmodemCommandText;
extern ShortStr LastZmodemEvent;

// The next word: blanks skipped, a word in double quotes runs to the next quote (quotes
// dropped), any other to the next blank; at most 80 characters. pos is 0-based.
ShortStr NextZmodemWord(const ShortStr& text, std::size_t& pos);
// Reads ZSEND's words into ZsendSwitches.
void ReadZsendWords(const ShortStr& arguments);
// Where the szlog file goes: the download folder when one is in use, else the current one.
std::string ZmodemLogPath();

// ---- The port's binding to the connection layer (ApPort) ----
void InstallZmodemHooks();
// Slot 18: the status text (cut to 50) becomes the last event and goes to the log.
void ZmodemLogError(ZmPort& port, uint16_t code);

void ResetZmodem();
