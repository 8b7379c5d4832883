// The transfer record and its file layer.
#include "ApAbsPcl.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ApMisc.h"

namespace {

// Writes all bytes at the file's current offset; false on a short write.
bool WriteAll(int fd, const uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Writes window bytes [from, to) of the file; LF becomes CR LF with text conversion.
void WriteWindow(PclRecord& pcl, int64_t from, int64_t to) {
  if (to <= from || pcl.fd < 0) return;
  const uint8_t* bytes = pcl.fileBuffer.data() + (from - pcl.windowStart);
  const std::size_t n = static_cast<std::size_t>(to - from);
  bool ok = true;
  if (!pcl.textConversion) {
    ok = WriteAll(pcl.fd, bytes, n);
  } else {
    std::vector<uint8_t> converted;
    converted.reserve(n + n / 8);
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') converted.push_back('\r');
      converted.push_back(bytes[i]);
    }
    ok = WriteAll(pcl.fd, converted.data(), converted.size());
  }
  if (!ok) SetStatusWord(kZsDiskFull);
}

ShortStr NamePart(const ShortStr& path) {
  const std::size_t cut = path.find_last_of(":\\/");
  return cut == ShortStr::npos ? path : path.substr(cut + 1);
}

}  // namespace

uint16_t StatusOfErrno(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return kZsFileNotFound;
    case ENOMEM: return kZsNoMemory;
    case ENOSPC: case EDQUOT: case EFBIG: return kZsDiskFull;
    default: return kZsAccessDenied;
  }
}

bool PclCreate(PclRecord& pcl, ZmPort* port) {
  pcl = PclRecord{};
  pcl.port = port;
  pcl.hooks.nextFile = PclNextFileByMask;
  pcl.hooks.openSend = PclOpenSendFile;
  pcl.hooks.readBlock = PclReadBlock;
  pcl.hooks.closeSend = PclCloseSendFile;
  pcl.hooks.writeBlock = PclWriteBlock;
  if (port) pcl.cps = port->baud / 10;
  pcl.drainWait = 1092;
  if (!GetMemChecked(pcl.fileBuffer, kPclFileWindow)) {
    SetStatusWord(kZsNoMemory);
    return false;
  }
  return true;
}

void PclFree(PclRecord& pcl) {
  if (pcl.fd >= 0) close(pcl.fd);
  pcl.fd = -1;
  pcl.fileOpen = false;
  pcl.search.Clear();
  FreeMemChecked(pcl.fileBuffer);
}

void PclSetFileMask(PclRecord& pcl, std::string_view mask) { pcl.fileMask = Cut(mask, kPclNameMax); }
void PclSetOptions(PclRecord& pcl, uint16_t options) { pcl.options = options; }
void PclSetStatusHook(PclRecord& pcl, void (*hook)(PclRecord&, bool, bool)) { pcl.hooks.status = hook; }
void PclSetLogHook(PclRecord& pcl, void (*hook)(PclRecord&, int)) { pcl.hooks.log = hook; }
void PclSetIdleHook(PclRecord& pcl, void (*hook)(PclRecord&, bool)) { pcl.hooks.idle = hook; }
int64_t PclBytesTransferred(const PclRecord& pcl) { return pcl.bytesDone; }

void PclLog(PclRecord& pcl, int kind) {
  if (pcl.hooks.log) pcl.hooks.log(pcl, kind);
}

void PclShowStatus(PclRecord& pcl, bool first, bool last) {
  if (pcl.hooks.status) pcl.hooks.status(pcl, first, last);
}

// ---- Files by mask ----

bool PclNextFileByMask(PclRecord& pcl, ShortStr& name) {
  if (pcl.fileMask.empty()) {
    SetStatusWord(kZsNoMask);
    return false;
  }
  plat::DosFindEntry found;
  int result;
  if (pcl.findFirst) {
    pcl.findFirst = false;
    constexpr uint8_t kFiles = plat::kAttrReadOnly | plat::kAttrHidden | plat::kAttrSystem | plat::kAttrArchive;
    result = plat::DosFindFirst(pcl.fileMask, kFiles, pcl.search, found);
  } else {
    result = plat::DosFindNext(pcl.search, found);
  }
  if (result != 0) {
    const ShortStr folder = DirectoryOfPath(pcl.fileMask);
    struct stat st {};
    const bool folderThere = folder.empty() || (stat(plat::ResolveDosPath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    SetStatusWord(folderThere ? kZsNoMatch : kZsNoDirectory);
    return false;
  }
  const ShortStr maskName = NamePart(pcl.fileMask);
  name = maskName == found.name ? pcl.fileMask : AddBackslash(DirectoryOfPath(pcl.fileMask)) + found.name;
  name = Cut(name, kPclNameMax);
  SetStatusWord(kZsOk);
  return true;
}

// ---- Sending ----

void PclOpenSendFile(PclRecord& pcl) {
  SetStatusWord(kZsOk);
  // Only regular files: a fifo or device matched by the mask would block the open or the reads.
  const int fd = open(plat::ResolveDosPath(pcl.fileName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetStatusWord(StatusOfErrno(errno));
    return;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetStatusWord(kZsAccessDenied);
    return;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  pcl.fd = fd;
  pcl.fileOpen = true;
  pcl.fileSize = st.st_size;
  pcl.fileDate = st.st_mtime;
  pcl.position = 0;
  pcl.bytesDone = 0;
  pcl.bytesRemaining = pcl.fileSize;
  pcl.endOfFile = pcl.fileSize;
  pcl.windowStart = pcl.windowEnd = pcl.bufferedEnd = 0;
}

void PclReadBlock(PclRecord& pcl, uint8_t* block, std::size_t want, std::size_t& got, bool& last) {
  SetStatusWord(kZsOk);
  got = 0;
  last = false;
  if (!pcl.fileOpen) {
    SetStatusWord(kZsFileNotOpen);
    return;
  }
  want = std::min(want, kPclFileWindow);
  const int64_t at = pcl.position;
  // Refill the window from the position when the block does not lie in it.
  if (at < pcl.windowStart || at + static_cast<int64_t>(want) > pcl.bufferedEnd) {
    if (at < pcl.endOfFile || pcl.bufferedEnd < pcl.endOfFile) {
      ssize_t n;
      do n = pread(pcl.fd, pcl.fileBuffer.data(), kPclFileWindow, at);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        SetStatusWord(StatusOfErrno(errno));
        return;
      }
      pcl.windowStart = at;
      pcl.windowEnd = at + static_cast<int64_t>(kPclFileWindow);
      pcl.bufferedEnd = at + n;
      // A short read is the end of the file, wherever the size said it was.
      if (static_cast<std::size_t>(n) < kPclFileWindow) pcl.endOfFile = pcl.bufferedEnd;
    }
  }
  const int64_t available = std::max<int64_t>(0, pcl.bufferedEnd - at);
  got = static_cast<std::size_t>(std::min<int64_t>(available, static_cast<int64_t>(want)));
  if (got > 0) std::copy_n(pcl.fileBuffer.data() + (at - pcl.windowStart), got, block);
  last = at + static_cast<int64_t>(got) >= pcl.endOfFile;
}

void PclCloseSendFile(PclRecord& pcl) {
  if (pcl.fd >= 0) close(pcl.fd);
  pcl.fd = -1;
  pcl.fileOpen = false;
}

// ---- Receiving ----

void PclStartWriteWindow(PclRecord& pcl) {
  pcl.windowStart = pcl.bufferedEnd = pcl.position;
  pcl.windowEnd = pcl.windowStart + static_cast<int64_t>(kPclFileWindow);
}

void PclWriteBlock(PclRecord& pcl, const uint8_t* data, std::size_t length) {
  SetStatusWord(kZsOk);
  if (!pcl.fileOpen) {
    SetStatusWord(kZsFileNotOpen);
    return;
  }
  const int64_t at = pcl.position;
  if (length > kPclFileWindow) {
    SetStatusWord(kZsOutOfRange);
    return;
  }
  if (at < pcl.windowStart) {  // before what was written already: never asked for by the engine
    SetStatusWord(kZsBadPosition);
    return;
  }
  // After a ZRPOS: what lies before the position is kept, the rest is dropped.
  if (at < pcl.bufferedEnd) pcl.bufferedEnd = at;
  if (at + static_cast<int64_t>(length) > pcl.windowEnd || at > pcl.bufferedEnd) {
    WriteWindow(pcl, pcl.windowStart, pcl.bufferedEnd);
    if (GetStatusWord() != kZsOk) return;
    pcl.windowStart = pcl.bufferedEnd = at;
    pcl.windowEnd = at + static_cast<int64_t>(kPclFileWindow);
  }
  std::copy_n(data, length, pcl.fileBuffer.data() + (at - pcl.windowStart));
  pcl.bufferedEnd = at + static_cast<int64_t>(length);
}

void PclFlushWriteBuffer(PclRecord& pcl) {
  SetStatusWord(kZsOk);
  WriteWindow(pcl, pcl.windowStart, pcl.bufferedEnd);
  pcl.windowStart = pcl.bufferedEnd;
  pcl.windowEnd = pcl.windowStart + static_cast<int64_t>(kPclFileWindow);
}

uint32_t PclFileCrc32(PclRecord& pcl, int64_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  if (pcl.fd < 0) return crc;
  std::vector<uint8_t> block(kPclFileWindow);
  int64_t done = 0;
  for (;;) {
    std::size_t want = kPclFileWindow;
    if (n > 0) want = static_cast<std::size_t>(std::min<int64_t>(want, n - done));
    if (want == 0) break;
    ssize_t got = pread(pcl.fd, block.data(), want, done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    crc = Crc32Block(block.data(), static_cast<std::size_t>(got), crc);
    done += got;
  }
  return crc;
}
