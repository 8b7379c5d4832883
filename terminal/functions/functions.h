// The function interpreter: the keyword table, the argument words every handler reads,
// the ${...} variable expansion, and the dispatch of a function line to its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "helpers.h"
#include "screen.h"

// ---- The keyword table ----
struct KeywordEntry {
  const char* name;  // at most 13 characters
  uint32_t code;     // action code 1..201; 0 for the floor and the ceiling
};
// Entry 0 is the empty floor, 1..201 the keywords in byte order, 202 the ceiling.
constexpr int kKeywordCount = 203;
constexpr uint32_t kCodeNotFound = 202;
const KeywordEntry& KeywordAt(int index);
// Table position (1..201) of the keyword an upper-cased word selects: its exact name, else
// the one keyword it abbreviates; 202 when there is none or the word is ambiguous.
int FindKeyword(std::string_view word);

// Action codes the callers and the host channel test by number.
enum : uint32_t {
  kFnCalc = 4, kFnEnd = 17, kFnDefaults = 11, kFnDefine = 12, kFnStop = 50, kFnRun = 60, kFnRunN = 82,
  kFnWaitFor = 115, kFnWf = 116, kFnLaunch = 136, kFnWinPrint = 168, kFnWinStart = 169, kFnHexPatch = 175,
  kFnDownloadDir = 187, kFnDownloadLock = 188, kFnRunS = 193, kFnClone = 201,
};
// The keyword answers the host with a status reply ("/S" forms).
bool IsStatusReplyCode(uint32_t code);
// The code has a handler (false for the refused keywords DATE, HOTKEY, ACTIVATE, the DDE
// family and MAPISENDFAX, and for codes without a keyword).
bool HasHandler(uint32_t code);

// ---- The outcome of the last function line ----
struct FunctionStatusRecord {
  bool recognised = false;
  uint32_t code = kCodeNotFound;  // the keyword's action code; 202 when none was found
  std::string keyword;            // the keyword's full name (empty when none)
};
extern FunctionStatusRecord FunctionStatus;
// Key code recorded by the line editor after "DEFINE " (0 from the main loop).
extern int DefineKeyCode;

// Runs one function line; defineKey is the key the line editor captured for DEFINE.
void ExecFunctionLine(const std::string& line, int defineKey);

// ---- Arguments ----
// The line being run (the interpreter's copy) and the 1-based scan position in it.
extern ShortStr FuncLine;
extern std::size_t FuncPos;
// The key code the caller passed with the line (used by DEFINE only).
extern int FuncDefineKey;
constexpr std::size_t kArgWordMax = 80;

// The next word of FuncLine: blank-delimited or in double quotes, at most 80 characters.
// A longer word is a bad argument (see MarkArgumentBad), never a shorter different one.
ShortStr NextArgWord();
// The rest of FuncLine after the blank that follows the current position's word start
// (PLAYSOUND takes its file name this way).
ShortStr RestOfLine();
bool IsKeywordAbbrev(std::string_view word, std::string_view keyword);
// ON/OFF/TOGGLE switch argument; an unknown word leaves the flag and makes the line bad.
void SetSwitchArg(uint8_t& flag);
// The next number: every '-' skipped before the digits makes it negative. Saturates at the
// 32-bit limits instead of overflowing.
int32_t ParseSignedInt(const ShortStr& line, std::size_t& pos);
// Left, Right, Top, Bottom; a leading '.' adds the cursor column or row.
bool ParseCoordinates(const ShortStr& line, std::size_t& pos, ScreenRect& rect);
ShortStr NextBlankWord(const ShortStr& line, std::size_t& pos);
ShortStr NumberText4(int n);
// A whole-word number: blanks, optional sign, decimal digits or '$' and hex digits. False
// for any other character and for a value beyond 32 bits.
bool WholeWordNumber(std::string_view word, int32_t& value);
// ${KVT_IP}, ${KVT_USERNAME}, ${KVT_PASSWORD}, ${KVT_HOSTNAME}, ${KVT_LAST_RECD} and
// environment variables. A result longer than 255 characters is a bad argument.
ShortStr ExpandArgVariables(const ShortStr& text);

// A bad argument: the line is not recognised, and a "/S" function answers "01".
void MarkArgumentBad();
bool ArgumentBad();

// What the function language asks of other units, filled by app/links.cpp.
struct FunctionHooksRecord {
  std::function<ShortStr()> lastReceivedFile;  // the file the last transfer received
  std::function<bool(int id)> menuHasItem;     // the menu offers the item (else: disabled)
};
extern FunctionHooksRecord FunctionHooks;

void ResetFunctions();

// ---- Handlers of the other function units, one entry per unit, given the action code ----
void RunSettingsFunction(uint32_t code);     // settings, printing and transfer functions
void RunEditorFunction(uint32_t code);       // F2, the local line editor
void RunTextUtilityFunction(uint32_t code);  // CALC, COLOR, HELP, INTERPRET, KEYS, REVIEW, TYPE
void RunFileFunction(uint32_t code);         // files, folders and program launching
void RunFtpFunction(uint32_t code);          // FTPGET, FTPPUT
void RunScreenFunction(uint32_t code);       // screen, window and display functions
