// Port operations through the procedure table.
#include "ApCom.h"

#include "ApMisc.h"
#include "ApTimer.h"

namespace {
constexpr uint16_t kOptionNoRoomCheck = 0x04;

// The port's wait ended early: the error handler hears of it as an error.
void ReportWaitEnd(ZmPort& port, uint16_t code) {
  SetStatusWord(code);
  PortReportError(port, kZsErrorClass + code);
}
}  // namespace

void PortOpenDefault(ZmPort*& port, int number, uint32_t baud) {
  PortOpenParams params;
  params.number = number;
  params.baud = baud;
  PortProcs.openPort(port, params);
}

void PortPutBytes(ZmPort& port, const uint8_t* data, std::size_t length, std::size_t& written) {
  SetStatusWord(kZsOk);
  written = 0;
  if (length == 0) {
    PortReportError(port, kZsErrorClass + kZsProgramming);
    return;
  }
  if (!(port.options & kOptionNoRoomCheck) && static_cast<std::size_t>(PortOutFree(port)) < length) {
    PortReportError(port, kZsErrorClass + kZsBufferFull);
    return;
  }
  if (PortProcs.putBlock) return PortProcs.putBlock(port, data, length, written);
  for (; written < length; ++written) {
    PortProcs.putChar(port, data[written]);
    if (GetStatusWord() != kZsOk) return;
  }
}

void PortPutText(ZmPort& port, std::string_view text) {
  std::size_t written = 0;
  PortPutBytes(port, reinterpret_cast<const uint8_t*>(text.data()), text.size(), written);
}

void PortPutBytesBuffered(ZmPort& port, const uint8_t* data, std::size_t length, std::size_t& written) {
  if (!port.buffered) {
    PortPutBytes(port, data, length, written);
    return;
  }
  SetStatusWord(kZsOk);
  const std::size_t size = port.outBuffer.size();
  for (written = 0; written < length && port.outCount < size; ++written) {
    port.outBuffer[port.outTail] = data[written];
    port.outTail = (port.outTail + 1) % size;
    ++port.outCount;
  }
  if (written < length) PortReportError(port, kZsErrorClass + kZsBufferFull);
  PortProcs.outputReady(port);
}

void PortFlushInput(ZmPort& port) { PortProcs.flushBuffers(port, true, false); }
void PortFlushOutput(ZmPort& port) { PortProcs.flushBuffers(port, false, true); }

int PortOutUsed(ZmPort& port) {
  PortBufferStatus s;
  PortProcs.bufferStatus(port, s);
  return s.outUsed;
}

int PortOutFree(ZmPort& port) {
  PortBufferStatus s;
  PortProcs.bufferStatus(port, s);
  return s.outFree;
}

int PortInUsed(ZmPort& port) {
  PortBufferStatus s;
  PortProcs.bufferStatus(port, s);
  return s.inUsed;
}

void PortDrainOutput(ZmPort& port, uint32_t ticks) {
  SetStatusWord(kZsOk);
  PortProcs.outputReady(port);  // the port starts sending what is queued
  TickTimer timer;
  TickTimerStart(timer, ticks);
  while (PortOutUsed(port) > 0) {
    if (TickTimerExpired(timer)) return ReportWaitEnd(port, kZsTimeout);
    if (port.abortFunc && port.abortFunc()) return ReportWaitEnd(port, kZsUserAbort);
  }
}

void PortSetRts(ZmPort& port, bool on) { PortProcs.setRts(port, on); }
void PortSetAbortFunc(ZmPort& port, bool (*abort)()) { port.abortFunc = abort; }
