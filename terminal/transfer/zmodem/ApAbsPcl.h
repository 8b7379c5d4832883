// The protocol-independent part of a transfer: the record with its hooks, timings, file
// names and counts, and the file layer (files by mask, an 8 KB window over the file being
// sent or received, text conversion, the CRC of a file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ApPort.h"
#include "ApTimer.h"
#include "helpers.h"

// Event kinds of the log hook.
enum PclLogKind : int {
  kLogReceiveStart = 0,
  kLogReceiveOk,
  kLogReceiveFailed,
  kLogReceiveSkip,
  kLogTransmitStart,
  kLogTransmitOk,
  kLogTransmitFailed,
  kLogTransmitSkip,
};

// Protocol option bits.
enum : uint16_t {
  kPclFullPath = 0x02,  // send full path names
  kPclKeepPath = 0x04,  // keep the sender's folders on receive
  kPclRtsLow = 0x10,    // lower RTS during disk writes
};

constexpr std::size_t kPclNameMax = 128;
constexpr std::size_t kPclFileWindow = 8192;

struct PclRecord;
struct PclHooks {
  void (*status)(PclRecord& pcl, bool first, bool last) = nullptr;
  void (*log)(PclRecord& pcl, int kind) = nullptr;
  bool (*accept)(PclRecord& pcl) = nullptr;  // a file about to be received may come
  // Between steps; waiting: the last step found nothing to read.
  void (*idle)(PclRecord& pcl, bool waiting) = nullptr;
  bool (*nextFile)(PclRecord& pcl, ShortStr& name) = nullptr;
  void (*openSend)(PclRecord& pcl) = nullptr;
  void (*readBlock)(PclRecord& pcl, uint8_t* block, std::size_t want, std::size_t& got, bool& last) = nullptr;
  void (*closeSend)(PclRecord& pcl) = nullptr;
  void (*openReceive)(PclRecord& pcl) = nullptr;
  void (*writeBlock)(PclRecord& pcl, const uint8_t* data, std::size_t length) = nullptr;
  bool (*closeReceive)(PclRecord& pcl, bool complete) = nullptr;  // false: the last write failed
};

struct PclRecord {
  ZmPort* port = nullptr;
  PclHooks hooks;
  // Timings in ticks and counts.
  uint32_t transferWait = 182;
  uint32_t handshakeRetries = 10;
  uint32_t blockSize = 128;
  uint32_t drainWait = 1092;
  uint32_t statusInterval = 18;
  uint32_t cps = 1920;  // characters per second: the port's baud / 10
  uint16_t options = 0;
  ShortStr fileMask;  // files to send, or the name every received file is stored under
  ShortStr fileName;  // the file being sent or received (the local path)
  int64_t fileSize = 0;
  int64_t fileDate = 0;  // seconds since 1970-01-01 UTC
  int64_t position = 0;  // the transfer's position in the file
  int64_t bytesRemaining = 0;
  int64_t bytesDone = 0;
  uint32_t packetErrors = 0;
  TickTimer elapsed;
  // Files by mask.
  plat::DosSearch search;
  bool findFirst = true;
  // The open file and its window: bytes windowStart .. bufferedEnd are in fileBuffer.
  int fd = -1;
  bool fileOpen = false;
  std::vector<uint8_t> fileBuffer;
  int64_t windowStart = 0;
  int64_t windowEnd = 0;
  int64_t bufferedEnd = 0;
  int64_t endOfFile = 0;
  bool textConversion = false;  // receive: every LF written as CR LF
  bool transferFailed = false;  // an error ended the transfer or a file
};

// A record with the default hooks (file layer) and timings; false when memory ran out.
bool PclCreate(PclRecord& pcl, ZmPort* port);
// Closes what is still open and gives the buffers back.
void PclFree(PclRecord& pcl);
void PclSetFileMask(PclRecord& pcl, std::string_view mask);
void PclSetOptions(PclRecord& pcl, uint16_t options);
void PclSetStatusHook(PclRecord& pcl, void (*hook)(PclRecord&, bool, bool));
void PclSetLogHook(PclRecord& pcl, void (*hook)(PclRecord&, int));
void PclSetIdleHook(PclRecord& pcl, void (*hook)(PclRecord&, bool));
int64_t PclBytesTransferred(const PclRecord& pcl);
void PclLog(PclRecord& pcl, int kind);
void PclShowStatus(PclRecord& pcl, bool first, bool last);

// ---- The file layer (the default hooks) ----
// The next file matching the mask: 9916 without a mask, 9906 when nothing (more) matches,
// 9905 when the mask's folder does not exist.
bool PclNextFileByMask(PclRecord& pcl, ShortStr& name);
// Opens fileName for sending: size, date, position 0; a failure leaves its status.
void PclOpenSendFile(PclRecord& pcl);
// Up to want bytes at the position; last when they reach the end of the file.
void PclReadBlock(PclRecord& pcl, uint8_t* block, std::size_t want, std::size_t& got, bool& last);
void PclCloseSendFile(PclRecord& pcl);
// Receive side: data at the position go into the window (written out as it fills).
void PclWriteBlock(PclRecord& pcl, const uint8_t* data, std::size_t length);
void PclFlushWriteBuffer(PclRecord& pcl);
// Starts the receive window at the file's current write offset.
void PclStartWriteWindow(PclRecord& pcl);
// CRC-32 of the first n bytes of the open file (all of it for 0): start value all ones,
// not complemented.
uint32_t PclFileCrc32(PclRecord& pcl, int64_t n);

// The status of a failed file call (errno) as a status word code.
uint16_t StatusOfErrno(int err);
