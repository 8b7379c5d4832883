// The Zmodem protocol: hex and binary headers with CRC-16 or CRC-32, ZDLE escaping, data
// subpackets, ZRPOS recovery, file management and conversion options. Two state machines,
// driven one step at a time by ZmReceive and ZmTransmit; between steps the caller's idle
// hook pumps the window and sends what the steps queued.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ApAbsPcl.h"

// ---- Protocol constants ----
constexpr uint8_t kZPad = '*', kZDle = 0x18, kZBin = 'A', kZHex = 'B', kZBin32 = 'C';
constexpr uint8_t kXon = 0x11, kXoff = 0x13, kCan = 0x18;
enum ZmFrameType : uint8_t {
  ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF, ZFERR, ZCRC,
  ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR,
};
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k';
// Header byte positions: ZF0..ZF3 count from the last byte, ZP0..ZP3 from the first.
constexpr int ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0, ZP0 = 0, ZP1 = 1;
// ZRINIT capabilities and ZSINIT flags.
enum : uint8_t { kCanFdx = 0x01, kCanOvio = 0x02, kCanBrk = 0x04, kCanFc32 = 0x20, kEscCtl = 0x40 };
constexpr uint8_t kReceiverFlags = kCanFdx | kCanOvio | kCanBrk | kCanFc32;  // 0x27
// Conversion options (ZF0 of ZFILE) and management options (ZF1).
enum : uint8_t { kConvBinary = 1, kConvText = 2, kConvResume = 3 };
enum : uint8_t {
  kMgmtNewerOrLonger = 1, kMgmtCrc = 2, kMgmtAppend = 3, kMgmtClobber = 4, kMgmtNewer = 5, kMgmtDiffers = 6,
  kMgmtProtect = 7, kMgmtRename = 8,
};
constexpr uint8_t kMgmtMask = 0x1F, kMgmtSkipIfAbsent = 0x80;

// Step results.
enum : int { kStepNext = 0, kStepWaiting = 1, kStepDone = 2 };

// The receive collector of a data subpacket, kept across steps.
struct ZmSubpacket {
  std::size_t count = 0;  // data bytes so far
  uint8_t endCode = 0;    // 0 while data are coming
  uint8_t crc[4] = {};
  int crcCount = 0;
  bool crc32 = false;
};

// The header hunt, kept across steps.
struct ZmHunt {
  int stage = 0;
  uint8_t kind = 0;
  uint8_t bytes[9] = {};
  int count = 0;
  uint8_t nibble = 0;
};

struct ZmRecord : PclRecord {
  bool crc32 = false;      // we send CRC-32 (the receiver offered it)
  bool escapeAll = false;  // escape every control character
  int blockSizeIndex = 0;  // 0: blocks of 1024 (the program never asks for 8192)
  // Headers: type and four bytes (position low byte first).
  uint8_t txType = 0, txBytes[4] = {};
  uint8_t rxType = 0, rxBytes[4] = {};
  uint32_t rxPosition = 0;
  bool rxHeaderCrc32 = false;  // the last binary header was a CRC-32 one: so are its subpackets
  int rxState = 0, txState = 0;
  ZmHunt hunt;
  ZmSubpacket sub;
  uint32_t retries = 0;
  int canCount = 0;     // CAN run of the raw reader
  int escCanRun = 0;    // CAN run of the escaped reader
  bool escPending = false;
  int hexTrailer = 0;   // CR and LF of a hex header still to skip
  uint8_t attention[32] = {};
  // File options to send, or those of the file being received.
  uint8_t conversion = 0;
  uint8_t management = kMgmtNewer;
  uint8_t transport = 0;
  bool managementOverride = false;
  bool skipIfAbsent = false;
  bool resume = false;
  bool dotsToSlashes = false;  // ZSEND -d
  uint32_t windowSwitch = 0;   // ZSEND -w n
  uint32_t receiverWindow = 0;
  uint32_t bytesSinceAck = 0;
  uint8_t lastEndCode = 0;
  uint8_t lastSent = 0;  // the last byte sent (a CR after '@' is escaped)
  std::vector<uint8_t> data;  // a data subpacket
  std::string work;           // a subpacket in its escaped line form
  std::size_t blockLength = 0;  // data bytes of the prepared block
  bool blockLast = false;
  uint32_t currentBlock = 1024;
  int smallBlocksLeft = 0;
  uint32_t finishWait = 364;
  uint32_t finishRetries = 3;
  uint32_t errorLimit = 20;
  TickTimer replyTimer, statusTimer;
  uint8_t preparedHeader = ZRINIT;  // ZSKIP once after a refused file
  int overAndOut = 0;
  uint32_t badRun = 0;       // bad subpackets since the last good one
  uint32_t ackTimeouts = 0;  // time-outs waiting for an ZACK since the last one
  bool fileOffered = false;  // a file matched the mask
  // Receiving: what the line did lately, to tell a sender that waits for us, a sender that
  // is gone and a host that talks plain text again.
  bool heard = false;         // a byte came since the last look
  TickTimer quietTimer;       // since the last byte came
  TickTimer askTimer;         // since we last asked the sender for data (ZRPOS, ZACK)
  uint32_t nudges = 0;        // requests for data sent again, unanswered so far
  uint32_t plainRun = 0;      // text bytes the header hunt read last, after its last frame byte
  bool cancelSent = false;    // we cancelled: the sender's rest is discarded, the part dropped
  bool discardAtEnd = false;  // the line's input at the end belongs to the transfer
  // The file being received: where it is, and the length it had before (-1: made anew).
  std::string receivePath;
  int64_t keptLength = -1;
  int64_t keptDate = 0;
  ShortStr lastName;  // the last file of the transfer (local path)
};

// A Zmodem record over port with the defaults: blocks of 1024, transfer wait 60 s,
// management option 5 (transfer if newer), no conversion. False (status set) when it
// cannot be made.
bool ZmCreate(ZmRecord& z, ZmPort* port, uint16_t options);
void ZmFree(ZmRecord& z);
void ZmSetFileOption(ZmRecord& z, bool override, bool skipIfAbsent, uint8_t option);
void ZmSetConvertOption(ZmRecord& z, uint8_t value);
void ZmSetResume(ZmRecord& z, bool on);

void ZmReceiveInit(ZmRecord& z);
int ZmReceiveStep(ZmRecord& z);
void ZmReceive(ZmRecord& z);
void ZmTransmitInit(ZmRecord& z);
int ZmTransmitStep(ZmRecord& z);
void ZmTransmit(ZmRecord& z);

// ---- Framing (exposed for tests) ----
// Appends a header or subpacket in its line form to out.
void ZmBuildHexHeader(ZmRecord& z, uint8_t type, const uint8_t bytes[4], std::string& out);
void ZmBuildBinHeader(ZmRecord& z, uint8_t type, const uint8_t bytes[4], std::string& out);
void ZmBuildSubpacket(ZmRecord& z, const uint8_t* data, std::size_t n, uint8_t endCode, std::string& out);

// ---- File information ----
// name NUL size [blank date-in-octal] NUL
std::string ZmBuildFileInfo(const ZmRecord& z);
// Name (folders dropped), size and date of a ZFILE subpacket into fileName, fileSize, fileDate.
void ZmParseFileInfo(ZmRecord& z, const uint8_t* data, std::size_t n);
// Trailing characters below 33 and leading blanks, controls and zeros removed.
std::string TrimOctalText(std::string_view text);
// 0 when a character is not an octal digit or the value does not fit 32 bits.
int64_t OctalTextToNumber(std::string_view text);
std::string OctalText(int64_t value);
int64_t NowUnixSeconds();

// Opens the received file by the management and resume options (the record's fileName
// holds the sender's name when called).
void ZmOpenReceiveFile(PclRecord& pcl);
// Writes what is buffered and closes; only a complete file gets the sender's date (a part
// is dated a second before it). False when the last write failed (its status is left).
bool ZmCloseReceiveFile(PclRecord& pcl, bool complete);
