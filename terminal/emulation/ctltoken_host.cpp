// Control tokens: host interaction (prompts, host functions, host blocks, printing, file
// receives), terminal type switches, keys programmed by the host, frames and fills,
// graphics, screen pages and screen sizes.
#include <algorithm>
#include <string>

#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "receive.h"
#include "screen.h"
#include "screensvc.h"
#include "pacing.h"
#include "vars.h"

namespace {

const ShortStr kZmodemStart = "\x18" "B00";

const ScreenState& M() { return ScreenModel; }
int Clamp(int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<int64_t>(v, lo, std::max(lo, hi))); }

// Long operations (transfers, host functions, printing) draw as they go: the receive
// pass's deferred drawing is lifted while they run.
template <class F>
void HandOver(F&& run) {
  const int depth = ScreenLiftBatch();
  run();
  ScreenSetBatchDepth(depth);
}

ShortStr AfterFirstByte(const TokenCall& call) { return call.seq.size() > 1 ? call.seq.substr(1) : ShortStr{}; }

// The bytes after the first go back to the ring to be read again as text.
void GiveBackAfterFirst(const TokenCall& call) { UnreadReceived(AfterFirstByte(call)); }

void PrintOrGiveBack(const TokenCall& call) {
  if (S::PassthroughVariant.on())
    HandOver([&] { HandOverTo.passthroughPrint(0, AfterFirstByte(call)); });
  else
    GiveBackAfterFirst(call);
}

void StartZmodemReceive() {
  HandOver([] {
    ScreenSaveCursor();
    HandOverTo.zmodemReceive("");
    ScreenRestoreCursor();
  });
}

// Token 215 (VIEWPOINT CAN): CAN B 0 0 starts a Zmodem receive; anything else is text.
void ViewpointCan(TokenCall& call) {
  if (!S::ZmodemAutoReceive.on()) {
    GiveBackAfterFirst(call);
  } else if (call.seq == kZmodemStart) {
    StartZmodemReceive();
  } else if (kZmodemStart.starts_with(call.seq)) {
    call.keepBuffer = true;
  } else {
    GiveBackAfterFirst(call);
  }
}

// Token 216 (WYSE CAN).
void WyseCan(TokenCall& call) {
  if (S::ZmodemAutoReceive.on() && kZmodemStart.starts_with(call.seq)) {
    if (call.seq.size() == 4) StartZmodemReceive();
    else call.keepBuffer = true;
    return;
  }
  if (S::PassthroughVariant.on() && call.seq == "\x18\x14") return;
  PrintOrGiveBack(call);
}

void HostLeadIn(int token) {
  bool ran = false;
  HandOver([&] { ran = HandOverTo.hostFunction(token); });
  if (ran) SetEchoSuppressed(false);
}

bool RunHostInteraction(TokenCall& call) {
  switch (call.token) {
    case 26: HostPromptSeen(); break;
    case 27: ClearHostReady(); break;
    case 28: SetHostReady(); break;
    case 52:
      if (!S::HostTransfer.on()) break;
      if (HandOverTo.outputFileOpen()) HandOver(HandOverTo.receiveHostBlock);
      else HandOver([] { HandOverTo.passthroughPrint(2, ""); });
      break;
    case 69: HandOverTo.addBlockChecksum(call.p[0], call.p[1]); break;
    case 70:
      if (S::HostType.get() == 7 && HostPromptState.KeepWaiting) SetKeepWaiting(false);
      else HostLeadIn(70);
      break;
    case 71:
      if (S::HostType.get() == 7) SetKeepWaiting(true);
      break;
    case 147: HostLeadIn(147); break;
    case 30:
    case 32: HandOver([&] { HandOverTo.passthroughPrint(call.token == 30 ? 0 : 1, ""); }); break;
    case 34: PrintOrGiveBack(call); break;
    case 161:
      if (S::KermitAutoReceive.on()) HandOver([] { HandOverTo.kermitReceive(""); });
      break;
    case 204:
      if (S::ZmodemAutoReceive.on()) StartZmodemReceive();
      break;
    case 215: ViewpointCan(call); break;
    case 216: WyseCan(call); break;
    default: return false;
  }
  return true;
}

// ---- Terminal types ----

void SwitchType(const char* name) {
  S::TermName.set(name);
  SelectTerminalType(name);
}

bool RunTypeSwitch(const TokenCall& call) {
  switch (call.token) {
    case 171: SelectTerminalType(S::TermName.get()); break;
    case 181:
      SwitchType("VT220");
      ScreenPageSwitch = true;
      break;
    case 182:
      SwitchType("C332");
      if (HandOverTo.altKeySetActive()) HandOverTo.useMainKeySet();
      break;
    case 187: HandOverTo.useAltKeySet("C332E.KYS"); break;
    case 206: HandOverTo.deleteTemporaryKeys(); break;
    default: return false;
  }
  return true;
}

// ---- Keys programmed by the host: send text only (local command keys are left out) ----

struct KeyCodeEntry {
  uint8_t byte;
  uint16_t key;
};
constexpr KeyCodeEntry kKeys130[] = {
    {0x20, 27},  {0x21, 9},   {0x22, 264}, {0x23, 339}, {0x24, 13},  {0x26, 271}, {0x27, 437}, {0x28, 451},
    {0x2A, 327}, {0x2B, 328}, {0x2C, 336}, {0x2D, 331}, {0x2E, 333}, {0x2F, 439}, {0x30, 440}, {0x31, 448},
    {0x32, 443}, {0x33, 445}, {0x35, 339}, {0x36, 451}, {0x37, 338}, {0x38, 450}, {0x3A, 329}, {0x3B, 441},
    {0x3C, 492}, {0x3D, 492}, {0x40, 315}, {0x41, 316}, {0x42, 317}, {0x43, 318}, {0x44, 319}, {0x45, 320},
    {0x46, 321}, {0x47, 322}, {0x48, 323}, {0x49, 324}, {0x4A, 389}, {0x4B, 390}, {0x5C, 335}, {0x5D, 447},
    {0x60, 340}, {0x61, 341}, {0x62, 342}, {0x63, 343}, {0x64, 344}, {0x65, 345}, {0x66, 346}, {0x67, 347},
    {0x68, 348}, {0x69, 349}, {0x6A, 391}, {0x6B, 392}, {0x72, 329}, {0x73, 429}, {0x77, 449},
};
constexpr KeyCodeEntry kKeys133[] = {
    {0x40, 327}, {0x41, 336}, {0x42, 328}, {0x43, 331}, {0x44, 333}, {0x45, 9},   {0x46, 264},
    {0x49, 338}, {0x4F, 329}, {0x57, 339}, {0x60, 439}, {0x61, 448}, {0x62, 440}, {0x63, 443},
    {0x64, 445}, {0x65, 271}, {0x66, 437}, {0x69, 450}, {0x6F, 337}, {0x77, 451},
};

template <std::size_t N>
int KeyCodeFor(const KeyCodeEntry (&table)[N], int32_t byte) {
  for (const KeyCodeEntry& e : table)
    if (e.byte == byte) return e.key;
  return 0;
}

void ProgramWyseKey(const TokenCall& call) {
  ShortStr s = call.seq;
  if (call.token == 131 && s.size() >= 2) s.insert(2, 1, '0');
  std::replace(s.begin(), s.end(), '\r', '|');  // the macro language's CR
  if (s.size() < 5) return;
  const int key = KeyCodeFor(kKeys130, static_cast<uint8_t>(s[3]));
  if (key != 0) HandOverTo.defineHostKey(key, std::string_view(s).substr(4, s.size() - 5));
}

void ProgramTv965Key(const TokenCall& call) {
  const int key = KeyCodeFor(kKeys133, call.p[0]);
  if (key == 0 || call.seq.size() < 4) return;
  ShortStr text = call.seq.substr(3);
  text = text.substr(0, text.find('\0'));
  HandOverTo.defineHostKey(key, text);
}

// ---- Frames and fills ----

ScreenRect CornersRect(int row1, int column1, int64_t row2, int64_t column2) {
  const int r2 = Clamp(row2, 1, M().emuRows), c2 = Clamp(column2, 1, M().Width());
  return ScreenRect{std::min(column1, c2), std::max(column1, c2), std::min(row1, r2), std::max(row1, r2)};
}

void Frame(const TokenCall& call) {
  const ScreenState& m = M();
  const int row = m.row, column = std::min(m.column, m.Width());
  const uint8_t fieldAttrMode = m.fieldAttrMode;
  if (call.token == 135 || call.token == 137) ScreenSetFieldAttrMode(1);
  const bool bySize = call.token == 136 || call.token == 137;
  const ScreenRect r = bySize ? CornersRect(row, column, static_cast<int64_t>(row) + call.p[1] - 1,
                                            static_cast<int64_t>(column) + call.p[0] - 1)
                              : CornersRect(row, column, call.p[0], call.p[1]);
  DrawBoxFrame(r, "SINGLE");
  ScreenSetFieldAttrMode(fieldAttrMode);
  ScreenGoto(row, column);
}

void Fill(const TokenCall& call) {
  const ScreenRect r = CornersRect(M().row, std::min(M().column, M().Width()), call.p[0], call.p[1]);
  ScreenFillRect(r, MakeCell(ScreenColors[0], ScreenAnsiChar(static_cast<uint8_t>(call.p[2] + 31))));
}

bool RunKeysAndBoxes(const TokenCall& call) {
  switch (call.token) {
    case 130:
    case 131: ProgramWyseKey(call); break;
    case 133: ProgramTv965Key(call); break;
    case 134: case 135: case 136: case 137: Frame(call); break;
    case 138: Fill(call); break;
    default: return false;
  }
  return true;
}

// ---- Graphics ----

bool RunGraphics(const TokenCall& call) {
  TermStateRecord& t = TermState;
  switch (call.token) {
    case 148:
      ScreenClear();
      HandOverTo.sixelBegin();
      break;
    case 149:
      HandOverTo.sixelEnd();
      ScreenClear();
      Sink().ClearWindow();
      break;
    case 150:
      // The string's data goes to the picture through GL mode 9; with no picture open it is
      // dropped, as every other string body is.
      if (!SixelOpen()) break;
      t.SavedGLMode = t.GLMode;
      t.GLMode = 9;
      OpenControlString(kSixelString);
      break;
    case 151:
      // Only a string that was opened ends: a stray ST leaves the GL set alone.
      if (t.GLMode == 9) t.GLMode = t.SavedGLMode;
      break;
    case 219:
      t.SavedGLMode = t.GLMode;
      HandOver([&] { HandOverTo.loadSoftFont(call.p, call.seq); });
      break;
    default: return false;
  }
  return true;
}

// ---- Screen pages and sizes ----

void ClearAfterColumnChange(bool widthChanged) {
  const uint8_t rule = TermState.table ? ColumnChangeClear(TermState.table->id) : 0;
  if (rule == 0 || (rule == 2 && widthChanged)) ScreenClear();
}

void ResetRegion() {
  ScreenResetScrollRegion();
}

void ColumnMode(bool wide) {
  const int width = wide ? 132 : 80;
  const int before = M().Width();
  if (S::Columns.get() != width) SetColumnMode(wide);
  ResetRegion();
  ClearAfterColumnChange(M().Width() != before);
}

void ScreenRows(int rows) {
  const ShortStr text = IntToShortStr(S::Columns.get()) + "x" + IntToShortStr(rows);
  if (SetScreenSizeText(text)) S::ScreenMode.set(text);
  ResetRegion();
  TokenCall clear;
  clear.token = 0;
  RunEditToken(clear);
}

bool RunPages(const TokenCall& call) {
  switch (call.token) {
    case 35: SwitchScreenSlot(Clamp(call.p[0], 0, 7)); break;
    case 36: case 37: case 38: case 39: case 40: case 41: case 42: case 43: SwitchScreenSlot(call.token - 36); break;
    case 44: SwitchScreenSlot((CurrentScreenSlot + 1) % 8); break;
    case 45: SwitchScreenSlot((CurrentScreenSlot + 7) % 8); break;
    case 46:
      if (call.p[0] - 17 < 0 || call.p[0] - 17 > 7) break;
      SwitchScreenSlot(call.p[0] - 17);
      ScreenGoto(Clamp(call.p[1], 1, M().emuRows), Clamp(call.p[2], 1, M().Width()));
      break;
    case 121:
    case 122: ColumnMode(call.token == 121); break;
    case 188:
    case 189:
      if (TermState.table) SetColumnChangeClear(TermState.table->id, call.token == 188 ? 2 : 1);
      break;
    case 208: ScreenRows(24); break;
    case 209: ScreenRows(25); break;
    case 210: ScreenRows(42); break;
    case 211: ScreenRows(43); break;
    default: return false;
  }
  return true;
}

}  // namespace

bool RunHostToken(TokenCall& call) {
  return RunHostInteraction(call) || RunTypeSwitch(call) || RunKeysAndBoxes(call) || RunGraphics(call) ||
         RunPages(call);
}
