// Terminal definitions: the thirteen terminal types, their six capability tables (control
// maps, escape entries, key sequences, defaults), the terminal state that a selection
// builds, the sequence matcher the control-token executor asks for every collected byte,
// and the character-set translation of printable bytes.
//
// Byte sequences in comments are written as blank-separated bytes: control names (ESC,
// CAN, SP, DEL), xNN for bytes 0x80-0xFF and for x22, x40 and x60, other bytes as
// themselves.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "helpers.h"

// ---- Tables ----

// One escape sequence of a table. Parameter kinds: 0 none; 1 and 6 one byte + offset (6 also
// means an exact pattern); 2 (byte AND 0x1F) + offset; 3 a BCD byte + offset; 4 decimal
// digits each ended by one byte; 5 decimal digits separated by the table's separator, the
// offset standing for a parameter not given; 7 a text running up to the pattern's last byte.
struct EscapeEntry {
  uint8_t token;    // ControlToken; 225 = recognised, no action
  uint8_t length;   // 1..8
  uint8_t pattern[8];
  uint8_t kind;     // 0..7
  uint8_t count;    // 0..6
  int8_t offset;
};

// The compiled matcher of a table, generated with its escape entries: the entry deciding
// each ESC x, and for a table with control sequences the state after each byte between ESC [
// and the final byte (0x20-0x3F) with, for each state and final byte (0x40-0x7E), the
// deciding entry. A decision is an entry number, or one of these.
constexpr uint8_t kAutoNoEntry = 0;         // no entry matches
constexpr uint8_t kAutoIncomplete = 254;    // the sequence waits for more bytes
constexpr uint8_t kAutoLeftToSearch = 255;  // the entry search decides (other parameters, mapped bits)
// A table without control sequences: the tree of its patterns' bytes, each node's decision
// for a sequence ending there, and for one that went on 1 to maxPast bytes past the node, a
// decision for that count and the class of its last byte (the bytes some entry's text ends
// in, each a class, then the rest as class 0).
struct PrefixAutomaton {
  uint16_t nodes;
  uint8_t classes, maxPast;
  const uint16_t* firstEdge;  // a node's edges run from its first edge to the next node's
  const uint8_t* edgeByte;
  const uint16_t* edgeNode;
  const uint8_t* classOf;     // 256
  const uint8_t* exact;       // nodes
  const uint8_t* past;        // nodes x maxPast x classes
};
struct SequenceAutomaton {
  const uint8_t* escDecide;  // 256
  uint8_t csiStates;         // 0: no control sequences; the upper half of the states (bytes
                             // past every pattern) stay as they are on any inner byte
  const uint8_t (*csiStep)[32];
  const uint8_t (*csiDecide)[63];
  const PrefixAutomaton* prefix;  // nullptr: a table with control sequences
};

struct KeyEntry {
  uint16_t key;     // key code (characters below 256, 256 + scan code)
  const char* sequence;  // at most 5 bytes
};

constexpr int kTableCount = 6;
enum TableId : uint8_t { kTableN7900, kTableViewpoint, kTableWyse, kTableC332, kTableVt, kTableTv965 };

struct CapabilityTable {
  TableId id;
  const char* FamilyName;     // at most 10 characters
  bool AnsiSyntax;            // control sequences ESC [ ... final, parameters between
  uint8_t ParamSeparator;     // ';' or 0
  uint8_t AutowrapDefault;    // 0 wrap, 1 stay on the last column, 2 deferred wrap
  bool AnsiAttributes;        // the current attribute starts as class 0 (else from fields)
  uint8_t AttributeMasks[7];  // host attribute bit for attribute-class bit k-1
  uint8_t G0Default, G1Default;
  bool EightBitData;          // received bytes keep bit 7
  std::string_view IdentString;  // reply to the identification request, at most 18
  uint8_t TabPreset;          // 1 the standard stops, 2 clear all, 0 leave them
  uint8_t ColumnChangeClearDefault;  // start value of the table's ColumnChangeClear
  uint8_t ControlMap[32];     // token of each C0 byte; 226 starts a sequence, 225 ignored
  uint8_t KeyCount;
  KeyEntry Keys[20];
  uint8_t EscapeCount;
  const EscapeEntry* Escapes;
  const SequenceAutomaton* Automaton;
  // DCS, OSC, APC, PM and SOS strings run to their terminator (the VT table, whose entries
  // ESC P q, ESC P { and ESC \ are such strings).
  bool ControlStrings;
};

enum FamilyCodes : uint8_t { kFamilyDec = 0, kFamilySco = 1, kFamilyAt386 = 2, kFamilyOther = 3 };
enum EmulationCodes : uint8_t {
  kEmulationDec = 0, kEmulationOwn = 1, kEmulationSco = 2, kEmulationAt386 = 3, kEmulationOther = 4
};

struct TerminalTypeEntry {
  const char* name;
  const CapabilityTable* table;
  uint8_t FamilyCode;
  uint8_t EmulationCode;
  const char* keyFile;  // nullptr = none; "" = an empty name
};

constexpr int kTerminalTypeCount = 13;
extern const TerminalTypeEntry TerminalTypeTable[kTerminalTypeCount];
const CapabilityTable& CapabilityTableById(TableId id);

// ColumnChangeClear is the one field of a table that changes at run time (tokens 188/189);
// it stays changed for every type sharing the table until the program ends (or the reset).
// 0 clear on every 80/132-column request, 1 never, 2 only when the width changed.
uint8_t ColumnChangeClear(TableId id);
void SetColumnChangeClear(TableId id, uint8_t value);

// ---- Terminal state ----

struct SavedCursorRecord {
  int column = 1, row = 1;
  uint8_t AttributeSelector = 0, LiteralAttribute = 0;
};

// A control string being received (see Control strings below).
enum ControlStringKind : uint8_t { kNoString = 0, kIgnoredString, kOscString, kSixelString };

struct TermStateRecord {
  const CapabilityTable* table = nullptr;
  const TerminalTypeEntry* type = nullptr;
  uint8_t FamilyCode = 0, EmulationCode = 0;
  uint8_t CharsetSlots[4] = {};   // G0-G3, modes of TranslateCharset
  uint8_t NationalSlots[4] = {};  // G0-G3, national replacement set 0-10
  uint8_t GLSlot = 0, GLMode = 0;
  uint8_t GRSlot = 2, GRMode = 0;
  bool SingleShift = false;
  uint8_t Autowrap = 0;           // 0 wrap, 1 stay, 2 deferred
  bool CursorKeyMode = false;     // application cursor keys (the field attribute byte
                                  // lives in the screen model)
  uint8_t PendingState = 0;       // 0-4, set by tokens 183, 184, 185, 207
  std::bitset<256> FinalByteSet;
  uint8_t FirstByteIndex[95] = {};  // bytes 32-126: 1-based entry to start the scan at
  uint8_t CharBanks[4] = {};
  std::string SoftFontName;       // at most 10
  uint8_t SavedGLMode = 0;        // while sixel or soft-font data is read
  SavedCursorRecord SavedCursor;  // tokens 54/55
  bool HostUsesAnsi = true;       // 0: typed text goes to the host in the OEM set
  bool ScoReverse = false, ScoBold = false, ScoBlink = false;
  ControlStringKind ControlString = kNoString;
  uint32_t ControlStringLength = 0;
};
extern TermStateRecord TermState;

// Token 181 switched from C332 to VT220: ESC [ n S then selects screen page n.
extern bool ScreenPageSwitch;

// The control sequence being collected (owned by the executor, read by the matcher).
constexpr std::size_t kSequenceMax = 140;
extern ShortStr SequenceBuffer;

// The executor's view of the display form (character-set kind the screen is drawn with):
// 1 until the window has read its font metrics, 2 from then on.
extern uint8_t DisplayCharForm;
void SetDisplayCharForm(uint8_t form);
// The designator of the soft font the host loaded last.
void SetSoftFontName(std::string name);
// The right-hand set takes a charset mode: GR's mode and the slot GR stands on.
void SetRightHandCharset(uint8_t mode);
// The slot GL stands on takes a national replacement set (0-10).
void SetLeftHandNational(uint8_t set);

// The first type of that exact name (case counts); nullptr when there is none.
const TerminalTypeEntry* FindTerminalType(std::string_view name);
// Makes the type current; false (after the slot resets) when no type has that name.
bool SelectTerminalType(const std::string& name);
// The key file named for a type ("" for none); false when the type is not in the table.
bool TerminalTypeKeyFile(const std::string& name, std::string& keyFile);
// TabPreset of the current capability table (2 = the type clears the tab stops).
int CurrentTabPreset();

// ---- Matching ----

enum MatchResult : int { kMatch = 0, kNoMatch = 1, kIncomplete = 2 };
constexpr int kMatchParams = 6;  // TV965 key programming decodes six
constexpr int32_t kParamLimit = 9999;  // decimal parameters saturate here
// Reads SequenceBuffer; may append bytes already waiting in the receive ring (control
// sequence parameters, read with the table's bit-7 rule and the IgnoreNul setting). token
// and params are set on a match.
int MatchEscapeSequence(uint8_t& token, int32_t (&params)[kMatchParams]);
// A control sequence (ESC [ ... final) is matched against the entries that can decide its
// final byte (lists built when a type is selected); on, it tries every entry from the first
// one ending in that byte instead. Both give the same results (the differential test runs
// them side by side).
void ScanAllEscapeEntries(bool on);
// On (the default), a sequence the table's compiled matcher decides is decided by it, the
// rest by the entry search; off, all by the search. Both give the same results (the
// differential test runs them side by side).
void UseCompiledMatcher(bool on);
// With the ESC just collected: appends the plain byte waiting after it, and with an ESC [
// that matching collects further, the plain parameter and final bytes waiting too, in one
// read. False when nothing plain waits (the next byte comes with the line's rules).
bool TakeWaitingAfterEsc();
// With the sequence buffer empty: reads an ESC at the head of the unread bytes together
// with what TakeWaitingAfterEsc would append to it, in one read, into run. Returns how many
// bytes it took: 0 (nothing taken) when no plain byte waits after the ESC.
std::size_t ReadWaitingEscSequence(uint8_t (&run)[kSequenceMax]);
// A sequence read whole from the unread bytes (ReadWaitingEscSequence), matched where it lies
// by the current table's compiled matcher as MatchEscapeSequence would match it byte by byte
// through the sequence buffer (token and params start as there); kLeftToSearch (seqauto.h)
// when it is to go through the sequence buffer after all.
int MatchReadSequence(const uint8_t* run, std::size_t n, uint8_t& token, int32_t (&params)[kMatchParams]);

// ---- Control strings ----
// On a table with ControlStrings, ESC P (a DCS, after its header), ESC ] (OSC), ESC _ (APC),
// ESC ^ (PM) and ESC X (SOS) open a string, as do 0x90, 0x9D, 0x9F, 0x9E and 0x98 where the
// C1 bytes are read as controls. Its body is never shown: a sixel string's body goes to the
// picture, every other body is dropped. It ends at ST (ESC \ or 0x9C; an OSC also at BEL),
// at CAN or SUB, or at any other ESC, which begins the next sequence; or when it grows past
// kControlStringMax, after which the bytes are read as they come.
constexpr uint32_t kControlStringMax = 8u << 20;
inline bool ControlStringOpen() { return TermState.ControlString != kNoString; }
void OpenControlString(ControlStringKind kind);
// The string ends; a sixel string gives the GL set back (the action of the ST token).
void EndControlString();
// b ends the open string (it is the terminator, or it begins what follows).
bool EndsControlString(uint8_t b);
// How many more body bytes the open string may take before it is given up.
std::size_t ControlStringRoom();
// Body bytes of the open string (at most its room).
void ControlStringBody(const uint8_t* bytes, std::size_t n);
// One byte to the open string: a byte of its body, or its end. False when the byte is an
// ESC that ended the string and begins the next sequence (the caller hands it on).
bool ControlStringTake(uint8_t b);
// b is a byte of a character of several bytes in the host code page (GR mode 13).
bool IsHostMultiByte(uint8_t b);

// What the terminal definitions ask of units beside them that come later (sixel graphics,
// the capture line); each unit installs its answer, an empty hook does nothing.
struct TermcapHooks {
  std::function<void(uint8_t)> sixelPutByte;  // sixel data while GL mode is 9
  // Bytes written at a screen column also go into the capture line there.
  std::function<void(int column, std::string_view bytes)> captureAt;
  std::function<void(bool lineEnd)> flushCaptureLine;
};
extern TermcapHooks TermcapHook;
// Filled once by the application's links.
void SetTermcapHooks(TermcapHooks port);

// ---- Keys ----
// The bytes the key sends to the host (empty when none).
ShortStr KeySequenceFor(int key);
// The current table has a key entry for the code.
bool IsTableKey(int key);

// ---- Character sets ----
// A translated byte and the code page to draw it with: 437 (OEM glyphs), 1252 (ANSI),
// 1 (the OEM set of the display), 999 (the soft font), or the host code page.
struct TranslatedChar {
  uint8_t byte;
  uint32_t codePage;
};
// b is 0-127 (high bytes arrive reduced by 0x80 with GRMode); wantedKind 0 ANSI, 1 OEM,
// anything else never converted. Mode 1 also sets the screen's AttributeSelector (one byte
// gives a line piece and an attribute class).
TranslatedChar TranslateCharset(uint8_t b, uint8_t mode, uint8_t wantedKind);
// Writes b count times at the cursor through the GL or GR slot (with capture also into the
// capture line), then applies the autowrap mode.
void WriteTranslatedChar(uint8_t b, int count, bool capture);
void CheckAutowrap();
// After the one character of a single shift: GL is G0 again, with G0's mode and national set.
void EndSingleShift();

// Starts the unit clean: no table, every ColumnChangeClear at its default.
void ResetTermcap();
