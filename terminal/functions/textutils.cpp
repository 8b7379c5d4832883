// The full-screen text utilities: the handler of their keywords, the scroll-back review,
// the colour-table editor, the key list and the received-data dump.
#include "textutils.h"

#include <algorithm>
#include <span>

#include "KEYS.h"
#include "TERMCAP.h"
#include "args.h"
#include "comm_io.h"
#include "resstr.h"
#include "screen.h"
#include "screenfuncs.h"
#include "screensvc.h"
#include "state.h"
#include "textscreen.h"
#include "vars.h"

namespace {

enum : int {
  kEnter = 13, kEsc = 27, kF2 = 316, kF3 = 317, kF4 = 318, kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331,
  kRight = 333, kEnd = 335, kDown = 336, kPgDn = 337,
};
constexpr std::size_t kTopicMax = 80;

int ReadKey() { return KeyTranslate(ReadKeyWithMacros(true) & ~kMacroKeyBit); }

// ---- REVIEW ----

// One column of pan for the held rows when rows are held, else for the live rows.
void PanBy(int delta) {
  const ScreenState& m = ScreenModel;
  const bool held = m.heldRows > 0;
  SetPanColumn((held ? m.heldPan : m.pan) + delta, held);
}

void ReviewKey(int key, int& offset) {
  const ScreenState& m = ScreenModel;
  const int shown = m.emuRows - m.heldRows, lines = m.ringLines;
  switch (key) {
    case kDown: case '2':
      if (offset > 0) {
        ScrollbackLineDown();
        --offset;
      }
      return;
    case kUp: case '8':
      if (offset < lines - (shown + 1)) {
        ScrollbackLineUp();
        ++offset;
      }
      return;
    case kPgUp: case '9': {
      const int n = std::max(offset + 2 * shown > lines ? lines - offset - shown : shown, 0);
      offset += n;
      ScrollbackBy(-n);
      return;
    }
    case kPgDn: case '3': {
      const int n = std::min(offset, shown);
      offset -= n;
      ScrollbackBy(n);
      return;
    }
    case kRight: case '6': PanBy(1); return;
    case kLeft: case '4': PanBy(-1); return;
    case kHome: case '7': PanBy(-(m.heldRows > 0 ? m.heldPan : m.pan)); return;
    case kEnd: SetPanColumn(S::Columns.get() - m.windowColumns, m.heldRows > 0); return;
    case 'P': case 'p': PrintScreenRows(); return;
    case kF2:
      if (ScrollbackReleaseHeld()) offset = 0;
      return;
    case kF3: ScrollbackHoldRows(-1); return;
    case kF4: ScrollbackHoldRows(1); return;
    default: return;
  }
}

// ---- COLOR ----

ShortStr ColorMeaning(int entry) {
  if (entry == 0) return ResString(933);
  const bool vt = TermState.table != nullptr && std::string_view(TermState.table->FamilyName) == "VT220";
  ShortStr text;
  if (entry & 1) text += ResString(vt ? 934 : 935);
  if (entry & 2) text += ResString(936);
  if (entry & 4) text += ResString(937);
  if (entry & 8) text += ResString(938);
  return text;
}

// The 16 x 16 grid of every attribute, each drawn in itself.
void DrawColorGrid() {
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      ScreenSetLiteralAttribute(static_cast<uint8_t>(16 * i + j));
      PutText(2 + i, 34 + 3 * j, ByteToHexText(static_cast<uint8_t>(16 * i + j)), 255);
    }
}

// The colour table on rows 4 to 19: entry, its attribute byte and what the entry means.
void ListColorTable() {
  constexpr std::size_t kListWidth = 32;  // columns 2 to 33, left of the grid
  for (int e = 0; e < 16; ++e) {
    PutText(4 + e, 1, std::string(1, HexDigitChar(static_cast<unsigned>(e))), static_cast<uint8_t>(e));
    ShortStr text = " " + ByteToHexText(ScreenColors[e]) + ColorMeaning(e);
    if (text.size() < kListWidth) text.resize(kListWidth, ' ');
    WriteIn(text, kAttrNormal);
  }
}

int HexKeyValue(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'A' && key <= 'F') return key - 'A' + 10;
  return -1;
}

int ReadCharKey() {
  for (;;) {
    const int key = ReadKeyWithMacros(true) & ~kMacroKeyBit;
    if (key < 256) return key;
  }
}

int Upper(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

// A new attribute byte for an entry: two hex digits (other keys ignored) echoed from column 60.
uint8_t ReadAttributeByte() {
  PutText(22, 60, "  ", kAttrNormal);
  ScreenGoto(22, 60);
  int value = 0;
  for (int digits = 0; digits < 2;) {
    const int key = Upper(ReadCharKey());
    const int nibble = HexKeyValue(key);
    if (nibble < 0) continue;
    WriteIn(std::string(1, static_cast<char>(key)), kAttrNormal);
    value = value * 16 + nibble;
    ++digits;
  }
  return static_cast<uint8_t>(value);
}

// ---- KEYS ----

// One piece of a definition on the KEYS screen, with its line break: false once cancelled.
bool ListPiece(const ShortStr& text, uint8_t selector) {
  if (ScreenCursorColumn() + static_cast<int>(text.size()) >= ScreenModel.windowColumns) {
    ListLineEnd();
    if (!ListText("     ", kAttrNormal)) return false;
  }
  return ListText(text, selector);
}

bool ListKeyDefinition(const KeyDefinition& d) {
  const ShortStr key = d.key >= 32 && d.key <= 254 ? ShortStr(1, static_cast<char>(d.key)) : KeyName(d.key);
  if (!ListText(key, kAttrName)) return false;
  while (ScreenCursorColumn() < 6)
    if (!ListText(" ", kAttrNormal)) return false;
  const std::string& bytes = d.bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    bool going;
    if (b == 0 && i + 1 < bytes.size())
      going = ListPiece(Cut(KeyName(256 + static_cast<uint8_t>(bytes[++i])), 4), kAttrTitle);
    else if (b < 32)
      going = ListPiece(Cut(KeyName(b), 4), kAttrTitle);
    else
      going = ListPiece(ShortStr(1, static_cast<char>(b)), kAttrNormal);
    if (!going) return false;
  }
  if (!ListText(" ", kAttrName)) return false;
  ListLineEnd();
  return true;
}

// ---- INTERPRET ----

// How a byte of the history is shown in the interpret mode: as a character or as a blank
// and two hex digits, and in which attribute.
struct ShownByte {
  ShortStr text;
  uint8_t selector;
  bool hex;
};

ShownByte ShowByte(uint8_t b, int mode) {
  const bool sent = mode == 1 && (b & 0x80) != 0;  // a byte the PC sent, echoed in half duplex
  const auto v = static_cast<uint8_t>(sent ? b & 0x7F : b);
  if ((v & 0x7F) < 32 || v == 127 || (mode == 2 && (b & 0x80) != 0)) {
    const uint8_t selector = sent ? kAttrName : (b == 0x80 ? 15 : kAttrTitle);
    return {" " + ByteToHexText(v), selector, true};
  }
  return {ShortStr(1, static_cast<char>(v)), static_cast<uint8_t>(sent ? 1 : kAttrNormal), false};
}

int InterpretMode() { return std::min<int>(S::InterpretMode.get(), 2); }
void NextInterpretMode() { S::InterpretMode.set(static_cast<unsigned>((InterpretMode() + 1) % 3)); }

// Draws one page of the history from index `from` up to `end`; returns where the page
// stopped (end when the data ended on it).
int DrawInterpretPage(int from, int first, int end) {
  ScreenClear();
  if (from == first) {
    WriteIn(ResString(953), kAttrTitle);
    ListLineEnd();
  }
  const int mode = InterpretMode();
  for (int i = from; i != end; i = (i + 1) % kRingSize) {
    const ShownByte shown = ShowByte(ReceiveRing.bytes[i], mode);
    if (shown.hex && ScreenModel.Width() - ScreenCursorColumn() + 1 < 3) ListLineEnd();
    if (PageFull()) return i;
    ScreenSelectorScope in(shown.selector);
    ScreenWriteText(shown.text, 0);
  }
  return end;
}

}  // namespace

void ReviewScreen() {
  if (ScreenModel.ringLines <= 0) return;
  PutText(ScreenStatusRow(), 35, ResString(917), kAttrName);
  ScrollbackEnter();
  ScrollbackViewAtLive();
  int offset = 0;
  for (int key = ReadKey(); key != kEnter && key != kEsc; key = ReadKey()) ReviewKey(key, offset);
  ScrollbackLeave();
  RequestStatusRefresh();
}

void ColorScreen() {
  LocalDisplay display;
  PutText(1, 1, ResString(928), kAttrNormal);
  PutText(1, 34, ResString(929), kAttrNormal);
  PutText(3, 1, ResString(930), kAttrNormal);
  DrawColorGrid();
  PutText(22, 1, ResString(931), kAttrNormal);
  PutText(23, 4, ResString(932), kAttrNormal);
  PutText(24, 7, ResString(955), kAttrNormal);
  for (;;) {
    ListColorTable();
    ScreenGoto(22, 37);
    const int typed = ReadCharKey();
    if (typed == kEnter || typed == kEsc) return;
    if (typed >= 32) WriteIn(std::string(1, static_cast<char>(typed)), kAttrNormal);
    const int key = Upper(typed);
    if (key == 'R') {
      SetScreenColors(kDefaultScreenColors);
    } else if (key == 'M') {
      SetScreenColors(std::span<const uint8_t, 16>(FactorySettings().bytes.data() + S::Colors.offset, 16));
    } else if (key == 'P') {
      CrtSetColorMode(static_cast<uint8_t>((DisplayModes.colorMode + 1) % 5));
    } else if (const int entry = HexKeyValue(key); entry >= 0) {
      SetScreenColor(entry, ReadAttributeByte());
    } else {
      Beep();
    }
  }
}

void KeysScreen() {
  LocalDisplay display;
  constexpr unsigned kSystemKeyTexts[] = {941, 942, 943, 944, 945, 946, 947, 948, 949};
  int row = 1;
  for (unsigned id : kSystemKeyTexts) PutText(row++, 1, ResString(id), kAttrNormal);
  PutText(row, 1, "F10 = Break", kAttrNormal);
  PutText(2, 41, ResString(950), kAttrNormal);
  PutText(3, 41, "F1 = Clear", kAttrNormal);
  ScreenGoto(11, 1);
  ListLineEnd();
  ListLineEnd();
  WriteIn(ResString(951), kAttrNormal);
  ListLineEnd();
  for (const KeyDefinition& d : KeyDefinitions())
    if (!ListKeyDefinition(d)) return;
  HitEnterToContinue();
}

void InterpretScreen() {
  LocalDisplay display;
  const int end = ReceiveRing.write % kRingSize;
  int first = (ReceiveRing.read + 1) % kRingSize;
  while (first != end && ReceiveRing.bytes[first] == 0) first = (first + 1) % kRingSize;
  int page = first;
  for (;;) {
    const int stopped = DrawInterpretPage(page, first, end);
    if (stopped != end) {
      const ShortStr answer = PagePrompt();
      if (answer == "M") {
        NextInterpretMode();
        continue;
      }
      if (answer != "X") {
        page = stopped;
        continue;
      }
    }
    ShortStr answer;
    while ((answer = StatusRowAnswer(ResString(602))) == ResString(925)) PrintScreenRows();
    if (answer != "M") return;
    NextInterpretMode();
  }
}

namespace {

const FuncHandlerEntry kTextUtilityHandlers[] = {
    {FuncCode::kCalc, [](FuncCall&) { CalculatorLine(); }},
    {FuncCode::kColor, [](FuncCall&) { ColorScreen(); }},
    {FuncCode::kHelp,
     [](FuncCall& call) {
       const ShortStr topic = NextArgWord(call);
       if (topic.empty())
         HelpScreen();
       else
         ViewTextFile(HelpFileName, Cut(topic, kTopicMax));
     }},
    {FuncCode::kInterpret, [](FuncCall&) { InterpretScreen(); }},
    {FuncCode::kKeys, [](FuncCall&) { KeysScreen(); }},
    {FuncCode::kReview, [](FuncCall&) { ReviewScreen(); }},
    {FuncCode::kType, [](FuncCall& call) { ViewTextFile(NextArgWord(call), ""); }},
};

}  // namespace

std::span<const FuncHandlerEntry> TextUtilityHandlers() { return kTextUtilityHandlers; }
