// KSEND: the files matching a mask go to the other side's Kermit, one file header, its data
// packets and an end-of-file packet each, with the status box showing the progress.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Kermit.h"
#include "resstr.h"

namespace {

// Unread file bytes kept ahead of the encoder: a packet of repeat items can take far more
// bytes than its length.
constexpr std::size_t kAheadBytes = 96 * 1024;

struct SendJob {
  ShortStr mask, maskDir, pattern;
  plat::DosSearch search;
  plat::DosFindEntry entry;
  ShortStr localName, sentName;
  int fd = -1;
  uint64_t size = 0, taken = 0, read = 0;
  bool readFailed = false;
  std::vector<uint8_t> ahead;
  std::size_t pos = 0;
  uint32_t startTicks = 0;
  long packets = 0;
  uint8_t next = 0;
  bool stopAfterFile = false;
};

enum class Reply { Next, Abort, StopNow };

KermitStateRecord& K() { return KermitState; }

bool ParseSendLine(const ShortStr& text, SendJob& job) {
  ShortStr rest = text;
  job.mask = UpperShortStr(KmNextWord(rest));
  if (job.mask.empty()) return false;
  job.maskDir = KmDirectoryPart(job.mask);
  job.pattern = job.mask.substr(job.maskDir.size());
  if (UpperShortStr(KmNextWord(rest)) == "AS") {
    const ShortStr as = UpperShortStr(KmNextWord(rest));
    if (!as.empty()) job.pattern = as;
    job.pattern = job.pattern.substr(job.pattern.find_last_of("\\/") + 1);
  }
  return true;
}

// The next file of the search whose name maps onto the pattern (first: a new search).
bool FindMappedFile(SendJob& job, bool first) {
  int r = first ? plat::DosFindFirst(job.mask, 0, job.search, job.entry) : plat::DosFindNext(job.search, job.entry);
  for (; r == 0; r = plat::DosFindNext(job.search, job.entry)) {
    ShortStr mapped;
    if (!KmMapAsName(job.mask, job.entry.name, job.pattern, kShortMax, mapped)) continue;
    job.localName = Cut(job.maskDir + job.entry.name);
    job.sentName = Cut(KmDirectoryPart(job.pattern) + mapped);
    job.size = job.entry.size;
    return true;
  }
  return false;
}

// ---- The local file ----
bool OpenLocalFile(SendJob& job) {
  job.fd = open(plat::ResolveDosPath(job.localName).c_str(), O_RDONLY | O_CLOEXEC);
  job.taken = job.read = 0;
  job.readFailed = false;
  job.ahead.clear();
  job.pos = 0;
  return job.fd >= 0;
}

int CloseLocalFile(SendJob& job) {
  if (job.fd < 0) return 0;
  const int result = close(job.fd) == 0 ? 0 : errno;
  job.fd = -1;
  return result;
}

// Keeps kAheadBytes unread (up to the size the directory search gave).
void ReadAhead(SendJob& job) {
  if (job.ahead.size() - job.pos >= kAheadBytes || job.read >= job.size || job.readFailed) return;
  job.ahead.erase(job.ahead.begin(), job.ahead.begin() + static_cast<std::ptrdiff_t>(job.pos));
  job.pos = 0;
  while (job.ahead.size() < 2 * kAheadBytes && job.read < job.size) {
    const std::size_t have = job.ahead.size();
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(2 * kAheadBytes - have, job.size - job.read));
    job.ahead.resize(have + want);
    ssize_t n = 0;
    do {
      n = ::read(job.fd, job.ahead.data() + have, want);
    } while (n < 0 && errno == EINTR);
    job.ahead.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) {
      job.readFailed = n < 0;
      job.size = job.read;  // the file ended before its listed size
      break;
    }
    job.read += static_cast<uint64_t>(n);
  }
}

// ---- The packets of each state ----
void SendInitPacket(SendJob& job) {
  KmSetPacket('S', 0, {});
  KmBuildSendInit();
  job.next = kKmFileHeader;
  KmSendPacket();
}

bool SendFileHeader(SendJob& job) {
  KermitStateRecord& k = K();
  if (k.lastSentType == 'S') KmParseSendInit();
  if (!OpenLocalFile(job)) {
    ScreenWriteText(ResString(611) + job.localName + "\r\n");
    return false;
  }
  KmOpenStatusBox();
  KmStatusText(4, 11, ResString(1018));
  KmStatusText(5, 11, ResString(1001));
  KmSetPacket('F', static_cast<uint8_t>(k.sendSeq + 1), KmEncodeText(job.sentName));
  KmStatusText(2, 11, ResString(1006) + job.localName + ResString(1007) + job.sentName);
  KmStatusText(6, 11, ResString(1019) + IntToShortStr(static_cast<long long>(job.size)) + ResString(1008));
  KmStatusText(7, 11, ResString(1020));
  KmStatusText(8, 11, ResString(1021));
  job.next = kKmData;
  KmSendPacket();
  job.startTicks = DosTicks();
  return true;
}

void ShowSendProgress(const SendJob& job) {
  if (!KmProgressDue()) return;
  const long long percent = job.size == 0 ? 100 : static_cast<long long>(job.taken * 100 / job.size);
  KmStatusNumber(4, job.packets, 6);
  KmStatusNumber(7, percent, 3, " %   ");
  KmStatusNumber(8, KmBytesPerSecond(job.taken, job.startTicks), 6);
}

void SendDataPacket(SendJob& job) {
  KermitStateRecord& k = K();
  ReadAhead(job);
  const std::size_t room = KmDataCapacity();
  const int max = k.params.sendMax;
  const std::size_t fill = std::min<std::size_t>(room, static_cast<std::size_t>(max > 94 ? max - 10 : max - 7));
  std::string data;
  const std::size_t n = KmEncodeData(job.ahead.data(), job.ahead.size(), job.pos, data, room, fill);
  job.pos += n;
  job.taken += n;
  job.next = job.taken >= job.size ? kKmEndOfFile : kKmData;
  if (job.readFailed && job.pos >= job.ahead.size()) job.next = kKmAbort;
  KmSetPacket('D', static_cast<uint8_t>(k.sendSeq + 1), data);
  ++job.packets;
  ShowSendProgress(job);
  KmSendPacket();
}

void SendEndOfFile(SendJob& job) {
  KermitStateRecord& k = K();
  if (const int err = CloseLocalFile(job); err != 0)
    KmShowAndWait(ResString(603) + "Close - " + IntToShortStr(err));
  KmCloseStatusBox();
  ScreenWriteText(ResString(1010) + job.localName + ResString(k.KermitInterrupt ? 1012 : 1011) + job.sentName + "\r\n");
  job.next = job.stopAfterFile || !FindMappedFile(job, false) ? kKmBreak : kKmFileHeader;
  if (k.KermitInterrupt == kKmSkipFile) k.KermitInterrupt = kKmNoInterrupt;
  KmSendTyped('Z');
}

void FinishSending() {
  KmCloseStatusBox();
  ScreenWriteText(ResString(K().KermitInterrupt ? 1014 : 1013) + "\r\n");
}

void AbortSending(SendJob& job) {
  CloseLocalFile(job);
  KmCloseStatusBox();
  ScreenWriteText(ResString(1015) + "\r\n");
  KmSetPacket('E', 0, ResString(1016));
  KmSendPacket();
}

// ---- Replies ----
bool IsOurAck() {
  const KermitStateRecord& k = K();
  return k.readType == 'Y' && k.readSeq == k.sendSeq;
}

// An acknowledgement can ask us to end this file (X) or the whole batch (Z).
void TakeAckData(SendJob& job) {
  const KermitStateRecord& k = K();
  if (k.readLength == 0 || (job.next != kKmData && job.next != kKmEndOfFile)) return;
  if (k.readData[0] == 'X' || k.readData[0] == 'Z') job.next = kKmEndOfFile;
  if (k.readData[0] == 'Z') job.stopAfterFile = true;
}

// Keys pressed while the data went out.
Reply TakeInterrupt(SendJob& job) {
  KermitStateRecord& k = K();
  switch (k.KermitInterrupt) {
    case kKmSkipFile: k.state = kKmEndOfFile; break;
    case kKmStopAfterFile:
      k.state = kKmEndOfFile;
      job.stopAfterFile = true;
      break;
    case kKmStopNow: return Reply::StopNow;
    case kKmErrorKey: return Reply::Abort;
    default: break;
  }
  return Reply::Next;
}

Reply AwaitReply(SendJob& job) {
  KermitStateRecord& k = K();
  bool good = KmReadPacket();
  if (good && k.readType != 'E' && k.readSeq != k.sendSeq) good = KmReadPacket();
  if (!good || (k.readType != 'E' && !IsOurAck() && k.readType != 'R')) {
    if (k.KermitInterrupt == kKmStopNow) return Reply::StopNow;
    if (!KmResendPacket(kKmRetries)) {
      if (k.KermitInterrupt == kKmStopNow && k.state != kKmAbort) return Reply::StopNow;
      KmShowErrorPacket(k.lastReadType == 'E');
      return Reply::Abort;
    }
  }
  switch (k.readType) {
    case 'Y':
      TakeAckData(job);
      k.state = job.next;
      return k.state == kKmData ? TakeInterrupt(job) : Reply::Next;
    case 'R': k.state = kKmSendInit; return Reply::Next;
    case 'E': KmShowErrorPacket(true); return Reply::Abort;
    default: return Reply::Abort;
  }
}

// Sends the packet of the current state; false when the state ends the transfer.
bool SendForState(SendJob& job) {
  KermitStateRecord& k = K();
  switch (k.state) {
    case kKmSendInit: SendInitPacket(job); return true;
    case kKmFileHeader:
      if (SendFileHeader(job)) return true;
      k.state = kKmAbort;
      return SendForState(job);
    case kKmData: SendDataPacket(job); return true;
    case kKmEndOfFile: SendEndOfFile(job); return true;
    case kKmBreak:
      job.next = kKmComplete;
      KmSendTyped('B');
      return true;
    case kKmComplete: FinishSending(); return false;
    default: AbortSending(job); return false;
  }
}

void RunSender(SendJob& job) {
  KermitStateRecord& k = K();
  k.state = kKmSendInit;
  k.KermitInterrupt = kKmNoInterrupt;
  while (SendForState(job)) {
    const Reply reply = AwaitReply(job);
    if (reply == Reply::Abort) k.state = kKmAbort;
    if (reply == Reply::StopNow) {
      CloseLocalFile(job);
      KmCloseStatusBox();
      return;
    }
  }
}

}  // namespace

bool KmSendFiles(const ShortStr& text) {
  KmDefaults();
  K().retries = 0;
  SendJob job;
  if (!ParseSendLine(text, job)) return false;
  if (!FindMappedFile(job, true)) {
    KmShowAndWait(ResString(611) + job.mask);
    return true;
  }
  RunSender(job);
  return true;
}
