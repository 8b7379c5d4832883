// Kermit packets: the negotiated parameters, Send-Init, block checks, building, sending and
// reading packets, the byte wait with its interrupt keys, and the data encoding.
#include "Kermit.h"

#include <algorithm>
#include <poll.h>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "comm_io.h"
#include "platform/core/loop.h"
#include "platform/gui/display.h"
#include "resstr.h"
#include "state.h"
#include "vars.h"

KermitStateRecord KermitState;

namespace {

KermitStateRecord& K() { return KermitState; }

// Bytes taken without a wait since the keyboard was last looked at: a host that never
// stops sending must not keep the interrupt keys from being seen.
constexpr int kKeyCheckEvery = 4096;
int gBytesWithoutWait = 0;
// The line reported a hang-up while we waited: no byte will come.
bool gLineGone = false;

// Bytes out: the running checks of the packet being built and the send buffer.
struct OutChecks {
  uint32_t sum = 0;
  uint16_t crc = 0;
};
OutChecks gOut;

constexpr uint16_t kCrcPolynomial = 0x8408;  // CCITT, reflected

struct CrcTable {
  uint16_t v[256];
  constexpr CrcTable() : v() {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t c = static_cast<uint16_t>(i);
      for (int b = 0; b < 8; ++b) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ kCrcPolynomial) : static_cast<uint16_t>(c >> 1);
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

bool SerialSevenBit() { return S::CommType.get() == kCommSerial && S::DataBits.get() != 8; }

int CheckLength(int type) { return type < 1 || type > 3 ? 1 : type; }

int NegotiatedCheck() { return K().params.chkt - '0'; }

bool IsInitType(char t) { return t == 'S' || t == 'I'; }

int SendCheckType() {
  const char last = K().lastReadType;
  if (IsInitType(K().sendType) || IsInitType(last) || last == 'R') return 1;
  return NegotiatedCheck();
}

int ReadCheckType(char type) {
  if (K().lastSentType == 'S' || type == 'S' || type == 'R') return 1;
  return NegotiatedCheck();
}

char Type1Check(uint32_t sum) { return KmToChar(static_cast<int>((sum + ((sum & 192) >> 6)) & 63)); }

void CheckChars(int type, uint32_t sum, uint16_t crc, char out[3]) {
  if (type == 2) {
    out[0] = KmToChar(static_cast<int>((sum >> 6) & 63));
    out[1] = KmToChar(static_cast<int>(sum & 63));
  } else if (type == 3) {
    out[0] = KmToChar((crc >> 12) & 0x0F);
    out[1] = KmToChar((crc >> 6) & 0x3F);
    out[2] = KmToChar(crc & 0x3F);
  } else {
    out[0] = Type1Check(sum);
  }
}

// ---- Sending ----
void FlushSendBuffer() {
  if (K().sendBuffer.empty()) return;
  SendToHost(K().sendBuffer, 3);
  K().sendBuffer.clear();
}

// A packet goes out in one write: sent in pieces it wakes a relay and the far end once a
// piece, and on a pty or socket each wake costs more than the bytes.
constexpr std::size_t kSendBufferMax = 2 * kKmSendDataMax;

void KmBufferByte(uint8_t b) {
  if (K().sendBuffer.size() >= kSendBufferMax) FlushSendBuffer();
  K().sendBuffer.push_back(static_cast<char>(b));
}

void AddToChecks(const uint8_t* bytes, std::size_t n, uint32_t& sum, uint16_t& crc) {
  for (std::size_t i = 0; i < n; ++i) {
    sum += bytes[i];
    crc = KmCrcStep(crc, bytes[i]);
  }
}

void PutChecked(uint8_t b) {
  AddToChecks(&b, 1, gOut.sum, gOut.crc);
  KmBufferByte(b);
}

void PutCheckedRun(const uint8_t* bytes, std::size_t n) {
  AddToChecks(bytes, n, gOut.sum, gOut.crc);
  if (K().sendBuffer.size() + n > kSendBufferMax) FlushSendBuffer();
  K().sendBuffer.append(reinterpret_cast<const char*>(bytes), n);
}

// ITX hosts echo what they get even in full duplex: the MARK goes alone, and we wait for
// its echo (a time-out counts as the echo) before the rest of the packet follows.
bool EchoingHost() { return S::HostType.get() == 4 && S::FullDuplex.on(); }

void SendMarkAwaitingEcho() {
  FlushSendBuffer();
  CommPutChar(kKmMark);
  uint8_t b = 0;
  while (KmGetByteTimed(b) && b != kKmMark) {
  }
}

// Discards what already waits: an answer is only taken after its question went out.
void DiscardWaitingBytes() {
  for (int guard = 0; guard < 4 * kRingSize && CommCharReady(0); ++guard) KmReadByteNow();
}

void PutHeader(uint32_t length, int check) {
  const KermitStateRecord& k = K();
  const uint32_t lenField = length + static_cast<uint32_t>(check) + 2;
  if (lenField <= 94) {
    PutChecked(static_cast<uint8_t>(KmToChar(static_cast<int>(lenField))));
    PutChecked(static_cast<uint8_t>(KmToChar(k.sendSeq)));
    PutChecked(static_cast<uint8_t>(k.sendType));
    return;
  }
  // Extended header: LEN blank, the length in two characters, their own check.
  const uint32_t total = length + static_cast<uint32_t>(check);
  const uint8_t head[5] = {static_cast<uint8_t>(KmToChar(0)), static_cast<uint8_t>(KmToChar(k.sendSeq)),
                           static_cast<uint8_t>(k.sendType), static_cast<uint8_t>(KmToChar(static_cast<int>(total / 95))),
                           static_cast<uint8_t>(KmToChar(static_cast<int>(total % 95)))};
  uint32_t headSum = 0;
  for (uint8_t b : head) {
    headSum += b;
    PutChecked(b);
  }
  PutChecked(static_cast<uint8_t>(Type1Check(headSum)));
}

// ---- Waiting for a byte ----
void NoteHangUp(int, short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) gLineGone = true;
}

// Blocks in the pump until the line has bytes, a window event comes, or ms pass.
void WaitForLineOrEvent(int ms) {
  const int fd = CommLineFd();  // -1 also when the ring is full: then bytes wait anyway
  const int watch = fd >= 0 ? plat::AddFdWatch(fd, POLLIN, NoteHangUp, true) : -1;
  plat::PumpWait(ms);
  if (watch >= 0) plat::RemoveFdWatch(watch);
}

int CurrentSecond() {
  int h = 0, m = 0, s = 0, hs = 0;
  DosGetTime(h, m, s, hs);
  return s;
}

int MsToNextSecond() {
  int h = 0, m = 0, s = 0, hs = 0;
  DosGetTime(h, m, s, hs);
  return std::clamp((100 - hs) * 10, 1, 1000);
}

void TakeInterruptKey(int key) {
  uint8_t& interrupt = K().KermitInterrupt;
  if (key == 24) interrupt = kKmSkipFile;
  else if (key == 26) interrupt = kKmStopAfterFile;
  else if ((key == 323 || key == 286) && !IsKeyDefined(key)) interrupt = kKmStopAfterFile;  // F9, Alt-A
  else if (key == 3) interrupt = kKmStopNow;
  else if (key == 5) interrupt = kKmErrorKey;
}

bool TakeByte(uint8_t& out) {
  if (!CommCharReady(0)) return false;
  const int b = KmReadByteNow();
  if (b < 0) return false;
  out = static_cast<uint8_t>(b);
  return true;
}

// ---- Send-Init ----
void TakeQbin(uint8_t theirs) {
  KermitParams& p = K().params;
  if (p.qbinWish == 'Y') p.qbinWish = theirs;
  if (theirs == 'Y') theirs = p.qbinWish;
  // Values that still disagree: no 8-bit prefixing, as the protocol has it.
  p.qbin = p.qbinWish == theirs && KmValidPrefix(theirs) ? theirs : 0;
}

int LongMaximum(const uint8_t* f, std::size_t n, std::size_t at) {
  if (at + 1 >= n) return 500;
  const int v = KmUnChar(f[at]) * 95 + KmUnChar(f[at + 1]);
  return v < 10 || v > 9024 ? 500 : v;
}

}  // namespace

// ---- Unit state ----
void KmDefaults() {
  KermitStateRecord& k = K();
  k.params = KermitParams{};
  k.params.qbinWish = SerialSevenBit() ? '&' : 'Y';
  k.params.qbin = KmValidPrefix(k.params.qbinWish) ? k.params.qbinWish : 0;
  k.sendType = 'N';
  k.sendSeq = 0;
  k.sendLength = 0;
  k.readLen = k.readSeq = 0;
  k.readType = 0;
  k.readLength = 0;
  k.crc = 0;
  k.markRead = false;
  k.state = 0;
  k.KermitInterrupt = 0;
  k.sendBuffer.clear();
  k.sendBuffer.reserve(kSendBufferMax);
  k.lastSentType = k.lastReadType = 0;
  gBytesWithoutWait = 0;
  gLineGone = false;
}

void KmInitVariables() {
  K().retries = 0;
  KmDefaults();
}

void ResetKermit() {
  KermitState = KermitStateRecord{};
  gBytesWithoutWait = 0;
  gLineGone = false;
}

// ---- Checks ----
uint16_t KmCrcStep(uint16_t crc, uint8_t c) { return static_cast<uint16_t>((crc >> 8) ^ kCrc.v[(crc ^ c) & 0xFF]); }

std::string KmBlockCheck(std::string_view chars, int type) {
  uint32_t sum = 0;
  uint16_t crc = 0;
  for (char ch : chars) {
    sum += static_cast<uint8_t>(ch);
    crc = KmCrcStep(crc, static_cast<uint8_t>(ch));
  }
  char out[3];
  CheckChars(type, sum, crc, out);
  return std::string(out, static_cast<std::size_t>(CheckLength(type)));
}

// ---- Building packets ----
void KmSetPacket(char type, uint8_t seq, std::string_view data) {
  KermitStateRecord& k = K();
  k.sendType = type;
  k.sendSeq = static_cast<uint8_t>(seq % 64);
  const std::size_t n = std::min(data.size(), kKmSendDataMax);
  std::copy_n(data.begin(), n, k.sendData.begin());
  k.sendLength = static_cast<uint32_t>(n);
}

void KmSendTyped(char type) {
  KmSetPacket(type, static_cast<uint8_t>(K().sendSeq + 1), {});
  KmSendPacket();
}

void KmAckWithData(char c) {
  KmSetPacket('Y', static_cast<uint8_t>(K().sendSeq + 1), std::string_view(&c, 1));
  KmSendPacket();
}

void KmBuildSendInit() {
  const KermitParams& p = K().params;
  std::string d;
  d += KmToChar(94);
  d += KmToChar(60);
  d += KmToChar(0);
  d += static_cast<char>(KmCtl(0));
  d += KmToChar(13);
  d += static_cast<char>(p.qctl);
  d += static_cast<char>(p.qbinWish <= ' ' ? 'Y' : p.qbinWish);
  d += static_cast<char>(p.chkt <= ' ' ? '1' : p.chkt);
  const bool longPackets = (p.capas & 2) && kKmOurLongMax > 94;
  if (longPackets || p.rept) d += static_cast<char>(p.rept ? p.rept : ' ');
  if (longPackets || p.rept) d += KmToChar(p.capas);
  if (longPackets) {
    d += KmToChar(p.windo);
    d += KmToChar(static_cast<int>(kKmOurLongMax / 95));
    d += KmToChar(static_cast<int>(kKmOurLongMax % 95));
  }
  KmSetPacket(K().sendType, K().sendSeq, d);
}

void KmParseSendInit() {
  KermitStateRecord& k = K();
  KermitParams& p = k.params;
  const uint8_t* f = k.readData.data();
  const std::size_t n = k.readLength;
  auto field = [&](std::size_t i) { return i < n ? KmUnChar(f[i]) : -1; };
  if (int v = field(0); v > 0) p.sendMax = std::clamp(v, 10, 94);
  // A zero time would end every wait at once: it keeps our default, as no time-out at all
  // would let a silent line hold the program.
  if (int v = field(1); v > 0) p.timeout = std::min(v, 94);
  if (int v = field(2); v >= 0) p.padCount = std::min(v, 94);
  if (n > 3) p.padChar = KmCtl(f[3]);
  if (n > 4) p.eol = f[4] & 0x1F;
  if (n > 5) p.theirQctl = f[5] > ' ' && f[5] < 127 ? f[5] : '#';
  if (n > 6) TakeQbin(f[6]);
  else p.qbin = 0;
  p.chkt = n > 7 && f[7] >= '1' && f[7] <= '3' ? f[7] : '1';
  p.rept = n > 8 && KmValidPrefix(f[8]) ? f[8] : 0;
  std::size_t at = 9;
  p.theirCapas = field(at) > 0 ? field(at) : 0;
  // Further CAPAS bytes follow while the lowest bit is set.
  while (at < n && (KmUnChar(f[at]) & 1)) ++at;
  // Their WINDO (at + 1) is not taken over: with it in our answer C-Kermit sends a whole
  // window of packets before it waits, and this protocol engine uses no sliding windows.
  if (p.theirCapas & 2) p.sendMax = LongMaximum(f, n, at + 2);
}

// ---- Sending a packet ----
void KmSendPacket() {
  KermitStateRecord& k = K();
  DiscardWaitingBytes();
  gOut = OutChecks{};
  k.crc = 0;
  const int check = SendCheckType();
  for (int i = 0; i < k.params.padCount; ++i) KmBufferByte(k.params.padChar);
  const bool echoing = EchoingHost();
  if (echoing)
    SendMarkAwaitingEcho();
  else
    KmBufferByte(kKmMark);
  PutHeader(k.sendLength, check);
  PutCheckedRun(k.sendData.data(), k.sendLength);
  char chk[3];
  CheckChars(check, gOut.sum, gOut.crc, chk);
  for (int i = 0; i < CheckLength(check); ++i) KmBufferByte(static_cast<uint8_t>(chk[i]));
  KmBufferByte(k.params.eol);
  FlushSendBuffer();
  k.crc = gOut.crc;
  k.lastSentType = k.sendType;
  if (echoing) CommFlushInput();
}

// ---- Reading a packet ----
namespace {

// Reads one byte into the running checks of the packet being read.
bool GetChecked(uint8_t& b, uint32_t& sum, uint16_t& crc) {
  if (!KmGetByteTimed(b)) return false;
  AddToChecks(&b, 1, sum, crc);
  return true;
}

// Reads n data bytes: the run already in the ring is taken in one piece, a byte wait
// happens only when it is empty.
bool GetCheckedRun(uint8_t* dest, std::size_t n, uint32_t& sum, uint16_t& crc) {
  std::size_t at = 0;
  while (at < n) {
    const int got = gBytesWithoutWait < kKeyCheckEvery
                        ? CommGetRun(dest + at, static_cast<int>(std::min<std::size_t>(n - at, kRingSize)), 0, 255)
                        : 0;
    if (got <= 0) {
      if (!GetChecked(dest[at], sum, crc)) return false;
      ++at;
      continue;
    }
    if (SerialSevenBit())
      for (int i = 0; i < got; ++i) dest[at + static_cast<std::size_t>(i)] &= 0x7F;
    AddToChecks(dest + at, static_cast<std::size_t>(got), sum, crc);
    at += static_cast<std::size_t>(got);
    gBytesWithoutWait += got;
  }
  return true;
}

bool FindMark() {
  KermitStateRecord& k = K();
  if (k.markRead) {
    k.markRead = false;
    return true;
  }
  uint8_t b = 0;
  do {
    if (!KmGetByteTimed(b)) return false;
  } while (b != kKmMark);
  return true;
}

// The data length the header announces; -1 for a header no packet of ours can be.
long ReadHeader(uint32_t& sum, uint16_t& crc, int& check) {
  KermitStateRecord& k = K();
  uint8_t len = 0, seq = 0, type = 0;
  // LEN 95 (DEL) is no normal length, but C-Kermit sends it for a 94-character packet
  // that carries a 3-character check: taken, as the buffer holds it.
  if (!GetChecked(len, sum, crc) || len < 32 || KmUnChar(len) > 95) return -1;
  if (!GetChecked(seq, sum, crc) || seq < 32 || KmUnChar(seq) > 63) return -1;
  if (!GetChecked(type, sum, crc)) return -1;
  k.readLen = static_cast<uint8_t>(KmUnChar(len));
  k.readSeq = static_cast<uint8_t>(KmUnChar(seq));
  k.readType = static_cast<char>(type);
  check = ReadCheckType(k.readType);
  if (k.readLen != 0) return static_cast<long>(k.readLen) - 2 - CheckLength(check);
  uint8_t x1 = 0, x2 = 0, hcheck = 0;
  if (!GetChecked(x1, sum, crc) || !GetChecked(x2, sum, crc)) return -1;
  const uint32_t headSum = sum;
  if (!GetChecked(hcheck, sum, crc)) return -1;
  if (static_cast<char>(hcheck) != Type1Check(headSum) || KmUnChar(x1) > 94 || KmUnChar(x2) > 94) return -1;
  k.lenx1 = x1;
  k.lenx2 = x2;
  return static_cast<long>(KmUnChar(x1)) * 95 + KmUnChar(x2) - CheckLength(check);
}

}  // namespace

bool KmReadPacket() {
  KermitStateRecord& k = K();
  k.readLength = 0;
  if (!FindMark()) return false;
  uint32_t sum = 0;
  uint16_t crc = 0;
  int check = 1;
  const long length = ReadHeader(sum, crc, check);
  // More data than the buffer holds is no packet of this protocol's sizes: a bad packet.
  if (length < 0 || length > static_cast<long>(kKmReadDataMax)) return false;
  if (!GetCheckedRun(k.readData.data(), static_cast<std::size_t>(length), sum, crc)) return false;
  k.readLength = static_cast<uint32_t>(length);
  k.crc = crc;
  char want[3];
  CheckChars(check, sum, crc, want);
  bool good = true;
  for (int i = 0; i < CheckLength(check); ++i) {
    uint8_t b = 0;
    if (!KmGetByteTimed(b)) return false;
    good = good && static_cast<char>(b) == want[i];
  }
  DosDelayFine(S::LineDelay.get());
  if (good) k.lastReadType = k.readType;
  return good;
}

// ---- Bytes ----
int KmReadByteNow() { return CommGetChar(SerialSevenBit(), false); }

bool KmSessionEnding() { return plat::CurrentDisplay().ModalCancelled(); }

// The wait ends without a byte: the end of the session, the user's abort, the program's
// end, a line gone. The session's end (which also raises the user's abort) stops at once:
// the desktop will not wait for the rest of the file.
bool WaitCannotGoOn() {
  if (KmSessionEnding()) {
    K().KermitInterrupt = kKmStopNow;
    return true;
  }
  if (UserAbort) {
    K().KermitInterrupt = kKmStopAfterFile;
    return true;
  }
  if (RunState != 0) {
    K().KermitInterrupt = kKmStopNow;
    return true;
  }
  return !CommIsOpen() || gLineGone;
}

bool KmGetByteTimed(uint8_t& out) {
  if (gBytesWithoutWait < kKeyCheckEvery && TakeByte(out)) {
    ++gBytesWithoutWait;
    return true;
  }
  gBytesWithoutWait = 0;
  int lastSecond = CurrentSecond();
  int changes = 0;
  for (;;) {
    if (WaitCannotGoOn()) return false;
    CrtPumpMessages();
    if (KeyQueueCount() > 0) {
      TakeInterruptKey(KeyRead());  // any key ends the wait
      return false;
    }
    // The pump may have filled the ring (a socket's notification).
    if (RingUnread() > 0 && TakeByte(out)) return true;
    const int second = CurrentSecond();
    if (second != lastSecond) {
      lastSecond = second;
      if (++changes >= K().params.timeout) return false;
    }
    WaitForLineOrEvent(MsToNextSecond());
    if (TakeByte(out)) return true;
  }
}

// ---- Retrying ----
bool KmResendPacket(int tries, bool anyPacketAnswers) {
  KermitStateRecord& k = K();
  for (;; --tries) {
    ++k.retries;
    KmShowRetries();
    if (tries <= 0) {
      KmStatusText(10, 10, ResString(1002));
      k.state = kKmAbort;
      return false;
    }
    if (k.KermitInterrupt == kKmStopNow) return false;
    KmSendPacket();
    if (!KmReadPacket() || k.readType == 'N') continue;
    if (anyPacketAnswers) return true;
    if (k.readType == 'E') {
      k.state = kKmAbort;
      return false;
    }
    // Only the acknowledgement of this very packet ends the retrying: a late one of the
    // packet before would let a packet go unseen.
    if (k.readType == 'Y' && k.readSeq == k.sendSeq) return true;
  }
}

// ---- Data encoding ----
std::size_t KmDataCapacity() {
  const KermitParams& p = K().params;
  const int check = CheckLength(NegotiatedCheck());
  const long room = p.sendMax > 94 ? std::min<long>(kKmOurLongMax, p.sendMax - 6L - check) : p.sendMax - 2L - check;
  return static_cast<std::size_t>(std::max<long>(room, 5));
}

namespace {

void EncodeByte(uint8_t b, std::string& out) {
  const KermitParams& p = K().params;
  if (p.qbin && b >= 128) {
    out += static_cast<char>(p.qbin);
    b = static_cast<uint8_t>(b - 128);
  }
  if (b < 32) {
    out += static_cast<char>(p.qctl);
    b = static_cast<uint8_t>(b + 64);
  } else if (b == 127) {
    out += static_cast<char>(p.qctl);
    b = '?';
  } else if (b == 255) {
    out += static_cast<char>(p.qctl);
    b = 191;
  } else if (b == p.qctl || (p.qbin && b == p.qbin) || (p.rept && b == p.rept)) {
    out += static_cast<char>(p.qctl);
  }
  out += static_cast<char>(b);
}

std::size_t RunLength(const uint8_t* data, std::size_t size, std::size_t at) {
  std::size_t n = 1;
  while (at + n < size && n < 93 && data[at + n] == data[at]) ++n;
  return n;
}

}  // namespace

std::size_t KmEncodeData(const uint8_t* data, std::size_t size, std::size_t at, std::string& out, std::size_t room,
                         std::size_t fillLimit) {
  const std::size_t start = at;
  const uint8_t rept = K().params.rept;
  while (at < size && out.size() < fillLimit) {
    const std::size_t before = out.size();
    std::size_t take = 1;
    if (rept) {
      const std::size_t run = RunLength(data, size, at);
      if (run >= 3) {
        out += static_cast<char>(rept);
        out += KmToChar(static_cast<int>(run));
        take = run;
      }
    }
    EncodeByte(data[at], out);
    if (out.size() > room) {
      out.resize(before);  // this item does not fit: it starts the next packet
      break;
    }
    at += take;
  }
  return at - start;
}

std::string KmEncodeText(std::string_view text) {
  std::string data;
  const std::size_t room = KmDataCapacity();
  KmEncodeData(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, data, room, room);
  return data;
}

bool KmDecodeData(const uint8_t* d, std::size_t n, std::string& out, std::size_t limit) {
  const KermitParams& p = K().params;
  std::size_t i = 0;
  while (i < n) {
    uint8_t c = d[i++];
    std::size_t count = 1;
    if (p.rept && c == p.rept) {
      if (i + 1 >= n) break;
      count = static_cast<std::size_t>(std::clamp(KmUnChar(d[i++]), 0, 94));
      c = d[i++];
    }
    uint8_t high = 0;
    if (p.qbin && c == p.qbin) {
      if (i >= n) break;
      high = 128;
      c = d[i++];
    }
    if (c == p.theirQctl) {
      if (i >= n) break;
      c = d[i++];
      const uint8_t low = c & 0x7F;
      if (low >= 63 && low <= 95) c = KmCtl(c);
    }
    // Checked at every item: a repeat count can add 94 bytes at once.
    if (out.size() + count > limit) return false;
    out.append(count, static_cast<char>(c | high));
  }
  return true;
}
