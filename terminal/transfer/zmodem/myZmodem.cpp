// ZSEND and ZRECEIVE over the program's line: the Zmodem port's procedures bound to the
// connection layer (bytes staged and sent between steps, received ones read ahead from
// the receive ring), the switches, the hooks the engine calls, the status box and the log.
#include "myZmodem.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <memory>
#include <poll.h>

#include "ApCom.h"
#include "ApMisc.h"
#include "ApZmodem.h"
#include "comm_io.h"
#include "receive.h"
#include "resstr.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"
#include "platform/core/loop.h"

ZsendSwitchesRecord ZsendSwitches;
ShortStr ZmodemCommandText;
ShortStr LastZmodemEvent;

namespace {

constexpr std::size_t kWordMax = 80;
constexpr std::size_t kStagingSize = 2080;
constexpr uint32_t kPortMinSize = 10, kPortMaxSize = 65521;
constexpr std::size_t kEventMax = 50;
constexpr int kTickMs = 55;
constexpr int kInputRoom = 1024;
constexpr int kOutputRoom = 2079;

// Output of the current step, sent by the idle hook (one header and one subpacket fit).
struct StagingRecord {
  std::vector<uint8_t> bytes;
  std::size_t count = 0;
};
StagingRecord Staging;

// The status box: columns 12-65, rows 1-12, text at column 16.
constexpr ScreenRect kBox{12, 65, 1, 12};
constexpr int kBoxText = 16, kBoxEdge = 64;
struct StatusBoxRecord {
  bool open = false;
  int row = 1, column = 1;  // the cursor the box was opened over
  ShortStr shownName;
};
StatusBoxRecord StatusBox;

std::FILE* ZmodemLog = nullptr;
ShortStr ForcedReceiveName;

// ---- The port over the connection layer ----

void ZmFlushStaging(ZmPort& port) {
  if (Staging.count == 0) return;
  if (!CommPutText(Staging.bytes.data(), static_cast<int>(Staging.count))) port.status = kZsBufferFull;
  Staging.count = 0;
}

void ZmPutCharHook(ZmPort& port, uint8_t b) {
  SetStatusWord(kZsOk);
  if (Staging.bytes.empty()) {
    if (!CommPutChar(b)) SetStatusWord(kZsBufferFull);
    return;
  }
  // A full staging buffer goes out first: nothing queued is ever overwritten.
  if (Staging.count == Staging.bytes.size()) ZmFlushStaging(port);
  Staging.bytes[Staging.count++] = b;
}

// A run into the staging buffer, sent in pieces when it fills; the same as byte by byte.
void ZmPutBlockHook(ZmPort& port, const uint8_t* data, std::size_t length, std::size_t& written) {
  SetStatusWord(kZsOk);
  written = 0;
  if (Staging.bytes.empty()) {  // sent at once, byte by byte
    for (; written < length; ++written) {
      ZmPutCharHook(port, data[written]);
      if (GetStatusWord() != kZsOk) return;
    }
    return;
  }
  while (written < length) {
    if (Staging.count == Staging.bytes.size()) ZmFlushStaging(port);
    const std::size_t n = std::min(length - written, Staging.bytes.size() - Staging.count);
    std::copy_n(data + written, n, Staging.bytes.data() + Staging.count);
    Staging.count += n;
    written += n;
  }
}

std::size_t ReadAheadCount(const ZmPort& port) { return port.inTail - port.inHead; }

// Takes a run of received bytes from the ring into the port's input buffer; a telnet
// command or CR at the ring's head goes through the line's own reader byte by byte.
bool FillReadAhead(ZmPort& port) {
  if (!CommCharReady(0)) return false;
  port.inHead = port.inTail = 0;
  const int got = CommGetRun(port.inBuffer.data(), static_cast<int>(port.inBuffer.size()), 0, 255);
  if (got > 0) {
    port.inTail = static_cast<std::size_t>(got);
    return true;
  }
  const int b = CommGetChar(false, false);
  if (b == kCommNone) return false;
  port.inBuffer[0] = static_cast<uint8_t>(b);
  port.inTail = 1;
  return true;
}

bool ZmCharReadyHook(ZmPort& port) { return ReadAheadCount(port) > 0 || CommCharReady(0); }

int ZmGetCharHook(ZmPort& port) {
  if (ReadAheadCount(port) == 0 && !FillReadAhead(port)) return -1;
  return port.inBuffer[port.inHead++];
}

void ZmFlushHook(ZmPort& port, bool input, bool output) {
  if (input) {
    CommFlushInput();
    port.inHead = port.inTail = 0;
  }
  if (output) Staging.count = 0;
}

void ZmBufferStatusHook(ZmPort& port, PortBufferStatus& status) {
  status.inUsed = RingUnread() + static_cast<int>(ReadAheadCount(port));
  status.inFree = std::max(0, kInputRoom - status.inUsed);
  status.outFree = kOutputRoom;
  status.outUsed = 0;
}

void ZmSendBreakHook(ZmPort&) { CommSendBreak(); }
void ZmPortDone(ZmPort&) {}

void OpenZmodemLog() {
  ZmodemLog = std::fopen(plat::ResolveDosPath(ZmodemLogPath()).c_str(), "w");
  if (!ZmodemLog) {
    ZsendSwitches.verbose = false;  // no log this time
    return;
  }
  std::fprintf(ZmodemLog, "%s\n%s%s\n\n", ResString(1141).c_str(), ResString(1142).c_str(), ZmodemCommandText.c_str());
}

void CloseZmodemLog() {
  if (ZmodemLog) std::fclose(ZmodemLog);
  ZmodemLog = nullptr;
}

void OpenZmodemPort(ZmPort*& out, const PortOpenParams& params) {
  out = nullptr;
  SetStatusWord(kZsOk);
  if (!InRange(params.inSize, kPortMinSize, kPortMaxSize) || !InRange(params.outSize, kPortMinSize, kPortMaxSize)) {
    SetStatusWord(kZsOutOfRange);
    return;
  }
  // One transfer at a time: a function the running one lets through (a key, a host line)
  // finds its port still open and is refused.
  if (PortTable[0]) {
    SetStatusWord(kZsProgramming);
    return;
  }
  std::unique_ptr<ZmPort> port;
  try {
    port = std::make_unique<ZmPort>();
  } catch (const std::bad_alloc&) {
    SetStatusWord(kZsNoMemory);
    return;
  }
  if (!GetMemChecked(port->inBuffer, params.inSize) || !GetMemChecked(port->outBuffer, params.outSize) ||
      !GetMemChecked(Staging.bytes, kStagingSize)) {
    SetStatusWord(kZsNoMemory);
    return;
  }
  Staging.count = 0;
  port->done = ZmPortDone;
  out = port.get();
  PortTable[0] = std::move(port);
  if (ZsendSwitches.verbose) OpenZmodemLog();
}

void ZmPortOpenHook(ZmPort*& port, const PortOpenParams& params) {
  OpenZmodemPort(port, params);
  if (!port) return;
  port->options = params.options;
  if (params.options & 0x40) port->flowFlags = 0x03;
}

// Sends what is staged, gives the staging buffer back and closes the port. What the port
// read ahead and the transfer left goes back to the line: it is the host's.
void CloseZmodemPort(ZmPort*& port) {
  if (!port) return;
  ZmFlushStaging(*port);
  if (ReadAheadCount(*port) > 0)
    UnreadReceived(std::string_view(reinterpret_cast<const char*>(port->inBuffer.data()) + port->inHead,
                                    ReadAheadCount(*port)));
  port->inHead = port->inTail = 0;
  FreeMemChecked(Staging.bytes);
  Staging.count = 0;
  PortClose(port);
}

// ---- Waiting ----

// The fd the line's bytes arrive on (-1 when it has none of its own).
int LineFd() {
  switch (S::CommType.get()) {
    case kCommSerial: return CommState.serialHandle;
    case kCommWinsock:
    case kCommSocketLib: return CommState.connection;
    default: return -1;
  }
}

// Blocks until new bytes reach the line, a window event comes, or a tick has passed. The
// engine took what it wanted of what had come; a full ring is not watched, as the line's
// fd then stays readable.
void WaitForLineOrWindow() {
  if (plat::QueuedMessageCount() > 0) return;
  const int fd = RingUnread() < kRingSize - 1 ? LineFd() : -1;
  const int watch = fd >= 0 ? plat::AddFdWatch(fd, POLLIN, [](int, short) {}, true) : -1;
  plat::PumpWait(kTickMs);
  if (watch >= 0) plat::RemoveFdWatch(watch);
}

// ---- Hooks of the engine ----

// The keyboard and the window are served when a message waits and otherwise once a tick:
// between the bytes of a fast line that is often enough to see F9 at once.
uint64_t LastKeyboardPoll = 0;

void ZmIdleHook(PclRecord& pcl, bool waiting) {
  const uint64_t tick = MonotonicTicks();
  if (tick != LastKeyboardPoll || plat::QueuedMessageCount() > 0) {
    LastKeyboardPoll = tick;
    Services.pollKeyboard(false);
  }
  ZmFlushStaging(*pcl.port);
  if (waiting) WaitForLineOrWindow();
}

// F9 or Alt-A, or a line that went away.
bool ZmAbortHook() { return UserAbort || !CommIsOpen(); }

// Log lines: the pieces one after the other.
void WriteLog(std::initializer_list<std::string_view> pieces) {
  if (!ZmodemLog) return;
  for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), ZmodemLog);
}

void ZmodemLogEvent(PclRecord&, int kind) {
  LastZmodemEvent = ResString(1143 + static_cast<unsigned>(kind));
  WriteLog({"\n  ", LastZmodemEvent, "\n\n"});
}

// ---- The status box ----

// Text inside the box, cut at its right edge so a long name or count never breaks the
// frame; control characters (a sender's name may hold any) are shown as '?'.
void WriteAt(int row, int column, const std::string& text) {
  ShortStr shown = Cut(text, static_cast<std::size_t>(std::max(0, kBoxEdge - column + 1)));
  for (char& c : shown)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  ScreenGoto(row, column);
  ScreenWriteText(shown);
}

void BlankToEdge() {
  const int column = ScreenCursorColumn();
  if (column <= kBoxEdge) ScreenWriteText(std::string(static_cast<std::size_t>(kBoxEdge - column + 1), ' '));
}

void ZmOpenStatusBox() {
  StatusBox.row = ScreenCursorRow();
  StatusBox.column = ScreenCursorColumn();
  if (!PushScreenRect(kBox)) return;
  StatusBox.open = true;
  FillScreenRect(kBox, " ");
  DrawBoxFrame(kBox, "SINGLE");
}

void ZmCloseStatusBox() {
  if (!StatusBox.open) return;
  PopScreenRect();
  StatusBox.open = false;
  ScreenGoto(StatusBox.row, StatusBox.column);
}

void DrawStatus(const PclRecord& pcl, bool first) {
  if (first) {
    ZmOpenStatusBox();
    WriteAt(3, kBoxText, ResString(1151));
    WriteAt(4, kBoxText, pcl.fileName);
    WriteAt(6, kBoxText, ResString(1152));
    WriteAt(9, kBoxText, ResString(1157));
    StatusBox.shownName = pcl.fileName;
    return;
  }
  if (pcl.fileName != StatusBox.shownName) {
    WriteAt(4, kBoxText, pcl.fileName);
    BlankToEdge();
    ScreenGoto(7, kBoxText);
    BlankToEdge();
    StatusBox.shownName = pcl.fileName;
  }
  WriteAt(6, kBoxText, ResString(1153) + IntToShortStr(PclBytesTransferred(pcl)) + ResString(1154) +
                           IntToShortStr(pcl.fileSize) + ResString(1155));
  BlankToEdge();
  if (pcl.packetErrors > 0) WriteAt(7, kBoxText, ResString(1156) + IntToShortStr(pcl.packetErrors));
}

void ShowZmodemStatus(PclRecord& pcl, bool first, bool last) {
  if (!ZsendSwitches.quiet) DrawStatus(pcl, first);
  WriteLog({ResString(1158), IntToShortStr(PclBytesTransferred(pcl)), ResString(1159), IntToShortStr(pcl.fileSize),
            ResString(1160), IntToShortStr(pcl.packetErrors), ResString(1161), "\n"});
  if (!last) return;
  ZmCloseStatusBox();
  // The closing line names the last event, a failure as well.
  ScreenWriteText(ResString(1162) + LastZmodemEvent + "\r\n");
  ScreenSaveCursor();
  CloseZmodemLog();
}

// ---- The two functions ----

void ResetSwitches(const std::string& commandText) {
  ZsendSwitches = ZsendSwitchesRecord{};
  ZmodemCommandText = Cut(commandText);
  ForcedReceiveName.clear();
  StatusBox.shownName.clear();
  LastZmodemEvent.clear();
}

// Management in the order n, N, p, Y, y, + (a later one wins), conversion in the order r, a, b.
void ApplySendSwitches(ZmRecord& z) {
  const ZsendSwitchesRecord& sw = ZsendSwitches;
  struct Choice {
    bool on;
    uint8_t option;
    bool skipIfAbsent;
  };
  const Choice management[] = {{sw.newer, kMgmtNewer, false},     {sw.newerOrLonger, kMgmtNewerOrLonger, false},
                               {sw.protect, kMgmtProtect, false}, {sw.replaceOnly, kMgmtClobber, true},
                               {sw.overwrite, kMgmtClobber, false}, {sw.append, kMgmtAppend, false}};
  for (const Choice& c : management)
    if (c.on) ZmSetFileOption(z, false, c.skipIfAbsent, c.option);
  const Choice conversion[] = {{sw.resume, kConvResume, false}, {sw.text, kConvText, false}, {sw.binary, kConvBinary, false}};
  for (const Choice& c : conversion)
    if (c.on) ZmSetConvertOption(z, c.option);
  ZmSetResume(z, sw.resume);
  if (sw.fullPath) PclSetOptions(z, z.options | kPclFullPath);
  z.escapeAll = sw.escapeAll;
  z.dotsToSlashes = sw.dotsToSlashes;
  z.windowSwitch = sw.window;
}

bool EndTransfer(ZmPort*& port, ZmRecord& z) {
  const bool ok = !z.transferFailed;
  ZmFree(z);
  CloseZmodemPort(port);
  CloseZmodemLog();
  return ok;
}

// Opens the port and the record; false (nothing shown) when either cannot be made.
bool StartTransfer(ZmPort*& port, ZmRecord& z) {
  ScreenRestoreCursor();
  PortOpenDefault(port, 1, 19200);
  if (!port) return false;
  if (!ZmCreate(z, port, 0)) {
    EndTransfer(port, z);
    return false;
  }
  PortSetAbortFunc(*port, ZmAbortHook);
  PclSetIdleHook(z, ZmIdleHook);
  PclSetStatusHook(z, ShowZmodemStatus);
  return true;
}

// A forced receive name under a locked download folder must lie in the folder itself.
bool ReceiveNameAllowed(const ShortStr& name) {
  if (name.empty() || S::DownloadMode.get() != 2) return true;
  const std::string folder = S::DownloadDir.get();
  const ShortStr dir = DirectoryOfPath(name);
  const std::string canonical = dir.empty() ? std::string() : plat::CanonicalPath(plat::ResolveDosPath(dir));
  const bool inFolder = !canonical.empty() && canonical == plat::CanonicalPath(plat::ResolveDosPath(folder)) &&
                        plat::PathInsideFolder(plat::ResolveDosPath(name), plat::ResolveDosPath(folder));
  if (!inFolder) Services.programMessage(ResString(616) + folder, MB_OK);
  return inFolder;
}

// The line carries 8 data bits without parity while a file comes in.
struct EightBitLine {
  char parity = 'N';
  int dataBits = 8;
  bool changed = false;
  EightBitLine() : parity(S::Parity.get()), dataBits(S::DataBits.get()) {
    if (parity == 'N' && dataBits == 8) return;
    changed = true;
    S::Parity.set('N');
    S::DataBits.set(8);
    CommOpen(false);
  }
  ~EightBitLine() {
    if (!changed) return;
    S::Parity.set(parity);
    S::DataBits.set(dataBits);
    CommOpen(false);
    CommStripHighBit();
  }
};

}  // namespace

// ---- Words ----

ShortStr NextZmodemWord(const ShortStr& text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size()) return {};
  std::size_t start = pos, end;
  if (text[pos] == '"') {
    start = pos + 1;
    end = text.find('"', start);
    if (end == ShortStr::npos) end = text.size();
    pos = std::min(end + 1, text.size());
  } else {
    end = text.find(' ', start);
    if (end == ShortStr::npos) end = text.size();
    pos = end;
  }
  return text.substr(start, std::min(end - start, kWordMax));
}

void ReadZsendWords(const ShortStr& arguments) {
  ZsendSwitchesRecord& sw = ZsendSwitches;
  std::size_t pos = 0;
  for (ShortStr word = NextZmodemWord(arguments, pos); !word.empty() || pos < arguments.size();
       word = NextZmodemWord(arguments, pos)) {
    if (word.empty()) continue;
    if (sw.windowWanted && sw.window == 0 && word[0] >= '1' && word[0] <= '9') {
      sw.window = static_cast<uint32_t>(std::min<long long>(std::atoll(word.c_str()), 0x7FFFFFFF));
      continue;
    }
    if (word[0] != '-') {
      sw.mask = word;
      continue;
    }
    for (char c : word.substr(1)) {
      switch (c) {
        case '+': sw.append = true; break;
        case 'N': sw.newerOrLonger = true; break;
        case 'Y': sw.replaceOnly = true; break;
        case 'a': sw.text = true; break;
        case 'b': sw.binary = true; break;
        case 'd': sw.dotsToSlashes = true; break;
        case 'e': sw.escapeAll = true; break;
        case 'f': sw.fullPath = true; break;
        case 'n': sw.newer = true; break;
        case 'p': sw.protect = true; break;
        case 'q': sw.quiet = true; break;
        case 'r': sw.resume = true; break;
        case 'v': sw.verbose = true; break;
        case 'w': sw.windowWanted = true; break;
        case 'y': sw.overwrite = true; break;
        default: break;
      }
    }
  }
}

std::string ZmodemLogPath() {
  if (S::DownloadMode.get() != 0) return AddBackslash(S::DownloadDir.get()) + "szlog";
  return "szlog";
}

bool ZSendFunction(const ShortStr& arguments) {
  ResetSwitches("Send " + arguments);
  ReadZsendWords(arguments);
  ZmPort* port = nullptr;
  auto z = std::make_unique<ZmRecord>();
  if (!StartTransfer(port, *z)) return false;
  PclSetFileMask(*z, ZsendSwitches.mask);
  ApplySendSwitches(*z);
  PclSetLogHook(*z, ZmodemLogEvent);
  ZmTransmit(*z);
  return EndTransfer(port, *z);
}

bool ZReceiveFunction(const ShortStr& argument) {
  if (!ReceiveNameAllowed(argument)) return false;
  ResetSwitches("Receive " + argument);
  ForcedReceiveName = argument;
  ZmPort* port = nullptr;
  auto z = std::make_unique<ZmRecord>();
  if (!StartTransfer(port, *z)) return false;
  PclSetFileMask(*z, ForcedReceiveName);
  bool ok;
  {
    EightBitLine line;
    ZmReceive(*z);
    ok = EndTransfer(port, *z);
  }
  if (!z->lastName.empty()) LastReceivedFile = DosFExpand(z->lastName);
  return ok;
}

// ---- Binding and reset ----

void ZmodemLogError(ZmPort&, uint16_t code) {
  LastZmodemEvent = Cut(StatusCodeText(code), kEventMax);
  WriteLog({"\n", IntToShortStr(code), " ", LastZmodemEvent, "\n\n"});
}

void InstallZmodemHooks() {
  PortProcs.openPort = ZmPortOpenHook;
  PortProcs.putChar = ZmPutCharHook;
  PortProcs.putBlock = ZmPutBlockHook;
  PortProcs.charReady = ZmCharReadyHook;
  PortProcs.getChar = ZmGetCharHook;
  PortProcs.flushBuffers = ZmFlushHook;
  PortProcs.bufferStatus = ZmBufferStatusHook;
  // Sending what is staged is what "output ready" means for this port; a break request in
  // an attention string goes to the line as a BREAK.
  PortProcs.outputReady = ZmFlushStaging;
  PortProcs.sendBreak = ZmSendBreakHook;
}

void ResetZmodem() {
  CloseZmodemLog();
  ZsendSwitches = ZsendSwitchesRecord{};
  ZmodemCommandText.clear();
  LastZmodemEvent.clear();
  ForcedReceiveName.clear();
  StatusBox = StatusBoxRecord{};
  Staging = StagingRecord{};
  LastKeyboardPoll = 0;
  ResetApMisc();
  InitPortLayer();
}

namespace {
// The port layer is bound from the start, before any reset.
const bool kPortLayerReady = (InitPortLayer(), true);
}  // namespace
