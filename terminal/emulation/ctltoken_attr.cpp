// Control tokens: the SGR sequence in its three families, the field attributes of the block
// terminals, the SCO ANSI colour sequences and the cursor shape.
#include <algorithm>

#include "ctltoken.h"
#include "receive.h"
#include "screen.h"
#include "vars.h"

namespace {

constexpr int32_t kNotGiven = 127;
// ANSI colour numbers 0-7 as PC colours.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const ScreenState& M() { return ScreenModel; }
bool LiteralMode() { return M().AttributeSelector == 255; }

uint8_t WithForeground(uint8_t a, int colour) { return static_cast<uint8_t>((a & ~0x07) | kAnsiToPc[colour & 7]); }
uint8_t WithBackground(uint8_t a, int colour) {
  return static_cast<uint8_t>((a & ~0x70) | (kAnsiToPc[colour & 7] << 4));
}

// Entry 0 changed: entry 4 is its reverse, and the literal attribute follows.
void ScoColoursChanged() {
  SetScreenColor(4, ReverseAttribute(ScreenColors[0]));
  ScoUpdateAttribute();
}

// The three attribute switches common to every family.
bool CommonValue(int v) {
  switch (v) {
    case 10: TermState.GLMode = 0; return true;
    case 11: TermState.GLMode = 10; return true;  // controls shown
    case 12: TermState.GLMode = 6; return true;   // OEM upper half
    case 22: ScreenSetAttributeSelector(0); return true;
    case 24:
    case 25:
    case 27:
      if (!LiteralMode()) ScreenClearSelectorBits(v == 24 ? 8 : v == 25 ? 2 : 4);
      return true;
    default: return false;
  }
}

// Foreground and background swapped, intensity and blink kept.
uint8_t SwapColours(uint8_t a) { return static_cast<uint8_t>(((a & 7) << 4) | ((a & 0x70) >> 4) | (a & 0x88)); }

void VtValue(int v) {
  const uint8_t& lit = M().LiteralAttribute;
  const bool& reversed = M().LiteralReversed;
  switch (v) {
    case 0:
      ScreenSetAttributeSelector(0);
      ScreenSetLiteralReversed(false);
      break;
    case 1: LiteralMode() ? ScreenSetLiteralAttribute(lit | 0x08) : ScreenAddSelectorBits(1); break;
    case 4: LiteralMode() ? ScreenSetAttributeSelector(8) : ScreenAddSelectorBits(8); break;
    case 5:
      if (!LiteralMode()) ScreenAddSelectorBits(2);
      else if (DisplayModes.colorModeFlag) ScreenSetLiteralAttribute(lit | 0x80);
      break;
    case 7:
      if (!LiteralMode()) {
        ScreenAddSelectorBits(4);
      } else if (!reversed) {
        ScreenSetLiteralAttribute(ReverseAttribute(lit));
        ScreenSetLiteralReversed(true);
      }
      break;
    case 27:
      // Once colours put the attribute in literal mode, reverse video still ends here.
      if (LiteralMode() && reversed) {
        ScreenSetLiteralAttribute(SwapColours(lit));
        ScreenSetLiteralReversed(false);
      } else {
        CommonValue(v);
      }
      break;
    case 8:
      ScreenSetAttributeSelector(255);
      ScreenSetLiteralAttribute(0);
      break;
    default:
      if (v >= 30 && v <= 37) ScreenSetLiteralAttribute(reversed ? WithBackground(lit, v - 30) : WithForeground(lit, v - 30));
      else if (v >= 40 && v <= 47) ScreenSetLiteralAttribute(reversed ? WithForeground(lit, v - 40) : WithBackground(lit, v - 40));
      else CommonValue(v);
      break;
  }
}

void ScoValue(int v) {
  const ScreenState& m = M();
  TermStateRecord& t = TermState;
  switch (v) {
    case 0: t.ScoReverse = t.ScoBlink = t.ScoBold = false; ScoUpdateAttribute(); break;
    case 1: t.ScoBold = true; ScoUpdateAttribute(); break;
    case 4: break;
    case 5:
      if (!LiteralMode()) {
        ScreenAddSelectorBits(2);
        break;
      }
      t.ScoBlink = true;
      CrtSetColorFlag(true);
      if (S::ColorMode.get() != 2) CrtSetColorMode(3);
      ScoUpdateAttribute();
      break;
    case 7: t.ScoReverse = true; ScoUpdateAttribute(); break;
    case 27:
      if (LiteralMode()) {
        t.ScoReverse = false;
        ScoUpdateAttribute();
      } else {
        CommonValue(v);
      }
      break;
    case 8:
      ScreenSetAttributeSelector(255);
      ScreenSetLiteralAttribute(static_cast<uint8_t>((m.LiteralAttribute & 0xF8) | ((m.LiteralAttribute >> 4) & 0x07)));
      break;
    default:
      if (v >= 30 && v <= 37) {
        SetScreenColor(0, static_cast<uint8_t>((ScreenColors[0] & 0xF0) | kAnsiToPc[v - 30]));
        ScoColoursChanged();
      } else if (v >= 40 && v <= 47) {
        SetScreenColor(0, static_cast<uint8_t>((ScreenColors[0] & 0x0F) | (kAnsiToPc[v - 40] << 4)));
        ScoColoursChanged();
      } else {
        CommonValue(v);
      }
      break;
  }
}

void At386Value(int v) {
  const ScreenState& m = M();
  if (v == 0) ScreenSetLiteralAttribute(ScreenColors[0] & 0x77);
  else if (v == 4) ScreenSetLiteralAttribute(static_cast<uint8_t>((m.LiteralAttribute & 0x08) | ScreenColors[8]));
  else VtValue(v);
}

void SelectGraphicRendition(const TokenCall& call) {
  const uint8_t family = TermState.FamilyCode;
  if (call.p[0] == 2 && family == kFamilySco) {
    SetScreenColor(0, static_cast<uint8_t>(((call.p[2] & 0x0F) << 4) | (call.p[1] & 0x0F)));
    ScoColoursChanged();
    return;
  }
  // The values not given stand at the end: the loop stops at the last one given.
  int count = 5;
  while (count > 1 && call.p[count - 1] == kNotGiven) --count;
  for (int i = 0; i < count; ++i) {
    int32_t v = call.p[i];
    if (v == kNotGiven) {
      if (i != 0) continue;
      v = 0;
    }
    if (v > 29 && !LiteralMode()) ScreenEnterLiteralMode();
    if (family == kFamilySco) ScoValue(v);
    else if (family == kFamilyAt386) At386Value(v);
    else VtValue(v);
  }
}

// A blank field (selector bit 0x10) shows its background only.
void BlankSelector(uint8_t& selector) {
  if (!(selector & 0x10)) return;
  const uint8_t background = (ScreenColors[selector & 15] >> 4) & 0x0F;
  uint8_t a = static_cast<uint8_t>((background << 4) | background);
  const int mode = DisplayModes.colorMode;
  if (mode == 1 || mode == 3) a &= 0x77;
  else a = background == 0 ? 0 : static_cast<uint8_t>(a | 0x08);
  ScreenSetLiteralAttribute(a);
  selector = 255;
}

void StartProtectField(int32_t p1) {
  uint8_t selector = static_cast<uint8_t>(p1);
  const bool protect = selector & 0x20;
  ScreenSetFieldAttrMode(3);
  selector &= 0x1F;
  BlankSelector(selector);
  ScreenStartField(selector, protect ? 1 : 0);
  ScreenSetAttributeSelector(254);
}

void FieldSelector(int token, int32_t p1) {
  const ScreenState& m = M();
  if (token == 50 && S::Propogate.on()) token = 49;
  uint8_t selector = static_cast<uint8_t>(p1);
  if (m.fieldAttrMode == 3) selector |= m.fieldAttribute;
  BlankSelector(selector);
  if (token == 49) {
    ScreenStartField(selector, 2);
    ScreenSetAttributeSelector(254);
  } else {
    ScreenSetAttributeSelector(selector);
  }
}

void SetColourNibble(int entry, bool background, int32_t colour) {
  const uint8_t e = ScreenColors[entry];
  const uint8_t c = static_cast<uint8_t>(colour & 0x0F);
  SetScreenColor(entry, background ? static_cast<uint8_t>((e & 0x0F) | (c << 4)) : static_cast<uint8_t>((e & 0xF0) | c));
  ScoUpdateAttribute();
}

}  // namespace

bool RunAttributeToken(TokenCall& call) {
  const int32_t p1 = call.p[0];
  switch (call.token) {
    case 51: SelectGraphicRendition(call); break;
    case 47: StartProtectField(p1); break;
    case 49:
    case 50: FieldSelector(call.token, p1); break;
    case 59: SetFieldAttribute(static_cast<uint8_t>(p1), true); break;
    case 60: SetFieldAttribute(0, true); break;
    case 61: SetFieldAttribute(4, true); break;
    case 62: SetFieldAttribute(1, true); break;
    case 65: SetFieldAttribute(8, false); break;
    case 66: SetFieldAttribute(4, false); break;
    case 67: SetFieldAttribute(1, false); break;
    case 68: SetFieldAttribute(2, false); break;
    case 108: ScreenSetFieldAttrMode(1); break;
    case 109: ScreenSetFieldAttrMode(0); break;
    case 114: ScreenSetFieldAttrMode(2); break;
    case 115: ScreenSetFieldAttrMode(0); break;
    case 111: ScreenSetFieldMode(1), ScreenSetScrollMode(0); break;
    case 112: ScreenSetFieldMode(2), ScreenSetScrollMode(0); break;
    case 113: ScreenSetFieldMode(0), ScreenSetScrollMode(1); break;
    case 117: ScreenSetScrollMode(1); break;
    case 118: ScreenSetScrollMode(0); break;
    case 154:
    case 155: SetColourNibble(0, call.token == 155, p1); break;
    case 156:
    case 157: SetColourNibble(4, call.token == 157, p1); break;
    case 158: CrtSetColorMode(4); break;
    case 221:
      S::DefaultColor.set(static_cast<unsigned>(p1) & 0xFFFF);
      ScreenRedraw();
      break;
    case 222: ScreenSetCursorVisible(false), ScreenCursorMoved(); break;
    case 223: ScreenSetCursorVisible(true), ScreenCursorMoved(); break;
    case 224: ScreenSetCursorVisible(p1 <= 13), ScreenCursorMoved(); break;
    default: return false;
  }
  return true;
}
