// The receive path: the main loop's step that takes host bytes from the receive ring and
// turns them into screen contents. Runs of printable bytes go to the screen model in one
// piece; controls and sequence bytes go to the control-token executor (ctltoken.h). On
// the way it feeds the capture line, answers login and password prompts (auto-login),
// completes a pending WAITFOR and shows raw bytes in monitor mode.
#pragma once

#include <cstdint>
#include <string_view>

#include "helpers.h"

// 0 off, 1 waiting for a login or password prompt, 2 waiting for the password prompt
// (armed by the main loop; any key cancels it).
extern int AutoLoginState;
// The capture of host output, as the receive path feeds it (the capture unit owns the
// line itself): 0 off; 1 lines go into the capture queue (and to the output file); 2 lines
// go to the Windows printer; 3 lines go to the capture file. The screen row the capture
// line belongs to (0 = no line), and the display form the receive path filled it in.
extern int CaptureMode;
extern int CaptureLineRow;
extern uint8_t CaptureCharForm;
void SetCaptureMode(int mode);
void SetCaptureLineRow(int row);
void SetCaptureCharForm(uint8_t form);
void SetAutoLoginState(int state);
// Monitor mode (a menu command): every received byte is shown instead of interpreted.
extern bool MonitorMode;
void SetMonitorMode(bool on);
// Text under CHARSET UTF8 goes to the screen a row piece at a time (on unless a test
// compares it with the byte-by-byte path).
extern bool BulkTextWrites;
void SetBulkTextWrites(bool on);

// The last printable byte written and whether it went through character-set translation
// (the repeat token writes it again the same way).
struct LastCharRecord {
  uint8_t byte = ' ';
  bool translated = false;
};
extern LastCharRecord LastChar;

// One receive pass: returns when no byte waits, the tick changed, a key waits, or a byte
// 0xFF was just handled.
void ReceiveIncoming();
// Writes count copies of a printable character at the cursor; a control character (or any
// byte while a sequence is being collected) goes to the executor once instead.
void PutCharRun(uint8_t c, int count, bool translate, bool capture);
// True when the received history (up to the read index) ends with one of the prompts of
// the list, split at the PromptSeparator setting. An empty prompt never matches.
bool MatchPromptList(std::string_view list);
// LiteralAttribute from the SCO ANSI reverse, bold and blink flags.
void ScoUpdateAttribute();
// Field attribute := bits (replace) or OR bits; field attribute mode 1 also takes it as
// the AttributeSelector.
// Moves the ring's read index back so the last n bytes read are read again. False, with
// nothing changed, when n is above the ring's free room (2047 minus the unread bytes).
bool UnreadReceived(int n);
// Gives these exact bytes back to the ring ahead of the unread ones (a sequence that was
// collected byte by byte and turned out to be text). Same room rule as above.
bool UnreadReceived(std::string_view bytes);

// A control byte stored raw in the capture line at the cursor column, a space shown in
// its place (capture filters 1 and 2, and a captured HT).
void CaptureControlByte(uint8_t b);

// A byte taken again as if it came alone from the line: a control (or the start of another
// host character) goes to the executor, text is shown. The byte that ended a host character
// it could not belong to comes this way.
void RetakeReceivedByte(uint8_t b);

// Starts the unit clean (tests, start-up).
void ResetReceive();
