// The connection layer: transports, the receive ring, sending, BREAK and line errors.
#include "comm_io.h"

#include <algorithm>
#include <utility>
#include <list>
#include <poll.h>
#include <sys/eventfd.h>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "COMMWS.h"
#include "platform/comm/piclan.h"
#include "platform/comm/serial.h"
#include "platform/comm/sockets.h"
#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "resstr.h"
#include "services.h"
#include "state.h"
#include "hostprompt.h"
#include "vars.h"

// ---- Unit state ----
ReceiveRingRecord ReceiveRing;
CommStateRecord CommState;
CommLinksRecord CommLinks;
void SetCommLinks(CommLinksRecord port) { CommLinks = std::move(port); }

namespace {
int gEchoRow = -1;          // cursor row of the previous local echo
bool gTelnetCrSeen = false; // telnet: a CR was handed out; a NUL right after it is dropped

// What one read of the line gave beyond the ring's room. The line is read in pieces as
// large as it holds, and the ring is filled from here: the bytes count as still on the
// line, so nothing above the ring sees them before they enter it.
constexpr int kLineReadSize = 64 * 1024;
struct LineStageRecord {
  uint8_t bytes[kLineReadSize];
  int head = 0;  // the next byte for the ring
  int tail = 0;  // end of what the read gave
  // A fill served from here without reading the line: a read notification it answered
  // waits for the next read before it comes again (Winsock re-enables FD_READ on a read).
  bool readOwed = false;
};
LineStageRecord gStage;

int Staged() { return gStage.tail - gStage.head; }
void DropStaged() {
  gStage.head = gStage.tail = 0;
  gStage.readOwed = false;
}

constexpr uint64_t kLinePollMs = 1000;
constexpr uint64_t kSendDeadlineMs = 5000;
constexpr uint64_t kBreakMs = 300;
constexpr int kSendSliceMs = 10;  // the longest a send blocks before the loop runs again

// The queue of replies to the host; a reply partly written stays first until it is whole.
struct QueuedReply {
  std::string bytes;
  bool mustGoOut = false;
};
struct ReplyQueue {
  std::list<QueuedReply> replies;
  std::unordered_map<std::string, std::list<QueuedReply>::iterator> waiting;  // not yet started
  std::size_t headWritten = 0;
  int watch = -1;  // waits for room on the line while replies wait
};
ReplyQueue gReplies;
bool gSending = false;  // a send is under way: replies wait for its end
}  // namespace

namespace {
void DropQueuedReplies() {
  if (gReplies.watch >= 0) plat::RemoveFdWatch(gReplies.watch);
  gReplies = ReplyQueue{};
}
}  // namespace

void ResetCommState() {
  DropQueuedReplies();
  gSending = false;
  ReceiveRing = ReceiveRingRecord{};
  CommState = CommStateRecord{};
  gEchoRow = -1;
  gTelnetCrSeen = false;
  DropStaged();
  ComIoResult = 0;
}

namespace {

int Current() {
  int t = S::CommType.get();
  return t >= kCommSerial && t <= kCommPicLan ? t : 0;
}

bool IsTelnet() {
  int t = Current();
  return t == kCommWinsock || t == kCommSocketLib;
}

uint64_t NowMs() { return plat::MonotonicMs(); }

uint8_t Head() { return ReceiveRing.bytes[ReceiveRing.read]; }
void Consume() { ReceiveRing.read = static_cast<uint16_t>((ReceiveRing.read + 1) % kRingSize); }

// Room for one contiguous read at the write index; one slot always stays free.
int RingRoom() {
  int r = ReceiveRing.read, w = ReceiveRing.write;
  int end = r > w ? r - 1 : std::min(r + kRingSize - 1, kRingSize);
  return end - w;
}
}  // namespace

int RingUnread() { return (ReceiveRing.write - ReceiveRing.read + kRingSize) % kRingSize; }

uint8_t RingHistoryByte(int back) {
  back = std::clamp(back, 1, kRingSize);
  return ReceiveRing.bytes[(ReceiveRing.write - back + kRingSize) % kRingSize];
}

void CommResetRing() {
  ReceiveRing = ReceiveRingRecord{};
  gTelnetCrSeen = false;
  DropStaged();
}

// ---- Opening and closing ----

void CommSelectTransport() {
  int t = Current();
  uint8_t& state = CommState.transport[t];
  switch (t) {
    case kCommSerial:
      CommState.errorPoll = SerialErrorPoll;
      CommState.openRoutine = SerialOpen;
      break;
    case kCommWinsock:
      CommState.errorPoll = WinsockErrorPoll;
      CommState.openRoutine = WinsockOpen;
      if (state == kTransportUnbound) WinsockBind();
      break;
    case kCommSocketLib:
      CommState.errorPoll = WlibErrorPoll;
      CommState.openRoutine = WlibOpen;
      if (state == kTransportUnbound) WlibBind();
      break;
    case kCommPicLan:
      CommState.errorPoll = PicLanErrorPoll;
      CommState.openRoutine = PicLanOpen;
      if (state == kTransportUnbound) PicLanBind();
      break;
    default:
      CommState.errorPoll = nullptr;
      CommState.openRoutine = nullptr;
      break;
  }
}

int CommOpen(bool fresh) {
  CommSelectTransport();
  CommState.openAttempts = 0;
  if (!CommState.openRoutine) return 18;  // no transport chosen
  return CommState.openRoutine(fresh);
}

void CommClose() {
  int t = Current();
  if (t) CommCloseTransport(t);
}

void CommCloseTransport(int transport) {
  if (transport < kCommSerial || transport > kCommPicLan) return;
  DropQueuedReplies();
  uint8_t& state = CommState.transport[transport];
  switch (transport) {
    case kCommSerial:
      // A port left open by a failed open (wrong speed) is closed too.
      if (CommState.serialHandle >= 0) {
        plat::SerialSetDtr(CommState.serialHandle, false);
        plat::SerialClose(CommState.serialHandle);
        CommState.serialHandle = -1;
      }
      break;
    case kCommWinsock:
      // Also a connection whose read notifications were refused (state 2).
      if ((state == kTransportOpen || state == kTransportConnecting) && CommState.connection >= 0) {
        plat::wsa::CloseSocket(CommState.connection);
        CommState.connection = -1;
        CommState.notifyWindow = 0;
      }
      break;
    case kCommSocketLib:
      if (state == kTransportOpen) {
        if (plat::wlib::Close(CommState.connection) < 0) CommState.socketLibError = plat::wlib::LastError();
        CommState.connection = -1;
      }
      break;
    case kCommPicLan:
      if (state == kTransportOpen) PicLanRelease(true);
      break;
  }
  if (state == kTransportOpen || (transport == kCommWinsock && state == kTransportConnecting)) state = kTransportClosed;
  // What the closed connection sent and nobody read goes with it, as the kernel's buffer does.
  if (transport == Current()) DropStaged();
}

void CommShutdown() {
  int t = Current();
  if (t && CommState.transport[t] == kTransportOpen) CommCloseTransport(t);
  uint8_t& ws = CommState.transport[kCommWinsock];
  if (ws != kTransportUnbound && ws != kTransportMissing) plat::wsa::Cleanup();
  if (CommState.transport[kCommPicLan] != kTransportUnbound && CommState.transport[kCommPicLan] != kTransportMissing)
    PicLanRelease(false);
  plat::plan::Unload();
  for (int i = kCommWinsock; i <= kCommPicLan; ++i) CommState.transport[i] = kTransportUnbound;
}

bool CommIsOpen() {
  int t = Current();
  return t && CommState.transport[t] == kTransportOpen;
}

ShortStr CommErrorText(int code) {
  if (code == 17) return Cut(ResString(12017) + std::to_string(CommState.lastWinsockError));
  return ResString(static_cast<unsigned>(12000 + code));
}

void CommConnectionLost() {
  int t = Current();
  if (!S::Reconnect.on()) {
    SetRunState(4);
    return;
  }
  CommCloseTransport(t);
  CommState.transport[t] = kTransportClosed;
  ++CommState.openAttempts;
  if (CommState.openRoutine) CommState.openRoutine(true);
}

// ---- Receiving ----

namespace {
// One read of the line into dest (at most room bytes): the count read, or -1 when the
// connection was lost.
int ReadLineInto(int t, uint8_t* dest, int room) {
  const int conn = CommState.connection;
  int got = 0;
  switch (t) {
    case kCommSerial:
      got = SerialFillRing(dest, room);
      if (got == 0 && CommState.errorPoll) CommState.errorPoll();
      break;
    case kCommWinsock:
    case kCommSocketLib:
      got = t == kCommWinsock ? plat::wsa::Recv(conn, dest, room) : plat::wlib::Receive(conn, dest, room);
      if (got == 0) {  // the host closed the connection
        CommConnectionLost();
        return -1;
      }
      if (got < 0) {
        if (t == kCommSocketLib) {
          int e = plat::wlib::LastError();
          CommState.socketLibError = e == plat::wsa::kBsdWouldBlock ? 0 : e;
        }
        CommState.errorPoll();
        got = 0;
      }
      break;
    case kCommPicLan:
      got = plat::plan::PLAN_READ(conn, dest, room);
      if (got < 0) {
        CommState.picLastResult = got;
        CommState.errorPoll();
        got = 0;
      }
      break;
  }
  return std::clamp(got, 0, room);
}

// Reads the line into the empty stage; false when nothing came (or the connection is gone).
// Winsock's read modes first ask whether anything waits.
bool StageFromLine(int t, int readMode) {
  const int conn = CommState.connection;
  gStage.readOwed = false;
  if (t == kCommWinsock) {
    if (readMode == 2 && plat::wsa::SelectReadable(conn, 0) <= 0) return false;
    if (readMode == 1) {
      unsigned long waiting = 0;
      if (plat::wsa::BytesWaiting(conn, waiting) != 0) {
        CommConnectionLost();
        return false;
      }
      if (waiting == 0) {
        // Nothing queued: an orderly close by the host shows only here.
        if (plat::wsa::PeerClosed(conn)) CommConnectionLost();
        return false;
      }
    }
  }
  const int got = ReadLineInto(t, gStage.bytes, kLineReadSize);
  gStage.head = 0;
  gStage.tail = std::max(got, 0);
  return got > 0;
}
}  // namespace

void CommFillRing(int readMode) {
  int t = Current();
  if (!t || CommState.transport[t] != kTransportOpen) return;
  CommState.ringFull = false;
  if (Staged() > 0)
    gStage.readOwed = true;
  else if (!StageFromLine(t, readMode))
    return;
  int room = RingRoom();
  if (room <= 0) {
    CommState.ringFull = true;
    return;
  }
  // Up to the ring's end first; then the room before the read index.
  for (int part = 0; part < 2 && room > 0 && Staged() > 0; ++part) {
    const int n = std::min(room, Staged());
    std::copy_n(gStage.bytes + gStage.head, n, ReceiveRing.bytes + ReceiveRing.write);
    gStage.head += n;
    ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + n) % kRingSize);
    room = RingRoom();
  }
  ++CommState.ringFills;
}

namespace {
// Always readable: what CommLineFd gives while bytes already read wait for the ring, so a
// wait on the line ends at once and the next fill takes them.
int BytesWaitingFd() {
  static const int fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}
}  // namespace

int CommLineFd() {
  const int t = Current();
  if (!t || CommState.transport[t] != kTransportOpen || RingRoom() <= 0) return -1;
  if (Staged() > 0) return BytesWaitingFd();
  switch (t) {
    case kCommSerial: return CommState.serialHandle;
    case kCommWinsock:
    case kCommSocketLib: return CommState.connection;
    case kCommPicLan: return plat::plan::ConnectionFd(CommState.connection);
  }
  return -1;
}

void CommPoll() { CommFillRing(CommState.readMode); }

int CommWaiting() {
  CommFillRing(CommState.readMode);
  return RingUnread();
}

namespace {
// Works off telnet commands at the head of the unread bytes; true when a literal 255 data
// byte is there (left in place unless consume).
bool TelnetCommandsAtHead(bool consume) {
  // Every step but the literal 255 consumes a byte; the bound only guards a ring that keeps
  // being refilled with commands.
  for (int guard = 0; guard < 2 * kRingSize; ++guard) {
    if (RingUnread() == 0 || (Head() != 255 && !TelnetCommandPending())) return false;
    if (TelnetProcessCommand(consume)) return true;
  }
  return false;
}

// Registers WM_USER+2 read notifications for the terminal window once per window handle.
void RegisterReadNotifications() {
  if (CommState.transport[kCommWinsock] != kTransportOpen) return;
  plat::WindowId window = CommLinks.terminalWindow ? CommLinks.terminalWindow() : 0;
  if (window == 0) {
    CommFillRing(CommState.readMode);  // no window to notify: read directly
    return;
  }
  if (CommState.notifyWindow == window) return;
  if (plat::wsa::AsyncSelect(CommState.connection, window, plat::WM_USER + 2, plat::wsa::FD_READ) != 0) {
    CommState.CommError = plat::wsa::GetLastError();
    CommState.transport[kCommWinsock] = kTransportConnecting;
    return;
  }
  CommState.notifyWindow = window;
}

void DropNulAfterCr() {
  if (gTelnetCrSeen && RingUnread() > 0) {
    if (Head() == 0) Consume();
    gTelnetCrSeen = false;
  }
}
}  // namespace

bool CommCharReady(unsigned n) {
  if (CommState.busy) return false;
  CommState.busy = true;
  const bool telnet = IsTelnet();
  bool answer = false;
  if (telnet && TelnetCommandsAtHead(false)) {
    answer = true;
  } else if (!TelnetCommandPending() && RingUnread() > static_cast<int>(n)) {
    answer = true;
  } else {
    // Winsock reads when notified; bytes already read, or a notification answered from
    // them, are taken here.
    if (Current() == kCommWinsock && Staged() == 0 && !gStage.readOwed)
      RegisterReadNotifications();
    else
      CommFillRing(CommState.readMode);
    if (CommState.ringFull) CommFillRing(CommState.readMode);
    if (telnet && TelnetCommandsAtHead(false))
      answer = true;
    else if (!TelnetCommandPending())
      answer = RingUnread() > static_cast<int>(n);
  }
  CommState.busy = false;
  return answer;
}

int CommGetChar(bool stripBit7, bool skipNul) {
  if (RingUnread() == 0) CommFillRing(CommState.readMode);
  const bool telnet = IsTelnet();
  // Each pass hands out a byte or drops one (a NUL, a telnet command byte), so the ring's
  // size bounds the loop.
  for (int guard = 0; guard <= kRingSize; ++guard) {
    if (telnet) {
      DropNulAfterCr();
      if (TelnetCommandsAtHead(true)) return stripBit7 ? 127 : 255;
      if (TelnetCommandPending()) return kCommNone;
    }
    if (RingUnread() == 0) return kCommNone;
    uint8_t b = Head();
    Consume();
    if (b == 0 && skipNul) continue;
    if (telnet && b == '\r') {
      gTelnetCrSeen = true;
      DropNulAfterCr();
    }
    return stripBit7 ? (b & 0x7F) : b;
  }
  return kCommNone;
}

namespace {
#if defined(__SSE2__)
// Sixteen bytes at a time while that many lie before end: all sixteen are stored (dest
// holds end - read bytes), the count stops at the first byte outside low..high. Returns
// false when a run stopped inside the piece.
bool CopyWide(uint8_t* dest, int read, int end, uint8_t low, uint8_t high, int& at) {
  const __m128i lowV = _mm_set1_epi8(static_cast<char>(low));
  const __m128i spanV = _mm_set1_epi8(static_cast<char>(high - low));
  while (end - at >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ReceiveRing.bytes + at));
    const __m128i d = _mm_sub_epi8(v, lowV);
    const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(d, spanV), d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + (at - read)), v);
    const unsigned out = ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
    if (out != 0) {
      at += __builtin_ctz(out);
      return false;
    }
    at += 16;
  }
  return true;
}
#endif

// Copies bytes from the ring while they lie within low..high (one unsigned compare a byte),
// stopping before a telnet IAC or after a telnet CR when the range holds them.
template <bool kStopIac, bool kStopCr>
int CopyRun(uint8_t* dest, int read, int end, uint8_t low, uint8_t high, bool& cr) {
  const uint8_t* bytes = ReceiveRing.bytes;
  const unsigned span = static_cast<unsigned>(high - low);
  int at = read;
#if defined(__SSE2__)
  if constexpr (!kStopIac && !kStopCr) {
    if (!CopyWide(dest, read, end, low, high, at)) return at;
  }
#endif
  while (at < end) {
    const uint8_t b = bytes[at];
    if (static_cast<unsigned>(static_cast<uint8_t>(b - low)) > span || (kStopIac && b == 255)) break;
    dest[at - read] = b;
    ++at;
    if (kStopCr && b == '\r') {
      cr = true;
      break;
    }
  }
  return at;
}
}  // namespace

int CommGetRun(uint8_t* dest, int max, uint8_t low, uint8_t high) {
  const bool telnet = IsTelnet();
  if (telnet) {
    DropNulAfterCr();
    if (TelnetCommandPending()) return 0;
  }
  if (low > high) return 0;
  // Never across the ring's end; the indexes stay in registers while the run is scanned.
  const int read = ReceiveRing.read;
  const int end = std::min(read + std::min(max, RingUnread()), kRingSize);
  bool cr = false;
  int at;
  if (!telnet || (high < 255 && low > '\r'))
    at = CopyRun<false, false>(dest, read, end, low, high, cr);
  else
    at = CopyRun<true, true>(dest, read, end, low, high, cr);
  ReceiveRing.read = static_cast<uint16_t>(at % kRingSize);
  if (cr) {
    gTelnetCrSeen = true;
    DropNulAfterCr();
  }
  return at - read;
}

void CommFlushInput() {
  ReceiveRing.read = ReceiveRing.write;
  gTelnetCrSeen = false;
}

// After a 7-bit line comes back from an 8-bit transfer, the bytes not yet read lose bit 7
// (also those read from the line that still wait for the ring); the history stays as it
// was received.
void CommStripHighBit() {
  for (int i = ReceiveRing.read; i != ReceiveRing.write; i = (i + 1) % kRingSize) ReceiveRing.bytes[i] &= 0x7F;
  for (int i = gStage.head; i < gStage.tail; ++i) gStage.bytes[i] &= 0x7F;
}

// ---- Sending ----

namespace {
enum class WriteOutcome { Done, Retry, Failed };

// One write attempt on the current transport; written gets the count taken.
WriteOutcome TransportWrite(const uint8_t* bytes, int count, uint64_t deadline, int& written) {
  written = 0;
  const int conn = CommState.connection;
  switch (Current()) {
    case kCommSerial: {
      int err = 0;
      uint64_t now = NowMs();
      int timeout = deadline > now ? static_cast<int>(deadline - now) : 0;
      written = plat::SerialWrite(CommState.serialHandle, bytes, count, timeout, err);
      if (err && err != plat::kErrorSemTimeout) {
        CommState.CommError = err;
        return WriteOutcome::Failed;
      }
      return WriteOutcome::Done;
    }
    case kCommWinsock:
      written = plat::wsa::Send(conn, bytes, count);
      if (written >= 0) return WriteOutcome::Done;
      written = 0;
      return plat::wsa::GetLastError() == plat::wsa::WSAEWOULDBLOCK ? WriteOutcome::Retry : WriteOutcome::Failed;
    case kCommSocketLib: {
      written = plat::wlib::Send(conn, bytes, count);
      if (written >= 0) return WriteOutcome::Done;
      written = 0;
      int e = plat::wlib::LastError();
      CommState.socketLibError = e == plat::wsa::kBsdWouldBlock ? 0 : e;
      return e == plat::wsa::kBsdWouldBlock ? WriteOutcome::Retry : WriteOutcome::Failed;
    }
    case kCommPicLan:
      written = plat::plan::PLAN_WRITE(conn, bytes, count);
      CommState.picLastResult = written;
      if (written >= 0) return WriteOutcome::Done;
      written = 0;
      return WriteOutcome::Failed;
    default:
      return WriteOutcome::Failed;
  }
}

// Waits a little for the line to take more. The loop's fd callbacks and timers run
// meanwhile (signals, the screen dump); its window messages wait for the main loop.
void WaitForRoom() {
  int t = Current();
  if ((t == kCommWinsock || t == kCommSocketLib) && CommState.connection >= 0 &&
      plat::wsa::WaitWritable(CommState.connection, 0) > 0)
    return;
  plat::PumpWait(kSendSliceMs);
}

// Writes all bytes unless the line fails, stays full past the deadline, or the session ends.
bool SendWaiting(const uint8_t* bytes, int count, uint64_t deadline) {
  int sent = 0;
  for (;;) {
    int written = 0;
    WriteOutcome outcome = TransportWrite(bytes + sent, count - sent, std::min(deadline, NowMs() + kSendSliceMs), written);
    if (outcome == WriteOutcome::Failed) {
      if (CommState.errorPoll) CommState.errorPoll();
      return false;
    }
    sent += written;
    if (sent >= count) return true;
    if (NowMs() > deadline || SessionEnding()) return false;
    // Incoming data keep being taken while the send waits.
    CommFillRing(CommState.readMode);
    if (!CommIsOpen()) return false;
    WaitForRoom();
  }
}

// The line's fd while it is open, for the wait for room.
int LineFdForRoom() {
  switch (Current()) {
    case kCommSerial: return CommState.serialHandle;
    case kCommWinsock:
    case kCommSocketLib: return CommState.connection;
    default: return -1;
  }
}

void WatchForRoom(bool wanted) {
  if (!wanted || gReplies.watch >= 0) {
    if (!wanted && gReplies.watch >= 0) {
      plat::RemoveFdWatch(gReplies.watch);
      gReplies.watch = -1;
    }
    return;
  }
  const int fd = LineFdForRoom();
  if (fd < 0) return;
  gReplies.watch = plat::AddFdWatch(fd, POLLOUT, [](int, short) {
    plat::RemoveFdWatch(gReplies.watch);
    gReplies.watch = -1;
    CommFlushReplies();
  });
}

void ReplyLost(const QueuedReply& reply) {
  if (reply.mustGoOut) CommState.CommError = kCommErrorReplyFailed;
}

// The first reply is no longer one a repeated request can replace (its writing starts).
void UnindexHead() {
  auto& waiting = gReplies.waiting;
  const auto head = gReplies.replies.begin();
  if (auto it = waiting.find(head->bytes); it != waiting.end() && it->second == head) waiting.erase(it);
}

// The first reply leaves the queue.
void PopReply() {
  UnindexHead();
  gReplies.replies.pop_front();
  gReplies.headWritten = 0;
}

// A reply that was partly written is finished before anything else goes out.
bool FinishStartedReply(uint64_t deadline) {
  if (gReplies.headWritten == 0) return true;
  const QueuedReply& head = gReplies.replies.front();
  const bool done = SendWaiting(reinterpret_cast<const uint8_t*>(head.bytes.data()) + gReplies.headWritten,
                                static_cast<int>(head.bytes.size() - gReplies.headWritten), deadline);
  if (!done) ReplyLost(head);
  PopReply();
  return done;
}
}  // namespace

void CommQueueReply(std::string bytes, bool mustGoOut) {
  if (!CommIsOpen()) {
    ReplyLost({bytes, mustGoOut});
    return;
  }
  ReplyQueue& q = gReplies;
  if (auto same = q.waiting.find(bytes); same != q.waiting.end()) {
    mustGoOut = mustGoOut || same->second->mustGoOut;
    q.replies.erase(same->second);
    q.waiting.erase(same);
  }
  if (q.replies.size() >= kMaxQueuedReplies) {
    ReplyLost(q.replies.front());
    PopReply();
  }
  q.replies.push_back({bytes, mustGoOut});
  q.waiting.emplace(std::move(bytes), std::prev(q.replies.end()));
  if (q.watch < 0) CommFlushReplies();  // else the line is full: its room calls the flush
}

void CommFlushReplies() {
  if (gSending) return;
  ReplyQueue& q = gReplies;
  while (!q.replies.empty()) {
    if (!CommIsOpen()) {
      DropQueuedReplies();
      return;
    }
    QueuedReply& head = q.replies.front();
    int written = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.bytes.data()) + q.headWritten;
    const int left = static_cast<int>(head.bytes.size() - q.headWritten);
    if (TransportWrite(bytes, left, NowMs(), written) == WriteOutcome::Failed) {
      if (CommState.errorPoll) CommState.errorPoll();
      ReplyLost(head);
      DropQueuedReplies();
      return;
    }
    if (written > 0) UnindexHead();  // begun: it goes whole, whatever comes after it
    q.headWritten += static_cast<std::size_t>(written);
    if (written < left) break;  // the rest when the line has room
    PopReply();
  }
  WatchForRoom(!q.replies.empty());
}

std::size_t CommQueuedReplies() { return gReplies.replies.size(); }

bool CommSendBuffer(const uint8_t* bytes, int count) {
  if (!CommIsOpen()) return false;
  if (count <= 0) return true;
  CommFlushReplies();
  const uint64_t deadline = NowMs() + kSendDeadlineMs;
  const bool outer = !gSending;
  gSending = true;
  const bool done = FinishStartedReply(deadline) && SendWaiting(bytes, count, deadline);
  if (outer) gSending = false;
  return done;
}

namespace {
// The telnet form of bytes: 255 doubled, CR followed by NUL.
std::string TelnetForm(const uint8_t* bytes, int count) {
  std::string out;
  out.reserve(static_cast<std::size_t>(count) + 8);
  for (int i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(bytes[i]));
    if (bytes[i] == 255) out.push_back(static_cast<char>(255));
    else if (bytes[i] == '\r') out.push_back('\0');
  }
  return out;
}

bool SendString(const std::string& s) {
  return CommSendBuffer(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
}
}  // namespace

bool CommPutChar(uint8_t c) {
  if (!CommIsOpen()) return false;
  if (IsTelnet()) return SendString(TelnetForm(&c, 1));
  return CommSendBuffer(&c, 1);
}

bool CommPutString(std::string_view s) {
  if (!CommIsOpen()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  if (IsTelnet()) return CommPutText(bytes, static_cast<int>(s.size()));
  return CommSendBuffer(bytes, static_cast<int>(s.size()));
}

bool CommPutText(const uint8_t* bytes, int count) {
  if (!CommIsOpen()) return false;
  if (IsTelnet()) return SendString(TelnetForm(bytes, count));
  uint16_t delay = S::CharDelay.get();
  if (delay == 0) return CommSendBuffer(bytes, count);
  for (int i = 0; i < count; ++i) {
    if (!CommSendBuffer(bytes + i, 1)) return false;
    DosDelayFine(delay);
  }
  return true;
}

void CommSendBreak() {
  switch (Current()) {
    case kCommSerial:
      if (CommState.serialHandle >= 0) {
        plat::SerialSetBreak(CommState.serialHandle, true);
        uint64_t until = NowMs() + kBreakMs;
        while (NowMs() < until) poll(nullptr, 0, 10);
        plat::SerialSetBreak(CommState.serialHandle, false);
      }
      break;
    case kCommWinsock:
    case kCommSocketLib:
      if (CommIsOpen()) {
        static const uint8_t kIacBrk[2] = {255, 243};
        if (!CommSendBuffer(kIacBrk, 2)) CommState.CommError = kCommErrorReplyFailed;
      }
      break;
    case kCommPicLan:
      if (CommIsOpen()) plat::plan::PLAN_BREAK(CommState.connection);
      break;
  }
}

void BreakKey() {
  CommSendBreak();
  TypeaheadFlush();
  TransmitActive = false;
  HostPromptState.HostReady = true;
  HostPromptState.WaitingForPrompt = false;
}

void CommResumeOutput() {
  if (Current() == kCommSerial && CommState.serialHandle >= 0) plat::SerialResumeOutput(CommState.serialHandle);
}

namespace {
void EchoSentByte(uint8_t b) {
  int row = CommLinks.cursorRow();
  if (row != gEchoRow) CommLinks.flushCaptureLine();
  CommLinks.echoByte(b);
  gEchoRow = row;
}
}  // namespace

bool SendToHost(std::string_view text, int kind) {
  if (text.empty()) return true;
  const int target = CommLinks.terminalKind();
  const std::string s = CommLinks.toHostForm(text, kind, target);
  const bool monitor = CommLinks.monitorMode();
  const bool fullDuplex = S::FullDuplex.on();
  const uint16_t delay = S::CharDelay.get();
  if (!monitor && fullDuplex && delay == 0) return CommPutString(s);
  for (char ch : s) {
    const auto b = static_cast<uint8_t>(ch);
    if (!CommPutChar(b)) return false;
    if (monitor) CommLinks.showSentByte(b);
    if (!fullDuplex && !HostPromptState.EchoSuppressed) EchoSentByte(b);
    if (!fullDuplex && RingUnread() == 0) {
      // History marking: the sent byte with bit 7 set, read at once.
      ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(b | 0x80);
      ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
      ReceiveRing.read = ReceiveRing.write;
    }
    DosDelayFine(delay);
  }
  return true;
}

// ---- Errors ----

int CommPollError() {
  if (CommState.CommError == 0 && CommState.errorPoll) CommState.errorPoll();
  return CommState.CommError;
}

namespace {
void ShowLineError(int code) {
  const bool monitor = CommLinks.monitorMode();
  auto write = [monitor](int column, const std::string& text) { CommLinks.writeStatusText(column, text, monitor); };
  if (Current() == kCommSerial) {
    if (code & plat::CE_OVERRUN) write(10, "OVERRUN");
    if (code & plat::CE_RXPARITY) write(20, "PARITY");
    if (code & plat::CE_FRAME) write(30, "FRAMING");
    if (monitor && (code & plat::CE_BREAK)) write(10, "BREAK");
  } else {
    write(10, "COMM ERROR " + Cut(std::to_string(code), 6));
  }
  SetStatusMessageDeadline(TickDeadline::After(54));
}
}  // namespace

int CommCheckErrors() {
  const int t = Current();
  const int32_t pending = CommState.CommError;
  if (t == kCommWinsock && (pending == plat::wsa::WSAECONNRESET || pending == plat::wsa::WSAENOTCONN ||
                            pending == plat::wsa::WSAESHUTDOWN)) {
    if (S::Reconnect.on()) {
      CommState.CommError = 0;  // so a failed reopen is not retried on every pass
      CommCloseTransport(t);
      ++CommState.openAttempts;
      if (CommState.openRoutine) CommState.openRoutine(true);
    } else {
      SetRunState(4);
    }
    return pending;
  }
  const int32_t code = pending;
  CommState.CommError = 0;
  if (NowMs() >= CommState.nextLinePollMs) {
    CommState.nextLinePollMs = NowMs() + kLinePollMs;
    int before = RingUnread();
    CommFillRing(0);
    if (RingUnread() != before) CommState.CommError = 0;
  }
  if (code == 0 || !S::StatusLine.on()) return code;
  ShowLineError(code);
  return code;
}

void CommScheduleLinePoll() { CommState.nextLinePollMs = NowMs() + kLinePollMs; }

void ClearCommError() { CommState.CommError = 0; }

void SetNetworkReadMode(uint8_t mode) { CommState.readMode = mode; }

namespace {
// Room before the read index that holds no unread byte (one slot always stays free).
bool RoomToPutBack(std::size_t n) { return n <= static_cast<std::size_t>(kRingSize - 1 - RingUnread()); }
}  // namespace

bool RingStepBack(int n) {
  if (n < 0 || !RoomToPutBack(static_cast<std::size_t>(n))) return false;
  ReceiveRing.read = static_cast<uint16_t>((ReceiveRing.read + kRingSize - n) % kRingSize);
  return true;
}

bool RingPutBack(std::string_view bytes) {
  if (!RoomToPutBack(bytes.size())) return false;
  int at = ReceiveRing.read;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    at = (at + kRingSize - 1) % kRingSize;
    ReceiveRing.bytes[at] = static_cast<uint8_t>(bytes[i]);
  }
  ReceiveRing.read = static_cast<uint16_t>(at);
  return true;
}
