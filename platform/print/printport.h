// Printer ports: where bytes for a printer go without a driver. A port is a file, a device
// (a serial line is set up through termios), a TCP socket (the "socket://host:port" of a
// network printer) or a raw job on a CUPS queue.
//
// Names: "LPTn" and "PRN" (= LPT1), with or without a colon, are $ORVEX_LPTn, else the
// "LPTn" line of the ports file, else /dev/lp{n-1}; "COMn" maps like the serial line's
// ports (serial.h); "NUL" is /dev/null. A mapped value, or a name, may be a device URI:
// "file:/path", "socket://host[:port]" (9100 when not given), "serial:/dev/..." and
// "parallel:/dev/..." (a query part is dropped), "cups:QUEUE" ("cups:" alone: the default
// queue), or any other URI: the raw job goes to the queue whose device that URI is. Any
// other name is a DOS-style file path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm/serial.h"

namespace plat {

struct PrinterPortTarget {
  enum Kind { kFile, kDevice, kSocket, kQueue } kind = kFile;
  std::string path;  // file or device path; queue name ("" = the default queue)
  std::string host;  // socket
  uint16_t port = 9100;
};
// False when the name cannot lead anywhere (an empty name, a URI no queue has).
bool ResolvePrinterPort(const std::string& name, const std::string& portsFile, PrinterPortTarget& out);
// LPTn, PRN, COMn or NUL (with or without a colon): a port the user maps, not a path.
bool IsDosPortName(const std::string& name);

// A descriptor that writes to a port named like a file (OPENO "LPT1"): a file, a device or
// a socket; -1 with error for a queue or a port that does not open. A device or socket that
// is full answers a write with EAGAIN.
int OpenPortDescriptor(const std::string& name, const std::string& portsFile, int& error);

class PrinterPort {
 public:
  // Opens for writing; a file is emptied unless append. nullptr with a Windows error.
  static std::unique_ptr<PrinterPort> Open(const std::string& name, const std::string& portsFile, bool append,
                                           int& error);
  virtual ~PrinterPort() = default;
  // Writes what the port takes within the write time-out; the count taken (error set when
  // that is not all: kErrorSemTimeout when the time ran out).
  virtual int Write(const uint8_t* bytes, int count, int& error) = 0;
  // Waits until the bytes have left (at most the write time-out).
  virtual bool Flush(int& error) {
    error = 0;
    return true;
  }
  // Ends the port (a queue's job is submitted); false when that failed.
  virtual bool Close(int& error) = 0;
  // A serial line's settings (GetCommState / SetCommState); false for other ports.
  virtual bool GetState(SerialDcb&, int& error) {
    error = kErrorInvalidHandle;
    return false;
  }
  virtual bool SetState(const SerialDcb&, int& error) {
    error = kErrorInvalidHandle;
    return false;
  }
  // The total write time-out in ms (0: no waiting); only ports that can block have one.
  virtual bool HasTimeouts() const { return true; }
  int WriteTimeout() const { return writeTimeoutMs_; }
  void SetWriteTimeout(int ms) { writeTimeoutMs_ = ms < 0 ? 0 : ms; }
  virtual int Descriptor() const { return -1; }

 protected:
  int writeTimeoutMs_ = 10000;
};

}  // namespace plat
