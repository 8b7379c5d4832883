// The receive path: host bytes from the ring to the screen model and the executor.
#include "receive.h"

#include <algorithm>
#include <string>

#include "TERMCAP.h"
#include "Xlate.h"
#include "comm_io.h"
#include "ctltoken.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "pacing.h"
#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "vars.h"

int CaptureMode = 0;
int CaptureLineRow = 0;
uint8_t CaptureCharForm = 1;
int AutoLoginState = 0;

void SetCaptureMode(int mode) { CaptureMode = mode; }
void SetCaptureLineRow(int row) { CaptureLineRow = row; }
void SetCaptureCharForm(uint8_t form) { CaptureCharForm = form; }
void SetAutoLoginState(int state) { AutoLoginState = state; }
bool MonitorMode = false;
bool BulkTextWrites = true;
void SetBulkTextWrites(bool on) { BulkTextWrites = on; }
LastCharRecord LastChar;

namespace {
// Keys are looked for this often during a pass; the window paints on its own frame clock.
constexpr uint64_t kKeyLookMs = 2;
uint64_t gLastKeyLookMs = 0;  // when a pass last pumped the window's messages
}  // namespace

void SetMonitorMode(bool on) { MonitorMode = on; }

void ResetReceive() {
  gLastKeyLookMs = 0;
  AutoLoginState = 0;
  MonitorMode = false;
  BulkTextWrites = true;
  LastChar = LastCharRecord{};
}

namespace {

constexpr uint8_t kESC = 0x1B, kCR = 0x0D, kLF = 0x0A, kDEL = 0x7F;
constexpr int kNoByte = -1;

// What one pass reads once: the NUL rule, the bit-7 rule and the display form.
struct PassRules {
  bool ignoreNul = false;
  bool strip = false;
};

bool CaptureOn() { return CaptureMode != 0; }

bool IsC1ForDec(uint8_t b) { return TermState.EmulationCode == kEmulationDec && b >= 0x84 && b <= 0x9F; }

// A byte of a multi-byte host character (GR mode 13, IsHostMultiByte) goes there too: the
// executor gathers it.
bool GoesToControlPath(uint8_t b) {
  return !SequenceBuffer.empty() || b < 0x20 || b == kDEL || IsC1ForDec(b) || IsHostMultiByte(b);
}

int Columns() { return std::clamp<int>(S::Columns.get(), 1, 255); }

// In deferred-wrap mode a cursor past the margin wraps before the next character; the
// capture line ends without a line end there.
void WrapDeferred() {
  if (ScreenModel.column > ScreenModel.Width() && TermState.Autowrap == 2) {
    TermcapHook.flushCaptureLine(false);
    ScreenWriteString("\r\n");
  }
}

// Monitor mode: printable bytes as themselves, the rest as two hex digits and a blank.
void ShowMonitorByte(uint8_t b) {
  if (b >= 0x20 && b <= 0x7E) {
    ScreenSetAttributeSelector(0);
    ScreenWriteChar(b);
    return;
  }
  ScreenSetAttributeSelector(4);
  if (ScreenCursorColumn() > 77) ScreenWriteString("\r\n");
  ScreenWriteString(ByteToHexText(b) + " ");
}

// The history before the read index ends with text (compared upper-cased), walking back
// no further than the write index.
bool HistoryEndsWith(std::string_view text) {
  if (text.empty() || text.size() >= static_cast<std::size_t>(kRingSize)) return false;
  int at = ReceiveRing.read;
  for (std::size_t i = text.size(); i-- > 0;) {
    at = (at + kRingSize - 1) % kRingSize;
    if (at == ReceiveRing.write) return false;
    const char got = static_cast<char>(ReceiveRing.bytes[at]);
    if (UpperShortStr(std::string_view(&got, 1))[0] != UpperShortStr(text.substr(i, 1))[0]) return false;
  }
  return true;
}

void AnswerAutoLogin() {
  if (AutoLoginState == 1 && MatchPromptList(S::LoginPrompts.get())) {
    SetPendingSendText(Cut(S::UserName.get() + "\r", 132));
    AutoLoginState = S::Password.empty() ? 0 : 2;
  } else if (MatchPromptList(S::PasswordPrompt.get())) {
    SetPendingSendText(Cut(UnscramblePassword(S::Password.get()) + "\r", 132));
    AutoLoginState = 0;
  }
}

void CompleteWaitFor(uint8_t b) {
  const std::string& text = WaitForMatch;
  if (text.empty()) return;
  const char c = static_cast<char>(b);
  if (UpperShortStr(std::string_view(&c, 1))[0] != text.back()) return;
  if (!HistoryEndsWith(text)) return;
  EndWaitFor();
  RequestStatusRefresh();
}

// Step 10: one printable byte through the slow path.
void PrintOne(uint8_t b) {
  if (b >= 0x20 && b <= 0x7E && S::NationalCharset.get() != 0)
    XlateNational(&b, 1, S::NationalCharset.get(), DisplayCharForm == 1);
  if (AutoLoginState != 0) AnswerAutoLogin();
  CompleteWaitFor(b);
  if (HostPromptState.EchoSuppressed) return;
  const bool capture = CaptureOn();
  const bool translate = !(capture && S::CaptureFilter.get() != 0);
  PutCharRun(b, 1, translate, capture);
  CaptureLineRow = ScreenCursorRow();
  LastChar = {b, true};
}

// No capture, field, WAITFOR, auto-login or single shift asks to see each character.
bool PlainTextOpen() {
  return !CaptureOn() && ScreenModel.fieldMode == 0 && WaitForMatch.empty() && AutoLoginState == 0 &&
         !TermState.SingleShift;
}

bool FastPathOpen() { return PlainTextOpen() && ScreenModel.column < Columns(); }

// Reads the next byte while one waits (kNoByte when none). A byte that no rule of the line
// changes comes in one read; the others (NUL, bit 7, telnet) with the line's rules.
int NextWaiting(const PassRules& rules) {
  uint8_t b = 0;
  if (!CommState.busy && CommGetRun(&b, 1, rules.ignoreNul ? 1 : 0, rules.strip ? 0x7F : 0xFE) == 1) return b;
  if (!CommCharReady()) return kNoByte;
  const int got = CommGetChar(rules.strip, rules.ignoreNul);
  return got == kCommNone ? kNoByte : got;
}

// A line-drawing set in GL: equal bytes become one counted run.
int RepeatRun(uint8_t b, int room, const PassRules& rules) {
  int n = 1, next = kNoByte;
  while (n < room && (next = NextWaiting(rules)) == b) {
    ++n;
    next = kNoByte;
  }
  if (!HostPromptState.EchoSuppressed) {
    PutCharRun(b, n, true, false);
    LastChar = {b, true};
  }
  return next;
}

// Writes a gathered run at the cursor (insert mode moves the rest of the row first).
void WriteRun(const uint8_t* run, int n, uint32_t codePage) {
  if (n <= 0 || HostPromptState.EchoSuppressed) return;
  const ScreenState& m = ScreenModel;
  if (m.insertMode) ShiftRowSpan(m.row, m.column, m.Width(), n);
  ScreenWriteText(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(n)), codePage);
  LastChar = {run[n - 1], false};
  CheckAutowrap();
}

// Writes a run of plain ASCII through the national replacement set.
void WriteAsciiRun(uint8_t* run, int n) {
  uint32_t codePage = kAnsiCodePage;
  if (const int set = S::NationalCharset.get(); set != 0) {
    XlateNational(run, static_cast<std::size_t>(n), set, DisplayCharForm == 1);
    if (DisplayCharForm == 1) codePage = 1;
  }
  WriteRun(run, n, codePage);
}

// Plain ASCII: taken from the ring in one piece (one by one when NULs are dropped).
int AsciiRun(uint8_t b, int room, const PassRules& rules) {
  uint8_t run[256];
  run[0] = b;
  int n = 1, next = kNoByte;
  if (!rules.ignoreNul) {
    n += CommGetRun(run + 1, room - 1, 0x20, 0x7E);
  } else {
    while (n < room && (next = NextWaiting(rules)) >= 0x20 && next <= 0x7E) {
      run[n++] = static_cast<uint8_t>(next);
      next = kNoByte;
    }
  }
  WriteAsciiRun(run, n);
  return next;
}

// Room for a run at the cursor.
int RunRoom() { return std::min(Columns() - ScreenModel.column + 1, 255); }

// Plain ASCII at the head of the ring while the fast path is open goes to the screen in one
// read, as AsciiRun would write it; false when the head is anything else.
bool TextRunAtHead(const PassRules& rules) {
  const uint8_t gl = TermState.GLMode;
  const uint8_t head = ReceiveRing.bytes[ReceiveRing.read];  // a hint: the line decides
  if (head < 0x20 || head > 0x7E || MonitorMode || rules.ignoreNul || CommState.busy || !SequenceBuffer.empty() || (gl != 0 && gl != 3) ||
      !FastPathOpen())
    return false;
  uint8_t run[256];
  const int n = CommGetRun(run, RunRoom(), 0x20, 0x7E);
  if (n == 0) return false;
  DisarmPromptDeadline();
  WriteAsciiRun(run, n);
  return true;
}

// The upper half through the GR slot, each byte translated.
int UpperRun(uint8_t b, int room, const PassRules& rules) {
  uint8_t run[256];
  int n = 0, next = b;
  uint32_t codePage = kAnsiCodePage;
  while (n < room && next >= 0x9F && (n == 0 || (!IsC1ForDec(static_cast<uint8_t>(next)) &&
                                                  !IsHostMultiByte(static_cast<uint8_t>(next))))) {
    const TranslatedChar t = TranslateCharset(static_cast<uint8_t>(next - 0x80), TermState.GRMode, DisplayCharForm);
    run[n++] = t.byte;
    codePage = t.codePage;
    next = n < room ? NextWaiting(rules) : kNoByte;
  }
  WriteRun(run, n, codePage);
  return next;
}

// Step 6: the fast path. Returns the byte that ended the run, or kNoByte.
int FastRun(uint8_t b, const PassRules& rules) {
  const int room = RunRoom();
  const uint8_t gl = TermState.GLMode;
  if (gl != 0 && gl != 3 && b < 0x9F) return RepeatRun(b, room, rules);
  if (b >= 0x20 && b <= 0x7E) return AsciiRun(b, room, rules);
  if (b >= 0x9F) return UpperRun(b, room, rules);
  return b;  // 0x80-0x9E with a plain GL: one by one
}

// ---- Text in bulk under CHARSET UTF8 ----
// A stretch of printable ASCII and UTF-8 characters is decoded from the ring and written a
// row piece at a time, one span each, wherever the byte-by-byte path gives the same screen:
// its ASCII runs (TextRunAtHead), the executor's host characters (a second cell after a
// wide one) and the wrap rules of both. Whatever else comes stays in the ring for that path.

constexpr int kBulkBytes = 512;

// A cell of a decoded stretch: its character, whether an ASCII byte gave it, and the count
// of the stretch's bytes up to its end.
struct BulkCell {
  uint16_t ch;
  bool ascii;
  uint16_t end;
};

// Nothing around the text asks for the byte-by-byte path.
bool BulkTextOpen(const PassRules& rules) {
  const ScreenState& m = ScreenModel;
  const uint8_t gl = TermState.GLMode;
  return BulkTextWrites && TermState.GRMode == 13 && S::HostCodePage.get() == kCharsetUtf8 && S::EuroChar.get() == 0 &&
         !rules.ignoreNul && !rules.strip && !MonitorMode && !CommState.busy && SequenceBuffer.empty() &&
         (gl == 0 || gl == 3) && S::NationalCharset.get() == 0 && PlainTextOpen() && !m.insertMode &&
         m.AttributeSelector != 254 && !m.StatusLineWriting && !HostPromptState.EchoSuppressed &&
         ScreenRowInRing(m.row) && S::Columns.get() == m.Width() && Sink().Exists();
}

// The cells of the stretch at the head of bytes: ASCII printables, and whole UTF-8 characters
// the executor shows as themselves (not U+FFFD or U+FFFF, none beyond 16 bits), a wide one
// followed by the zero-width space of its second cell. Stops before anything else and before
// a character the bytes cut off. Returns the count (at most n).
int DecodeBulkCells(const uint8_t* bytes, int n, BulkCell* cells) {
  int count = 0, at = 0;
  while (at < n && bytes[at] != kDEL) {
    if (bytes[at] < 0x80) {
      cells[count++] = {bytes[at], true, static_cast<uint16_t>(at + 1)};
      ++at;
      continue;
    }
    Utf8Decoder d;
    int end = at;
    do {
      d.Step(bytes[end++]);
    } while (end < n && d.state > kUtf8Reject);
    if (d.state != kUtf8Accept || d.code > 0xFFFF) break;
    const auto ch = static_cast<uint16_t>(d.code);
    const HostCharShape shape = ShapeOfHostChar(ch);
    if (shape == HostCharShape::kMarked) break;
    cells[count++] = {ch, false, static_cast<uint16_t>(end)};
    if (shape == HostCharShape::kWide) cells[count++] = {0x200B, false, static_cast<uint16_t>(end)};
    at = end;
  }
  return count;
}

// An ASCII byte in a run of the fast path: the run begins before the last column and goes on
// up to the margin (here the last column too); elsewhere the byte goes alone (PrintOne), left
// to that path.
bool InAsciiRun(int column, int margin, bool afterRunByte) {
  return column < margin || (column == margin && afterRunByte);
}

// Writes decoded cells a row piece at a time (a cursor past the margin wraps first); stops
// before an ASCII byte that goes alone. Returns how many were written.
int WriteBulkCells(const BulkCell* cells, int count) {
  const ScreenState& m = ScreenModel;
  const int margin = m.Width();
  int done = 0;
  while (done < count) {
    const int start = m.column > margin ? 1 : m.column;
    uint16_t chars[256];
    int n = 0;
    bool afterRunByte = false;
    // A row piece never outgrows the buffer, whatever width the settings give.
    while (done + n < count && start + n <= margin && n < static_cast<int>(std::size(chars))) {
      const BulkCell& c = cells[done + n];
      if (c.ascii && !InAsciiRun(n == 0 ? m.column : start + n, margin, afterRunByte)) break;
      afterRunByte = c.ascii;
      chars[n++] = c.ch;
    }
    const int wrote = n > 0 ? ScreenWriteRun(chars, n) : 0;
    if (wrote == 0) break;
    done += wrote;
    // The ASCII path's run ends here: its wrap rule (the executor's characters have none).
    if (cells[done - 1].ascii) CheckAutowrap();
    if (wrote < n || start + n <= margin) break;  // stopped before a byte that goes alone
  }
  return done;
}

// What the byte-by-byte path notes of the text it took: the prompt wait disarmed, the last
// ASCII byte for the repeat token, and a serial line's output resumed as the executor would.
void NoteBulkCells(const BulkCell* cells, int count, const uint8_t* bytes) {
  DisarmPromptDeadline();
  for (int i = count; i-- > 0;) {
    if (cells[i].ascii) {
      LastChar = {static_cast<uint8_t>(cells[i].ch), false};
      break;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (!cells[i].ascii) {
      ResumeOutput(bytes[cells[i].end - 1]);
      break;
    }
  }
}

// Text at the head of the ring in bulk; false, with the ring as it was, when none was written.
bool BulkTextRun(const PassRules& rules) {
  const uint8_t head = ReceiveRing.bytes[ReceiveRing.read];  // a hint: the line decides
  if (head < 0x20 || head == kDEL || head == 0xFF || !BulkTextOpen(rules)) return false;
  uint8_t bytes[kBulkBytes];
  const int got = CommGetRun(bytes, kBulkBytes, 0x20, 0xFE);
  BulkCell cells[kBulkBytes];
  const int count = DecodeBulkCells(bytes, got, cells);
  const int written = count > 0 ? WriteBulkCells(cells, count) : 0;
  const int used = written > 0 ? cells[written - 1].end : 0;
  UnreadReceived(got - used);
  if (used == 0) return false;
  NoteBulkCells(cells, written, bytes);
  return true;
}

// An ESC at the head of the ring with plain bytes waiting after it goes to the executor
// with them in one read, as HandleByte would hand it over.
bool SequenceAtHead() {
  if (ReceiveRing.bytes[ReceiveRing.read] != kESC || MonitorMode || !SequenceBuffer.empty() ||
      TermState.GLMode == 10 || (CaptureOn() && S::CaptureFilter.get() == 1))
    return false;
  uint8_t run[kSequenceMax];
  const std::size_t n = ReadWaitingEscSequence(run);
  if (n == 0) return false;
  DisarmPromptDeadline();
  ExecReadSequence(run, n);
  return true;
}

// Steps 4-10 for one byte.
void HandleByte(uint8_t b, const PassRules& rules) {
  if (GoesToControlPath(b)) {
    const bool filtered = S::CaptureFilter.get() == 1 || (S::CaptureFilter.get() == 2 && b != kESC);
    if (CaptureOn() && filtered && SequenceBuffer.empty() && b != kLF && b != kCR)
      CaptureControlByte(b);
    else
      ExecControlToken(b);
    // A CR from the host ends suppressed echo whether or not text came before it.
    if (b == kCR) SetEchoSuppressed(false);
    return;
  }
  if (CaptureOn() && ScreenCursorRow() != CaptureLineRow) TermcapHook.flushCaptureLine(true);
  if (FastPathOpen()) {
    const int next = FastRun(b, rules);
    if (next == kNoByte) return;
    b = static_cast<uint8_t>(next);
    if (b < 0x20 || b == kDEL || IsC1ForDec(b) || IsHostMultiByte(b)) {
      ExecControlToken(b);
      if (b == kCR) SetEchoSuppressed(false);
      return;
    }
  }
  PrintOne(b);
}

// A control string is open: its body is taken from the ring up to its end and not shown
// (printable runs in one read); the terminator is taken too, and an ESC that ends the
// string begins the next sequence. False when no byte waits.
bool TakeControlString(const PassRules& rules) {
  const std::size_t room = ControlStringRoom();
  if (room == 0) {
    EndControlString();  // grown past its bound: what follows is read as it comes
    return true;
  }
  uint8_t run[256];
  int n = CommState.busy ? 0 : CommGetRun(run, static_cast<int>(std::min(room, sizeof run)), 0x20, 0x7E);
  if (n == 0) {
    const int got = NextWaiting(rules);
    if (got == kNoByte) return false;
    run[0] = static_cast<uint8_t>(got);
    n = 1;
  }
  DisarmPromptDeadline();
  if (n > 1) ControlStringBody(run, static_cast<std::size_t>(n));
  else if (!ControlStringTake(run[0])) HandleByte(run[0], rules);
  return true;
}

}  // namespace

void RetakeReceivedByte(uint8_t b) {
  if (GoesToControlPath(b))
    ExecControlToken(b);
  else
    PrintOne(b);
}

void CaptureControlByte(uint8_t b) {
  const ScreenState& m = ScreenModel;
  if (m.row != CaptureLineRow) TermcapHook.flushCaptureLine(true);
  if (m.column > m.Width() && TermState.Autowrap == 2) WrapDeferred();
  const char c = static_cast<char>(b);
  TermcapHook.captureAt(m.column, std::string_view(&c, 1));
  CaptureLineRow = m.row;
  PutCharRun(' ', 1, false, false);
}

namespace {
// Keys during a pass: the queues are only looked at; every few milliseconds the window's
// messages are pumped, which takes in new keys (paints wait for the window's frame clock).
bool KeyWaiting(uint64_t now) {
  if (now - gLastKeyLookMs >= kKeyLookMs) {
    gLastKeyLookMs = now;
    return KeyReady();
  }
  return KeyQueueCount() > 0 || plat::MessageQueued(plat::WM_KEYDOWN, plat::WM_SYSCHAR);
}
}  // namespace

void ReceiveIncoming() {
  PassRules rules;
  rules.ignoreNul = S::IgnoreNul.on();
  rules.strip = TermState.table && !TermState.table->EightBitData;
  const uint64_t tick = MonotonicTicks();
  CaptureCharForm = DisplayCharForm;
  CommCheckErrors();
  // Drawing of the cursor and of jump scrolls waits until the pass ends.
  ScreenBeginBatch();
  bool tookAny = false;
  uint32_t fillsSeen = CommState.ringFills;
  for (unsigned handled = 1;; ++handled) {
    uint8_t b = 0;
    if (ControlStringOpen() && !MonitorMode) {
      if (!TakeControlString(rules)) break;
    } else if (ReceiveRing.bytes[ReceiveRing.read] == kESC ? !SequenceAtHead()  // a hint, as each of them takes it
                                                           : !TextRunAtHead(rules) && !BulkTextRun(rules)) {
      const int got = NextWaiting(rules);
      if (got == kNoByte) break;
      b = static_cast<uint8_t>(got);
      DisarmPromptDeadline();
      if (MonitorMode)
        ShowMonitorByte(b);
      else
        HandleByte(b, rules);
    }
    tookAny = true;
    if (b == 0xFF) break;
    // The clock and the keys are looked at once per fill of the ring (at most a ring of
    // bytes to work off) and at the latest every 256 items: a run or a sequence is
    // microseconds, so the pass still ends within its tick.
    if (CommState.ringFills != fillsSeen || handled % 256 == 0) {
      fillsSeen = CommState.ringFills;
      const uint64_t now = plat::MonotonicMs();
      if (now / kMsPerTick != tick || KeyWaiting(now)) break;
    }
  }
  ScreenEndBatch();
  // A pass that found nothing leaves the cursor alone: placing it again would repaint it.
  if (tookAny && ScreenModel.batchDepth == 0) ScreenCursorMoved();
  ApplyPromptWaitMode();
}

void PutCharRun(uint8_t c, int count, bool translate, bool capture) {
  const ScreenState& m = ScreenModel;
  ScreenBeginBatch();
  if (c < 0x20 || !SequenceBuffer.empty()) {
    ExecControlToken(c);
  } else if (count > 0) {
    // Counts reach here from host parameters: never more than a row.
    count = std::min(count, std::max(m.Width(), 1));
    if (m.fieldMode == 2) ScreenSkipProtected(false);
    WrapDeferred();
    if (m.insertMode) ShiftRowSpan(m.row, m.column, m.Width(), count);
    if (translate && (c >= 0x80 || (TermState.GLMode != 0 && TermState.GLMode != 3))) {
      WriteTranslatedChar(c, count, capture);
    } else {
      const std::string run(static_cast<std::size_t>(count), static_cast<char>(c));
      const int column = m.column;
      ScreenWriteText(run, 0);
      if (capture) TermcapHook.captureAt(column, run);
      EndSingleShift();
    }
    if (m.column > m.Width() && TermState.Autowrap == 1) ScreenStepBackFromMargin();
    if (m.fieldMode != 0) ScreenSkipProtected(false);
  }
  CheckAutowrap();
  ScreenEndBatch();
}

bool MatchPromptList(std::string_view list) {
  const char sep = S::PromptSeparator.get() != 0 ? S::PromptSeparator.get() : '|';
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    // An empty prompt would answer every byte from any host: it never matches.
    if (end > start && HistoryEndsWith(list.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

void ScoUpdateAttribute() {
  const TermStateRecord& t = TermState;
  uint8_t a = t.ScoReverse ? ScreenColors[4] : ScreenColors[0];
  if (t.ScoBold) a |= 0x08;
  if (t.ScoBlink) a |= 0x80;
  ScreenSetLiteralAttribute(a);
}

bool UnreadReceived(int n) { return RingStepBack(n); }

bool UnreadReceived(std::string_view bytes) {
  // On a telnet line a data byte 255 is read back only when doubled.
  const bool telnet = S::CommType.get() == kCommWinsock || S::CommType.get() == kCommSocketLib;
  std::string back;
  for (char c : bytes) {
    back.push_back(c);
    if (telnet && static_cast<uint8_t>(c) == 0xFF) back.push_back(c);
  }
  return RingPutBack(back);
}
