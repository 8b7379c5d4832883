// Terminal definitions: the type table, the six capability tables, selection, the sequence
// matcher, key sequences and the character-set translation of printable bytes.
#include "TERMCAP.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "Xlate.h"
#include "comm_io.h"
#include "screen.h"
#include "screensvc.h"
#include "hostprompt.h"
#include "seqauto.h"
#include "vars.h"

// ColumnChangeClear of each table (N7900, VIEWPOINT, WYSE, C332, VT, TV965) at start.
static constexpr std::array<uint8_t, kTableCount> kColumnChangeClearStart = {0, 0, 1, 0, 0, 1};

// ---- Unit state ----
TermStateRecord TermState;
bool ScreenPageSwitch = false;
ShortStr SequenceBuffer;
uint8_t DisplayCharForm = 1;

void SetDisplayCharForm(uint8_t form) { DisplayCharForm = form; }
void SetSoftFontName(std::string name) { TermState.SoftFontName = std::move(name); }

void SetRightHandCharset(uint8_t mode) {
  TermState.GRMode = mode;
  TermState.CharsetSlots[TermState.GRSlot & 3] = mode;
}

void SetLeftHandNational(uint8_t set) { TermState.NationalSlots[TermState.GLSlot & 3] = set; }
static std::array<uint8_t, kTableCount> gColumnChangeClear = kColumnChangeClearStart;

TermcapHooks TermcapHook;
void SetTermcapHooks(TermcapHooks port) { TermcapHook = std::move(port); }

namespace {

#include "TERMCAP_tables.inc"

// ---- Control maps: the token of each C0 byte, one column per table ----
// Columns: N7900, VIEWPOINT, WYSE, C332, VT, TV965.
constexpr uint8_t kControlGrid[32][kTableCount] = {
    {225, 225, 225, 225, 225, 225},  // NUL
    {22, 22, 161, 161, 161, 161},    // SOH
    {28, 28, 225, 225, 225, 225},    // STX
    {225, 225, 225, 225, 225, 225},  // ETX
    {27, 27, 225, 225, 225, 225},    // EOT
    {225, 202, 202, 225, 203, 203},  // ENQ
    {15, 15, 225, 225, 225, 225},    // ACK
    {26, 26, 26, 26, 26, 26},        // BEL
    {17, 17, 17, 17, 17, 17},        // BS
    {225, 102, 102, 175, 102, 176},  // HT
    {21, 21, 21, 21, 21, 21},        // LF
    {226, 226, 19, 225, 21, 18},     // VT
    {0, 0, 15, 225, 167, 15},        // FF
    {23, 23, 23, 23, 23, 23},        // CR
    {225, 108, 28, 72, 72, 225},     // SO
    {225, 109, 27, 73, 73, 225},     // SI
    {226, 226, 225, 225, 97, 225},   // DLE
    {70, 70, 70, 70, 70, 70},        // DC1
    {52, 52, 52, 225, 52, 225},      // DC2
    {71, 71, 71, 71, 71, 71},        // DC3
    {53, 53, 53, 225, 53, 225},      // DC4
    {17, 17, 225, 225, 225, 225},    // NAK
    {225, 225, 225, 225, 225, 21},   // SYN
    {226, 225, 226, 226, 225, 225},  // ETB
    {226, 226, 226, 226, 226, 225},  // CAN
    {225, 225, 225, 225, 225, 225},  // EM
    {19, 19, 1, 225, 168, 1},        // SUB
    {226, 226, 226, 226, 226, 226},  // ESC
    {147, 147, 147, 147, 147, 147},  // FS
    {225, 225, 225, 225, 225, 225},  // GS
    {147, 147, 22, 225, 147, 22},    // RS
    {225, 225, 24, 225, 225, 24},    // US
};

struct TableDefaults {
  const char* familyName;
  bool ansiSyntax;
  uint8_t separator, autowrap;
  bool ansiAttributes;
  uint8_t masks[7];
  uint8_t g0, g1;
  bool eightBit;
  std::string_view ident;
  uint8_t tabPreset;
  bool controlStrings;
};

constexpr KeyEntry kKeysBlock[] = {  // N7900 and VIEWPOINT
    {327, "\x01"}, {328, "\x1a"}, {331, "\x15"}, {333, "\x06"}, {336, "\n"}, {339, "\x7f"}};
constexpr KeyEntry kKeysWyse[] = {
    {327, "\x1e"}, {328, "\x0b"}, {331, "\b"}, {333, "\x0c"}, {336, "\n"}, {339, "\x7f"},
    {337, "\x1bK"}, {329, "\x1bJ"}, {338, "\x1bq"}, {271, "\x1bI"}, {375, "\x1b{"},
    {335, "\x1bT"}, {8, "\b"}};
constexpr KeyEntry kKeysC332[] = {
    {327, "\x1d"}, {328, "\x0b"}, {331, "\b"}, {333, "\x0c"}, {336, "\n"}, {339, "\x7f"},
    {337, "\x1f"}, {329, "\x1a"}, {338, "\x19"}, {335, "\x1c"}, {8, "\b"}};
constexpr KeyEntry kKeysVt[] = {
    {327, "\x1bOH"}, {328, "\x1bOA"}, {331, "\x1bOD"}, {333, "\x1bOC"}, {336, "\x1bOB"},
    {335, "\x1bOK"}, {339, "\x7f"}, {329, "\x1b[5~"}, {337, "\x1b[6~"}, {338, "\x1b[2~"},
    {315, "\x1bOP"}, {316, "\x1bOQ"}, {317, "\x1bOR"}, {318, "\x1bOS"}};
constexpr KeyEntry kKeysTv965[] = {
    {327, "\x1e"}, {328, "\x0b"}, {331, "\b"}, {333, "\x0c"}, {336, "\x16"}, {339, "\x7f"}};

template <std::size_t NK, std::size_t NE>
constexpr CapabilityTable MakeTable(TableId id, const TableDefaults& d, const KeyEntry (&keys)[NK],
                                    const EscapeEntry (&escapes)[NE], const SequenceAutomaton& automaton) {
  static_assert(NK <= 20 && NE <= 255);
  CapabilityTable t{};
  t.id = id;
  t.FamilyName = d.familyName;
  t.AnsiSyntax = d.ansiSyntax;
  t.ParamSeparator = d.separator;
  t.AutowrapDefault = d.autowrap;
  t.AnsiAttributes = d.ansiAttributes;
  for (int k = 0; k < 7; ++k) t.AttributeMasks[k] = d.masks[k];
  t.G0Default = d.g0;
  t.G1Default = d.g1;
  t.EightBitData = d.eightBit;
  t.IdentString = d.ident;
  t.TabPreset = d.tabPreset;
  t.ColumnChangeClearDefault = kColumnChangeClearStart[id];
  for (int b = 0; b < 32; ++b) t.ControlMap[b] = kControlGrid[b][id];
  t.KeyCount = static_cast<uint8_t>(NK);
  for (std::size_t k = 0; k < NK; ++k) t.Keys[k] = keys[k];
  t.EscapeCount = static_cast<uint8_t>(NE);
  t.Escapes = escapes;
  t.Automaton = &automaton;
  t.ControlStrings = d.controlStrings;
  return t;
}

constexpr CapabilityTable kTables[kTableCount] = {
    MakeTable(kTableN7900,
              {"N7900", false, 0, 0, false, {0x01, 0x02, 0x10, 0x20, 0x04, 0, 0}, 0, 1, false, "", 0, false},
              kKeysBlock, kEscapesN7900, kAutomatonN7900),
    MakeTable(kTableViewpoint,
              {"VIEWPOINT", false, 0, 0, true, {0x40, 0x02, 0x04, 0x08, 0x01, 0, 0}, 3, 4, false, "", 0, false},
              kKeysBlock, kEscapesVIEWPOINT, kAutomatonVIEWPOINT),
    MakeTable(kTableWyse,
              {"WYSE60", false, 0, 0, false, {0x40, 0x02, 0x04, 0x08, 0x01, 0, 0}, 3, 6, true, "60\r", 1, false},
              kKeysWyse, kEscapesWYSE, kAutomatonWYSE),
    MakeTable(kTableC332,
              {"C332", false, 0, 0, false, {0x04, 0x40, 0x08, 0x00, 0x10, 0x02, 0}, 3, 11, false, "", 2, false},
              kKeysC332, kEscapesC332, kAutomatonC332),
    MakeTable(kTableVt,
              {"VT220", true, ';', 2, true, {0, 0, 0, 0, 0, 0, 0}, 0, 2, true, "\x1b[?62;1;2;6;7;8;9c", 1, true},
              kKeysVt, kEscapesVT, kAutomatonVT),
    MakeTable(kTableTv965,
              {"TV965", true, ';', 0, true, {0x40, 0x02, 0x04, 0x08, 0x01, 0, 0}, 0, 2, true, "TVS965 1.0\r", 1, false},
              kKeysTv965, kEscapesTV965, kAutomatonTV965),
};

}  // namespace

const TerminalTypeEntry TerminalTypeTable[kTerminalTypeCount] = {
    {"N7900", &kTables[kTableN7900], kFamilyOther, kEmulationOther, ""},
    {"N7901", &kTables[kTableViewpoint], kFamilyOther, kEmulationOther, "VWPT.KYS"},
    {"VIEWPOINT", &kTables[kTableViewpoint], kFamilyOther, kEmulationOther, "VWPT.KYS"},
    {"VT100", &kTables[kTableVt], kFamilyDec, kEmulationDec, "VT220.KYS"},
    {"VT220", &kTables[kTableVt], kFamilyDec, kEmulationDec, nullptr},
    {"ORVEX", &kTables[kTableVt], kFamilyDec, kEmulationOwn, "ORVEXTIC.KYS"},
    {"ORVEXWIN", &kTables[kTableVt], kFamilyDec, kEmulationOwn, "ORVEXTIC.KYS"},
    {"SCOANSI", &kTables[kTableVt], kFamilySco, kEmulationSco, nullptr},
    {"AT386", &kTables[kTableVt], kFamilyAt386, kEmulationAt386, nullptr},
    {"WYSE50", &kTables[kTableWyse], kFamilyOther, kEmulationOther, "WYSE60.KYS"},
    {"C332", &kTables[kTableC332], kFamilyOther, kEmulationOther, nullptr},
    {"WYSE60", &kTables[kTableWyse], kFamilyOther, kEmulationOther, nullptr},
    {"TV965", &kTables[kTableTv965], kFamilyOther, kEmulationOther, nullptr},
};

const CapabilityTable& CapabilityTableById(TableId id) { return kTables[id % kTableCount]; }

uint8_t ColumnChangeClear(TableId id) { return gColumnChangeClear[id % kTableCount]; }
void SetColumnChangeClear(TableId id, uint8_t value) { gColumnChangeClear[id % kTableCount] = value; }

void ResetTermcap() {
  TermState = TermStateRecord{};
  ScreenPageSwitch = false;
  SequenceBuffer.clear();
  DisplayCharForm = 1;
  gColumnChangeClear = kColumnChangeClearStart;
}

// ---- Selection ----

const TerminalTypeEntry* FindTerminalType(std::string_view name) {
  for (const TerminalTypeEntry& e : TerminalTypeTable)
    if (name == e.name) return &e;
  return nullptr;
}

bool TerminalTypeKeyFile(const std::string& name, std::string& keyFile) {
  const TerminalTypeEntry* e = FindTerminalType(name);
  keyFile = e && e->keyFile ? e->keyFile : "";
  return e != nullptr;
}

int CurrentTabPreset() { return TermState.table ? TermState.table->TabPreset : 0; }

static bool IsScoOrAt386(const TerminalTypeEntry& e) {
  return e.EmulationCode == kEmulationSco || e.EmulationCode == kEmulationAt386;
}

namespace {
// For an ANSI table: for each ESC x (x 32..126), the entries that can decide it, in table
// order. The rest start ESC y with y other than x and cannot match, end it or ask for more.
const CapabilityTable* gEscTable = nullptr;
std::array<std::vector<uint8_t>, 95> gEscEntries;
bool gScanAllEntries = false;  // a control sequence tries every entry from its start on
bool gCompiledMatcher = true;  // a control sequence goes to the table's compiled matcher first

bool CanDecideEscByte(const EscapeEntry& e, uint8_t x) {
  return e.pattern[0] != 0x1B || e.length < 2 || e.pattern[1] == x || (e.kind == 7 && e.length == 2);
}

// The entries that can decide ESC x under the current table, or nullptr (scan them all).
const std::vector<uint8_t>* EscByteEntries(const CapabilityTable& t, uint8_t x) {
  return gEscTable == &t && x >= 32 && x <= 126 ? &gEscEntries[x - 32] : nullptr;
}

// For an ANSI table: for each final byte F (0x40-0x7E), the entries from the first one ending
// in F on that can decide ESC [ ... F whose inner bytes are all parameter bytes (or ']'),
// in table order. Another entry ends in a byte other than F, so only agreeing over its
// whole length could match it, and a pattern with a final byte inside cannot agree there.
std::array<std::vector<uint8_t>, 63> gCsiEntries;

bool IsInnerCsiByte(uint8_t b) { return (b >= 0x20 && b <= 0x3F) || b == ']'; }

bool CanDecideCsi(const EscapeEntry& e, uint8_t final) {
  const std::size_t n = e.length;
  if (e.kind == 6 || e.kind == 7 || n < 2 || e.pattern[n - 1] == final) return true;
  if (e.pattern[0] != 0x1B || e.pattern[1] != '[') return false;
  for (std::size_t i = 2; i < n; ++i)
    if (!IsInnerCsiByte(e.pattern[i])) return false;
  return true;
}

// The entries that can decide the control sequence s (ESC [ ... final), or nullptr (scan
// from the first entry ending in its final byte).
template <typename Seq>
const std::vector<uint8_t>* CsiEntries(const CapabilityTable& t, const Seq& s) {
  const uint8_t c = s.last();
  if (gEscTable != &t || gScanAllEntries || c < 0x40 || c > 0x7E) return nullptr;
  for (std::size_t i = 3; i < s.L(); ++i)
    if (!IsInnerCsiByte(s.at(i))) return nullptr;
  return &gCsiEntries[c - 0x40];
}
}  // namespace

void ScanAllEscapeEntries(bool on) { gScanAllEntries = on; }
void UseCompiledMatcher(bool on) { gCompiledMatcher = on; }

// Where each first byte's scan starts, and which bytes end a sequence.
static void BuildMatchIndex(const CapabilityTable& t) {
  std::memset(TermState.FirstByteIndex, 1, sizeof TermState.FirstByteIndex);
  TermState.FinalByteSet.reset();
  gEscTable = t.AnsiSyntax ? &t : nullptr;
  for (auto& list : gEscEntries) list.clear();
  for (int i = 0; i < t.EscapeCount; ++i) {
    const EscapeEntry& e = t.Escapes[i];
    uint8_t number = static_cast<uint8_t>(i + 1);
    if (t.AnsiSyntax) {
      for (uint8_t x = 32; x <= 126; ++x)
        if (CanDecideEscByte(e, x)) gEscEntries[x - 32].push_back(number);
      if (e.length < 2 || e.pattern[0] != 0x1B || e.pattern[1] != '[') continue;
      uint8_t last = e.pattern[e.length - 1];
      if (!TermState.FinalByteSet.test(last) && last >= 32 && last <= 126)
        TermState.FirstByteIndex[last - 32] = number;
      TermState.FinalByteSet.set(last);
    } else {
      if (e.kind == 7) TermState.FinalByteSet.set(e.pattern[e.length - 1]);
      if (e.length >= 2 && e.pattern[0] == 0x1B) {
        uint8_t second = e.pattern[1];
        if (second >= 32 && second <= 126 && TermState.FirstByteIndex[second - 32] == 1)
          TermState.FirstByteIndex[second - 32] = number;
      }
    }
  }
  for (auto& list : gCsiEntries) list.clear();
  if (!t.AnsiSyntax) return;
  for (uint8_t c = 0x40; c <= 0x7E; ++c)
    for (int i = TermState.FirstByteIndex[c - 32] - 1; i < t.EscapeCount; ++i)
      if (CanDecideCsi(t.Escapes[i], c)) gCsiEntries[c - 0x40].push_back(static_cast<uint8_t>(i + 1));
}

static void ApplyTabPreset(uint8_t preset) {
  if (preset == 1) {
    for (int i = 0; i < 10; ++i) S::TabStops.set(i, static_cast<uint8_t>(1 + 8 * i));
  } else if (preset == 2) {
    for (int i = 0; i < 10; ++i) S::TabStops.set(i, 0);
  }
}

// The screen side of a selection: start attribute, field modes, emulation rows, scroll
// region, origin and insert mode, banner line, repaint.
static void ApplyTypeToScreen(const TerminalTypeEntry& type) {
  const ScreenState& m = ScreenModel;
  bool scoLike = IsScoOrAt386(type);
  if (!type.table->AnsiAttributes) {
    ScreenSetAttributeSelector(254);  // the attribute comes from the screen's fields
  } else if (scoLike) {
    ScreenSetDrawingSelector(255);
    ScreenSetLiteralAttribute(ScreenColors[0]);
  } else {
    ScreenSetAttributeSelector(0);
  }
  SetEchoSuppressed(false);
  ScreenResetFields();

  if (scoLike) {
    // 80 columns and 25 emulation rows with the status row below them.
    if (m.screenRows < 26) SetScreenSizeText("80x25");
  } else {
    ScreenSetEmulationRows(m.screenRows > 1 ? m.screenRows - 1 : 1);
  }
  ScreenResetTypeModes();
  BuildBannerLine();
  if (Sink().Exists()) ScreenRedraw();
}

bool SelectTerminalType(const std::string& name) {
  TermStateRecord& ts = TermState;
  ts.NationalSlots[0] = S::NationalCharset.get();
  ts.NationalSlots[1] = ts.NationalSlots[2] = ts.NationalSlots[3] = 0;
  ts.GLSlot = 0;
  ts.GRSlot = 2;
  ts.GLMode = 0;
  ts.SingleShift = false;

  const TerminalTypeEntry* type = FindTerminalType(name);
  if (!type) return false;
  const CapabilityTable& t = *type->table;
  ts.table = &t;
  ts.type = type;
  ts.FamilyCode = type->FamilyCode;
  ts.EmulationCode = type->EmulationCode;

  bool wyse60 = false;
  if (t.id == kTableWyse) {
    wyse60 = name == t.FamilyName;
    S::Propogate.set(wyse60 ? 0 : 1);
    const uint8_t banks[4] = {3, 6, 3, 6};
    std::memcpy(ts.CharBanks, banks, 4);
  }
  ts.CursorKeyMode = false;

  ts.GLMode = ts.CharsetSlots[0] = t.G0Default;
  ts.CharsetSlots[1] = t.G1Default;
  if (S::HostCharsetMode.get() != 13) S::HostCharsetMode.set(IsScoOrAt386(*type) ? 6 : 8);
  ts.CharsetSlots[2] = S::HostCharsetMode.get();
  ts.CharsetSlots[3] = name.compare(0, 2, "VT") == 0 ? 15 : 8;
  ts.GRMode = ts.CharsetSlots[2];
  ts.Autowrap = t.AutowrapDefault;
  ts.ScoReverse = ts.ScoBold = ts.ScoBlink = false;

  ts.HostUsesAnsi = true;
  if (t.id == kTableWyse) {
    ts.HostUsesAnsi = false;
    ts.GRMode = wyse60 ? 6 : 0;
  }
  if (IsScoOrAt386(*type)) {
    ts.HostUsesAnsi = false;
    ts.Autowrap = 0;
  }
  ApplyTabPreset(t.TabPreset);

  ts.PendingState = 0;
  ts.ControlString = kNoString;
  ts.ControlStringLength = 0;
  ts.SoftFontName.clear();
  BuildMatchIndex(t);
  ApplyTypeToScreen(*type);
  return true;
}

// ---- Matching ----
namespace {

// The sequence with 1-based access, as the matching rules count positions.
struct Seq {
  ShortStr& s;
  std::size_t L() const { return s.size(); }
  uint8_t at(std::size_t i) const { return static_cast<uint8_t>(s[i - 1]); }
  uint8_t last() const { return at(L()); }
};


// Reads the digits at p (1-based) into value, saturating; p ends on the first non-digit.
// False when the digits run past the end of the sequence.
inline bool ReadDigits(const Seq& s, std::size_t& p, int32_t& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.s.data());
  const std::size_t L = s.L();
  p = static_cast<std::size_t>(ReadDecimal(bytes + p - 1, bytes + L, value) - bytes) + 1;  // p <= L here
  return p <= L;
}

int FinishPending(int result) {
  if (result != kIncomplete) TermState.PendingState = 0;
  return result;
}

// The outcome of a pending state set by an earlier token (the sequence was kept).
int MatchPendingState(Seq s, uint8_t& token, int32_t (&params)[kMatchParams]) {
  uint8_t c = s.last();
  switch (TermState.PendingState) {
    case 1:
      if (c == '1') { token = 182; return FinishPending(kMatch); }
      if (c == '2') { token = 181; return FinishPending(kMatch); }
      return FinishPending(kNoMatch);
    case 2:
      switch (c) {
        case 'b': case 'r': token = 225; return FinishPending(kMatch);
        case 'c': token = 165; return FinishPending(kMatch);
        case 'd': token = 185; return FinishPending(kMatch);
        case 'p': case 'q': token = 187; return FinishPending(kMatch);
        default: return FinishPending(kNoMatch);
      }
    case 3:
      if (c == 0x1D) {
        token = 164;
        params[0] = 6;
        return FinishPending(kMatch);
      }
      return kIncomplete;
    default: {  // 4: a function-key label or program text, key byte third
      if (s.L() < 3) return FinishPending(kNoMatch);
      uint8_t key = s.at(3);
      if ((key >= 0x40 && key <= 0x4F) || (key >= 0x60 && key <= 0x6F)) {
        if (c == 0x7F || s.L() == 67) { token = 131; return FinishPending(kMatch); }
        return kIncomplete;
      }
      if ((key >= 0x30 && key <= 0x3F) || (key >= 0x50 && key <= 0x5F)) {
        std::size_t d = S::Columns.get() > 80 ? 7 : S::Propogate.on() ? 8 : 9;
        if (c == '\r' || s.L() == d + 3) {
          if (c != '\r') s.s.push_back('\r');
          params[0] = 3;
          token = 166;
          return FinishPending(kMatch);
        }
        return kIncomplete;
      }
      return FinishPending(kNoMatch);
    }
  }
}

bool IsParameterByte(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

// Takes waiting bytes between low and high from the ring in one piece (at most max).
void TakeWaitingRun(Seq s, std::size_t max, uint8_t low, uint8_t high) {
  const std::size_t at = s.L();
  max = std::min(max, kSequenceMax - std::min(at, kSequenceMax));
  if (max == 0) return;
  // Read into a local piece and append what came: the sequence is never filled ahead.
  uint8_t run[kSequenceMax];
  const int n = CommGetRun(run, static_cast<int>(max), low, high);
  if (n > 0) s.s.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(n));
}

// How many plain parameter bytes and one plain final byte the unread bytes start with,
// after the first skip of them: a hint for one read (the line still decides what it hands
// out). A read never goes across the ring's end, so the look stops there too.
std::size_t PlainSequenceAhead(std::size_t skip = 0, int unread = RingUnread()) {
  const uint8_t* bytes = ReceiveRing.bytes;
  const std::size_t first = ReceiveRing.read + skip;
  const std::size_t end = std::min<std::size_t>(ReceiveRing.read + static_cast<std::size_t>(unread), kRingSize);
  // At most kSequenceMax parameter bytes, then the final byte.
  const std::size_t paramEnd = std::min(end, first + kSequenceMax);
  std::size_t at = first;
  while (at < paramEnd && static_cast<uint8_t>(bytes[at] - 0x20) <= 0x1F) ++at;
  if (at < end && static_cast<uint8_t>(bytes[at] - 0x40) <= 0x3E) ++at;
  return at > first ? at - first : 0;
}

// A VT100/VT220 performs a cursor control (BS, HT, LF, VT, FF, CR) that arrives among the
// parameters and goes on with the sequence: such a byte waiting next is left to the executor.
bool DecControlWaits(const CapabilityTable& t) {
  if (TermState.EmulationCode != kEmulationDec || RingUnread() == 0) return false;
  uint8_t b = ReceiveRing.bytes[ReceiveRing.read % kRingSize];
  if (!t.EightBitData) b &= 0x7F;
  return b >= 0x08 && b <= 0x0D;
}

// Appends the parameter bytes of a control sequence that are already waiting (bounded by
// the sequence buffer), from the ESC [ on. The plain parameter bytes and a plain final
// byte are taken in one piece; the rest byte by byte with the line's rules.
void CollectWaitingParameters(Seq s, const CapabilityTable& t) {
  auto wanted = [&] { uint8_t c = s.last(); return IsParameterByte(c) || c == ']'; };
  if (s.L() == 2 || wanted()) {
    TakeWaitingRun(s, PlainSequenceAhead(), 0x20, 0x7E);
    if (s.L() == 2 || wanted()) {
      TakeWaitingRun(s, kSequenceMax, 0x20, 0x3F);
      if (s.L() == 2 || wanted()) TakeWaitingRun(s, 1, 0x40, 0x7E);
    }
  }
  while (wanted() && s.L() < kSequenceMax && CommCharReady() && !DecControlWaits(t)) {
    int b = CommGetChar(!t.EightBitData, S::IgnoreNul.on());
    if (b == kCommNone) break;
    s.s.push_back(static_cast<char>(b));
  }
}

// 1 + the number of leading bytes that agree between the sequence and the pattern.
std::size_t AgreeingPrefix(const Seq& s, const EscapeEntry& e) {
  std::size_t n = std::min<std::size_t>(s.L(), e.length), f = 0;
  while (f < n && s.at(f + 1) == e.pattern[f]) ++f;
  return f + 1;
}

// Decodes the entry's parameters from position p. Kind 5 counts the given parameters (they
// are always the first ones).
int DecodeParameters(const Seq& s, const CapabilityTable& t, const EscapeEntry& e, std::size_t p,
                     int32_t (&params)[kMatchParams], int& given) {
  for (int i = 0; i < e.count && i < kMatchParams; ++i) {
    if (e.kind == 5 && p >= s.L()) break;  // the final byte: the rest are not given
    if (p > s.L()) return kIncomplete;
    uint8_t b = s.at(p);
    switch (e.kind) {
      case 1: case 6: params[i] = b + e.offset; ++p; break;
      case 2: params[i] = (b & 0x1F) + e.offset; ++p; break;
      case 3: params[i] = ((b & 0x70) * 10 / 16) + (b & 0x0F) + e.offset; ++p; break;
      case 4: {
        int32_t v;
        if (!ReadDigits(s, p, v)) return kIncomplete;
        params[i] = v + e.offset;
        ++p;  // the byte that ends the number
        break;
      }
      case 5: {
        int32_t v;
        ReadDigits(s, p, v);
        params[i] = v;
        given = i + 1;
        if (p >= s.L()) return kMatch;  // reached the final byte
        if (s.at(p) != t.ParamSeparator) return kNoMatch;
        ++p;
        break;
      }
      default: break;
    }
  }
  return kMatch;
}

// Tries the entries from start on, or only those listed (entry numbers in table order).
int MatchEntries(Seq s, const CapabilityTable& t, std::size_t start, uint8_t& token,
                 int32_t (&params)[kMatchParams], const std::vector<uint8_t>* only = nullptr) {
  const std::size_t L = s.L();
  const uint8_t c = s.last();
  bool textTerminated = false;
  const std::size_t count = only ? only->size() : start <= t.EscapeCount ? t.EscapeCount + 1 - start : 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t number = only ? (*only)[k] : start + k;
    const EscapeEntry& e = t.Escapes[number - 1];
    const std::size_t n = e.length;
    const std::size_t f = AgreeingPrefix(s, e);
    if (e.kind == 6 && L < n && f > L) return kIncomplete;  // a proper beginning of P
    if (e.kind == 7 && f > n - 1 && L >= n - 1) {
      if (L < n || !TermState.FinalByteSet.test(c)) return kIncomplete;  // text continues
      textTerminated = true;
    }
    bool testA = (t.AnsiSyntax && e.kind != 6) || e.kind == 7;
    bool matched = (testA && c == e.pattern[n - 1] && f > n - 1 && L >= n - 1) || (f > n && L >= n);
    if (!matched) continue;

    token = e.token;
    int given = 0;
    std::size_t p = (t.AnsiSyntax && e.kind != 6) ? n : n + 1;
    if (e.kind != 0) {
      int r = DecodeParameters(s, t, e, p, params, given);
      if (r != kMatch) return r;
    }
    MapAttributeParameters(t, e, params);
    if (e.kind == 7) params[0] = static_cast<int32_t>(n);
    if (e.kind == 5)
      for (int i = 0; i < kMatchParams; ++i)
        params[i] = i < given ? params[i] : e.offset;  // a select, not a branch per parameter
    return kMatch;
  }
  if (L == 1 && s.at(1) == 0x1B) return kIncomplete;
  // A control sequence whose final byte has arrived but that no entry knows is complete:
  // it is dropped on its own rather than taking the next byte with it.
  if (textTerminated) return kIncomplete;
  if (t.AnsiSyntax && L >= 2 && s.at(1) == 0x1B && s.at(2) == 'P') return kIncomplete;
  return kNoMatch;
}

// ---- Control strings ----

constexpr uint8_t kBEL = 0x07, kCAN = 0x18, kSUB = 0x1A, kESC = 0x1B, kST8 = 0x9C;

// The string that ESC and this byte open at once (a DCS, ESC P, opens after its header).
ControlStringKind StringAfterEsc(uint8_t x) {
  switch (x) {
    case ']': return kOscString;
    case 'X': case '^': case '_': return kIgnoredString;
    default: return kNoString;
  }
}

// The string opens with a recognised sequence that does nothing itself.
int OpenPlainString(ControlStringKind kind, uint8_t& token, int32_t (&params)[kMatchParams]) {
  for (int32_t& p : params) p = 0;
  token = 225;
  OpenControlString(kind);
  return kMatch;
}

// ESC P and its header: parameter and intermediate bytes, then a final byte. A header an
// entry knows (ESC P ... q sixel data, ESC P ... { a soft font) gives its token, whose
// action takes the body or leaves it to be dropped; any other header, and a byte that no
// header holds, opens a string whose body is dropped. A terminator ends the header
// unopened (an ESC begins the next sequence); other controls inside it are ignored.
int MatchDeviceControl(Seq s, const CapabilityTable& t, uint8_t& token, int32_t (&params)[kMatchParams]) {
  if (s.L() == 2) return kIncomplete;
  const uint8_t c = s.last();
  if (EndsControlString(c)) return kNoMatch;  // no string is open yet: BEL is not one
  if (c < 0x20 || c == 0x7F) {
    s.s.pop_back();
    return kIncomplete;
  }
  if (c <= 0x3F) return s.L() < kSequenceMax ? kIncomplete : OpenPlainString(kIgnoredString, token, params);
  if (c <= 0x7E && MatchEntries(s, t, 1, token, params, EscByteEntries(t, 'P')) == kMatch) {
    OpenControlString(kIgnoredString);
    return kMatch;
  }
  return OpenPlainString(kIgnoredString, token, params);
}

// The table's compiled matcher where it decides the sequence (kLeftToSearch where not): a
// control sequence by its states, any sequence of a table without them by its pattern tree,
// ESC and one byte by that byte's decision.
int MatchCompiled(const Seq& s, const CapabilityTable& t, bool csi, uint8_t& token, int32_t (&params)[kMatchParams]) {
  if (!gCompiledMatcher) return kLeftToSearch;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.s.data());
  if (!t.AnsiSyntax) return MatchCompiledPrefix(t, bytes, s.L(), token, params);
  if (csi) return MatchCompiledSequence(t, bytes, s.L(), token, params);
  return s.L() == 2 && s.at(1) == 0x1B ? MatchCompiledEsc(t, s.at(2), token) : kLeftToSearch;
}

int MatchSequence(Seq s, uint8_t& token, int32_t (&params)[kMatchParams]) {
  if (s.L() == 0 || !TermState.table) return kNoMatch;
  const CapabilityTable& t = *TermState.table;
  if (TermState.PendingState != 0) return MatchPendingState(s, token, params);

  uint8_t first = s.at(1);
  if (first < 0x20) {
    if (TermState.GLMode == 10 && first != 0x1B) {
      token = 152;
      return kMatch;
    }
    token = t.ControlMap[first];
    if (token != 226) return kMatch;
  }
  if (TermState.EmulationCode == kEmulationDec && s.L() == 1 && first >= 0x84 && first <= 0x9F) {
    s.s = ShortStr{'\x1b', static_cast<char>(first - 0x40)};  // 8-bit C1 read as 7-bit
  }
  if (s.L() < 2 && s.at(1) != 0x7F) return kIncomplete;
  if (t.ControlStrings && s.at(1) == kESC) {
    if (s.at(2) == 'P') return MatchDeviceControl(s, t, token, params);
    if (const ControlStringKind kind = StringAfterEsc(s.at(2)); kind != kNoString)
      return OpenPlainString(kind, token, params);
  }

  std::size_t start = 1;
  bool csi = s.at(1) == 0x1B && s.at(2) == '[';
  if (t.AnsiSyntax && csi) {
    CollectWaitingParameters(s, t);
    uint8_t c = s.last();
    if (s.L() == 2 || (c >= 0x20 && c <= 0x3F)) return kIncomplete;
    if (!TermState.FinalByteSet.test(c)) return kNoMatch;
    if (c >= 32 && c <= 126) start = TermState.FirstByteIndex[c - 32];
  } else if (!t.AnsiSyntax && s.at(1) == 0x1B && s.at(2) >= 32 && s.at(2) <= 126) {
    start = TermState.FirstByteIndex[s.at(2) - 32];
  }

  if (ScreenPageSwitch && s.L() == 4 && s.last() == 'S') {
    token = 35;
    params[0] = s.at(3) - '0';
    return kMatch;
  }
  // ESC and a byte (also an 8-bit C1 byte read as 7-bit), and whatever follows them, as in
  // a device control string: only the entries that can decide ESC and that byte are tried
  // (the others agree on the ESC alone, which decides nothing).
  if (const int r = MatchCompiled(s, t, csi, token, params); r != kLeftToSearch) return r;
  if (t.AnsiSyntax && !csi && s.L() >= 2 && s.at(1) == 0x1B)
    return MatchEntries(s, t, start, token, params, EscByteEntries(t, s.at(2)));
  return MatchEntries(s, t, start, token, params, t.AnsiSyntax && csi ? CsiEntries(t, s) : nullptr);
}

}  // namespace

namespace {
// How many plain bytes wait after an ESC that is skip bytes into the unread ones: the byte
// after it, and after an ESC [ where matching goes on to collect a control sequence, the
// plain parameter and final bytes too.
std::size_t PlainAfterEsc(std::size_t skip, int unread = RingUnread()) {
  if (skip >= static_cast<std::size_t>(unread)) return 0;
  const uint8_t next = ReceiveRing.bytes[(ReceiveRing.read + skip) % kRingSize];
  if (next < 0x20 || next > 0x7E) return 0;
  const CapabilityTable* t = TermState.table;
  const bool collects =
      next == '[' && t && t->AnsiSyntax && TermState.PendingState == 0 && t->ControlMap[0x1B] == 226;
  return collects ? 1 + PlainSequenceAhead(skip + 1, unread) : 1;
}
}  // namespace

bool TakeWaitingAfterEsc() {
  if (CommState.busy) return false;
  Seq s{SequenceBuffer};
  const std::size_t before = s.L();
  TakeWaitingRun(s, PlainAfterEsc(0), 0x20, 0x7E);
  return s.L() > before;
}

std::size_t ReadWaitingEscSequence(uint8_t (&run)[kSequenceMax]) {
  if (CommState.busy) return 0;
  const int unread = RingUnread();  // counted once for the whole look ahead
  if (unread == 0 || ReceiveRing.bytes[ReceiveRing.read] != 0x1B) return 0;
  const std::size_t after = PlainAfterEsc(1, unread);
  if (after == 0) return 0;
  return static_cast<std::size_t>(CommGetRun(run, static_cast<int>(std::min(1 + after, kSequenceMax)), 0x1B, 0x7E));
}

int MatchReadSequence(const uint8_t* run, std::size_t n, uint8_t& token, int32_t (&params)[kMatchParams]) {
  const TermStateRecord& ts = TermState;
  const CapabilityTable* t = ts.table;
  // What MatchSequence decides before the entries: none of it may apply.
  if (!t || !gCompiledMatcher || ts.PendingState != 0 || ts.GLMode == 10 || t->ControlMap[0x1B] != 226 || n < 2 ||
      run[0] != 0x1B)
    return kLeftToSearch;
  for (int32_t& p : params) p = 0;
  token = 225;
  const uint8_t x = run[1];
  if (n == 2) {
    const bool opensString = t->ControlStrings && (x == 'P' || StringAfterEsc(x) != kNoString);
    if (opensString || (t->AnsiSyntax && x == '[')) return kLeftToSearch;
    return MatchCompiledEsc(*t, x, token);
  }
  if (!t->AnsiSyntax || ScreenPageSwitch || run[n - 1] == ']') return kLeftToSearch;
  return MatchCompiledSequence(*t, run, n, token, params);
}

int MatchEscapeSequence(uint8_t& token, int32_t (&params)[kMatchParams]) {
  for (int32_t& p : params) p = 0;
  token = 225;
  int result = MatchSequence(Seq{SequenceBuffer}, token, params);
  // Outside input: a sequence that fills the buffer without matching is given up.
  if (result == kIncomplete && SequenceBuffer.size() >= kSequenceMax) {
    TermState.PendingState = 0;
    return kNoMatch;
  }
  return result;
}

// ---- Control strings ----

bool IsHostMultiByte(uint8_t b) {
  if (TermState.GRMode != 13 || b < 0x80) return false;
  uint16_t ch = 0;
  const char c = static_cast<char>(b);
  return DecodeHostChar(std::string_view(&c, 1), S::HostCodePage.get(), ch) != kDecodeSingle;
}

void OpenControlString(ControlStringKind kind) {
  TermState.ControlString = kind;
  TermState.ControlStringLength = 0;
}

void EndControlString() {
  TermStateRecord& ts = TermState;
  if (ts.ControlString == kSixelString && ts.GLMode == 9) ts.GLMode = ts.SavedGLMode;
  ts.ControlString = kNoString;
  ts.ControlStringLength = 0;
}

bool EndsControlString(uint8_t b) {
  switch (b) {
    case kCAN: case kSUB: case kESC: return true;
    case kBEL: return TermState.ControlString == kOscString;
    case kST8: return !IsHostMultiByte(b);  // else a byte of a host character
    default: return false;
  }
}

std::size_t ControlStringRoom() { return kControlStringMax - std::min(TermState.ControlStringLength, kControlStringMax); }

void ControlStringBody(const uint8_t* bytes, std::size_t n) {
  TermStateRecord& ts = TermState;
  ts.ControlStringLength += static_cast<uint32_t>(std::min(n, ControlStringRoom()));
  if (ts.ControlString != kSixelString) return;
  // Sixel data through the GL set of the picture; controls and upper bytes mean nothing there.
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) WriteTranslatedChar(bytes[i], 1, false);
}

bool ControlStringTake(uint8_t b) {
  if (!EndsControlString(b)) {
    ControlStringBody(&b, 1);
    return true;
  }
  EndControlString();
  return b != kESC;
}

// ---- Keys ----

static const KeyEntry* FindKeyEntry(int key) {
  if (!TermState.table) return nullptr;
  const CapabilityTable& t = *TermState.table;
  for (int i = 0; i < t.KeyCount && i < 20; ++i)
    if (t.Keys[i].key == key) return &t.Keys[i];
  return nullptr;
}

bool IsTableKey(int key) { return FindKeyEntry(key) != nullptr; }

ShortStr KeySequenceFor(int key) {
  if (key == 264) return ShortStr(1, static_cast<char>(S::BackspaceCode.get()));
  if (key == 259) return ShortStr(1, '\0');
  if (const KeyEntry* e = FindKeyEntry(key)) {
    ShortStr seq = Cut(e->sequence, 5);
    // Cursor keys in normal mode send ESC [ x instead of ESC O x.
    if (seq.size() == 3 && seq[0] == '\x1b' && seq[1] == 'O' && seq[2] < 'P' && !TermState.CursorKeyMode)
      seq[1] = '[';
    return seq;
  }
  if (key >= 0 && key < 256) return ShortStr(1, static_cast<char>(KeyTranslate(key)));
  return {};
}

// ---- Character-set translation ----
namespace {
constexpr uint8_t kT1[12] = {218, 191, 192, 217, 194, 180, 195, 193, 196, 179, 197, 32};
constexpr uint8_t kT2[32] = {32,  4,   176, 29,  20,  16,  23,  248, 241, 27,  18,
                             217, 191, 218, 192, 197, 196, 196, 196, 196, 196, 195,
                             180, 193, 194, 179, 243, 242, 227, 216, 156, 254};
constexpr uint8_t kT4[32] = {32,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                             11,  12,  13,  14,  15,  194, 192, 218, 191, 195, 217,
                             179, 219, 197, 180, 196, 176, 205, 193, 186, 177};
constexpr uint8_t kT11[11] = {196, 179, 197, 193, 194, 192, 218, 191, 217, 195, 180};
constexpr uint8_t kT12[32] = {32,  192, 218, 191, 217, 192, 218, 191, 217, 197, 179,
                              196, 180, 195, 194, 193, 196, 196, 4,   223, 220, 223,
                              220, 222, 220, 221, 223, 219, 219, 219, 219, 221};

// DEC supplemental positions that differ from code page 1252.
uint8_t DecSupplementalToAnsi(uint8_t b) {
  switch (b) {
    case 0xA8: return 0xA4;
    case 0xD7: return 0x8C;
    case 0xDD: return 0x9F;
    case 0xF7: return 0x9C;
    case 0xFD: return 0xFF;
    default: return b;
  }
}
}  // namespace

TranslatedChar TranslateCharset(uint8_t b, uint8_t mode, uint8_t wantedKind) {
  b &= 0x7F;
  TranslatedChar r{b, kOemCodePage};
  int kind = kKindOem;
  switch (mode) {
    case 1:
      // Bytes 0x30-0x3F have no line piece: they stay as they are.
      if (b <= 0x6F && !(b >= 0x30 && b <= 0x3F)) {
        uint8_t v = b < 0x40 ? b + 0x40 : b;
        r.byte = kT1[(v - 0x40) / 4];
        ScreenSetAttributeSelector(static_cast<uint8_t>((v - 0x40) % 4));
      }
      break;
    case 2:
      if (b >= 0x5F && b <= 0x7E) r.byte = kT2[b - 0x5F];
      break;
    case 4: r.byte = kT4[b & 0x1F]; break;
    case 5: r.byte = static_cast<uint8_t>((b & 0x1F) + 0x80); break;
    case 6: r.byte = static_cast<uint8_t>(b + 0x80); r.codePage = 1; break;
    case 7: r.byte = b & 0x1F; break;
    case 8: case 15:
      r.byte = static_cast<uint8_t>(b + 0x80);
      if (mode == 15) r.byte = DecSupplementalToAnsi(r.byte);
      r.codePage = kAnsiCodePage;
      kind = kKindAnsi;
      break;
    case 11: {
      uint8_t i = b & 0x1F;
      r.byte = i > 21 ? ' ' : kT11[i % 11];
      break;
    }
    case 12: r.byte = kT12[b & 0x1F]; break;
    case 13:
      // Bytes of the host's own code page: never converted between ANSI and OEM.
      r.byte = static_cast<uint8_t>(b + 0x80);
      r.codePage = S::HostCodePage.get();
      kind = kKindHost;
      break;
    case 14: r.codePage = 999; kind = wantedKind; break;
    default: break;  // 0, 3, 9, 10 and above 15: unchanged
  }
  // A printable position never yields NUL (GR byte 0x80 reduced to 0 in a set that keeps
  // bytes as they are): it shows as a blank.
  if (r.byte == 0 && r.codePage != 999) r.byte = ' ';
  bool convertible = (kind == kKindAnsi || kind == kKindOem) && (wantedKind == kKindAnsi || wantedKind == kKindOem);
  if (convertible && kind != wantedKind) {
    ConvertOemAnsi(&r.byte, 1, kind, wantedKind);
    // The converted byte is drawn with the code page of its new kind.
    r.codePage = wantedKind == kKindOem ? 1 : kAnsiCodePage;
  }
  return r;
}

// ---- Writing printable bytes ----

void CheckAutowrap() {
  const ScreenState& m = ScreenModel;
  if (m.column <= S::Columns.get() || m.StatusLineWriting) return;
  switch (TermState.Autowrap) {
    case 0:
      if (TermcapHook.flushCaptureLine) TermcapHook.flushCaptureLine(false);
      ScreenWrapToNextLine();
      break;
    case 1:
      ScreenStepBackFromMargin();  // the last column is overwritten
      break;
    default:
      break;  // deferred: the next printable character wraps first
  }
}

void WriteTranslatedChar(uint8_t b, int count, bool capture) {
  // The count reaches here from host parameters (repeat): at most a byte's worth.
  if (count <= 0) return;
  if (count > 255) count = 255;
  TermStateRecord& ts = TermState;
  if (ts.GLMode == 9) {
    if (TermcapHook.sixelPutByte && ScreenHook.sixelOpen && ScreenHook.sixelOpen())
      for (int i = 0; i < count; ++i) TermcapHook.sixelPutByte(b);
    return;
  }
  TranslatedChar t = b >= 0x80 ? TranslateCharset(static_cast<uint8_t>(b - 0x80), ts.GRMode, DisplayCharForm)
                                : TranslateCharset(b, ts.GLMode, DisplayCharForm);
  ShortStr run(static_cast<std::size_t>(count), static_cast<char>(t.byte));
  int column = ScreenModel.column;
  ScreenWriteText(run, t.codePage);
  if (capture && TermcapHook.captureAt) TermcapHook.captureAt(column, run);
  CheckAutowrap();
  EndSingleShift();
}

void EndSingleShift() {
  TermStateRecord& ts = TermState;
  if (!ts.SingleShift) return;
  ts.SingleShift = false;
  ts.GLSlot = 0;
  ts.GLMode = ts.CharsetSlots[0];
  S::NationalCharset.set(ts.NationalSlots[0]);
}
