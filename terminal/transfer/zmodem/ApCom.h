// Port operations of the Zmodem engine: open, output, flushes, draining, and the small
// accessors, all through the port procedure table (ApPort).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ApPort.h"

// Parity none, 8 data bits, 1 stop bit, options 0x77, input 2048 and output 2078 bytes.
void PortOpenDefault(ZmPort*& port, int number, uint32_t baud);

// Sends bytes one at a time through slot 9 (or as one run when the port takes runs),
// stopping at the first failure; written gets the count sent. A length of 0 is reported as
// 18904; without option 4 the free output room must hold them (else 12921).
void PortPutBytes(ZmPort& port, const uint8_t* data, std::size_t length, std::size_t& written);
void PortPutText(ZmPort& port, std::string_view text);
// A buffered port queues the bytes in its output ring and is told (slot 10); an
// unbuffered one sends them at once.
void PortPutBytesBuffered(ZmPort& port, const uint8_t* data, std::size_t length, std::size_t& written);

void PortFlushInput(ZmPort& port);
void PortFlushOutput(ZmPort& port);
int PortOutUsed(ZmPort& port);
int PortOutFree(ZmPort& port);
int PortInUsed(ZmPort& port);
// Waits until the output is sent: 12923 when ticks pass first, 12926 when the port's abort
// function says stop.
void PortDrainOutput(ZmPort& port, uint32_t ticks);
void PortSetRts(ZmPort& port, bool on);
void PortSetAbortFunc(ZmPort& port, bool (*abort)());

// The byte the last PortGetChar gave is read again (the port reads ahead into its input
// buffer, so the byte is still there).
inline void PortUnreadChar(ZmPort& port) {
  if (port.inHead > 0) --port.inHead;
}
inline bool PortCharReady(ZmPort& port) { return PortProcs.charReady(port); }
inline int PortGetChar(ZmPort& port) { return PortProcs.getChar(port); }
inline void PortSendBreak(ZmPort& port) { PortProcs.sendBreak(port); }
// Reports code to the port's error handler.
inline void PortReportError(ZmPort& port, uint16_t code) { PortProcs.errorHandler(port, code); }
