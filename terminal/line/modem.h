// Modem dialing: DIAL and HANGUP drive a Hayes-command modem on the line, read its reply
// lines, recognise its result words and redial after busy or failed calls.
#pragma once

#include <functional>
#include <string>

#include "helpers.h"

// A modem reply line holds at most this many characters.
constexpr std::size_t kModemReplyMax = 80;

// Collects one reply line: upper case, control characters dropped, ended by CR (when not
// empty) or by its 80th character. False on the time-out or the user's abort.
bool ReadModemReply(ShortStr& reply, int seconds);

// The DIAL function: number, wait between attempts (tenths of a second) and the number of
// redials. An empty number redials the stored number with the stored wait and retries.
void DialModem(const ShortStr& number, const ShortStr& wait, const ShortStr& retries);
// The HANGUP function: escape to command mode and hang up.
void HangupModem();

// What dialing asks of the layers above the line, filled by app/links.cpp.
struct ModemLinksRecord {
  std::function<void(const std::string& text)> writeText;  // local text at the cursor
  std::function<void()> restoreCursor;                     // back where the function was called
  // The cursor the caller puts back after the function: where the modem's lines ended.
  std::function<void()> saveCursor;
  std::function<void()> requestStatusRefresh;
  std::function<void(const std::string& tenths)> wait;     // the WAIT function
};
extern ModemLinksRecord ModemLinks;
// Filled once by the application's links.
void SetModemLinks(ModemLinksRecord port);
