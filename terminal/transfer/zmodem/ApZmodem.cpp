// The Zmodem protocol engine: framing, the receive and transmit state machines, and the
// receive side's file handling (download folder, management options, resume).
#include "ApZmodem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "ApCom.h"
#include "ApMisc.h"
#include "vars.h"

namespace {

// ---- States ----
enum RxState : int {
  RxRequestFile = 17, RxDelay, RxWaitFile, RxCollectFile, RxSendInitAck, RxCollectInit, RxSendPosition,
  RxOpenFile, RxWaitData, RxCollectData, RxWaitEof = 28, RxCheckEof, RxSendFinish, RxWaitOverAndOut,
  RxError, RxDrain, RxCleanup, RxDone, RxDiscardRest,
};
enum TxState : int {
  TxInitial = 0, TxWaitInit, TxNextFile, TxSendFile, TxWaitFileReply, TxStartData, TxPrepareBlock, TxSendBlock,
  TxWaitAck, TxSendEof, TxDrainEof, TxWaitEofReply, TxSendFinish, TxWaitFinish, TxError, TxCleanup, TxDone,
};

constexpr uint32_t kRequestDelayTicks = 9;
constexpr uint32_t kMinBlock = 256;
constexpr uint32_t kSmallBlocksAfterZrpos = 4;
constexpr int kRawCancelRun = 5, kEscapedCancelRun = 6;
constexpr int kRenameLimit = 999;
// Receiving: a line quiet this long while we wait means the sender waits for us (our last
// header was lost): ask again, a few times. When those asks got no Zmodem answer and the
// host talked plain text, the sender is gone. After our cancel, the sender's rest is
// discarded until the line has been quiet this long.
constexpr uint32_t kNudgeTicks = 18;
constexpr uint32_t kMaxNudges = 3;
constexpr uint32_t kMinHostText = 3;
constexpr uint32_t kSenderStoppedTicks = 18;
// Bytes one step looks at while it finds nothing it wants: a host that floods the line
// must not keep a step from returning (the window, the user's abort, the time-outs).
constexpr int kStepBudget = 8192;

// Reader results besides a byte.
constexpr int kNoByte = -1, kCancelled = -2, kEndFlag = 0x100;

// ---- Escaping ----
// 0 sent as is, 1 escaped, 2 escaped after '@' (a CR).
std::array<uint8_t, 256> MakeEscapes(bool all) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const int low = b & 0x7F;
    if (all && (b & 0x60) == 0) t[b] = 1;
    else if (low == 0x10 || low == kXon || low == kXoff || b == kZDle) t[b] = 1;
    else if (low == '\r') t[b] = 2;
  }
  return t;
}
const std::array<uint8_t, 256> kEscapeSome = MakeEscapes(false);
const std::array<uint8_t, 256> kEscapeAll = MakeEscapes(true);

void PutEscaped(ZmRecord& z, uint8_t b, std::string& out) {
  const uint8_t kind = (z.escapeAll ? kEscapeAll : kEscapeSome)[b];
  if (kind == 1 || (kind == 2 && (z.lastSent & 0x7F) == '@')) {
    out += static_cast<char>(kZDle);
    b ^= 0x40;
  }
  out += static_cast<char>(b);
  z.lastSent = b;
}

// A run of data escaped onto out (the same rules as PutEscaped, without a call a byte).
void PutEscapedRun(ZmRecord& z, const uint8_t* data, std::size_t n, std::string& out) {
  const std::array<uint8_t, 256>& table = z.escapeAll ? kEscapeAll : kEscapeSome;
  const std::size_t start = out.size();
  out.resize(start + 2 * n);
  char* p = out.data() + start;
  uint8_t last = z.lastSent;
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    const uint8_t kind = table[b];
    if (kind == 1 || (kind == 2 && (last & 0x7F) == '@')) {
      *p++ = static_cast<char>(kZDle);
      b ^= 0x40;
    }
    *p++ = static_cast<char>(b);
    last = b;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  z.lastSent = last;
}

void PutHexByte(uint8_t b, std::string& out) {
  static const char kDigits[] = "0123456789abcdef";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

void PutPosition(uint8_t bytes[4], uint32_t position) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(position >> (8 * i));
}

uint32_t PositionOf(const uint8_t bytes[4]) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// ---- Output ----
void Send(ZmRecord& z, const std::string& bytes) {
  if (bytes.empty()) return;
  std::size_t written = 0;
  PortPutBytes(*z.port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written);
}

void SendHexHeader(ZmRecord& z, uint8_t type, uint32_t position) {
  uint8_t bytes[4];
  PutPosition(bytes, position);
  std::string out;
  ZmBuildHexHeader(z, type, bytes, out);
  Send(z, out);
}

void SendHexHeaderBytes(ZmRecord& z, uint8_t type, const uint8_t bytes[4]) {
  std::string out;
  ZmBuildHexHeader(z, type, bytes, out);
  Send(z, out);
}

void SendBinHeader(ZmRecord& z, uint8_t type, const uint8_t bytes[4]) {
  std::string out;
  ZmBuildBinHeader(z, type, bytes, out);
  Send(z, out);
}

void SendBinPosition(ZmRecord& z, uint8_t type, uint32_t position) {
  uint8_t bytes[4];
  PutPosition(bytes, position);
  SendBinHeader(z, type, bytes);
}

// The attention string up to its first NUL: 0xDD asks for a break, 0xDE pauses a second.
void SendAttention(ZmRecord& z) {
  for (uint8_t b : z.attention) {
    if (b == 0) break;
    if (b == 0xDD) {
      PortSendBreak(*z.port);
    } else if (b == 0xDE) {
      TickTimer pause;
      TickTimerStart(pause, 18);
      while (!TickTimerExpired(pause))
        if (z.hooks.idle) z.hooks.idle(z, true);
    } else {
      std::size_t written = 0;
      PortPutBytes(*z.port, &b, 1, written);
    }
  }
}

// Drops what is not sent yet, sends eight CAN and ten BS and lets them go out.
void SendCancel(ZmRecord& z) {
  PortFlushOutput(*z.port);
  static const std::string kCancel = std::string(8, static_cast<char>(kCan)) + std::string(10, '\b');
  Send(z, kCancel);
  PortDrainOutput(*z.port, 1);
  SetStatusWord(kZsCancel);
  z.cancelSent = true;
  z.discardAtEnd = true;
}

// Cancels the transfer with a status that is reported to the error handler.
void CancelWith(ZmRecord& z, uint16_t code) {
  SendCancel(z);
  SetStatusWord(code);
  PortReportError(*z.port, kZsErrorClass + code);
}

void Report(ZmRecord& z, uint16_t code) {
  SetStatusWord(code);
  PortReportError(*z.port, kZsErrorClass + code);
}

// ---- Input ----

// What a host prints when it talks to the terminal again (a shell, a Kermit packet).
bool IsHostText(int c) { return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t' || c == '\b' || c == 0x1B || c == 0x01; }

// The header hunt's bytes: the last run of text among them is counted.
void NoteHuntByte(ZmRecord& z, int c) {
  z.heard = true;
  if ((c & 0x7F) == kXon || (c & 0x7F) == kXoff) return;
  z.plainRun = IsHostText(c) ? z.plainRun + 1 : 0;
}

// The next byte for the header hunt: bit 7 stripped, XON and XOFF skipped, five CAN in a
// row cancel.
int RawByte(ZmRecord& z) {
  for (;;) {
    int c = PortGetChar(*z.port);
    if (c < 0) return kNoByte;
    NoteHuntByte(z, c);
    c &= 0x7F;
    z.hexTrailer = 0;
    if (c == kXon || c == kXoff) continue;
    if (c == kCan) {
      if (++z.canCount >= kRawCancelRun) return kCancelled;
    } else {
      z.canCount = 0;
    }
    return c;
  }
}

// The next decoded byte of a binary header or subpacket, or kEndFlag + an end code.
int EscapedByte(ZmRecord& z) {
  for (;;) {
    const int c = PortGetChar(*z.port);
    if (c < 0) return kNoByte;
    z.heard = true;
    if (z.hexTrailer > 0) {  // the CR LF after a hex header
      const int low = c & 0x7F;
      if (low == '\r' || low == '\n') {
        --z.hexTrailer;
        continue;
      }
      z.hexTrailer = 0;
    }
    if ((c & 0x7F) == kXon || (c & 0x7F) == kXoff) continue;
    if (c == kCan) {
      if (++z.escCanRun >= kEscapedCancelRun) return kCancelled;
    } else {
      z.escCanRun = 0;
    }
    if (!z.escPending) {
      if (c != kZDle) return c;
      z.escPending = true;
      continue;
    }
    if (c == kZDle) continue;
    z.escPending = false;
    switch (c) {
      case ZCRCE: case ZCRCG: case ZCRCQ: case ZCRCW: return kEndFlag | c;
      case 'l': return 0x7F;
      case 'm': return 0xFF;
      default: return c ^ 0x40;
    }
  }
}

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // upper case and anything else
}

enum class Hunt { None, Header, BadCrc, Cancel };
enum : int { kHuntPad = 0, kHuntZdle, kHuntKind, kHuntHex, kHuntBinary };

Hunt FinishHeader(ZmRecord& z) {
  ZmHunt& h = z.hunt;
  bool good;
  if (h.kind == kZBin32) {
    const uint32_t crc = ~Crc32Block(h.bytes, 5, 0xFFFFFFFFu);
    good = crc == PositionOf(h.bytes + 5);
  } else {
    good = Crc16Block(h.bytes, 7, 0) == 0;
  }
  const uint8_t kind = h.kind;
  const ZmHunt done = h;
  h = ZmHunt{};
  if (!good) {
    ++z.packetErrors;
    PortReportError(*z.port, kZsErrorClass + kZsBadCrc);
    SetStatusWord(kZsBadCrc);
    return Hunt::BadCrc;
  }
  z.rxType = done.bytes[0];
  std::copy_n(done.bytes + 1, 4, z.rxBytes);
  z.rxPosition = PositionOf(z.rxBytes);
  z.rxHeaderCrc32 = kind == kZBin32;
  z.hexTrailer = kind == kZHex ? 2 : 0;
  z.plainRun = 0;
  SetStatusWord(kZsGotHeader);
  return Hunt::Header;
}

// Reads what is there towards a header: '*', ZDLE, then 'A' or 'C' (binary) or 'B' (hex).
Hunt HuntHeader(ZmRecord& z) {
  ZmHunt& h = z.hunt;
  for (int budget = kStepBudget; budget > 0; --budget) {
    if (h.stage == kHuntBinary) {
      const int c = EscapedByte(z);
      if (c == kNoByte) return Hunt::None;
      if (c == kCancelled) return Hunt::Cancel;
      if (c & kEndFlag) {  // an end code inside a header: garbage
        h = ZmHunt{};
        z.plainRun = 0;
        continue;
      }
      h.bytes[h.count++] = static_cast<uint8_t>(c);
      if (h.count == (h.kind == kZBin32 ? 9 : 7)) return FinishHeader(z);
      continue;
    }
    const int c = RawByte(z);
    if (c == kNoByte) return Hunt::None;
    if (c == kCancelled) return Hunt::Cancel;
    switch (h.stage) {
      case kHuntPad:
        if (c == kZPad) h.stage = kHuntZdle;
        break;
      case kHuntZdle:
        if (c == kZDle) h.stage = kHuntKind;
        else if (c != kZPad) h.stage = kHuntPad;
        break;
      case kHuntKind:
        if (c == kZBin || c == kZBin32 || c == kZHex) {
          h.kind = static_cast<uint8_t>(c);
          h.stage = c == kZHex ? kHuntHex : kHuntBinary;
          h.count = 0;
          z.escPending = false;
          z.escCanRun = 0;
        } else {
          h.stage = c == kZPad ? kHuntZdle : kHuntPad;
        }
        break;
      case kHuntHex:
        if (h.count % 2 == 0) {
          h.nibble = static_cast<uint8_t>(HexDigit(c));
          ++h.count;
        } else {
          h.bytes[h.count / 2] = static_cast<uint8_t>((h.nibble << 4) | HexDigit(c));
          if (++h.count == 14) return FinishHeader(z);
        }
        break;
    }
  }
  return Hunt::None;  // more to look at in the next step
}

enum class Collect { Waiting, Done, Bad, Cancel, NewSender };

// A sender that died and a new one that started: the new one's hex ZRQINIT ('*', ZDLE 'B',
// the type 00 and four bytes with their CRC in hex) ended up among the data of the
// subpacket we were collecting, its ZDLE 'B' decoded as 0x02.
bool DataHoldZrqinit(const ZmRecord& z) {
  const uint8_t* d = z.data.data();
  const std::size_t n = z.sub.count;
  for (std::size_t i = 0; i + 16 <= n; ++i) {
    if (d[i] != kZPad || d[i + 1] != (kZHex ^ 0x40)) continue;
    uint8_t bytes[7];
    bool hex = true;
    for (int k = 0; k < 14 && hex; ++k) {
      const uint8_t c = d[i + 2 + k];
      hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }
    if (!hex) continue;
    for (int k = 0; k < 7; ++k) bytes[k] = static_cast<uint8_t>(HexDigit(d[i + 2 + 2 * k]) << 4 | HexDigit(d[i + 3 + 2 * k]));
    if (bytes[0] == ZRQINIT && Crc16Block(bytes, 7, 0) == 0) return true;
  }
  return false;
}

void StartSubpacket(ZmRecord& z) {
  z.sub = ZmSubpacket{};
  z.sub.crc32 = z.rxHeaderCrc32;
  z.escPending = false;
  z.escCanRun = 0;
}

// A bad subpacket counts one retry and one packet error; the collection starts anew.
Collect BadSubpacket(ZmRecord& z, uint16_t code) {
  if (DataHoldZrqinit(z)) return Collect::NewSender;
  ++z.retries;
  ++z.packetErrors;
  PortReportError(*z.port, kZsErrorClass + code);
  SetStatusWord(code);
  StartSubpacket(z);
  return Collect::Bad;
}

bool SubpacketCrcGood(const ZmRecord& z) {
  const ZmSubpacket& s = z.sub;
  if (s.crc32) {
    uint32_t crc = Crc32Block(z.data.data(), s.count, 0xFFFFFFFFu);
    crc = ~Crc32Step(s.endCode, crc);
    return crc == PositionOf(s.crc);
  }
  uint16_t crc = Crc16Block(z.data.data(), s.count, 0);
  crc = Crc16Step(s.endCode, crc);
  return Crc16Step(s.crc[1], Crc16Step(s.crc[0], crc)) == 0;
}

uint16_t EndCodeStatus(uint8_t end) {
  switch (end) {
    case ZCRCE: return kZsGotCrcE;
    case ZCRCW: return kZsGotCrcW;
    case ZCRCQ: return kZsGotCrcQ;
    default: return kZsGotCrcG;
  }
}

// Bytes the escaped reader must look at: ZDLE, XON and XOFF (either parity).
constexpr std::array<bool, 256> MakeSpecial() {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = b == kZDle || (b & 0x7F) == kXon || (b & 0x7F) == kXoff;
  return t;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecial();

// Plain data bytes already in the port's input buffer go into the subpacket as they are;
// true when any was taken.
bool TakePlainRun(ZmRecord& z) {
  ZmPort& port = *z.port;
  if (z.escPending || z.hexTrailer > 0 || port.inHead >= port.inTail) return false;
  const uint8_t* from = port.inBuffer.data() + port.inHead;
  const std::size_t room = z.blockSize - z.sub.count;
  const std::size_t limit = std::min<std::size_t>(port.inTail - port.inHead, room);
  std::size_t n = 0;
  while (n < limit && !kSpecial[from[n]]) ++n;
  if (n == 0) return false;
  std::copy_n(from, n, z.data.data() + z.sub.count);
  z.sub.count += n;
  port.inHead += n;
  z.escCanRun = 0;
  z.heard = true;
  return true;
}

// Collects a data subpacket from what is there; any byte taken restarts the reply timer.
Collect CollectSubpacket(ZmRecord& z) {
  ZmSubpacket& s = z.sub;
  bool took = false;
  for (;;) {
    if (s.endCode == 0 && TakePlainRun(z)) {
      took = true;
      continue;
    }
    const int c = EscapedByte(z);
    if (c == kNoByte) {
      if (took) TickTimerStart(z.replyTimer, z.transferWait);
      return Collect::Waiting;
    }
    took = true;
    if (c == kCancelled) return Collect::Cancel;
    if (s.endCode == 0) {
      if (c & kEndFlag) {
        s.endCode = static_cast<uint8_t>(c & 0xFF);
        continue;
      }
      if (s.count >= z.blockSize) return BadSubpacket(z, kZsLongPacket);
      z.data[s.count++] = static_cast<uint8_t>(c);
      continue;
    }
    if (c & kEndFlag) return BadSubpacket(z, kZsBadCrc);
    s.crc[s.crcCount++] = static_cast<uint8_t>(c);
    if (s.crcCount < (s.crc32 ? 4 : 2)) continue;
    TickTimerStart(z.replyTimer, z.transferWait);
    if (!SubpacketCrcGood(z)) return BadSubpacket(z, kZsBadCrc);
    SetStatusWord(EndCodeStatus(s.endCode));
    return Collect::Done;
  }
}

// ---- Common step parts ----

bool ShouldStatus(ZmRecord& z) {
  if (!TickTimerExpired(z.statusTimer)) return false;
  TickTimerStart(z.statusTimer, z.statusInterval);
  return true;
}

// The status is shown at every file event, and again a second later.
void ShowFileStatus(ZmRecord& z) {
  PclShowStatus(z, false, false);
  TickTimerStart(z.statusTimer, z.statusInterval);
}

void FileEvent(ZmRecord& z, int kind) {
  PclLog(z, kind);
  ShowFileStatus(z);
}

bool Aborted(ZmRecord& z) { return z.port->abortFunc && z.port->abortFunc(); }

// A lost or unexpected header counts a packet error and a retry; true while the retries
// stay within limit.
bool AnotherTry(ZmRecord& z, uint32_t limit) {
  ++z.packetErrors;
  return ++z.retries <= limit;
}

// What both directions do as a transfer starts: counts, timers and the status box.
void BeginTransfer(ZmRecord& z) {
  z.retries = 0;
  z.transferFailed = false;
  TickTimerStart(z.statusTimer, z.statusInterval);
  TickTimerStart(z.elapsed, 0);
  PclShowStatus(z, true, false);
}

// Before each step of a running transfer: the user's abort cancels it (true); otherwise
// the status box is brought up to date when its interval has passed.
bool CancelledByUser(ZmRecord& z) {
  if (Aborted(z)) {
    CancelWith(z, kZsCancel);
    return true;
  }
  if (ShouldStatus(z)) PclShowStatus(z, false, false);
  return false;
}

// The other side cancelled: what is left on the line is the rest of its cancel.
void RemoteCancel(ZmRecord& z) {
  Report(z, kZsCancel);
  z.discardAtEnd = true;
}

// Ticks the line has been quiet, and since we last asked the sender for data.
uint32_t QuietTicks(ZmRecord& z) {
  if (z.heard) {
    z.heard = false;
    TickTimerStart(z.quietTimer, 0);
  }
  return TickTimerElapsed(z.quietTimer);
}

// What a waiting state heard: a header, nothing yet, a time-out or bad header, a cancel.
enum class Heard { Header, Nothing, Lost, Cancel };
Heard Listen(ZmRecord& z) {
  switch (HuntHeader(z)) {
    case Hunt::Header: return Heard::Header;
    case Hunt::BadCrc: return Heard::Lost;
    case Hunt::Cancel:
      RemoteCancel(z);
      return Heard::Cancel;
    case Hunt::None: break;
  }
  if (TickTimerExpired(z.replyTimer)) {
    SetStatusWord(kZsTimeout);
    return Heard::Lost;
  }
  SetStatusWord(kZsNoHeader);
  return Heard::Nothing;
}

int64_t FreeSpace() {
  struct statvfs vs {};
  if (statvfs(".", &vs) != 0) return 0;
  return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

// ---- The receive side's file ----

// Where a received name goes under the download-folder rule; false when the rule refuses it.
bool ReceiveTarget(const ShortStr& name, ShortStr& target) {
  const uint8_t mode = S::DownloadMode.get();
  const ShortStr folder = S::DownloadDir.get();
  const ShortStr dir = DirectoryOfPath(name);
  target = name;
  if (mode == 0) return true;
  if (dir.empty()) target = AddBackslash(folder) + name;
  if (mode != 2) return true;
  if (!dir.empty() && plat::CanonicalPath(plat::ResolveDosPath(dir)) != plat::CanonicalPath(plat::ResolveDosPath(folder)))
    return false;
  // The text matched; a link must not lead out of the folder either.
  return plat::PathInsideFolder(plat::ResolveDosPath(target), plat::ResolveDosPath(folder));
}

// A name that can be a file: not empty, no "." or "..".
bool UsableName(const ShortStr& name) {
  const std::size_t cut = name.find_last_of(":\\/");
  const ShortStr base = cut == ShortStr::npos ? name : name.substr(cut + 1);
  return !base.empty() && base != "." && base != "..";
}

// "name.1", "name.2", ... : the first that does not exist.
bool FreeRenamedPath(const std::string& path, std::string& renamed) {
  struct stat st {};
  for (int n = 1; n <= kRenameLimit; ++n) {
    renamed = path + "." + std::to_string(n);
    if (lstat(renamed.c_str(), &st) != 0 && errno == ENOENT) return true;
  }
  return false;
}

enum class OpenHow { Create, Resume, Append, Skip, SkipAbsent };

// What the management option (masked to its five bits) does with an existing file.
OpenHow ByManagement(const ZmRecord& z, bool exists, const struct stat& st) {
  if (z.skipIfAbsent && !exists) return OpenHow::SkipAbsent;
  if (!exists) return OpenHow::Create;
  const bool older = st.st_mtime < z.fileDate;
  const bool shorter = st.st_size < z.fileSize;
  switch (z.management & kMgmtMask) {
    case 0:
    case kMgmtClobber: return OpenHow::Create;
    case kMgmtNewerOrLonger: return older || shorter ? OpenHow::Create : OpenHow::Skip;
    case kMgmtCrc:
    case kMgmtNewer: return older ? OpenHow::Create : OpenHow::Skip;
    case kMgmtAppend: return OpenHow::Append;
    case kMgmtDiffers: return st.st_mtime == z.fileDate && st.st_size == z.fileSize ? OpenHow::Skip : OpenHow::Create;
    case kMgmtRename: return OpenHow::Create;  // under a new name (see ZmOpenReceiveFile)
    default: return OpenHow::Skip;              // protect, and every option we do not know
  }
}

}  // namespace

// ---- Framing ----

void ZmBuildHexHeader(ZmRecord& z, uint8_t type, const uint8_t bytes[4], std::string& out) {
  out += "**";
  out += static_cast<char>(kZDle);
  out += static_cast<char>(kZHex);
  PutHexByte(type, out);
  uint16_t crc = Crc16Step(type, 0);
  for (int i = 0; i < 4; ++i) {
    PutHexByte(bytes[i], out);
    crc = Crc16Step(bytes[i], crc);
  }
  crc = Crc16Step(0, Crc16Step(0, crc));
  PutHexByte(static_cast<uint8_t>(crc >> 8), out);
  PutHexByte(static_cast<uint8_t>(crc), out);
  out += '\r';
  out += static_cast<char>(0x8A);
  if (type != ZACK && type != ZFIN) out += static_cast<char>(kXon);
  z.lastSent = type != ZACK && type != ZFIN ? kXon : 0x8A;
}

void ZmBuildBinHeader(ZmRecord& z, uint8_t type, const uint8_t bytes[4], std::string& out) {
  out += static_cast<char>(kZPad);
  out += static_cast<char>(kZDle);
  out += static_cast<char>(z.crc32 ? kZBin32 : kZBin);
  PutEscaped(z, type, out);
  for (int i = 0; i < 4; ++i) PutEscaped(z, bytes[i], out);
  if (z.crc32) {
    uint32_t crc = Crc32Step(type, 0xFFFFFFFFu);
    crc = ~Crc32Block(bytes, 4, crc);
    for (int i = 0; i < 4; ++i) PutEscaped(z, static_cast<uint8_t>(crc >> (8 * i)), out);
  } else {
    uint16_t crc = Crc16Block(bytes, 4, Crc16Step(type, 0));
    crc = Crc16Step(0, Crc16Step(0, crc));
    PutEscaped(z, static_cast<uint8_t>(crc >> 8), out);
    PutEscaped(z, static_cast<uint8_t>(crc), out);
  }
}

void ZmBuildSubpacket(ZmRecord& z, const uint8_t* data, std::size_t n, uint8_t endCode, std::string& out) {
  PutEscapedRun(z, data, n, out);
  out += static_cast<char>(kZDle);
  out += static_cast<char>(endCode);
  z.lastSent = endCode;
  if (z.crc32) {
    uint32_t crc = Crc32Block(data, n, 0xFFFFFFFFu);
    crc = ~Crc32Step(endCode, crc);
    for (int i = 0; i < 4; ++i) PutEscaped(z, static_cast<uint8_t>(crc >> (8 * i)), out);
  } else {
    uint16_t crc = Crc16Step(endCode, Crc16Block(data, n, 0));
    crc = Crc16Step(0, Crc16Step(0, crc));
    PutEscaped(z, static_cast<uint8_t>(crc >> 8), out);
    PutEscaped(z, static_cast<uint8_t>(crc), out);
  }
  if (endCode == ZCRCW) {
    out += static_cast<char>(kXon);
    z.lastSent = kXon;
  }
}

// ---- File information ----

int64_t NowUnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string OctalText(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%012llo", static_cast<unsigned long long>(value < 0 ? 0 : value));
  return text;
}

std::string TrimOctalText(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.back()) < 33) text.remove_suffix(1);
  while (!text.empty() && (static_cast<uint8_t>(text.front()) < 33 || text.front() == '0')) text.remove_prefix(1);
  return std::string(text);
}

int64_t OctalTextToNumber(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return 0;
    value = value * 8 + (c - '0');
    if (value > 0xFFFFFFFFLL) return 0;
  }
  return value;
}

std::string ZmBuildFileInfo(const ZmRecord& z) {
  std::string name = z.fileName;
  if (!(z.options & kPclFullPath)) {
    const std::size_t cut = name.find_last_of(":\\/");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  if (z.dotsToSlashes) std::replace(name.begin(), name.end(), '.', '/');
  std::string info = name;
  info += '\0';
  info += std::to_string(z.fileSize);
  info += ' ';
  info += OctalText(z.fileDate);
  info += '\0';
  return info;
}

void ZmParseFileInfo(ZmRecord& z, const uint8_t* data, std::size_t n) {
  const std::string_view all(reinterpret_cast<const char*>(data), n);
  const std::size_t nul = all.find('\0');
  std::string name(all.substr(0, std::min<std::size_t>(nul, 254)));
  // A name is no place for control characters (a line break, an escape sequence); '_'
  // rather than the status box's '?', which a later mask would take for a wildcard.
  for (char& c : name)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '_';
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!(z.options & kPclKeepPath)) {
    const std::size_t cut = name.find_last_of(":\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  z.fileName = Cut(name);
  std::string_view rest = nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);
  rest = rest.substr(0, rest.find('\0'));
  const std::size_t blank = rest.find(' ');
  const std::string_view sizeWord = rest.substr(0, blank);
  int64_t size = 0;
  for (char c : sizeWord) {
    if (c < '0' || c > '9' || size > (int64_t{1} << 50)) {
      size = 0;
      break;
    }
    size = size * 10 + (c - '0');
  }
  z.fileSize = size;
  if (blank == std::string_view::npos) {
    z.fileDate = NowUnixSeconds();
    return;
  }
  std::string_view dateWord = rest.substr(blank + 1);
  while (!dateWord.empty() && dateWord.front() == ' ') dateWord.remove_prefix(1);
  dateWord = dateWord.substr(0, dateWord.find(' '));
  z.fileDate = OctalTextToNumber(TrimOctalText(dateWord));
}

// ---- The received file ----

void ZmOpenReceiveFile(PclRecord& pcl) {
  ZmRecord& z = static_cast<ZmRecord&>(pcl);
  SetStatusWord(kZsOk);
  ShortStr target;
  if (!z.fileMask.empty()) {
    target = z.fileMask;  // ZRECEIVE's name, used as given (ZRECEIVE checked it)
  } else if (!UsableName(z.fileName) || !ReceiveTarget(z.fileName, target)) {
    SetStatusWord(kZsAccessDenied);
    return;
  }
  std::string path = plat::ResolveDosPath(target);
  struct stat st {};
  bool exists = false;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      SetStatusWord(kZsAccessDenied);
      return;
    }
    exists = true;
  } else if (errno != ENOENT) {
    SetStatusWord(StatusOfErrno(errno));
    return;
  }
  const bool resumeAsked = z.conversion == kConvResume || z.resume;
  OpenHow how = resumeAsked && exists && st.st_size < z.fileSize ? OpenHow::Resume : ByManagement(z, exists, st);
  if (how == OpenHow::SkipAbsent) return SetStatusWord(kZsNotExist);
  if (how == OpenHow::Skip) return SetStatusWord(kZsNoOverwrite);
  if (how == OpenHow::Create && exists && (z.management & kMgmtMask) == kMgmtRename) {
    std::string renamed;
    if (!FreeRenamedPath(path, renamed)) return SetStatusWord(kZsNoOverwrite);
    path = renamed;
    target = Cut(target + renamed.substr(renamed.rfind('.')));
    if (z.port) PortReportError(*z.port, kZsRenamed);  // a note for the log, no error
  }
  int flags = O_WRONLY | O_CLOEXEC;
  if (how == OpenHow::Create) flags |= O_CREAT | O_TRUNC;
  const int fd = open(path.c_str(), flags, 0666);
  if (fd < 0) return SetStatusWord(StatusOfErrno(errno));
  // Resume continues at the end of what is there; append adds the whole file after it.
  z.position = how == OpenHow::Resume ? st.st_size : 0;
  if (how != OpenHow::Create && lseek(fd, 0, SEEK_END) < 0) {
    close(fd);
    return SetStatusWord(StatusOfErrno(errno));
  }
  z.fd = fd;
  z.fileOpen = true;
  z.receivePath = path;
  z.keptLength = how == OpenHow::Create ? -1 : st.st_size;
  z.keptDate = st.st_mtime;
  z.fileName = target;
  z.lastName = target;
  z.bytesDone = z.position;
  z.bytesRemaining = std::max<int64_t>(0, z.fileSize - z.position);
  z.textConversion = z.conversion == kConvText;
  PclStartWriteWindow(z);
}

bool ZmCloseReceiveFile(PclRecord& pcl, bool complete) {
  if (!pcl.fileOpen) return true;
  PclFlushWriteBuffer(pcl);
  bool ok = GetStatusWord() == kZsOk;
  // Only a whole file carries the sender's date; a part is dated a second before it, so
  // "transfer if newer" sends it again instead of taking it for the complete file.
  const bool whole = ok && complete;
  if (pcl.fileDate > 0) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(pcl.fileDate - (whole ? 0 : 1)), 0}};
    futimens(pcl.fd, times);
  }
  if (close(pcl.fd) != 0 && ok) {
    SetStatusWord(kZsDiskFull);
    ok = false;
  }
  pcl.fd = -1;
  pcl.fileOpen = false;
  return ok;
}

// ---- The record ----

bool ZmCreate(ZmRecord& z, ZmPort* port, uint16_t options) {
  z = ZmRecord{};
  if (!PclCreate(z, port)) return false;
  if (port && port->buffered && port->outBuffer.size() < 2048 + 30) {
    Report(z, kZsPortTooSmall);
    return false;
  }
  z.options = options;
  z.blockSizeIndex = (options & 0x8000) ? 1 : 0;
  z.blockSize = z.blockSizeIndex ? 8192 : 1024;
  z.currentBlock = z.blockSize;
  z.transferWait = 1092;
  z.management = kMgmtNewer;
  z.hooks.openReceive = ZmOpenReceiveFile;
  z.hooks.closeReceive = ZmCloseReceiveFile;
  if (!GetMemChecked(z.data, z.blockSize)) {
    SetStatusWord(kZsNoMemory);
    return false;
  }
  try {
    z.work.reserve(2 * z.blockSize + 32);
  } catch (const std::bad_alloc&) {
    SetStatusWord(kZsNoMemory);
    return false;
  }
  SetStatusWord(kZsOk);
  return true;
}

void ZmFree(ZmRecord& z) {
  PclFree(z);
  FreeMemChecked(z.data);
  std::string().swap(z.work);
}

void ZmSetFileOption(ZmRecord& z, bool override, bool skipIfAbsent, uint8_t option) {
  z.managementOverride = override;
  z.skipIfAbsent = skipIfAbsent;
  z.management = option;
}

void ZmSetConvertOption(ZmRecord& z, uint8_t value) { z.conversion = value; }
void ZmSetResume(ZmRecord& z, bool on) { z.resume = on; }

// ---- Receiving ----

namespace {

void RxFail(ZmRecord& z) {
  z.transferFailed = true;
  z.rxState = RxError;
}

// Time-out or bad CRC while waiting for data or the end of the file.
void RxLostSync(ZmRecord& z) {
  if (AnotherTry(z, z.handshakeRetries)) {
    z.rxState = RxSendPosition;
  } else {
    Report(z, kZsNoHandshake);
    RxFail(z);
  }
}

// A header that does not fit the state: ask for the data again, up to the error limit.
void RxUnexpected(ZmRecord& z, bool attention) {
  if (AnotherTry(z, z.errorLimit)) {
    if (attention) SendAttention(z);
    z.rxState = RxSendPosition;
  } else {
    CancelWith(z, kZsTooManyErrors);
    RxFail(z);
  }
}

// After our cancel the part must not stay under the file's name as if it were the file: a
// file this transfer made goes, one it added to is cut back to what it was.
void DropPartialFile(ZmRecord& z) {
  if (z.receivePath.empty()) return;
  if (z.keptLength < 0) {
    unlink(z.receivePath.c_str());
  } else if (truncate(z.receivePath.c_str(), z.keptLength) == 0) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {static_cast<time_t>(z.keptDate), 0}};
    utimensat(AT_FDCWD, z.receivePath.c_str(), times, 0);
  }
  z.receivePath.clear();
}

// The file under way ends unfinished: what arrived is kept (a later resume continues it),
// dated so that it is not taken for the whole file.
void RxAbandonFile(ZmRecord& z) {
  if (!z.fileOpen) return;
  z.hooks.closeReceive(z, false);
  z.transferFailed = true;
  FileEvent(z, kLogReceiveFailed);
}

// A new sender's ZRQINIT while a file was coming: the old sender is gone, the new one is
// served from the start.
void RxNewSender(ZmRecord& z) {
  RxAbandonFile(z);
  z.rxState = RxRequestFile;
}

// The host talks plain text again and has stopped: the sender is gone.
void RxSenderGone(ZmRecord& z) {
  if (z.fileOpen) {
    RxAbandonFile(z);
  } else if (!z.fileOffered) {
    Report(z, kZsNoHandshake);
    z.transferFailed = true;
  }
  z.rxState = RxCleanup;
}

// We (again) ask the sender for the data from our position.
void StartAsking(ZmRecord& z) {
  TickTimerStart(z.askTimer, 0);
  z.plainRun = 0;
}

// While we wait: a sender that has gone quiet waits for a header of ours that the line
// lost, and is asked again. When a few asks brought no Zmodem header and the host talks
// plain text, the sender is gone; a silent line is left to the time-outs.
enum class Quiet { No, AskAgain, SenderGone };
Quiet WhileQuiet(ZmRecord& z) {
  if (QuietTicks(z) < kNudgeTicks || TickTimerElapsed(z.askTimer) < kNudgeTicks) return Quiet::No;
  if (z.nudges < kMaxNudges) {
    ++z.nudges;
    ++z.packetErrors;
    TickTimerStart(z.askTimer, 0);
    return Quiet::AskAgain;
  }
  return z.plainRun >= kMinHostText ? Quiet::SenderGone : Quiet::No;
}

void RxFileDone(ZmRecord& z) {
  const bool ok = z.hooks.closeReceive(z, true);
  if (!ok) z.transferFailed = true;
  FileEvent(z, ok ? kLogReceiveOk : kLogReceiveFailed);
  z.rxState = RxRequestFile;
}

int RxWaitFileStep(ZmRecord& z) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) {
    switch (WhileQuiet(z)) {
      case Quiet::No: return kStepWaiting;
      case Quiet::AskAgain: z.rxState = RxRequestFile; break;  // our header again
      case Quiet::SenderGone: RxSenderGone(z); break;
    }
    return kStepNext;
  }
  z.nudges = 0;
  if (heard == Heard::Cancel) return RxFail(z), kStepNext;
  if (heard == Heard::Lost) {
    if (++z.retries < z.handshakeRetries) {
      z.rxState = RxRequestFile;
    } else {
      Report(z, kZsNoHandshake);
      z.transferFailed = true;
      z.rxState = RxCleanup;
    }
    return kStepNext;
  }
  switch (z.rxType) {
    case ZRQINIT: z.rxState = RxRequestFile; break;
    case ZSINIT:
      z.retries = 0;
      StartSubpacket(z);
      z.rxState = RxCollectInit;
      break;
    case ZFILE:
      z.conversion = z.rxBytes[ZF0];
      z.transport = z.rxBytes[ZF2];
      if (!z.managementOverride) {
        z.management = z.rxBytes[ZF1] & kMgmtMask;
        z.skipIfAbsent = (z.rxBytes[ZF1] & kMgmtSkipIfAbsent) != 0;
        if (z.management == 0) z.management = kMgmtNewer;
      }
      z.retries = 0;
      StartSubpacket(z);
      z.rxState = RxCollectFile;
      break;
    case ZFIN:
    case ZCOMPL:
      z.retries = 0;
      z.rxState = RxSendFinish;
      break;
    case ZFERR:
    case ZCOMMAND:  // commands are never run
      PortReportError(*z.port, kZsNotExist);
      FileEvent(z, kLogReceiveSkip);
      SendHexHeader(z, ZCOMPL, 0);
      z.rxState = RxSendFinish;
      break;
    case ZFREECNT:
      SendHexHeader(z, ZACK, static_cast<uint32_t>(std::min<int64_t>(FreeSpace(), 0xFFFFFFFFLL)));
      break;
    default: break;
  }
  return kStepNext;
}

// ZFILE and ZSINIT subpackets.
int RxCollectHeaderData(ZmRecord& z, int next) {
  switch (CollectSubpacket(z)) {
    case Collect::Done: z.rxState = next; return kStepNext;
    case Collect::Bad: z.rxState = RxRequestFile; return kStepNext;
    case Collect::Cancel:
      RemoteCancel(z);
      RxFail(z);
      return kStepNext;
    case Collect::NewSender:
      RxNewSender(z);
      return kStepNext;
    case Collect::Waiting: break;
  }
  if (!TickTimerExpired(z.replyTimer)) return kStepWaiting;
  if (++z.retries < z.handshakeRetries) {
    SendHexHeader(z, ZNAK, 0);
    TickTimerStart(z.replyTimer, z.transferWait);
    if (next == RxSendInitAck) z.rxState = RxWaitFile;
  } else {
    z.transferFailed = true;
    z.rxState = RxCleanup;
  }
  return kStepNext;
}

void RxOpenFileStep(ZmRecord& z) {
  ZmParseFileInfo(z, z.data.data(), z.sub.count);
  z.fileOffered = true;
  z.packetErrors = 0;
  FileEvent(z, kLogReceiveStart);
  const bool accepted = !z.hooks.accept || z.hooks.accept(z);
  if (accepted) z.hooks.openReceive(z);
  const uint16_t status = accepted ? GetStatusWord() : uint16_t{kZsNoOverwrite};
  if (status == kZsOk) {
    TickTimerStart(z.elapsed, 0);
    z.rxState = RxSendPosition;
  } else if (status == kZsNotExist || status == kZsNoOverwrite) {
    PortReportError(*z.port, status);
    z.preparedHeader = ZSKIP;
    FileEvent(z, kLogReceiveSkip);
    z.rxState = RxRequestFile;
  } else {
    CancelWith(z, status);
    RxFail(z);
  }
}

void RxWriteData(ZmRecord& z) {
  z.hooks.writeBlock(z, z.data.data(), z.sub.count);
  if (GetStatusWord() != kZsOk) {
    CancelWith(z, GetStatusWord());
    RxFail(z);
    return;
  }
  const int64_t n = static_cast<int64_t>(z.sub.count);
  z.position += n;
  z.bytesDone += n;
  z.bytesRemaining = std::max<int64_t>(0, z.bytesRemaining - n);
  z.badRun = 0;
  z.nudges = 0;
}

int RxCollectDataStep(ZmRecord& z) {
  const Collect got = CollectSubpacket(z);
  if (got == Collect::Cancel) {
    RemoteCancel(z);
    return RxFail(z), kStepNext;
  }
  if (got == Collect::NewSender) return RxNewSender(z), kStepNext;
  if (got == Collect::Bad) {
    // Every bad subpacket since the last good one counts, so a line that garbles each
    // resend still ends the transfer.
    if (z.retries < z.errorLimit && ++z.badRun <= z.errorLimit) {
      SendAttention(z);
      z.rxState = RxSendPosition;
    } else {
      CancelWith(z, kZsGarbage);  // the sender must stop, or the rest shows as text
      RxFail(z);
    }
    return kStepNext;
  }
  if (got == Collect::Waiting) {
    if (!TickTimerExpired(z.replyTimer)) {
      // A sender that stopped inside a subpacket: its end was lost (it waits for our
      // answer), or a new sender started.
      const Quiet quiet = WhileQuiet(z);
      if (quiet == Quiet::No) return kStepWaiting;
      if (DataHoldZrqinit(z)) return RxNewSender(z), kStepNext;
      if (quiet == Quiet::SenderGone) return RxSenderGone(z), kStepNext;
      SendAttention(z);
      z.rxState = RxSendPosition;
      return kStepNext;
    }
    if (++z.retries >= z.errorLimit) {
      CancelWith(z, kZsTimeout);
      return RxFail(z), kStepNext;
    }
    SendAttention(z);
    ++z.packetErrors;
    ++z.retries;
    z.rxState = RxSendPosition;
    return kStepNext;
  }
  const uint8_t end = z.sub.endCode;
  RxWriteData(z);
  if (z.rxState == RxError) return kStepNext;
  StartSubpacket(z);
  switch (end) {
    case ZCRCE:
      z.retries = 0;
      z.rxState = RxWaitEof;
      break;
    case ZCRCW:
      SendHexHeader(z, ZACK, static_cast<uint32_t>(z.position));
      StartAsking(z);
      TickTimerStart(z.replyTimer, z.transferWait);
      z.rxState = RxWaitData;
      break;
    case ZCRCQ: SendHexHeader(z, ZACK, static_cast<uint32_t>(z.position)); break;
    default: break;  // ZCRCG: the next subpacket follows at once
  }
  return kStepNext;
}

int RxWaitDataStep(ZmRecord& z, bool atEof) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) {
    switch (WhileQuiet(z)) {
      case Quiet::No: return kStepWaiting;
      case Quiet::AskAgain: SendHexHeader(z, ZRPOS, static_cast<uint32_t>(z.position)); break;
      case Quiet::SenderGone: RxSenderGone(z); break;
    }
    return kStepNext;
  }
  if (heard == Heard::Cancel) return RxFail(z), kStepNext;
  if (heard == Heard::Lost) {
    RxLostSync(z);
    return kStepNext;
  }
  z.nudges = 0;
  if (z.rxType == ZRQINIT) {  // a new sender: the one of this file is gone
    RxNewSender(z);
    return kStepNext;
  }
  if (atEof) {  // RxWaitEof: only the end of the file is right here
    if (z.rxType == ZEOF) {
      SetStatusWord(kZsEndOfFile);
      RxFileDone(z);
    } else {
      RxUnexpected(z, true);
    }
    return kStepNext;
  }
  switch (z.rxType) {
    case ZFILE: z.rxState = RxSendPosition; break;
    case ZNAK: RxUnexpected(z, false); break;
    case ZDATA:
      if (z.rxPosition == static_cast<uint32_t>(z.position)) {
        z.retries = 0;
        StartSubpacket(z);
        z.rxState = RxCollectData;
      } else {
        RxUnexpected(z, true);
      }
      break;
    case ZEOF:
      SetStatusWord(kZsEndOfFile);
      z.rxState = RxCheckEof;
      break;
    default: RxUnexpected(z, true); break;
  }
  return kStepNext;
}

// What may still trail the sender's ZFIN header on the line: line ends, flow control, NUL.
bool TrailsAHeader(int c) {
  const int low = c & 0x7F;
  return low == '\r' || low == '\n' || low == 0x11 || low == 0x13 || low == 0;
}

// A whole hex header at p (a repeated ZFIN, say): its length, 0 when there is none.
std::size_t HexHeaderLength(const uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && i < 2 && p[i] == kZPad) ++i;
  if (i == 0 || i + 16 > n || p[i] != kZDle || p[i + 1] != kZHex) return 0;
  for (std::size_t k = i + 2; k < i + 16; ++k)
    if (!((p[k] >= '0' && p[k] <= '9') || (p[k] >= 'a' && p[k] <= 'f'))) return 0;
  return i + 16;
}

// What trails the end of a transfer on the line: what is left of the "OO", line ends and
// flow control, and headers the sender repeated. The first other byte is the host's and stays for the screen.
void DiscardTransferEnd(ZmRecord& z) {
  ZmPort& port = *z.port;
  for (int budget = kStepBudget; budget > 0; --budget) {
    if (port.inHead >= port.inTail) {  // read ahead what has come
      if (PortGetChar(port) < 0) return;
      PortUnreadChar(port);
    }
    const uint8_t* p = port.inBuffer.data() + port.inHead;
    const bool over = *p == 'O' && z.overAndOut < 2;  // the rest of the "OO", no more
    if (over || TrailsAHeader(*p)) {
      z.overAndOut += over;
      ++port.inHead;
      continue;
    }
    const std::size_t header = HexHeaderLength(p, port.inTail - port.inHead);
    if (header == 0) return;
    port.inHead += header;
  }
}

int RxWaitOverAndOutStep(ZmRecord& z) {
  for (int budget = kStepBudget; budget > 0; --budget) {
    const int c = PortGetChar(*z.port);
    if (c < 0) break;
    // Anything else means the sender is gone and the host talks again: a sender whose
    // "OO" never came (sz empties its tty as it ends, which loses it on a pty) must not
    // hold the terminal for the whole finish wait.
    if (c == 'O' ? ++z.overAndOut == 2 : !TrailsAHeader(c)) {
      if (c != 'O') PortUnreadChar(*z.port);  // the host's own text
      z.rxState = RxCleanup;
      return kStepNext;
    }
  }
  if (!TickTimerExpired(z.replyTimer)) return kStepWaiting;
  z.rxState = ++z.retries < z.finishRetries ? RxSendFinish : RxCleanup;
  return kStepNext;
}

}  // namespace

void ZmReceiveInit(ZmRecord& z) {
  z.rxState = RxRequestFile;
  z.preparedHeader = ZRINIT;
  z.fileOffered = false;
  z.overAndOut = 2;  // no "OO" is due before our ZFIN
  BeginTransfer(z);
}

int ZmReceiveStep(ZmRecord& z) {
  if (z.rxState < RxError && CancelledByUser(z)) RxFail(z);
  switch (z.rxState) {
    case RxRequestFile:
      z.canCount = 0;
      z.hunt = ZmHunt{};
      TickTimerStart(z.replyTimer, kRequestDelayTicks);
      z.rxState = RxDelay;
      return kStepNext;
    case RxDelay: {
      if (!TickTimerExpired(z.replyTimer)) return kStepWaiting;
      uint8_t bytes[4] = {0, 0, 0, z.preparedHeader == ZRINIT ? kReceiverFlags : uint8_t{0}};
      SendHexHeaderBytes(z, z.preparedHeader, bytes);
      z.preparedHeader = ZRINIT;
      TickTimerStart(z.askTimer, 0);
      TickTimerStart(z.replyTimer, z.transferWait);
      z.rxState = RxWaitFile;
      return kStepNext;
    }
    case RxWaitFile: return RxWaitFileStep(z);
    case RxCollectFile: return RxCollectHeaderData(z, RxOpenFile);
    case RxCollectInit: return RxCollectHeaderData(z, RxSendInitAck);
    case RxSendInitAck:
      std::fill(std::begin(z.attention), std::end(z.attention), 0);
      std::copy_n(z.data.begin(), std::min<std::size_t>(z.sub.count, sizeof z.attention), z.attention);
      z.escapeAll = (z.rxBytes[ZF0] & kEscCtl) != 0;  // the ZSINIT header is still the last one
      SendHexHeader(z, ZACK, 0);
      TickTimerStart(z.replyTimer, z.transferWait);
      z.rxState = RxWaitFile;
      return kStepNext;
    case RxOpenFile: RxOpenFileStep(z); return kStepNext;
    case RxSendPosition:
      PortFlushInput(*z.port);
      z.hunt = ZmHunt{};
      SendHexHeader(z, ZRPOS, static_cast<uint32_t>(z.position));
      StartAsking(z);
      TickTimerStart(z.replyTimer, z.transferWait);
      z.rxState = RxWaitData;
      return kStepNext;
    case RxWaitData: return RxWaitDataStep(z, false);
    case RxCollectData: return RxCollectDataStep(z);
    case RxWaitEof: return RxWaitDataStep(z, true);
    case RxCheckEof:
      if (z.rxPosition == static_cast<uint32_t>(z.position)) {
        RxFileDone(z);
      } else {
        // A ZEOF the sender sent before it saw our ZRPOS: ask again, but keep what waits,
        // since the sender's answer to the first ZRPOS may already be behind it.
        SendHexHeader(z, ZRPOS, static_cast<uint32_t>(z.position));
        TickTimerStart(z.replyTimer, z.transferWait);
        z.rxState = RxWaitData;
      }
      return kStepNext;
    case RxSendFinish:
      SendHexHeader(z, ZFIN, static_cast<uint32_t>(z.position));
      TickTimerStart(z.replyTimer, z.finishWait);
      z.overAndOut = 0;
      z.rxState = RxWaitOverAndOut;
      return kStepNext;
    case RxWaitOverAndOut: return RxWaitOverAndOutStep(z);
    case RxError:
      if (z.fileOpen) {
        z.hooks.closeReceive(z, false);
        if (z.cancelSent) DropPartialFile(z);
        FileEvent(z, kLogReceiveFailed);
      }
      if (z.cancelSent) {
        // The sender sends on until it sees our cancel: its rest is no text for the screen.
        TickTimerStart(z.replyTimer, z.drainWait);
        z.heard = true;
        z.rxState = RxDiscardRest;
      } else if (PortOutUsed(*z.port) > 0) {
        TickTimerStart(z.replyTimer, z.drainWait);
        z.rxState = RxDrain;
      } else {
        z.rxState = RxCleanup;
      }
      return kStepNext;
    case RxDrain:
      if (PortOutUsed(*z.port) > 0 && !TickTimerExpired(z.replyTimer)) return kStepWaiting;
      z.rxState = RxCleanup;
      return kStepNext;
    case RxDiscardRest: {
      bool took = false;
      for (int n = 0; n < 4 && PortCharReady(*z.port); ++n) {
        PortFlushInput(*z.port);
        took = z.heard = true;
      }
      if (QuietTicks(z) < kSenderStoppedTicks && !TickTimerExpired(z.replyTimer)) return took ? kStepNext : kStepWaiting;
      z.rxState = RxCleanup;
      return kStepNext;
    }
    case RxCleanup:
      PclShowStatus(z, false, true);
      // After a cancel what waits is the rest of the transfer; otherwise it is the host's
      // (what trails the sender's last frame was read with it).
      if (z.discardAtEnd) PortFlushInput(*z.port);
      else DiscardTransferEnd(z);
      z.rxState = RxDone;
      return kStepNext;
    default: return kStepDone;
  }
}

void ZmReceive(ZmRecord& z) {
  ZmReceiveInit(z);
  // The idle hook runs after every step that waits, and at least once a tick: a line that
  // never pauses must not freeze the window or hide the user's abort.
  uint32_t lastIdle = DosTicks();
  for (;;) {
    const int r = ZmReceiveStep(z);
    if (r == kStepDone) return;
    const bool waiting = r == kStepWaiting;
    if (!z.hooks.idle || (!waiting && DosTicks() == lastIdle)) continue;
    lastIdle = DosTicks();
    z.hooks.idle(z, waiting);
  }
}

// ---- Transmitting ----

namespace {

void TxFail(ZmRecord& z) {
  z.transferFailed = true;
  z.txState = TxError;
}

void SendFileHeader(ZmRecord& z) {
  uint8_t bytes[4] = {};
  bytes[ZF0] = z.resume ? uint8_t{kConvResume} : z.conversion;
  bytes[ZF1] = static_cast<uint8_t>(z.management | (z.skipIfAbsent ? kMgmtSkipIfAbsent : 0));
  bytes[ZF2] = z.transport;
  SendBinHeader(z, ZFILE, bytes);
  const std::string info = ZmBuildFileInfo(z);
  std::string out;
  ZmBuildSubpacket(z, reinterpret_cast<const uint8_t*>(info.data()), info.size(), ZCRCW, out);
  Send(z, out);
  TickTimerStart(z.replyTimer, z.transferWait);
}

void TakeReceiverCaps(ZmRecord& z) {
  z.receiverWindow = z.rxBytes[ZP0] + 256u * z.rxBytes[ZP1];
  z.crc32 = (z.rxBytes[ZF0] & kCanFc32) != 0;
  z.escapeAll = z.escapeAll || (z.rxBytes[ZF0] & kEscCtl);
}

// The receiver asked for data from a position: smaller blocks for a while.
void TxReposition(ZmRecord& z, bool countError) {
  if (countError) ++z.packetErrors;
  z.position = z.rxPosition;
  z.bytesDone = z.position;
  z.currentBlock = std::max(kMinBlock, z.currentBlock / 2);
  z.smallBlocksLeft = kSmallBlocksAfterZrpos;
  PortFlushOutput(*z.port);
  z.txState = TxStartData;
}

void TxCloseFile(ZmRecord& z, int kind) {
  z.hooks.closeSend(z);
  FileEvent(z, kind);
}

// Headers that end the sending: the receiver aborted or cancelled.
bool TxReceiverQuit(ZmRecord& z) {
  if (z.rxType != ZABORT && z.rxType != ZCAN) return false;
  Report(z, kZsCancel);
  TxFail(z);
  return true;
}

int TxWaitInitStep(ZmRecord& z) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) return kStepWaiting;
  if (heard == Heard::Cancel) return TxFail(z), kStepNext;
  if (heard == Heard::Lost) {
    if (AnotherTry(z, z.handshakeRetries)) {
      SendHexHeader(z, ZRQINIT, 0);
      TickTimerStart(z.replyTimer, z.transferWait);
    } else {
      Report(z, kZsNoHandshake);
      TxFail(z);
    }
    return kStepNext;
  }
  if (z.rxType == ZRINIT) {
    TakeReceiverCaps(z);
    z.txState = TxNextFile;
  } else if (z.rxType == ZCHALLENGE) {
    SendHexHeaderBytes(z, ZACK, z.rxBytes);
  } else if (z.rxType != ZRQINIT) {
    SendHexHeader(z, ZNAK, 0);
  }
  return kStepNext;
}

void TxNextFileStep(ZmRecord& z) {
  ShortStr name;
  if (!z.hooks.nextFile(z, name)) {
    z.txState = TxSendFinish;
    return;
  }
  z.fileName = name;
  z.lastName = name;
  z.fileOffered = true;
  z.fileSize = 0;
  z.bytesDone = 0;
  z.packetErrors = 0;
  PclLog(z, kLogTransmitStart);
  z.hooks.openSend(z);
  if (GetStatusWord() != kZsOk) {
    CancelWith(z, GetStatusWord());
    TxFail(z);
    return;
  }
  ShowFileStatus(z);  // with the file's size
  TickTimerStart(z.elapsed, 0);
  z.retries = 0;
  z.txState = TxSendFile;
}

int TxWaitFileReplyStep(ZmRecord& z) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) return kStepWaiting;
  if (heard == Heard::Cancel) return TxFail(z), kStepNext;
  // A receiver that got a damaged file header answers ZNAK. (A second ZRINIT is only its
  // answer to our ZRQINIT: sending the file header again would start the file twice.)
  if (heard == Heard::Lost || z.rxType == ZNAK) {
    if (AnotherTry(z, z.handshakeRetries)) {
      SendFileHeader(z);
    } else {
      Report(z, kZsTimeout);
      TxFail(z);
    }
    return kStepNext;
  }
  if (TxReceiverQuit(z)) return kStepNext;
  switch (z.rxType) {
    case ZSKIP:
      SetStatusWord(kZsSkip);
      PclShowStatus(z, false, false);
      TxCloseFile(z, kLogTransmitSkip);
      z.txState = TxNextFile;
      break;
    case ZRPOS:
      z.position = z.rxPosition;
      z.bytesDone = z.position;
      z.txState = TxStartData;
      break;
    case ZCRC: {
      uint8_t bytes[4];
      PutPosition(bytes, PclFileCrc32(z, z.rxPosition));
      SendHexHeaderBytes(z, ZCRC, bytes);
      break;
    }
    default: break;
  }
  return kStepNext;
}

void TxPrepareBlockStep(ZmRecord& z) {
  uint32_t size = z.blockSize;
  if (z.smallBlocksLeft > 0) {
    size = z.currentBlock;
    --z.smallBlocksLeft;
  } else {
    z.currentBlock = z.blockSize;
  }
  z.hooks.readBlock(z, z.data.data(), size, z.blockLength, z.blockLast);
  if (GetStatusWord() != kZsOk) {
    CancelWith(z, GetStatusWord());
    TxFail(z);
    return;
  }
  uint8_t end = ZCRCG;
  if (z.blockLast) end = ZCRCE;
  else if (z.receiverWindow && z.bytesSinceAck + z.blockLength >= z.receiverWindow) end = ZCRCW;
  // ZSEND -w n: beyond the receiver's window by more than n, every block waits for its ZACK.
  if (z.windowSwitch && z.position > static_cast<int64_t>(z.receiverWindow) + z.windowSwitch) end = ZCRCW;
  z.bytesSinceAck += static_cast<uint32_t>(z.blockLength);
  z.lastEndCode = end;
  z.work.clear();
  ZmBuildSubpacket(z, z.data.data(), z.blockLength, end, z.work);
  z.retries = 0;
  z.txState = TxSendBlock;
}

void TxSendBlockStep(ZmRecord& z) {
  if (PortCharReady(*z.port)) {
    const Hunt got = HuntHeader(z);
    if (got == Hunt::Cancel) {
      Report(z, kZsCancel);
      return TxFail(z);
    }
    if (got == Hunt::BadCrc) {
      SendHexHeader(z, ZNAK, 0);
    } else if (got == Hunt::Header) {
      if (TxReceiverQuit(z)) return;
      if (z.rxType == ZRPOS) return TxReposition(z, true);
      if (z.rxType != ZRINIT && z.rxType != ZACK && z.rxType != ZSKIP) SendHexHeader(z, ZNAK, 0);
    }
  }
  if (PortOutFree(*z.port) < static_cast<int>(z.work.size())) {
    Report(z, kZsBufferFull);
    return TxFail(z);
  }
  Send(z, z.work);
  z.position += static_cast<int64_t>(z.blockLength);
  z.bytesDone = z.position;
  z.bytesRemaining = std::max<int64_t>(0, z.fileSize - z.position);
  if (z.blockLast) {
    z.retries = 0;
    z.txState = TxSendEof;
  } else if (z.lastEndCode == ZCRCW) {
    TickTimerStart(z.replyTimer, z.transferWait);
    z.txState = TxWaitAck;
  } else {
    z.txState = TxPrepareBlock;
  }
}

int TxWaitAckStep(ZmRecord& z) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) return kStepWaiting;
  if (heard == Heard::Cancel) return TxFail(z), kStepNext;
  if (heard == Heard::Lost) {
    // The data go again from the position; a receiver that stays silent ends it.
    ++z.packetErrors;
    if (++z.ackTimeouts > z.handshakeRetries) {
      Report(z, kZsTimeout);
      TxFail(z);
    } else {
      z.txState = TxStartData;
    }
    return kStepNext;
  }
  if (TxReceiverQuit(z)) return kStepNext;
  if (z.rxType == ZACK) {
    z.ackTimeouts = 0;
    z.txState = TxStartData;
  } else if (z.rxType == ZRPOS) {
    z.ackTimeouts = 0;
    TxReposition(z, false);
  } else {
    SendHexHeader(z, ZNAK, 0);
  }
  return kStepNext;
}

int TxWaitEofReplyStep(ZmRecord& z) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) return kStepWaiting;
  if (heard == Heard::Cancel) return TxFail(z), kStepNext;
  if (heard == Heard::Lost) {
    if (AnotherTry(z, z.errorLimit)) {
      z.txState = TxSendEof;
    } else {
      Report(z, kZsTimeout);
      TxFail(z);
    }
    return kStepNext;
  }
  if (TxReceiverQuit(z)) return kStepNext;
  switch (z.rxType) {
    case ZRINIT:
    case ZSKIP:
      TxCloseFile(z, kLogTransmitOk);
      z.txState = TxNextFile;
      break;
    case ZACK: break;
    case ZRPOS: TxReposition(z, true); break;
    default: SendHexHeader(z, ZNAK, 0); break;
  }
  return kStepNext;
}

int TxWaitFinishStep(ZmRecord& z) {
  const Heard heard = Listen(z);
  if (heard == Heard::Nothing) return kStepWaiting;
  if (heard == Heard::Header && z.rxType == ZFIN) Send(z, "OO");
  SetStatusWord(kZsOk);
  z.txState = TxCleanup;
  return kStepNext;
}

}  // namespace

void ZmTransmitInit(ZmRecord& z) {
  z.txState = TxInitial;
  z.fileOffered = false;
  z.findFirst = true;
  BeginTransfer(z);
}

int ZmTransmitStep(ZmRecord& z) {
  if (z.txState < TxError && CancelledByUser(z)) TxFail(z);
  switch (z.txState) {
    case TxInitial: {
      static const char kStart[] = "rz\r";
      std::fill(std::begin(z.attention), std::end(z.attention), 0);
      std::copy_n(kStart, 3, z.attention);
      SendAttention(z);
      std::fill(std::begin(z.attention), std::end(z.attention), 0);
      SendHexHeader(z, ZRQINIT, 0);
      TickTimerStart(z.replyTimer, z.transferWait);
      z.retries = 0;
      z.txState = TxWaitInit;
      return kStepNext;
    }
    case TxWaitInit: return TxWaitInitStep(z);
    case TxNextFile: TxNextFileStep(z); return kStepNext;
    case TxSendFile:
      SendFileHeader(z);
      z.retries = 0;
      z.txState = TxWaitFileReply;
      return kStepNext;
    case TxWaitFileReply: return TxWaitFileReplyStep(z);
    case TxStartData:
      z.bytesSinceAck = 0;
      z.retries = 0;
      SendBinPosition(z, ZDATA, static_cast<uint32_t>(z.position));
      z.txState = TxPrepareBlock;
      return kStepNext;
    case TxPrepareBlock: TxPrepareBlockStep(z); return kStepNext;
    case TxSendBlock: TxSendBlockStep(z); return kStepNext;
    case TxWaitAck: return TxWaitAckStep(z);
    case TxSendEof:
      SendBinPosition(z, ZEOF, static_cast<uint32_t>(z.position));
      TickTimerStart(z.replyTimer, z.drainWait);
      z.txState = TxDrainEof;
      return kStepNext;
    case TxDrainEof:
      if (PortOutUsed(*z.port) == 0) {
        TickTimerStart(z.replyTimer, z.finishWait);
        z.txState = TxWaitEofReply;
      } else if (TickTimerExpired(z.replyTimer)) {
        Report(z, kZsTimeout);
        TxFail(z);
      } else {
        return kStepWaiting;
      }
      return kStepNext;
    case TxWaitEofReply: return TxWaitEofReplyStep(z);
    case TxSendFinish:
      SendHexHeader(z, ZFIN, 0);
      TickTimerStart(z.replyTimer, z.finishWait);
      z.retries = 0;
      z.txState = TxWaitFinish;
      return kStepNext;
    case TxWaitFinish: return TxWaitFinishStep(z);
    case TxError:
      if (z.fileOpen) TxCloseFile(z, kLogTransmitFailed);
      PortFlushOutput(*z.port);
      z.txState = TxCleanup;
      return kStepNext;
    case TxCleanup:
      PortFlushInput(*z.port);
      if (!z.transferFailed && !z.fileOffered) {
        z.transferFailed = true;
        Report(z, kZsNoMatch);
      }
      PclShowStatus(z, false, true);
      z.txState = TxDone;
      return kStepNext;
    default: return kStepDone;
  }
}

void ZmTransmit(ZmRecord& z) {
  ZmTransmitInit(z);
  bool waiting = false;
  for (;;) {
    if (z.hooks.idle) z.hooks.idle(z, waiting);
    const int r = ZmTransmitStep(z);
    if (r == kStepDone) return;
    waiting = r == kStepWaiting;
  }
}
