// Modem dialing over the line: the Hayes commands of DIAL and HANGUP and the modem's reply
// lines. Everything waits inside the message pump and ends at once on the abort key.
#include "modem.h"

#include <algorithm>
#include <utility>
#include <array>
#include <string_view>

#include "comm_io.h"
#include "hostprompt.h"
#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "resstr.h"
#include "services.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
ModemLinksRecord ModemLinks;
void SetModemLinks(ModemLinksRecord port) { ModemLinks = std::move(port); }

namespace {

constexpr int kIdleWaitMs = 20;
constexpr int kEchoSeconds = 3;     // the answer to ATV1E1
constexpr int kCallSeconds = 500;   // the result of the call
constexpr int kEscapeSeconds = 2;   // the answer to "+++" and the echo of ATH
constexpr int kHangupSeconds = 3;   // the answer to ATH
constexpr uint64_t kDrainQuietTicks = 18;
// A line that never falls silent cannot hold DIAL in its drain.
constexpr uint64_t kDrainLimitTicks = 180;
constexpr uint64_t kDialPauseMs = 500;
// The escape "+++" is recognised only after a second without data (the guard time).
constexpr uint64_t kGuardMs = 1000;
constexpr std::size_t kDialNumberMax = 60;
constexpr int kStatusColumnAbortHint = 40;

constexpr const char* kNotResponding = "Modem not responding";
constexpr const char* kBadStatus = "BAD MODEM STATUS: ";

bool IsOk(const ShortStr& r) { return r == "OK" || r == "0"; }
bool IsEcho(const ShortStr& r) { return r.compare(0, 2, "AT") == 0; }

// Busy, no carrier, no answer, no dial tone: the call failed and is tried again.
bool CallFailed(const ShortStr& r) {
  static constexpr std::array<std::string_view, 7> kFailed = {"3", "NO CARRIER", "7", "BUSY",
                                                               "NO ANSWER", "NO DIALTONE", "8"};
  return std::find(kFailed.begin(), kFailed.end(), r) != kFailed.end();
}

// Only a connect result is a call made; ERROR, DELAYED, BLACKLISTED and the like are not.
bool CallConnected(const ShortStr& r) {
  return r.compare(0, 7, "CONNECT") == 0 || r == "1" || r == "5" || r == "10";
}

// Digits only, within the 16-bit field the value is stored in.
bool DecimalField(const ShortStr& text, uint16_t& value) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

// A dial string has no control character: a CR in it would end ATD and let the rest of
// the text run as a further modem command.
bool PlainDialString(const ShortStr& number) {
  return std::none_of(number.begin(), number.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

void Send(std::string_view text) { SendToHost(text, 3); }

// Shows a reply line at the cursor unless received data is kept quiet.
void ShowReply(const ShortStr& reply) {
  if (!S::ReceiveQuiet.on()) ModemLinks.writeText(reply + "\r\n");
}

// Waits pumping messages; false when the user aborted meanwhile.
bool PauseMs(uint64_t ms) {
  const uint64_t until = plat::MonotonicMs() + ms;
  for (;;) {
    Services.pollKeyboard(false);
    if (UserAbort) return false;
    const uint64_t now = plat::MonotonicMs();
    if (now >= until) return true;
    plat::PumpWait(static_cast<int>(std::min<uint64_t>(until - now, kIdleWaitMs)));
  }
}

// Shows what arrives on the line until it has been silent for a second, but never longer
// than the drain's limit. False when the user aborted.
bool DrainLine() {
  TickDeadline quiet = TickDeadline::After(kDrainQuietTicks);
  const TickDeadline limit = TickDeadline::After(kDrainLimitTicks);
  for (;;) {
    Services.pollKeyboard(false);
    if (UserAbort) return false;
    std::string shown;
    while (shown.size() < kShortMax && CommCharReady()) {
      const int c = CommGetChar(false, false);
      if (c == kCommNone) break;
      shown.push_back(static_cast<char>(c));
    }
    if (!shown.empty()) {
      ModemLinks.writeText(shown);
      quiet = TickDeadline::After(kDrainQuietTicks);
    }
    if (quiet.Passed() || limit.Passed()) return true;
    if (shown.empty()) plat::PumpWait(kIdleWaitMs);
  }
}

// The next reply that is not the echo of a command; false on the time-out or an abort.
bool ReadPastEcho(ShortStr& reply, int seconds) {
  for (;;) {
    if (!ReadModemReply(reply, seconds)) return false;
    if (!IsEcho(reply)) return true;
  }
}

// The modem's lines start where the function was called, and the cursor stays where they
// end: the caller puts the saved cursor back, and status-row messages save their own.
struct ModemOutput {
  ModemOutput() { ModemLinks.restoreCursor(); }
  ~ModemOutput() { ModemLinks.saveCursor(); }
  ModemOutput(const ModemOutput&) = delete;
  ModemOutput& operator=(const ModemOutput&) = delete;
};

// EchoSuppressed follows ReceiveQuiet while the modem talks, and is off at every exit.
struct QuietEcho {
  QuietEcho() { HostPromptState.EchoSuppressed = S::ReceiveQuiet.on(); }
  ~QuietEcho() { HostPromptState.EchoSuppressed = false; }
  QuietEcho(const QuietEcho&) = delete;
  QuietEcho& operator=(const QuietEcho&) = delete;
};

void ShowBadStatus(const ShortStr& reply) {
  Services.showErrorAtStatusRow(kBadStatus + reply);
  ModemLinks.writeText("\r\n");
}

enum class Attempt { Connected, Failed, Ended };

// One call: the modem set to word replies with echo, then dialled; the call's result.
Attempt DialOnce(const ShortStr& number, ShortStr& reply) {
  if (!DrainLine()) return Attempt::Ended;
  HostPromptState.EchoSuppressed = S::ReceiveQuiet.on();
  Send("ATV1E1\r");
  if (!ReadPastEcho(reply, kEchoSeconds)) {
    if (!UserAbort) Services.showErrorAtStatusRow(kNotResponding);
    return Attempt::Ended;
  }
  if (!IsOk(reply)) {
    Services.showErrorAtStatusRow(kBadStatus + reply);
    return Attempt::Ended;
  }
  if (!PauseMs(kDialPauseMs)) return Attempt::Ended;
  Send("ATD" + number + "\r");
  CommLinks.writeStatusText(kStatusColumnAbortHint, "Hit <alt-A> to abort DIAL", false);
  ModemLinks.requestStatusRefresh();
  for (;;) {
    const bool got = ReadModemReply(reply, kCallSeconds);
    if (UserAbort) return Attempt::Ended;
    if (!got) {
      Services.showErrorAtStatusRow(kNotResponding);
      return Attempt::Ended;
    }
    ShowReply(reply);
    if (reply != "RING" && reply != "DIALTONE" && !IsEcho(reply)) break;
  }
  if (CallFailed(reply)) return Attempt::Failed;
  if (CallConnected(reply)) return Attempt::Connected;
  ShowBadStatus(reply);
  return Attempt::Ended;
}

}  // namespace

bool ReadModemReply(ShortStr& reply, int seconds) {
  reply.clear();
  const TickDeadline deadline = TickDeadline::After(static_cast<uint64_t>(std::max(seconds, 0)) * 18);
  for (;;) {
    Services.pollKeyboard(false);
    if (UserAbort) return false;
    bool took = false;
    while (CommCharReady()) {
      const int c = CommGetChar(true, false);
      if (c == kCommNone) break;
      took = true;
      if (c == '\r' && !reply.empty()) return true;
      if (c >= 32 && reply.size() < kModemReplyMax)
        reply.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
      if (reply.size() == kModemReplyMax) return true;
    }
    if (deadline.Passed()) return false;
    if (!took) plat::PumpWait(kIdleWaitMs);
  }
}

void DialModem(const ShortStr& numberArg, const ShortStr& waitArg, const ShortStr& retriesArg) {
  ShortStr number = Cut(numberArg, kModemReplyMax);
  ShortStr wait = Cut(waitArg, kModemReplyMax);
  ShortStr retries = Cut(retriesArg, kModemReplyMax);
  if (number.empty()) {
    number = S::DialNumber.get();
    wait = std::to_string(S::DialWait.get());
    retries = std::to_string(S::DialRetries.get());
  }
  if (wait.empty()) wait = "0";
  if (retries.empty()) retries = "0";
  uint16_t waitTenths = 0, redials = 0;
  if (!DecimalField(wait, waitTenths) || !DecimalField(retries, redials) || !PlainDialString(number)) {
    Services.showErrorAtStatusRow(ResString(607));
    return;
  }
  S::DialNumber.set(Cut(number, kDialNumberMax));
  S::DialWait.set(waitTenths);
  S::DialRetries.set(redials);
  ModemOutput output;
  QuietEcho quiet;  // set again by each attempt, and kept through the wait between them

  ShortStr reply;
  for (int left = redials; left >= 0 && !UserAbort; --left) {
    switch (DialOnce(number, reply)) {
      case Attempt::Connected:
      case Attempt::Ended:
        return;
      case Attempt::Failed:
        ModemLinks.wait(wait);
        Services.pollKeyboard(false);
        break;
    }
  }
  // Every attempt failed: the last result is what the user sees.
  if (!UserAbort) ShowBadStatus(reply);
}

void HangupModem() {
  ModemOutput output;
  QuietEcho quiet;
  if (UserAbort || !PauseMs(kGuardMs)) return;
  Send("+++");
  ShortStr reply;
  bool answered = false;
  while (!answered && ReadModemReply(reply, kEscapeSeconds)) {
    ShowReply(reply);
    answered = IsOk(reply);
  }
  if (answered) {
    Send("ATH\r");
    if (ReadModemReply(reply, kEscapeSeconds)) {
      ShowReply(reply);
      if (reply == "ATH" && ReadModemReply(reply, kHangupSeconds)) {
        ShowReply(reply);
        if (IsOk(reply)) return;
      }
    }
  }
  if (!UserAbort) Services.showErrorAtStatusRow(kNotResponding);
}
