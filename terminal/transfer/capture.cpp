// Host blocks, the capture queue, storing with its acknowledgements, the coded record
// decoder, and the capture line with its three destinations.
#include "capture.h"

#include <algorithm>
#include <utility>
#include <cstdio>
#include <new>

#include "TERMCAP.h"
#include "comm_io.h"
#include "myprintr.h"
#include "platform/core/loop.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"

// ---- Unit state ----
CaptureStateRecord CaptureState;

CapturePort CaptureLinks;
void SetCaptureLinks(CapturePort port) { CaptureLinks = std::move(port); }

namespace {

constexpr int kDC1 = 0x11, kDC4 = 0x14, kETB = 0x17, kFS = 0x1C, kCR = 0x0D;
constexpr uint8_t kHostImos = 1, kHostRmcos = 6;
constexpr std::size_t kDecodeFlushAt = 200;
constexpr std::size_t kRecordBufferReserve = 2048;
constexpr std::size_t kLongFieldMax = 77;

bool HostIs(uint8_t type) { return S::HostType.get() == type; }

// ---- Bytes of a host block ----
// The next byte from the line (bit 7 stripped when the terminal type is a 7-bit one);
// kCommNone when none is there: every byte value, 0xFF too, is data.
int NextBlockByte() {
  bool strip = TermState.table && !TermState.table->EightBitData;
  return CommGetChar(strip, false);
}

// The next byte within the deadline (the keyboard is polled meanwhile); -1 after F9 or
// when the deadline passed.
int WaitBlockByte(const TickDeadline& deadline) {
  for (;;) {
    Services.pollKeyboard(false);
    if (UserAbort) return -1;
    int b = NextBlockByte();
    if (b != kCommNone) return b;
    if (deadline.Passed() || !CommIsOpen()) return -1;
    plat::PumpWait(10);
  }
}

// Seconds a check pair or the CR after a function may take: on a serial line long enough
// for 40000 bits at the line's speed, at least 5.
uint32_t BlockWaitSeconds() {
  if (S::CommType.get() != kCommSerial) return 5;
  uint32_t bps = LineSpeedFromSetting(S::Baud.get());
  return bps == 0 ? 5 : std::max<uint32_t>(5, 40000 / bps);
}

void AppendToCurrentBlock(std::string_view text) {
  for (char c : text) {
    if (CaptureState.CurrentBlock.size() >= kCaptureBlockMax) QueueCaptureBlock();
    CaptureState.CurrentBlock += c;
  }
}

// ---- Storing ----
void SendAcknowledgement(const std::string& text) {
  SetEchoSuppressed(S::ReceiveQuiet.on());
  SendToHost(text, 3);
}

void DiscardQueue() {
  std::string scratch;
  while (TakeCaptureBlock(scratch, false)) {
  }
}

char NextDigit(char d) { return d >= '9' || d < '0' ? '0' : static_cast<char>(d + 1); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CaptureQueued() { return !CaptureState.Queue.empty() || !CaptureState.CurrentBlock.empty(); }

// ---- Host blocks ----
void ReceiveHostBlock() {
  CaptureStateRecord& cs = CaptureState;
  const TickDeadline deadline = TickDeadline::After(SecondsToTicks(BlockWaitSeconds()));
  for (;;) {
    Services.pollKeyboard(false);
    if (UserAbort) return;
    int b = NextBlockByte();
    if (b == kDC4) return;
    if (b == kETB) {
      int first = WaitBlockByte(deadline);
      int second = first < 0 ? -1 : WaitBlockByte(deadline);
      if (second < 0) return;
      AddBlockChecksum(first, second);
      continue;
    }
    if ((b == kDC1 || b == kFS) && HostIs(kHostRmcos)) {
      CaptureLinks.runHostFunction();
      int c;
      while ((c = WaitBlockByte(deadline)) != kCR)
        if (c < 0) return;
      continue;
    }
    if (b == kCommNone) {
      // A line that went away ends the block; otherwise wait for the host.
      if (!CommIsOpen()) return;
      plat::PumpWait(10);
      continue;
    }
    if (!S::ReceiveQuiet.on()) ScreenWriteChar(static_cast<uint8_t>(b));
    cs.BlockSum = static_cast<uint8_t>(cs.BlockSum + b);
    cs.CurrentBlock += static_cast<char>(b);
    if (cs.CurrentBlock.size() >= kCaptureBlockMax) QueueCaptureBlock();
  }
}

void AddBlockChecksum(int32_t first, int32_t second) {
  CaptureState.BlockSumSeen = true;
  CaptureState.BlockSum = static_cast<uint8_t>(CaptureState.BlockSum + (first & 15) * 16 + (second & 15));
}

void QueueCaptureBlock() {
  CaptureStateRecord& cs = CaptureState;
  // An empty node would end a store step early and lose the block behind it.
  if (cs.CurrentBlock.empty()) return;
  bool stored = false;
  if (cs.Queue.size() < cs.QueueLimit) {
    try {
      cs.Queue.push_back(cs.CurrentBlock);
      stored = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!stored) {
    // The block is lost: the store step answers RRR so the host sends it again.
    cs.BlockLost = true;
    Services.showErrorAtStatusRow(ResString(601));
  }
  cs.CurrentBlock.clear();
}

void PurgeCaptureQueue() {
  CaptureStateRecord& cs = CaptureState;
  cs.Queue.clear();
  cs.CurrentBlock.clear();
  cs.BlockSum = 0;
  cs.BlockLost = false;
}

void SetBlockCheckSeen(bool seen) { CaptureState.BlockSumSeen = seen; }

// The buffer grows as needed, so queued data is never overwritten.
bool TakeCaptureBlock(std::string& buffer, bool append) {
  CaptureStateRecord& cs = CaptureState;
  if (!append) buffer.clear();
  if (!cs.Queue.empty()) {
    buffer += cs.Queue.front();
    cs.Queue.pop_front();
    return true;
  }
  if (cs.CurrentBlock.empty()) return false;
  buffer += cs.CurrentBlock;
  cs.CurrentBlock.clear();
  return true;
}

bool StoreReceivedBlocks() {
  CaptureStateRecord& cs = CaptureState;
  const HostPromptRecord& hp = HostPromptState;
  std::string buffer;
  buffer.reserve(kRecordBufferReserve);
  TakeCaptureBlock(buffer, false);
  bool result = false;
  if ((cs.BlockSum != 0 && cs.BlockSumSeen) || cs.BlockLost) {
    SetResendLine("RRR", 3);
    SendAcknowledgement("RRR");
    PurgeCaptureQueue();
    result = true;
  } else {
    while (!buffer.empty()) {
      SetResendLine("OK", 3);
      bool ok;
      if (cs.CaptureCoded) {
        while (TakeCaptureBlock(buffer, true)) {
        }
        ok = DecodeCodedRecord(buffer);
      } else {
        ok = WriteOutputText(buffer, 3);
      }
      if (!ok) {
        result = false;
        DiscardQueue();
        break;
      }
      result = true;
      if (cs.BlockSumSeen) {
        SendAcknowledgement(hp.ResendLine + '\r');
        result = false;
        AwaitHostPrompt(!S::KeyboardUnlocked.on() && HostIs(kHostImos));
        SetResendLine("RRR", 3);
      }
      if (!TakeCaptureBlock(buffer, false)) buffer.clear();
    }
  }
  cs.BlockSumSeen = false;
  cs.CurrentBlock.clear();
  if (CaptureMode == 1 && !HostIs(kHostRmcos)) return false;
  return result;
}

bool DecodeCodedRecord(std::string record) {
  CodedStateRecord& c = CodedState;
  while (record.size() > 1 && record.back() == ' ') record.pop_back();
  if (record.empty() || record.back() == c.SequenceDigit) return true;  // the previous record again
  c.SequenceDigit = NextDigit(c.SequenceDigit);
  std::string out;
  auto flush = [&out](std::size_t above) {
    if (out.size() <= above) return true;
    bool ok = WriteOutputText(out, 3);
    out.clear();
    return ok;
  };
  auto put = [&](uint8_t b) {
    out += static_cast<char>(b);
    c.LastByte = b;
  };
  const std::size_t n = record.size();
  for (std::size_t i = 0; i < n;) {
    auto ch = static_cast<uint8_t>(record[i]);
    if (ch != '~') {
      put(ch);
      ++i;
    } else {
      // Every read of the characters after "~" is inside the record.
      uint8_t code = i + 1 < n ? static_cast<uint8_t>(record[i + 1]) : 0;
      if (IsDigit(code)) {
        if (code != static_cast<uint8_t>(c.SequenceDigit)) {
          Services.showErrorAtStatusRow(std::string("Out of sequence:") + static_cast<char>(code) + c.SequenceDigit);
          SetResendLine("XXX", 3);
        }
        i += 2;
      } else if (code == '|') {
        i += 2;
      } else if (code >= 0x40 && code <= 0x4F && i + 2 < n) {
        put(static_cast<uint8_t>((code & 15) * 16 + (static_cast<uint8_t>(record[i + 2]) & 15)));
        i += 3;
      } else if (code >= 0x50 && code <= 0x6F) {
        unsigned copies = (code & 15u) * (code > 0x5F ? 16u : 1u);
        for (unsigned k = 0; k < copies; ++k) {
          out += static_cast<char>(c.LastByte);
          if (!flush(kDecodeFlushAt)) return false;
        }
        i += 2;
      } else if (code == '~') {
        Services.showErrorAtStatusRow("EOR received");
        i += 2;
      } else {
        Services.showErrorAtStatusRow("Illegal encoding");
        SetResendLine("X", 3);
        i += 2;
      }
    }
    if (!flush(kDecodeFlushAt)) return false;
  }
  return flush(0);
}

// ---- The capture line ----
void ClearCaptureLine() {
  SetCaptureLineRow(0);
  CaptureState.CaptureLine.clear();
}

void SetCaptureForm(bool longPieces, bool coded) {
  CaptureState.CaptureLong = longPieces;
  CaptureState.CaptureCoded = coded;
}

void SetCodedDecoding(bool coded) {
  CaptureState.CaptureCoded = coded;
  if (!coded) return;
  CodedState.LastByte = 0;
  CodedState.SequenceDigit = '0';
}

void CaptureAt(int column, std::string_view bytes) {
  std::string& line = CaptureState.CaptureLine;
  std::size_t at = column < 1 ? 0 : static_cast<std::size_t>(column - 1);
  for (char b : bytes) {
    if (at >= kCaptureLineMax) break;
    if (line.size() <= at) line.resize(at + 1, ' ');
    line[at++] = b;
  }
  SetCaptureLineRow(ScreenCursorRow());
}

std::size_t LongPieceLength(std::string_view field) {
  if (field.size() < 2) return kLongFieldMax;
  auto tens = static_cast<uint8_t>(field[0]), ones = static_cast<uint8_t>(field[1]);
  if (!IsDigit(ones) || !(IsDigit(tens) || tens == ' ')) return kLongFieldMax;
  std::size_t n = (tens == ' ' ? 0 : (tens - '0') * 10u) + (ones - '0');
  return std::min(n, kLongFieldMax);
}

void AppendCaptureLine(bool lineEnd) {
  CaptureStateRecord& cs = CaptureState;
  if (CaptureLineRow != 0) {
    std::string line = cs.CaptureLine;
    bool pieceEnds = true;
    if (cs.CaptureLong) {
      std::string field = line.substr(0, std::min<std::size_t>(3, line.size()));
      field.resize(3, ' ');
      pieceEnds = field[2] == 'Y';
      line = line.size() > 3 ? line.substr(3) : std::string();
      line.resize(LongPieceLength(field), ' ');
    }
    if (cs.CurrentBlock.size() + line.size() + 2 > kCaptureBlockMax) QueueCaptureBlock();
    if (lineEnd && !cs.CaptureCoded && (!cs.CaptureLong || pieceEnds)) line += "\r\n";
    AppendToCurrentBlock(line);
    ClearCaptureLine();
  }
  SetCaptureLineRow(0);
}

void WriteCaptureLine(bool lineEnd) {
  CaptureStateRecord& cs = CaptureState;
  if (CaptureLineRow != 0) {
    std::string line = cs.CaptureLine;
    if (lineEnd) line += "\r\n";
    if (CaptureMode == 2)
      PrintPassthrough(line, CaptureCharForm, 0, true);
    else if (CaptureMode == 3)
      WriteOutputText(line, CaptureCharForm);
    ClearCaptureLine();
  }
  SetCaptureLineRow(0);
}

void FlushCaptureLine(bool lineEnd) {
  if (CaptureMode == 1)
    AppendCaptureLine(lineEnd);
  else if (CaptureMode == 2 || CaptureMode == 3)
    WriteCaptureLine(lineEnd);
  else
    SetCaptureLineRow(0);
}

// ---- Start ----
void ResetCapture() {
  SetCaptureMode(0);
  SetCaptureLineRow(0);
  SetCaptureCharForm(1);
  CaptureState = CaptureStateRecord{};
  CaptureState.QueueLimit = kCaptureQueueLimit;
}
