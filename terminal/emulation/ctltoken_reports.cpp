// Control tokens: replies and reports to the host, the status line, labels and title,
// and the modes and settings the host switches.
#include <algorithm>
#include <string>

#include "ctltoken.h"
#include "screen.h"
#include "screensvc.h"
#include "pacing.h"
#include "vars.h"

namespace {

const ScreenState& M() { return ScreenModel; }
int ReportColumn() { return std::clamp(M().column, 1, std::max(M().Width(), 1)); }
ShortStr Chr(int v) { return ShortStr(1, static_cast<char>(std::clamp(v, 0, 255))); }
ShortStr Digits(int v, int width) { return IntToShortStrPadded(v, width, true); }

ShortStr CursorReport() {
  int row = M().row;
  // The VT types report the row within the region in origin mode.
  // A cursor above the region (restored or moved there) is reported on its first row.
  if (TermState.EmulationCode == kEmulationDec && M().originMode) row = std::max(row - M().regionTop + 1, 1);
  return "\x1b[" + IntToShortStr(row) + ";" + IntToShortStr(ReportColumn()) + "R";
}

ShortStr Answerback() {
  if (!S::AnswerbackEnabled.on()) return {};
  return S::AnswerbackSendText.on() ? S::Answerback.get() + "\x06" : ShortStr("\x06");
}

// Tokens 212 and 213: the cursor row up to the cursor column, then CR.
ShortStr LineReadback(bool runsAsFs) {
  const ScreenState& m = M();
  ShortStr line = ScreenReadLine(m.row, 1, std::min(m.column, m.Width()), runsAsFs, m.fieldMode, false, false);
  if (m.fieldMode != 1) ScreenWriteString("\r\n");
  return line + "\r";
}

ShortStr CharAtCursor() {
  const int column = std::min(M().column, M().Width());
  return ScreenReadLine(M().row, column, column, false, 0, false, false);
}

bool RunReply(TokenCall& call) {
  const int row = M().row, column = ReportColumn();
  ShortStr& r = call.reply;
  switch (call.token) {
    case 141: r = CursorReport(); break;
    case 142: r = Chr(row + 31) + Chr(column + 31) + "\r"; break;
    case 143: r = Digits(row, 2) + "R" + Digits(column, 3) + "C"; break;
    case 144: r = "0" + Chr(row + 31) + Chr(column + 31) + "\r"; break;
    case 145: r = Chr(row + 31) + Chr(column + 31); break;
    case 146: r = "\x1b[?10n"; break;
    case 162: r = TermState.table ? ShortStr(TermState.table->IdentString) : ShortStr{}; break;
    case 172: r = HostPromptState.HostReady ? "B" : "F"; break;
    case 186: r = "\x1b"; break;
    case 193: r = "\x1b[\x1f" "0" + Chr(CrtMouse.column + 31) + Chr(CrtMouse.row + 31); break;
    case 202: r = Answerback(); break;
    case 203: r = S::Answerback.get(); break;
    case 212:
    case 213: r = LineReadback(call.token == 212); break;
    case 214: r = CharAtCursor(); break;
    default: return false;
  }
  return true;
}

// Token 166: a function-key label on the status row (the key byte is the third).
void FunctionKeyLabel(const TokenCall& call) {
  if (call.seq.size() < 4) return;
  const int k = static_cast<uint8_t>(call.seq[2]);
  if (k < '0' || k > '?') return;
  const int n = k - '0';
  int start = 10 * n + 1, width = 10;
  if (M().Width() > 80) {
    start = n * 132 / 16 + 2;
    width = (n + 1) * 132 / 16 + 2 - start - 1;
  }
  if (width <= 0 || start + width - 1 > 132) return;
  ShortStr text = call.seq.substr(3, call.seq.size() - 4);
  text.resize(static_cast<std::size_t>(std::max(width, 10)), ' ');
  ScreenPutStatusText(start, width, text);
  RequestStatusRefresh();
}

void MouseMode(int32_t p1) {
  MouseState mouse;
  if ((p1 & 3) != 0) {
    mouse.reportMode = 1;
    mouse.enable1P = p1 & 2;
    mouse.enable2P = p1 & 1;
    mouse.enable1R = p1 & 0x40;
    mouse.enable2R = p1 & 0x20;
  }
  SetMouseReports(mouse);
}

// Token 132: a delimited string is skipped; it stays in the buffer until its delimiter.
void SkipDelimited(TokenCall& call) {
  const bool done = call.seq.size() >= 5 && static_cast<uint8_t>(call.seq.back()) == static_cast<uint8_t>(call.p[1]);
  call.keepBuffer = !done;
}

bool RunModeOrText(TokenCall& call) {
  const int32_t p1 = call.p[0];
  switch (call.token) {
    case 164:
      ScreenSetStatusMessage(SequenceText(call, 131));
      RequestStatusRefresh();
      break;
    case 165:
      BuildBannerLine();
      RequestStatusRefresh();
      break;
    case 166: FunctionKeyLabel(call); break;
    case 196:
      SetHostTitle(SequenceText(call, 100));
      Sink().TitleChanged();
      break;
    case 201: S::Answerback.set(SequenceText(call, 30)); break;
    case 116:
      if (p1 == 'F' || p1 == 'H') S::FullDuplex.set(p1 == 'F');
      break;
    case 119:
    case 120: TermState.CursorKeyMode = call.token == 119; break;
    case 128:
    case 129: S::Propogate.set(call.token == 128); break;
    case 197:
    case 198: S::AnswerbackEnabled.set(call.token == 197); break;
    case 199:
    case 200: S::AnswerbackSendText.set(call.token == 199); break;
    case 192: MouseMode(p1); break;
    case 194:
    case 195:
      SetMouseReports(MouseState{.reportMode = static_cast<uint8_t>(call.token == 194 ? 2 : 0)});
      break;
    case 183:
    case 184:
    case 185:
    case 207:
      TermState.PendingState = call.token == 207 ? 4 : static_cast<uint8_t>(call.token - 182);
      call.keepBuffer = true;
      break;
    case 132: SkipDelimited(call); break;
    case 31: case 33: case 53: case 174: case 190: case 191: break;  // recognised, nothing to do
    default: return false;
  }
  return true;
}

}  // namespace

bool RunReportToken(TokenCall& call) { return RunReply(call) || RunModeOrText(call); }
