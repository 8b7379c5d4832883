// Control tokens: character-set slots and shifts, designations, and the tokens that show a
// single character (controls shown, graphics characters, host code-page characters).
#include <poll.h>

#include <algorithm>
#include <string>

#include "Xlate.h"
#include "comm_io.h"
#include "ctltoken.h"
#include "ctltoken_handover.h"
#include "receive.h"
#include "screen.h"
#include "vars.h"

namespace {

UniTable gT160e, gCccii;

TermStateRecord& T() { return TermState; }

// GL takes a slot's mode and national set.
void LockGL(int slot) {
  T().GLSlot = static_cast<uint8_t>(slot);
  T().GLMode = T().CharsetSlots[slot];
  S::NationalCharset.set(T().NationalSlots[slot]);
}

void LockGR(int slot) {
  T().GRSlot = static_cast<uint8_t>(slot);
  T().GRMode = T().CharsetSlots[slot];
}

// Graphics on maps 3 -> 4, 6 -> 5, 0 -> 7; off maps back.
uint8_t GraphicsMode(uint8_t mode, bool on) {
  static constexpr uint8_t kOff[3] = {3, 6, 0}, kOn[3] = {4, 5, 7};
  const uint8_t* from = on ? kOff : kOn;
  const uint8_t* to = on ? kOn : kOff;
  for (int i = 0; i < 3; ++i)
    if (mode == from[i]) return to[i];
  return mode;
}

// The rest of a designator whose last byte is an intermediate (below '0'), read from the
// line. Bounded in length and in waits (about three seconds); a key waiting ends it.
ShortStr ReadDesignator(uint8_t first) {
  ShortStr d(1, static_cast<char>(first));
  const bool strip = T().table && !T().table->EightBitData;
  for (int waits = 0; static_cast<uint8_t>(d.back()) < '0' && d.size() < 10 && waits < 600 && !KeyReady();) {
    if (!CommCharReady()) {
      Sink().PumpKeyboard();
      poll(nullptr, 0, 5);
      ++waits;
      continue;
    }
    const int b = CommGetChar(strip, S::IgnoreNul.on());
    if (b != kCommNone) d.push_back(static_cast<char>(b));
  }
  return d;
}

void NationalOrMode(const ShortStr& d, bool set96, uint8_t& mode, uint8_t& national) {
  mode = 0;
  national = 0;
  if (!T().SoftFontName.empty() && d == T().SoftFontName) { mode = 14; return; }
  if (d == "%5") { mode = 15; return; }
  switch (d[0]) {
    case '0': mode = 2; return;
    case '<': mode = S::HostCharsetMode.get(); return;
    case '?': mode = 6; return;
    case 'A': set96 ? void(mode = 8) : void(national = 1); return;
    case '5': case 'C': national = 2; return;
    case 'R': national = 3; return;
    case 'Q': national = 4; return;
    case 'K': national = 5; return;
    case 'Y': national = 6; return;
    case '7': case 'H': national = 7; return;
    case 'Z': national = 8; return;
    case '6': case 'E': national = 9; return;
    case '=': national = 10; return;
    default: return;
  }
}

void Designate(int token, int32_t p1) {
  const bool set96 = token >= 90;
  const int slot = set96 ? token - 89 : token - 86;
  const ShortStr d = ReadDesignator(static_cast<uint8_t>(p1));
  uint8_t mode = 0, national = 0;
  NationalOrMode(d, set96, mode, national);
  T().CharsetSlots[slot] = mode;
  T().NationalSlots[slot] = national;
  if (T().GLSlot == slot) LockGL(slot);
  if (T().GRSlot == slot) T().GRMode = mode;
}

void ShowGraphicsChar(int32_t c) {
  const uint8_t mode = T().GLMode;
  T().GLMode = GraphicsMode(mode, true);
  WriteTranslatedChar(static_cast<uint8_t>(c), 1, true);
  T().GLMode = mode;
}

void SetCharBank(int token, const TokenCall& call) {
  const int32_t bank = call.p[0] - '0', which = call.p[1];
  if (bank < 0 || bank > 3) return;
  uint8_t mode = 0;
  if (token == 93) {
    static constexpr char kKeys[] = "@AB";
    static constexpr uint8_t kModes[] = {3, 6, 3};
    for (int i = 0; i < 3; ++i)
      if (which == kKeys[i]) mode = kModes[i];
  } else {
    static constexpr char kKeys[] = "@ABCDE";
    static constexpr uint8_t kModes[] = {3, 3, 3, 3, 0, 6};
    for (int i = 0; i < 6; ++i)
      if (which == kKeys[i]) mode = kModes[i];
  }
  T().CharBanks[bank] = mode;
}

void WriteWithEntry4(char c) { WriteMarkedText(std::string_view(&c, 1)); }

// A wide character and the zero-width space that holds its second cell.
void PutDoubleWidth(uint16_t ch) {
  ScreenPutWideChar(ch);
  ScreenPutWideChar(0x200B);
}

void CcciiChar(const TokenCall& call) {
  if (!gCccii.loaded) UniLoadTable(gCccii, "cccii.uni");
  const uint32_t code = (static_cast<uint32_t>(call.p[0] & 0xFF) << 16) | ((call.p[1] & 0xFF) << 8) | (call.p[2] & 0xFF);
  const uint16_t ch = UniLookupCode(gCccii, code);
  if (ch == kUniNone) WriteWithEntry4('?');
  else PutDoubleWidth(ch);
}

void HostCodePageChar(int32_t decoded) {
  const auto ch = static_cast<uint16_t>(decoded);
  switch (ShapeOfHostChar(ch)) {
    case HostCharShape::kMarked: WriteWithEntry4('?'); break;
    case HostCharShape::kWide: PutDoubleWidth(ch); break;
    case HostCharShape::kNarrow: ScreenPutWideChar(ch); break;
  }
}

void ShowSub() {
  uint8_t c = 0xBF;
  if (DisplayCharForm == 1) c = AnsiToOemByte(c);
  PutCharRun(c, 1, false, true);
}

// Token 98: ESC and a byte no entry knows. Only these two bytes are dropped (a control up
// to SP is shown as a graphics character).
void UnknownEscape(const TokenCall& call) {
  if (call.p[0] <= ' ') ShowGraphicsChar(call.p[0]);
}

}  // namespace

HostCharShape ShapeOfHostChar(uint16_t ch) {
  if (ch == 0xFFFF || ch == kReplacementChar) return HostCharShape::kMarked;
  return (ch >> 8) >= 0x30 && (ch >> 8) <= 0xDF ? HostCharShape::kWide : HostCharShape::kNarrow;
}

bool RunCharsetToken(TokenCall& call) {
  const int32_t p1 = call.p[0];
  switch (call.token) {
    case 72: LockGL(1); break;
    case 73: LockGL(0); break;
    case 74:
      LockGL(0);
      ScreenSetFieldAttrMode(0);
      break;
    case 85:
      T().GLMode = 12;
      ScreenSetFieldAttrMode(1);
      break;
    case 78:
    case 79: LockGL(call.token - 76); break;
    case 80:
    case 81:
      LockGL(call.token - 78);
      T().SingleShift = true;
      break;
    case 82:
    case 83:
    case 84: LockGR(call.token - 81); break;
    case 86: case 87: case 88: case 89: case 90: case 91: case 92: Designate(call.token, p1); break;
    case 76:
    case 77: T().GLMode = GraphicsMode(T().GLMode, call.token == 76); break;
    case 75: ShowGraphicsChar(p1); break;
    case 98: UnknownEscape(call); break;
    case 93:
    case 94: SetCharBank(call.token, call); break;
    case 95:
    case 96: T().CharsetSlots[call.token - 95] = T().CharBanks[(p1 - '0') & 3]; break;
    case 97: ScreenWriteText(std::string_view(reinterpret_cast<const char*>(&call.byte), 1), 0); break;
    case 152: WriteTranslatedChar(call.byte, 1, true); break;
    case 163: WriteTranslatedChar(static_cast<uint8_t>(p1), 1, true); break;
    case 153:
      WriteTranslatedChar(0x1B, 1, true);
      call.seq.assign(1, static_cast<char>(0x1B));
      call.keepBuffer = true;
      break;
    case 168: ShowSub(); break;
    case 217:
      if (!gT160e.loaded) UniLoadTable(gT160e, "t160e.uni");
      if (const uint16_t ch = UniLookupCode(gT160e, static_cast<uint32_t>(((p1 & 0xFF) << 8) | (call.p[1] & 0xFF)));
          ch != kUniNone)
        ScreenPutWideChar(ch);
      break;
    case 218: CcciiChar(call); break;
    case 220: HostCodePageChar(p1); break;
    default: return false;
  }
  return true;
}
