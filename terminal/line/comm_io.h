// The line: one byte pipe over every transport (serial, telnet through either socket
// library, PicLan), the 2048-byte receive ring with its history, and the send routines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "helpers.h"
#include "platform/comm/serial.h"
#include "platform/core/messages.h"

// ---- Transports ----
enum : uint8_t { kCommSerial = 1, kCommWinsock = 2, kCommSocketLib = 3, kCommPicLan = 4 };
// Transport states.
enum : uint8_t {
  kTransportUnbound = 0,     // library not bound yet
  kTransportClosed = 1,      // bound / closed
  kTransportConnecting = 2,  // Winsock: connecting, or read notifications refused
  kTransportOpen = 3,
  kTransportMissing = 4,     // library missing or unusable
};

// Pending error of a telnet reply or BREAK that could not go out.
constexpr int32_t kCommErrorReplyFailed = 12001;
// CommGetChar's answer when no data byte is there (every byte 0..255 is data).
constexpr int kCommNone = -1;

// ---- The receive ring ----
// Unread bytes run from read up to write; a fill always leaves one slot free. Bytes before
// the write index stay as the recent history of the line.
constexpr int kRingSize = 2048;
struct ReceiveRingRecord {
  uint8_t bytes[kRingSize] = {};
  uint16_t write = 0;  // where the next received byte goes
  uint16_t read = 0;   // the next byte handed out
};
extern ReceiveRingRecord ReceiveRing;

int RingUnread();
// The read index goes back over n bytes, or bytes are put back before it (the last one
// read next but one...); false, and nothing changes, without room before the read index.
bool RingStepBack(int n);
bool RingPutBack(std::string_view bytes);
// The history byte `back` places before the write index (1 = the last byte received).
uint8_t RingHistoryByte(int back);

// ---- Connection state ----
struct CommStateRecord {
  uint8_t transport[5] = {};  // state of transports 1..4
  int serialHandle = -1;
  int32_t connection = -1;    // the socket or the PicLan connection
  int (*errorPoll)() = nullptr;
  int (*openRoutine)(bool fresh) = nullptr;
  int32_t CommError = 0;      // the pending error
  uint8_t readMode = 0;       // Winsock: 0 receive, 1 FIONREAD first, 2 zero-time select first
  int32_t lastWinsockError = 0;
  bool ringFull = false;
  uint32_t ringFills = 0;     // fills that brought bytes (a receive pass looks at the clock once per fill)
  bool busy = false;          // CommCharReady is running
  uint64_t nextLinePollMs = 0;
  plat::WindowId notifyWindow = 0;
  int openAttempts = 0;
  // The second socket library's stored error number.
  int32_t socketLibError = 0;
  // PicLan: memory handle, last result, server name with its service numbers.
  int picMemory = -1;
  int32_t picLastResult = 0;
};
extern CommStateRecord CommState;
// The pending error is seen and done with.
void ClearCommError();
// How a network line reads: 0 plainly, 1 asking first how many bytes wait, 2 after a
// zero-time select; another number reads plainly.
void SetNetworkReadMode(uint8_t mode);

// Everything to its start values: transports unbound, ring empty (tests, start-up).
void ResetCommState();

// What the line asks of the layers above it, filled by app/links.cpp.
struct CommLinksRecord {
  std::function<bool()> monitorMode;   // show sent bytes instead of echoing them
  std::function<int()> terminalKind;   // 0 ANSI, 1 OEM: the current terminal type's text kind
  // National replacement and ANSI/OEM conversion of a text about to be sent (kind -> target).
  std::function<std::string(std::string_view text, int kind, int target)> toHostForm;
  // Half-duplex echo of one sent byte, in the screen's form; the cursor row it goes to,
  // and the capture of the row the echo leaves.
  std::function<void(uint8_t)> echoByte;
  std::function<int()> cursorRow;
  std::function<void()> flushCaptureLine;
  // Monitor mode: a sent byte shown as itself or as two hex digits and a blank.
  std::function<void(uint8_t)> showSentByte;
  // A line-error text at a column of the status row (or at the cursor in monitor mode).
  std::function<void(int column, const std::string& text, bool atCursor)> writeStatusText;
  // The terminal window's cell grid (columns, rows) and handle.
  std::function<void(int& columns, int& rows)> windowSize;
  std::function<plat::WindowId()> terminalWindow;
  // ${...} expansion of environment values sent to a telnet host.
  std::function<std::string(const std::string&)> expandVariables;
  // The port configuration dialog of a second COM port (false on Cancel).
  std::function<bool(const std::string& port, plat::SerialDcb& dcb)> portDialog;
};
extern CommLinksRecord CommLinks;
// Filled once by the application's links.
void SetCommLinks(CommLinksRecord port);

// ---- Opening and closing ----
void CommSelectTransport();
// Opens the line of CommType (fresh: open anew; else only re-apply the serial settings).
// Returns 0 or an error code 1..18 (CommErrorText gives its text).
int CommOpen(bool fresh = true);
void CommClose();
void CommCloseTransport(int transport);
void CommShutdown();
bool CommIsOpen();
ShortStr CommErrorText(int code);
// Network transports: the lost connection reopens (Reconnect) or ends the program.
void CommConnectionLost();
// The next forced line poll in 1000 ms (after an open).
void CommScheduleLinePoll();
// Empties the receive ring and its history (start-up).
void CommResetRing();

// ---- Receiving ----
void CommFillRing(int readMode);
void CommPoll();  // WM_USER+2
// The fd that turns readable when the host sends, while the ring has room (-1: no open
// line, or a full ring, which the next receive pass reads after making room). While bytes
// already read from the line wait for the ring, an fd that is readable at once.
int CommLineFd();
int CommWaiting();
// True when more than n data bytes are unread.
bool CommCharReady(unsigned n = 0);
// The next data byte, or kCommNone.
int CommGetChar(bool stripBit7 = false, bool skipNul = false);
// Copies unread bytes within low..high (at most max, never across the ring's end).
int CommGetRun(uint8_t* dest, int max, uint8_t low, uint8_t high);
void CommFlushInput();
void CommStripHighBit();

// ---- Sending ----
// Sends all bytes, waiting up to 5 s while the line takes no more; meanwhile incoming data
// keep being read and the program's loop keeps running its fd callbacks and timers (the
// screen dump, signals). The session's end gives up the wait. False when not all went out.
bool CommSendBuffer(const uint8_t* bytes, int count);
// Replies the host asked for (telnet options) go through a queue and never wait: what the
// line does not take at once goes when it has room, before the next data. A reply equal to
// one still queued replaces it (a host repeating a request gets one answer); the queue
// holds at most kMaxQueuedReplies, the oldest going first when it is full. A reply that
// must go out and is lost becomes the pending error kCommErrorReplyFailed.
constexpr std::size_t kMaxQueuedReplies = 2048;
void CommQueueReply(std::string bytes, bool mustGoOut);
// Writes what the line takes of the queued replies now.
void CommFlushReplies();
std::size_t CommQueuedReplies();
bool CommPutChar(uint8_t c);
bool CommPutString(std::string_view s);
bool CommPutText(const uint8_t* bytes, int count);
void CommSendBreak();
void BreakKey();
void CommResumeOutput();
// Sends a text to the host; kind 0 ANSI text (converted as needed), 1 OEM, 3 bytes in the
// host's form. False when the line refused a byte.
bool SendToHost(std::string_view text, int kind);

// ---- Errors ----
int CommPollError();
int CommCheckErrors();

// ---- Serial line, second COM port and PicLan ----
int SerialOpen(bool fresh);
// The device control block of the host line's settings.
plat::SerialDcb HostLineDcb();
int SerialErrorPoll();
// Reads the queued bytes (at most room) unless line errors wait; the count read.
int SerialFillRing(uint8_t* dest, int room);
void PicLanBind();
int PicLanOpen(bool fresh);
int PicLanErrorPoll();
// Closes the PicLan connection (close: it was open) and gives its memory back; state 1.
void PicLanRelease(bool close);
// The device path of a COMn name (ORVEX_COMn, the `ports` file, /dev/ttyS{n-1}).
std::string ComPortPath(const std::string& name);
bool IsComPortName(const std::string& name);
// portSettings: the 267-byte PortSettings record of the port, or nullptr.
bool OpenComPort(const std::string& nameAndMode, int& handle, const uint8_t* portSettings);
// The I/O result of the last second-port call: 0, or minus the error flags / error number.
extern int ComIoResult;
int ComBytesWaiting(int handle);
ShortStr ComReadShortStr(int handle, std::size_t max, std::size_t n);
void CloseComPort(int handle);
