// KRECEIVE: files from the other side's Kermit (asked for by name, or sent by the host on
// its own), stored under the download-folder rule, the printer for "LPT:".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Kermit.h"
#include "myprintr.h"
#include "resstr.h"
#include "transmit.h"
#include "vars.h"

namespace {

struct ReceiveJob {
  ShortStr remote, localPattern;
  bool replace = false;
  bool messages = true;
  ShortStr received;  // the name the sender gave, decoded
  ShortStr target;    // the file being written
  bool toPrinter = false;
  int fd = -1;
  int ioStatus = 0;
  std::string pending;
  int budget = kKmRetries;
  uint32_t startTicks = 0;
  long packets = 0;
  uint64_t bytes = 0;
  bool endNow = false;
};

KermitStateRecord& K() { return KermitState; }

bool IsReplaceWord(const ShortStr& word) {
  return !word.empty() && ShortStr("REPLACE").compare(0, word.size(), word) == 0;
}

void ParseReceiveLine(const ShortStr& text, ReceiveJob& job) {
  ShortStr rest = text;
  for (bool first = true;; first = false) {
    const ShortStr before = rest;
    const ShortStr typed = KmNextWord(rest);
    const ShortStr word = UpperShortStr(typed);
    if (word.empty()) break;
    if (word == "AS") {
      job.localPattern = UpperShortStr(KmNextWord(rest));
    } else if (IsReplaceWord(word)) {
      job.replace = true;
    } else if (first) {
      job.remote = typed;  // as typed: a UNIX host's names differ by case
    } else {
      rest = before;  // not ours: it stays with the rest of the line
      break;
    }
  }
  if (job.localPattern.empty() && !job.remote.empty())
    job.localPattern = UpperShortStr(job.remote.size() > 1 && job.remote[1] == ':' ? job.remote.substr(2) : job.remote);
}

// ---- Answers ----
// N for the packet after our last one; our number stays (the sender takes it as the
// acknowledgement of that last one, or sends the expected packet again).
void SendNakForNext() {
  KermitStateRecord& k = K();
  const uint8_t ours = k.sendSeq;
  KmSetPacket('N', static_cast<uint8_t>(ours + 1), {});
  KmSendPacket();
  k.sendSeq = ours;
}

// R with the remote name; the Send-Init that answers it is number 0.
void SendRequest(const ReceiveJob& job) {
  KmSetPacket('R', 0, KmEncodeText(job.remote));
  KmSendPacket();
  K().sendSeq = 63;
}

void KmRetryNak(ReceiveJob& job) {
  KermitStateRecord& k = K();
  ++k.retries;
  if (k.boxOpen) KmStatusNumber(5, k.retries, 6);
  if (job.budget <= 0) {
    k.state = kKmAbort;
    KmShowAndWait(ResString(1022));
    KmCloseStatusBox();
    ScreenWriteText(ResString(1022) + "\r\n");
    return;
  }
  // Asked for by name, the Send-Init awaited comes only once the server has the request:
  // a server waiting for a command lets NAKs pass, so the request itself goes again.
  if (k.state == kKmWaitInit && !job.remote.empty()) {
    SendRequest(job);
  } else {
    SendNakForNext();
  }
  --job.budget;
}

void AbortWithNak() {
  K().state = kKmAbort;
  SendNakForNext();
}

// ---- The file ----
// The printer takes the text as PRINTFILE gives it a file: OEM text to the Windows
// printer, byte for byte to the printer device.
constexpr int kCharFormOem = 1;

bool FlushPending(ReceiveJob& job) {
  if (job.pending.empty()) return true;
  const bool ok = job.toPrinter ? PrnWriteWithRetry(PrintTarget::PrinterOutput, job.pending, kCharFormOem, 0)
                                : WriteWithRetry(job.fd, job.pending, job.ioStatus);
  job.pending.clear();
  return ok;
}

// Closes the file; false when it could not be written whole. Such a file is removed: a
// short file left under the sender's name would pass for the whole one.
bool CloseFile(ReceiveJob& job) {
  if (job.fd < 0) return true;
  FlushPending(job);
  struct stat st{};
  const bool plainFile = fstat(job.fd, &st) == 0 && S_ISREG(st.st_mode);
  const bool failed = close(job.fd) != 0 || job.ioStatus != 0;
  job.fd = -1;
  if (!failed) return true;
  if (plainFile) unlink(plat::ResolveDosPath(job.target).c_str());
  KmShowAndWait(ResString(603) + "Close");
  return false;
}

// The local name of the received file before the download-folder rule: the name the
// sender gave without its folders (a user's AS pattern keeps its own), mapped through the
// mask; empty when the sender's name has no usable last component.
ShortStr LocalName(const ReceiveJob& job) {
  const bool haveMask = !job.remote.empty() || !job.localPattern.empty();
  if (!haveMask && job.received == "LPT:") return job.received;
  const ShortStr safe = KmLastComponent(job.received);
  if (safe.empty()) return {};
  if (!haveMask) return safe;
  ShortStr mapped;
  KmMapAsName(job.remote.empty() ? safe : job.remote, safe, job.localPattern, kShortMax, mapped);
  return Cut(KmDirectoryPart(job.localPattern) + mapped);
}

bool DecodeName(ReceiveJob& job) {
  const KermitStateRecord& k = K();
  job.received.clear();
  return KmDecodeData(k.readData.data(), k.readLength, job.received, kShortMax);
}

// Where the file goes; false (answered and aborted) when it may not or cannot be made.
bool ChooseTarget(ReceiveJob& job) {
  const ShortStr local = LocalName(job);
  job.toPrinter = false;
  if (local == "LPT:") {
    // The printer PRINTFILE prints on: the Windows printer or the open printer device.
    job.target = S::PrinterName.get();
    job.toPrinter = true;
    if (SameTextNoCase(job.target, "WPRN") || PrinterOutput.Open()) return true;
    ScreenWriteText(ResString(610) + (job.target.empty() ? local : job.target) + "\r\n");
    AbortWithNak();  // without a printer the text would go nowhere
    return false;
  }
  if (local.empty()) {
    ScreenWriteText(ResString(1023) + job.received + "\r\n");
    AbortWithNak();
    return false;
  }
  std::string target;
  if (!OutputTargetFor(local, target)) {
    KmShowAndWait(ResString(1103));
    AbortWithNak();
    return false;
  }
  job.target = Cut(target);
  if (!job.replace && !KmUniqueName(job.target)) {
    ScreenWriteText(ResString(1023) + job.target + "\r\n");
    AbortWithNak();
    return false;
  }
  return true;
}

void StartFile(ReceiveJob& job) {
  if (!DecodeName(job)) {
    KmRetryNak(job);  // a name longer than 255 characters is no name: a bad packet
    return;
  }
  if (!ChooseTarget(job)) return;
  KmOpenStatusBox();
  KmStatusText(2, 11, ResString(1024) + job.received + ResString(1007) + job.target);
  KmStatusText(4, 11, ResString(1018));
  KmStatusText(5, 11, ResString(1001));
  KmStatusText(6, 11, ResString(1020));
  KmStatusText(7, 11, ResString(1021));
  job.ioStatus = 0;
  job.pending.clear();
  if (!job.toPrinter) {
    // A wildcard the mapping could not fill names no file (creating it fails as on DOS).
    const bool wildcard = job.target.find_first_of("*?") != ShortStr::npos;
    job.fd = wildcard ? -1 : open(plat::ResolveDosPath(job.target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (job.fd < 0) {
      KmCloseStatusBox();
      ScreenWriteText(ResString(609) + "\r\n");
      AbortWithNak();
      return;
    }
  }
  KmSendTyped('Y');
  K().state = kKmWaitData;
}

// The Windows printer's document ends with the file: only then is it known whether the
// printer took it (the printer's own errors were shown on the way).
bool EndPrinting(const ReceiveJob& job) {
  return !job.toPrinter || !SameTextNoCase(job.target, "WPRN") || EjectPrintJob(false);
}

void EndFile(ReceiveJob& job) {
  if (!CloseFile(job) || !EndPrinting(job)) {
    KmCloseStatusBox();
    AbortWithNak();  // the sender must not take the file as received
    return;
  }
  K().state = kKmWaitHeader;
  KmSendTyped('Y');
  KmCloseStatusBox();
  if (!job.toPrinter) {
    LastReceivedFile = DosFExpand(job.target);
    ShowReceivedPicture(job.target);
  }
  if (job.messages) ScreenWriteText(ResString(1027) + job.received + ResString(1007) + job.target + "\r\n");
}

// Stores a data packet; false when the file could not take it.
bool StoreData(ReceiveJob& job) {
  const KermitStateRecord& k = K();
  job.pending.clear();
  KmDecodeData(k.readData.data(), k.readLength, job.pending);
  job.bytes += job.pending.size();
  return FlushPending(job);
}

void ShowReceiveProgress(const ReceiveJob& job) {
  if (!KmProgressDue()) return;
  KmStatusNumber(4, job.packets, 6);
  KmStatusNumber(5, K().retries, 6);
  KmStatusNumber(6, static_cast<long long>(job.bytes), 10);
  KmStatusNumber(7, KmBytesPerSecond(job.bytes, job.startTicks), 6);
}

// The answer goes out first, so the sender builds its next packet while this one is
// written; a failed write still aborts the transfer, and says so.
void TakeDataPacket(ReceiveJob& job) {
  KermitStateRecord& k = K();
  ++job.packets;
  job.endNow = !KmAnswerData();
  if (k.KermitInterrupt != kKmNoInterrupt && k.KermitInterrupt != kKmStopNow)
    KmStatusText(2, 11, ResString(1024) + job.received + ResString(1007) + job.target + ResString(1025));
  if (k.KermitInterrupt == kKmSkipFile) k.KermitInterrupt = kKmNoInterrupt;
  if (!StoreData(job)) {
    AbortWithNak();
    return;
  }
  ShowReceiveProgress(job);
}

// ---- The states ----
void WaitForInit(ReceiveJob& job, bool good) {
  KermitStateRecord& k = K();
  if (!good || k.readType == 'N') {
    if (k.KermitInterrupt != kKmNoInterrupt) job.endNow = true;
    else KmRetryNak(job);
    return;
  }
  if (k.readType == 'S') {
    KmParseSendInit();
    KmSetPacket('Y', 0, {});
    KmBuildSendInit();
    KmSendPacket();
    job.startTicks = DosTicks();
    k.state = kKmWaitHeader;
    return;
  }
  if (k.readType == 'E') KmShowErrorPacket(true);
  k.state = kKmAbort;
}

// Nothing came, or a NAK: Ctrl-C ends at once, anything else asks again. True when so.
bool NothingCame(ReceiveJob& job, bool good) {
  if (good && K().readType != 'N') return false;
  if (K().KermitInterrupt == kKmStopNow) job.endNow = true;
  else KmRetryNak(job);
  return true;
}

void WaitForHeader(ReceiveJob& job, bool good) {
  KermitStateRecord& k = K();
  if (NothingCame(job, good)) return;
  switch (k.readType) {
    case 'S': WaitForInit(job, true); break;  // our answer to it was lost
    case 'Z': SendNakForNext(); break;        // so was our answer to the last end of file
    case 'B': k.state = kKmComplete; break;
    case 'F': StartFile(job); break;
    case 'E': KmShowErrorPacket(true); k.state = kKmAbort; break;
    default: k.state = kKmAbort; break;
  }
}

void WaitForData(ReceiveJob& job, bool good) {
  KermitStateRecord& k = K();
  if (NothingCame(job, good)) return;
  if (k.readSeq == k.sendSeq && k.readType != 'E') {
    // A packet already answered (our answer was lost): answered again, not stored again.
    KmSetPacket('Y', k.readSeq, {});
    KmSendPacket();
    return;
  }
  if (k.readType == 'D' && k.readSeq != (k.sendSeq + 1) % 64) {
    KmRetryNak(job);  // out of order: never stored
    return;
  }
  switch (k.readType) {
    case 'D': TakeDataPacket(job); break;
    case 'F':
      KmSetPacket('Y', k.readSeq, {});
      KmSendPacket();
      break;
    case 'Z': EndFile(job); break;
    case 'E': KmShowErrorPacket(true); k.state = kKmAbort; break;
    default: k.state = kKmAbort; break;
  }
}

void Step(ReceiveJob& job, bool good) {
  if (good && K().readType != 'N') job.budget = kKmRetries;
  switch (K().state) {
    case kKmWaitInit: WaitForInit(job, good); break;
    case kKmWaitHeader: WaitForHeader(job, good); break;
    default: WaitForData(job, good); break;
  }
}

bool Running(const ReceiveJob& job) {
  const uint8_t s = K().state;
  return !job.endNow && (s == kKmWaitInit || s == kKmWaitHeader || s == kKmWaitData);
}

void FinishReceiving(ReceiveJob& job) {
  KermitStateRecord& k = K();
  if (job.endNow) {
    CloseFile(job);
    KmCloseStatusBox();
    return;
  }
  if (k.state == kKmComplete) {
    KmSendTyped('Y');
    KmCloseStatusBox();
    if (job.messages) ScreenWriteText(ResString(k.KermitInterrupt ? 1029 : 1028) + "\r\n");
    return;
  }
  KmCloseStatusBox();
  if (job.messages) ScreenWriteText(ResString(1030) + job.remote + ResString(1031) + "\r\n");
  CloseFile(job);  // a partly received file stays on disk, unless it could not be written
}

}  // namespace

bool KmAnswerData() {
  KermitStateRecord& k = K();
  k.sendSeq = static_cast<uint8_t>((k.readSeq + 63) % 64);  // the answer carries the packet's number
  switch (k.KermitInterrupt) {
    case kKmSkipFile: KmAckWithData('X'); return true;
    case kKmStopAfterFile: KmAckWithData('Z'); return true;
    case kKmStopNow: return false;
    case kKmErrorKey:
      KmSendTyped('N');
      k.state = kKmAbort;
      return true;
    default: KmSendTyped('Y'); return true;
  }
}

void KmReceiveFiles(const ShortStr& text, int, bool markRead, bool messages) {
  KermitStateRecord& k = K();
  KmDefaults();
  ReceiveJob job;
  job.messages = messages;
  ParseReceiveLine(text, job);
  if (!job.remote.empty()) SendRequest(job);
  k.sendSeq = 63;  // the Send-Init awaited is number 0
  k.state = kKmWaitInit;
  k.retries = 0;
  k.KermitInterrupt = kKmNoInterrupt;
  bool have = false;
  if (markRead) {
    k.markRead = true;
    if (!KmReadPacket() || k.readType == 'N') return;
    have = true;
  }
  while (Running(job)) {
    const bool good = have || KmReadPacket();
    have = false;
    Step(job, good);
  }
  FinishReceiving(job);
}
