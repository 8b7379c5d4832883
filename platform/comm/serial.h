// Serial ports over termios, shaped like the Windows comm calls the emulator makes: a
// device control block with Windows' field codes and flag bits, line errors as CE_* bits,
// and Windows error numbers where the caller decides by them.
//
// COMn names map to device paths: $ORVEX_COMn, else a "COMn path" (or "COMn=path") line
// of the ports file the caller names, else /dev/ttyS{n-1}. Any other name is a path.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

namespace plat {

// Device control block flag bits.
enum : uint32_t {
  kDcbBinary = 0x0001,
  kDcbParity = 0x0002,        // check parity on input
  kDcbOutxCtsFlow = 0x0004,   // CTS output flow
  kDcbOutxDsrFlow = 0x0008,
  kDcbDtrEnable = 0x0010,
  kDcbDtrHandshake = 0x0020,
  kDcbOutX = 0x0100,          // XON/XOFF on output
  kDcbInX = 0x0200,           // XON/XOFF on input
  kDcbRtsEnable = 0x1000,
  kDcbRtsHandshake = 0x2000,
};

// Parity and stop-bit codes of the block.
enum : uint8_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3, kSpaceParity = 4 };
enum : uint8_t { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };

// Line errors (ClearCommError bits).
enum : uint32_t { CE_RXOVER = 0x01, CE_OVERRUN = 0x02, CE_RXPARITY = 0x04, CE_FRAME = 0x08, CE_BREAK = 0x10 };

// Windows error numbers the callers look at.
enum : int {
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorGenFailure = 31,
  kErrorInvalidParameter = 87,
  kErrorSemTimeout = 121,
};
int WinErrorFromErrno(int err);

struct SerialDcb {
  uint32_t baud = 9600;
  uint8_t byteSize = 8;
  uint8_t parity = kNoParity;
  uint8_t stopBits = kOneStopBit;
  uint32_t flags = kDcbBinary | kDcbDtrEnable | kDcbRtsEnable;
  uint16_t xonLim = 0, xoffLim = 0;
  uint8_t xonChar = 0x11, xoffChar = 0x13, eofChar = 0, evtChar = 0;
};

std::string ComDevicePath(const std::string& name, const std::string& portsFile);
// The text after a port's name ("NAME path" or "NAME=path") on its line of the ports file;
// empty when the file has no such line.
std::string PortsFileEntry(const std::string& portsFile, const std::string& portName);

// Opens for reading and writing, exclusively, an existing device; -1 with error set
// (kErrorFileNotFound, kErrorAccessDenied, ...). The port is raw, local, never blocks on
// read, and its line-error counters start from now.
int SerialOpen(const std::string& path, int& error);
void SerialClose(int fd);
// SetCommState / GetCommState. A speed without a termios constant goes through termios2.
bool SerialSetState(int fd, const SerialDcb& dcb, int& error);
bool SerialGetState(int fd, SerialDcb& dcb, int& error);
// ClearCommError: the line errors since the last call (CE_* bits, from the driver's
// counters where it keeps them) and the bytes queued for reading.
uint32_t SerialClearErrors(int fd, uint32_t& queued);
// Reads what is there (never blocks); -1 with error on failure.
int SerialRead(int fd, uint8_t* dest, int count, int& error);
// Writes, waiting at most timeoutMs for the port to take the bytes; the count written.
int SerialWrite(int fd, const uint8_t* bytes, int count, int timeoutMs, int& error);
bool SerialSetBreak(int fd, bool on);
bool SerialSetDtr(int fd, bool on);
// Resume output as if XON had arrived.
bool SerialResumeOutput(int fd);
// The write time-out of a port (WriteTotalTimeoutConstant); 0 = none.
void SerialSetWriteTimeout(int fd, int timeoutMs);
int SerialWriteTimeout(int fd);

// BuildCommDCB: a mode text such as "9600,n,8,1", "96,E,7,2,x" or
// "baud=2400 parity=e data=7 stop=1 xon=on"; false when it does not read.
bool BuildCommDcb(const std::string& mode, SerialDcb& dcb);

// The block's size, parity, stop bits and flow bits in termios form and back (the speed
// is set apart). A pty keeps only some of them: it always reads back 8 bits, no parity.
void DcbToTermios(const SerialDcb& dcb, termios& t);
void TermiosToDcb(const termios& t, SerialDcb& dcb);

// termios2 for speeds without a B-constant (termios2.cpp).
bool SetCustomSpeed(int fd, uint32_t speed);
uint32_t GetCustomSpeed(int fd);

void ResetSerial();

}  // namespace plat
