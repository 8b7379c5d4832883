// Coded transmit: the transfer files, the TRANSMIT chunks in their wire forms, and the host
// prompt handshake that paces everything the PC sends.
#include "transmit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "KEYS.h"
#include "TERMCAP.h"
#include "capture.h"
#include "comm_io.h"
#include "myprintr.h"
#include "platform/print/printport.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
TransmitStateRecord TransmitState;
CodedStateRecord CodedState;
InputFileRecord InputFile;
OutputFileRecord OutputFile;
std::string LastReceivedFile;

namespace {

constexpr char kCR = '\r', kLF = '\n', kDC2 = 0x12, kDC4 = 0x14, kETB = 0x17, kCtrlZ = 0x1A;
constexpr std::size_t kFileNameMax = 50;
constexpr std::size_t kLongPieceMax = 77;
constexpr std::size_t kReadAhead = 4096;
constexpr std::size_t kBinaryRead = 255;
constexpr uint8_t kHostImos = 1, kHostRmcos = 6, kHostUnix = 7;

// The full path behind OutputFile.name (which is cut to 50 characters for display).
std::string gOutputPath;

bool HostIs(uint8_t type) { return S::HostType.get() == type; }

// After a CR the PC waits for the host's prompt; a locked keyboard on IMOS waits for ready.
void AwaitPromptAfterCr() {
  AwaitHostPrompt(!S::KeyboardUnlocked.on() && HostIs(kHostImos));
  DisarmPromptDeadline();
}

// A status as the two hexadecimal digits users see.
std::string StatusText(int status) { return ByteToHexText(static_cast<uint8_t>(status & 0xFF)); }

// ---- Reading the input file ----
bool FillInput() {
  InputFileRecord& f = InputFile;
  if (f.pos < f.buffer.size()) return true;
  if (f.eof || f.fd < 0) return false;
  f.buffer.resize(kReadAhead);
  f.pos = 0;
  ssize_t n;
  do n = read(f.fd, f.buffer.data(), kReadAhead);
  while (n < 0 && errno == EINTR);
  if (n < 0) f.ioStatus = errno ? errno : 5;
  f.buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (n <= 0) f.eof = true;
  return n > 0;
}

// The next byte, or -1 at the end; a text file ends at its first ^Z.
int PeekInput() {
  if (!FillInput()) return -1;
  auto b = static_cast<uint8_t>(InputFile.buffer[InputFile.pos]);
  if (b == kCtrlZ && InputFile.InputMode == 'T') {
    InputFile.eof = true;
    InputFile.buffer.clear();
    InputFile.pos = 0;
    return -1;
  }
  return b;
}

bool InputAtEnd() { return PeekInput() < 0; }

// The rest of the current line, at most max characters; lineEnd when the line ended.
std::string ReadTextPiece(std::size_t max, bool& lineEnd) {
  std::string piece;
  int b;
  while (piece.size() < max && (b = PeekInput()) >= 0 && b != kCR && b != kLF) {
    piece += static_cast<char>(b);
    ++InputFile.pos;
  }
  b = PeekInput();
  lineEnd = b < 0 || b == kCR || b == kLF;
  if (b == kCR) {
    ++InputFile.pos;
    if (PeekInput() == kLF) ++InputFile.pos;
  } else if (b == kLF) {
    ++InputFile.pos;
  }
  return piece;
}

std::string ReadBinaryPiece() {
  std::string piece;
  while (piece.size() < kBinaryRead && FillInput()) {
    std::size_t take = std::min(kBinaryRead - piece.size(), InputFile.buffer.size() - InputFile.pos);
    piece.append(InputFile.buffer, InputFile.pos, take);
    InputFile.pos += take;
  }
  return piece;
}

void CloseInputHandles() {
  InputFileRecord& f = InputFile;
  if (f.InputMode == 'C' && f.comHandle >= 0) CloseComPort(f.comHandle);
  if (f.fd >= 0 && close(f.fd) != 0 && f.ioStatus == 0) f.ioStatus = errno;
  f.fd = -1;
  f.comHandle = -1;
  f.buffer.clear();
  f.pos = 0;
  f.eof = false;
}

// The trailer goes to the host through the reply: one character as its key's sequence,
// NUL + a character as the sequence of that extended key, anything else as it stands.
void QueueTrailer() {
  const std::string& t = TransmitState.Trailer;
  if (t.empty()) return;
  if (t.size() == 1)
    SetHostReply(KeySequenceFor(static_cast<uint8_t>(t[0])));
  else if (t.size() == 2 && t[0] == '\0')
    SetHostReply(KeySequenceFor(256 + static_cast<uint8_t>(t[1])));
  else
    SetHostReply(t);
}

char NextDigit(char d) { return d >= '9' || d < '0' ? '0' : static_cast<char>(d + 1); }

// ---- One chunk ----
// False only when a port input had nothing to send yet.
bool SendTransmitChunk() {
  TransmitStateRecord& ts = TransmitState;
  const char mode = InputFile.InputMode;
  std::string data;
  bool lineEnd = false, atEnd = false;
  if (!ts.CarryText.empty()) {
    data.swap(ts.CarryText);
    ts.CarryText.clear();
    lineEnd = ts.CarryLineEnd;
  } else if (mode != 'C' && InputAtEnd() && InputFile.ioStatus == 0) {
    SetTransmitActive(false);
    atEnd = true;
    QueueTrailer();
    CloseInputHandles();
    InputFile.name.clear();
    InputFile.ioStatus = 0;
  } else if (mode == 'T') {
    data = ReadTextPiece(ts.TransmitLong ? kLongPieceMax : 255, lineEnd);
  } else if (mode == 'C') {
    data = ComReadShortStr(InputFile.comHandle, 255, 255);
    // A port with nothing waiting sends nothing (not a blank, not an empty check record).
    if (data.empty()) return false;
  } else {
    data = ReadBinaryPiece();
  }
  if (InputFile.ioStatus != 0) {
    SetTransmitActive(false);
    Services.showErrorAtStatusRow(ResString(603) + InputFile.name);
    return true;
  }
  if (atEnd && mode == 'T') return true;  // the trailer follows through the reply
  if (mode == 'B') {
    // With LONG a record must fit one piece of 77: the 80 limit keeps it at 75 at most.
    uint32_t limit = ts.TransmitLong ? std::min<uint32_t>(ts.ChunkLimit, 80) : ts.ChunkLimit;
    data = EncodeCodedLine(data, limit, atEnd);
    lineEnd = true;
  } else if (data.empty() && !ts.TransmitCrc && !ts.TransmitLong && !HostIs(kHostUnix)) {
    data = " ";
  }
  bool crFollows = false;
  if (ts.TransmitLong) {
    if (data.size() > kLongPieceMax) {
      ts.CarryText = data.substr(kLongPieceMax);
      ts.CarryLineEnd = lineEnd;
      lineEnd = false;
      data.resize(kLongPieceMax);
    }
    data = LongLengthField(data.size(), lineEnd) + data;
    crFollows = true;
  } else if (ts.TransmitCrc) {
    data += BlockChecksum(data);
    crFollows = true;
  } else {
    crFollows = lineEnd;
  }
  if (NcrMode) data = mode == 'B' ? kDC2 + data + kDC4 : kDC2 + data + "\r\n" + kDC4;
  SetResendLine(data, 3);
  if (crFollows) {
    data += kCR;
    AwaitPromptAfterCr();
  }
  SendToHost(data, 3);
  return true;
}

// How long a write waits for a full device or printer socket before it counts as failed.
constexpr int kDeviceWaitMs = 10000;

// ---- The download-folder rule ----
bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string DirectoryPart(const std::string& name) {
  std::size_t i = name.size();
  while (i > 0 && !IsSeparator(name[i - 1])) --i;
  return name.substr(0, i);
}

// Upper-cased with both separators alike, for the exact folder comparison.
std::string FolderKey(const std::string& dir) {
  std::string key = UpperShortStr(dir);
  for (char& c : key)
    if (c == '/') c = '\\';
  return key;
}

// The question of a failed write: 'A' abort, 'I' ignore, 'R' retry.
// How CLOSEI and CLOSEO end: kind 0 shows a failure, kind 2 replies "00" or "01".
void ReportCloseStatus(int status, int kind, const char* function) {
  if (status != 0 && kind == 0) ShowError(ResString(603) + function);
  if (kind == 2) SetHostReply(status != 0 ? "01" : "00");
}

bool WriteAllBytes(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    pollfd room{fd, POLLOUT, 0};  // a full device or printer socket gets time to take more
    if (n < 0 && errno == EAGAIN && poll(&room, 1, kDeviceWaitMs) == 1) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// ---- Reset ----
void ResetCodedState() { CodedState = CodedStateRecord{}; }

void ResetTransmit() {
  if (InputFile.fd >= 0 || InputFile.comHandle >= 0) CloseInputHandles();
  if (OutputFile.fd >= 0) close(OutputFile.fd);
  InputFile = InputFileRecord{};
  OutputFile = OutputFileRecord{};
  gOutputPath.clear();
  TransmitState = TransmitStateRecord{};
  ResetCodedState();
  LastReceivedFile.clear();
  ResetHostPromptState();
}

// ---- The wire forms ----
void FlushCodedRun(std::string& out) {
  CodedStateRecord& c = CodedState;
  const unsigned n = c.RunCount;
  c.RunCount = 0;
  if (n == 0) return;
  if (n == 1 && c.LastByte >= 32 && c.LastByte <= 125) {
    out += static_cast<char>(c.LastByte);
    return;
  }
  if (n / 16 > 0) {
    out += '~';
    out += static_cast<char>(0x60 + n / 16);
  }
  if (n % 16 > 0) {
    out += '~';
    out += static_cast<char>(0x50 + n % 16);
  }
}

std::string EncodeCodedLine(std::string_view data, uint32_t limit, bool atEnd) {
  CodedStateRecord& c = CodedState;
  // At least 40, so every record takes some data and a file always comes to its end.
  const std::size_t room = std::clamp<uint32_t>(limit, 40, 255) - 20;
  std::string out;
  std::size_t taken = 0;
  for (; taken < data.size() && out.size() <= room; ++taken) {
    auto b = static_cast<uint8_t>(data[taken]);
    if (b == c.LastByte && c.RunCount < 255) {
      ++c.RunCount;
      continue;
    }
    FlushCodedRun(out);
    c.LastByte = b;
    if (b >= 32 && b <= 125) {
      out += static_cast<char>(b);
    } else {
      out += '~';
      out += static_cast<char>(0x40 + (b >> 4));
      out += static_cast<char>(0x40 + (b & 15));
    }
  }
  TransmitState.CarryText = std::string(data.substr(taken));
  TransmitState.CarryLineEnd = false;
  if (TransmitState.CarryText.empty() && atEnd) {
    FlushCodedRun(out);
    out += "~|";
  }
  c.SequenceDigit = NextDigit(c.SequenceDigit);
  out += '~';
  out += c.SequenceDigit;
  return out;
}

std::string BlockChecksum(std::string_view data) {
  unsigned sum = 0;
  for (char ch : data) sum += static_cast<uint8_t>(ch);
  const unsigned check = (256 - (sum & 0xFF)) & 0xFF;
  std::string out(1, HostIs(kHostRmcos) || HostIs(kHostUnix) ? ' ' : kETB);
  out += static_cast<char>(0x40 + (check >> 4));
  out += static_cast<char>(0x40 + (check & 15));
  return out;
}

std::string LongLengthField(std::size_t length, bool lineEnds) {
  std::string field = IntToShortStrWidth(static_cast<long long>(std::min<std::size_t>(length, 99)), 2);
  return field + (lineEnds ? 'Y' : 'N');
}

bool NextTransmitChunk(char& follow, bool& mustSend) {
  follow = kCR;
  mustSend = false;
  bool sent = InputFileOpen() && SendTransmitChunk();
  if (sent && TransmitState.TransmitSingle) SetTransmitActive(false);
  return TransmitActive;
}

void SetTransmitOptions(const TransmitOptions& options) {
  TransmitStateRecord& ts = TransmitState;
  ts.TransmitCrc = options.crc;
  ts.TransmitLong = options.longForm;
  ts.TransmitSingle = options.single;
  ts.ChunkLimit = options.chunkLimit;
  ts.Trailer = options.trailer;
}

void TransmitNextChunkOnly() {
  TransmitState.TransmitSingle = true;
  SetTransmitActive(true);
}

// ---- The transfer files ----
bool InputFileOpen() { return !InputFile.name.empty(); }
bool OutputFileOpen() { return !OutputFile.name.empty(); }

void OpenInputFile(const std::string& name, bool reply, bool binary) {
  InputFileRecord& f = InputFile;
  if (InputFileOpen()) {
    if (!reply) {
      ShowError(ResString(613));
      return;
    }
    CloseInputFile(1);
  }
  f = InputFileRecord{};
  f.name = Cut(name, kFileNameMax);
  f.InputMode = binary ? 'B' : 'T';
  TransmitState.CarryText.clear();
  if (IsComPortName(name)) {
    if (OpenComPort(name, f.comHandle, nullptr)) {
      f.InputMode = 'C';
      if (reply) SetHostReply("00");
      return;
    }
    if (reply) SetHostReply("01");
    else ShowError(ResString(611) + name);
    f.name.clear();
    return;
  }
  if (!PlainFileExists(name)) {
    if (reply) SetHostReply("01");
    else ShowError(ResString(611) + name);
    f.name.clear();
    return;
  }
  f.fd = open(plat::ResolveDosPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    // Shown in both forms: the host learns only "01", the user sees why.
    ShowError(ResString(614) + StatusText(errno ? errno : 5));
    if (reply) SetHostReply("01");
    f = InputFileRecord{};
    return;
  }
  if (binary) ResetCodedState();
  if (reply) SetHostReply("00");
}

void CloseInputFile(int kind) {
  if (InputFileOpen()) CloseInputHandles();
  InputFile.name.clear();
  ReportCloseStatus(InputFile.ioStatus, kind, "CLOSEI");
  InputFile.ioStatus = 0;
  SetTransmitActive(false);
}

bool OutputTargetFor(const std::string& name, std::string& target) {
  target = name == "LST:" ? S::PrinterName.get() : name;
  const std::string dir = DirectoryPart(target);
  const std::string folder = S::DownloadDir.get();
  const uint8_t mode = S::DownloadMode.get();
  if (mode == 2) {
    if (!dir.empty() && FolderKey(dir) != FolderKey(folder)) return false;
    if (dir.empty()) target = folder + target;
    // The text matched; links and ".." must not lead out of the folder either.
    if (!plat::PathInsideFolder(plat::ResolveDosPath(target), plat::ResolveDosPath(folder))) return false;
  } else if (mode == 1 && dir.empty()) {
    target = folder + target;
  }
  return HostPathAllowed(target);
}

void OpenOutputFile(const std::string& name, int kind) {
  auto refuse = [kind](const char* code, const std::string& message) {
    if (kind == 2) SetHostReply(code);
    else ShowError(message);
  };
  if (OutputFileOpen()) return refuse("02", ResString(615));
  const bool lst = name == "LST:";
  std::string target = "WPRN";
  int fd = -1;
  if (name != "WPRN" && !(lst && S::PrinterName.get() == "WPRN")) {
    if (!OutputTargetFor(name, target)) return refuse("03", ResString(616) + S::DownloadDir.get());
    // A DOS device name in any folder is the device, as on DOS (the ports file maps it).
    const std::string bare = target.ends_with(":") ? target.substr(0, target.size() - 1) : target;
    const std::string base = bare.substr(DirectoryPart(bare).size());
    const bool port = plat::IsDosPortName(base);
    if (!lst && kind != 1 && !port && PlainFileExists(target)) return refuse("01", ResString(617));
    int error = 0;
    fd = port ? plat::OpenPortDescriptor(base, ConfigFolder() + "ports", error)
              : open(plat::ResolveDosPath(target).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return refuse("03", ResString(609));
  }
  ResetCodedState();
  OutputFile.fd = fd;
  OutputFile.ioStatus = 0;
  OutputFile.name = Cut(target, kFileNameMax);
  gOutputPath = target;
  if (kind == 2) SetHostReply("00");
}

void CloseOutputFile(int kind) {
  if (!OutputFileOpen()) {
    if (kind == 2) SetHostReply("00");
    return;
  }
  if (CaptureQueued()) StoreReceivedBlocks();
  OutputFileRecord& f = OutputFile;
  if (f.fd >= 0 && (fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) && f.ioStatus == 0) f.ioStatus = errno;
  if (f.fd >= 0 && close(f.fd) != 0 && f.ioStatus == 0) f.ioStatus = errno;
  f.fd = -1;
  if (f.name != "WPRN") LastReceivedFile = DosFExpand(gOutputPath);
  ShowReceivedPicture(gOutputPath);
  f.name.clear();
  gOutputPath.clear();
  ReportCloseStatus(f.ioStatus, kind, "CLOSEO");
  f.ioStatus = 0;
}

void ShowReceivedPicture(const std::string& path) {
  std::string ext = UpperShortStr(path.size() >= 4 ? path.substr(path.size() - 4) : "");
  if ((S::ShowReceivedPictures.get() & 1) && ext == ".GIF") {
    S::BackgroundBitmap.set(path);
    Sink().LoadBackground();  // the window shows the received picture behind the text
  }
}

bool WriteWithRetry(int fd, std::string_view text, int& ioStatus) {
  return WriteAskingOnError([&] {
    if (WriteAllBytes(fd, text)) return true;
    // An ignored error still makes the close report the file as damaged.
    if (ioStatus == 0) ioStatus = errno ? errno : 5;
    return false;
  });
}

bool WriteOutputBytes(std::string_view bytes) {
  if (WriteAllBytes(OutputFile.fd, bytes)) return true;
  // An ignored error still makes CLOSEO report the file as damaged.
  if (OutputFile.ioStatus == 0) OutputFile.ioStatus = errno ? errno : 5;
  return false;
}

void NoteReceivedFile(const std::string& name) { LastReceivedFile = DosFExpand(name); }

bool WriteOutputText(std::string_view text, int charForm) {
  if (!OutputFileOpen() || text.empty()) return true;
  return PrnWriteWithRetry(PrintTarget::OutputFile, text, charForm, 0);
}
