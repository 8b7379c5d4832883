// The control-token executor: collection of sequence bytes, matching, and dispatch of the
// recognised token to its action group.
#include "ctltoken.h"
#include "ctltoken_handover.h"

#include <algorithm>
#include <utility>

#include "Xlate.h"
#include "comm_io.h"
#include "receive.h"
#include "screen.h"
#include "seqauto.h"
#include "pacing.h"
#include "vars.h"

HandOverPort HandOverTo;
void SetHandOverPort(HandOverPort port) { HandOverTo = std::move(port); }

namespace {
// Output held by a host's XOFF is resumed on XON, or once this long has passed without
// one (a lost XON must not hold the line for ever).
constexpr uint64_t kResumeTicks = 182;  // about 10 seconds
TickDeadline gResumeDeadline;

constexpr uint8_t kESC = 0x1B, kXON = 0x11, kCAN = 0x18, kSUB = 0x1A;
}  // namespace

void ResetControlTokens() {
  SequenceBuffer.clear();
  gResumeDeadline = TickDeadline{};
  ResetCursorTokens();
}

int HostCount(int32_t n, int limit) {
  if (n <= 0) return 1;
  return std::min<int32_t>(n, std::max(limit, 1));
}

ShortStr SequenceText(const TokenCall& call, std::size_t max) {
  const std::size_t start = static_cast<std::size_t>(std::clamp<int32_t>(call.p[0], 1, 255)) - 1;
  if (call.seq.size() < 1 || start >= call.seq.size() - 1) return {};
  return Cut(std::string_view(call.seq).substr(start, call.seq.size() - 1 - start), max);
}

void CaptureLineFeed() {
  TermcapHook.flushCaptureLine(true);
  ScreenLineFeed();
  CaptureLineRow = ScreenCursorRow();
}

void WriteMarkedText(std::string_view text) {
  ScreenSelectorScope marked(4);
  ScreenWriteText(text, 0);
}

void ResumeOutput(uint8_t b) {
  // Only a serial line's output is ever held: elsewhere there is nothing to resume, and the
  // clock is not read for every control byte.
  if (S::CommType.get() != kCommSerial) return;
  if (b != kXON && gResumeDeadline.armed && !gResumeDeadline.Passed()) return;
  if (b != kXON && !gResumeDeadline.armed) {
    gResumeDeadline.Arm(kResumeTicks);
    return;
  }
  CommResumeOutput();
  gResumeDeadline.Arm(kResumeTicks);
}

namespace {

bool DecTypes() { return TermState.EmulationCode == kEmulationDec; }

// What vttest shows plainly wrong on the VT100/VT220 types, mended for them only (the
// erase of a whole row, ESC [ 2 K, and the tab stop after the last one are in the groups).
// ESC # 8, the screen alignment display: every cell an E in the normal rendition, the
// rendition itself back to normal, the scrolling region the whole screen, the cursor home.
void AlignmentDisplay() {
  const ScreenState& m = ScreenModel;
  ScreenSetAttributeSelector(0);
  ScreenFillRect(ScreenRect{1, m.Width(), 1, m.emuRows}, MakeCell(ScreenColors[0], 'E'));
  ScreenResetScrollRegion();
  ScreenGoto(1, 1);
}

void MendForDecTypes(TokenCall& call) {
  if (!DecTypes()) return;
  const ShortStr& s = call.seq;
  if (s == "\x1b#8") AlignmentDisplay();
  const bool csi = s.size() >= 3 && static_cast<uint8_t>(s[0]) == kESC && s[1] == '[';
  if (!csi) return;
  // ESC [ Pn g clears a tab stop on a VT: 0 this one, 3 all; any other Pn is ignored (the
  // table's entry would write Pn as a character).
  if (call.token == 163 && s.back() == 'g') {
    const int32_t n = s == "\x1b[g" ? 0 : call.p[0];
    call.token = n == 0 ? 105 : n == 3 ? 104 : 225;
  }
}

// CAN and SUB in the middle of a sequence cancel it on the VT types, as on the terminals:
// a sequence opened by garbled or 8-bit text (a C1 byte taking raw parameter bytes) cannot
// swallow the requests that follow. A sequence begun by CAN (the Zmodem start) goes on.
bool CancelsSequence(uint8_t b) {
  return (b == kCAN || b == kSUB) && DecTypes() && !SequenceBuffer.empty() &&
         static_cast<uint8_t>(SequenceBuffer[0]) != kCAN;
}

// A VT100/VT220 performs a cursor control (BS, HT, LF, VT, FF, CR) that arrives in the
// middle of an ESC [ sequence and goes on collecting the sequence.
bool RunControlInsideSequence(uint8_t b) {
  if (b < 0x08 || b > 0x0D || !DecTypes() || SequenceBuffer.size() < 2 || static_cast<uint8_t>(SequenceBuffer[0]) != kESC ||
      SequenceBuffer[1] != '[')
    return false;
  ShortStr held = std::move(SequenceBuffer);
  const uint8_t pending = TermState.PendingState;
  SequenceBuffer.clear();
  TermState.PendingState = 0;
  ExecControlToken(b);
  SequenceBuffer = std::move(held);
  TermState.PendingState = pending;
  return true;
}

// The VT100's terminal parameters report (ESC [ x): the line's parity, data bits and
// speed. Asked with 0 the terminal may send reports unsolicited (2), with 1 only on request (3).
ShortStr TerminalParameters(bool unsolicited) {
  static constexpr int32_t kSpeeds[] = {50,   75,   110,  134,  150,  200,  300,   600,  1200,
                                        1800, 2000, 2400, 3600, 4800, 9600, 19200, 38400};
  const int64_t stored = S::Baud.get();
  const int64_t baud = stored == 1152 || stored == 1280 || stored == 2560 ? stored * 100 : stored;
  int code = 0;
  for (int i = 0; i < static_cast<int>(std::size(kSpeeds)); ++i)
    if (baud >= kSpeeds[i]) code = i * 8;
  const int parity = S::Parity.get() == 'O' ? 4 : S::Parity.get() == 'E' ? 5 : 1;
  const int bits = S::DataBits.get() == 7 ? 2 : 1;
  return "\x1b[" + IntToShortStr(unsolicited ? 2 : 3) + ";" + IntToShortStr(parity) + ";" + IntToShortStr(bits) + ";" +
         IntToShortStr(code) + ";" + IntToShortStr(code) + ";1;0x";
}

// Requests the VT table has no entry for, answered on the VT types: the device status
// (ESC [ 5 n: ready) and the secondary identification (ESC [ > c).
void AnswerUnknownDecRequest(const ShortStr& s) {
  if (!DecTypes()) return;
  if (s == "\x1b[5n") SendToHost("\x1b[0n", kKindAnsi);
  if (s == "\x1b[>c" || s == "\x1b[>0c") SendToHost("\x1b[>1;10;0c", kKindAnsi);
  if (s == "\x1b[x" || s == "\x1b[0x" || s == "\x1b[1x") SendToHost(TerminalParameters(s != "\x1b[1x"), kKindAnsi);
}

// Step 3: a host character of several bytes (GR mode 13) is gathered and decoded first.
// Returns false when the call ends here.
bool DecodeHostBytes(TokenCall& call) {
  if (TermState.GRMode != 13 || SequenceBuffer.empty() || static_cast<uint8_t>(SequenceBuffer[0]) < 0x80) return true;
  uint16_t ch = 0;
  const int r = DecodeHostChar(SequenceBuffer, S::HostCodePage.get(), ch);
  if (r == kDecodeSingle) return true;
  if (r == kDecodeMore) return false;
  const ShortStr rest = r == kDecodeBadLast ? SequenceBuffer.substr(SequenceBuffer.size() - 1) : ShortStr{};
  SequenceBuffer.clear();
  call.token = 220;
  call.p[0] = ch;
  RunControlToken(call);
  for (char c : rest) RetakeReceivedByte(static_cast<uint8_t>(c));  // the byte that did not belong
  return false;
}

}  // namespace

void ExecControlToken(uint8_t b) {
  ResumeOutput(b);
  if (SequenceBuffer.size() >= kSequenceMax) {
    SequenceBuffer.clear();
    TermState.PendingState = 0;
    return;
  }
  if (CancelsSequence(b)) {
    SequenceBuffer.clear();
    TermState.PendingState = 0;
    return;
  }
  if (RunControlInsideSequence(b)) return;
  SequenceBuffer.push_back(static_cast<char>(b));
  if (b == kESC && SequenceBuffer.size() == 1 && TermState.GLMode != 10 && !TakeWaitingAfterEsc()) {
    if (!CommCharReady()) return;
    const bool strip = TermState.table && !TermState.table->EightBitData;
    const int next = CommGetChar(strip, S::IgnoreNul.on());
    if (next == kCommNone) return;
    SequenceBuffer.push_back(static_cast<char>(next));
  }
  TokenCall call;
  call.byte = b;
  if (!DecodeHostBytes(call)) return;
  const int r = MatchEscapeSequence(call.token, call.p);
  if (r == kIncomplete) return;
  if (r == kNoMatch) {
    AnswerUnknownDecRequest(SequenceBuffer);
    const bool lastEsc = !SequenceBuffer.empty() && static_cast<uint8_t>(SequenceBuffer.back()) == kESC;
    SequenceBuffer = lastEsc ? ShortStr(1, static_cast<char>(kESC)) : ShortStr{};
    return;
  }
  call.byte = static_cast<uint8_t>(SequenceBuffer.back());
  call.seq = std::move(SequenceBuffer);
  SequenceBuffer.clear();
  RunControlToken(call);
}

void ExecReadSequence(const uint8_t* run, std::size_t n) {
  if (n == 0) return;
  TokenCall call;
  const uint8_t last = run[n - 1];
  const int r = MatchReadSequence(run, n, call.token, call.p);
  if (r == kLeftToSearch || r == kIncomplete) {  // the bytes go on through the sequence buffer
    SequenceBuffer.assign(reinterpret_cast<const char*>(run), n - 1);
    ExecControlToken(last);
    return;
  }
  ResumeOutput(last);
  call.seq = ShortStr(reinterpret_cast<const char*>(run), n);
  call.byte = last;
  if (r == kNoMatch) AnswerUnknownDecRequest(call.seq);
  else RunControlToken(call);
}

void RunControlToken(TokenCall& call) {
  if (call.token != 23 && call.token != 21) SetEchoSuppressed(false);
  if (call.token == 167) call.token = DecTypes() ? 21 : 0;  // FF
  MendForDecTypes(call);
  // SGR, the token hosts send most, goes to its group straight.
  if (call.token == 51) {
    RunAttributeToken(call);
  } else if (call.token <= 224) {
    RunCursorToken(call) || RunEditToken(call) || RunAttributeToken(call) || RunCharsetToken(call) ||
        RunReportToken(call) || RunHostToken(call);
  }
  if (call.keepBuffer) SequenceBuffer = call.seq;
  if (!call.reply.empty()) SendToHost(call.reply, kKindAnsi);
}
