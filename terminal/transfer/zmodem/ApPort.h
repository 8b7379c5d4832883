// The abstract port the Zmodem engine is written against: the port record, the table of
// port procedures the engine calls through, and the table of open ports. In this program
// the procedures are bound to the connection layer (myZmodem), so Zmodem bytes travel over
// whatever line is open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct ZmPort {
  uint16_t options = 0;  // 0x04: sends need no free-room check; 0x40: flow control
  // Input and output buffers with their indexes: the input buffer holds bytes already taken
  // from the line but not yet read (head .. tail); the output ring serves buffered ports.
  std::vector<uint8_t> inBuffer, outBuffer;
  std::size_t inHead = 0, inTail = 0;
  std::size_t outHead = 0, outTail = 0, outCount = 0;
  bool buffered = false;
  uint32_t baud = 19200;
  char parity = 'N';
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint16_t flowFlags = 0;
  uint16_t status = 0;              // the port's own last failure (a send the line refused)
  bool (*abortFunc)() = nullptr;    // asked while waiting: true stops the wait
  void (*done)(ZmPort&) = nullptr;  // called when the port is closed
};

// What an open asks for.
struct PortOpenParams {
  int number = 1;
  uint32_t baud = 19200;
  char parity = 'N';
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint32_t inSize = 2048;
  uint32_t outSize = 2078;
  uint16_t options = 0x77;
};

struct PortBufferStatus {
  int inUsed = 0, inFree = 0, outFree = 0, outUsed = 0;
};

// The procedures the engine reaches its port through (the numbers are the slots of the
// original table; slots the program never calls are left out).
struct PortProcTable {
  void (*openPort)(ZmPort*& port, const PortOpenParams& params);                // 0
  void (*setRts)(ZmPort& port, bool on);                                        // 5
  uint8_t (*lineStatus)(ZmPort& port);                                          // 6
  int (*getChar)(ZmPort& port);                                                 // 7: a byte, or -1
  void (*putChar)(ZmPort& port, uint8_t b);                                     // 9
  // A run of bytes at once, as slot 9 would take them one by one; null: slot 9 is used.
  void (*putBlock)(ZmPort& port, const uint8_t* data, std::size_t length, std::size_t& written);
  void (*outputReady)(ZmPort& port);                                            // 10
  bool (*charReady)(ZmPort& port);                                              // 11
  void (*sendBreak)(ZmPort& port);                                              // 13
  void (*errorHandler)(ZmPort& port, uint16_t code);                            // 18
  void (*bufferStatus)(ZmPort& port, PortBufferStatus& status);                 // 26
  void (*flushBuffers)(ZmPort& port, bool input, bool output);                  // 27
};
extern PortProcTable PortProcs;

// Open ports; the port Zmodem opens goes into the first entry.
constexpr int kPortTableSize = 36;
extern std::array<std::unique_ptr<ZmPort>, kPortTableSize> PortTable;

// Every slot a safe stub (slot 0 reports 8905, no device layer; the error handler logs).
void PortInstallStubs();
// The port layer's start: stubs, an empty port table, the binding to the connection layer.
void InitPortLayer();
// Calls the port's done procedure and frees it (its PortTable entry emptied).
void PortClose(ZmPort*& port);
// At program exit: the done procedure of every port still open.
void PortExitClose();
