// The function call as a value and what every handler reads from it: the argument words,
// numbers, switches and coordinates, the ${...} expansion, the bad-argument mark and the
// outcome of the line. The leaf of the function language: it knows neither the interpreter
// nor any handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "funccodes.h"
#include "helpers.h"
#include "screen.h"

// ---- The outcome of the last function line ----
struct FunctionStatusRecord {
  bool recognised = false;
  FuncCode code = FuncCode::kNotFound;  // the keyword's action code
  std::string keyword;                  // the keyword's full name (empty when none)
};
extern FunctionStatusRecord FunctionStatus;
// Key code recorded by the line editor after "DEFINE " (0 from the main loop).
extern int DefineKeyCode;
// A fresh function prompt: no key is recorded after "DEFINE " yet.
void ClearDefineKey();

// ---- The function call ----
// One function line on its way from the interpreter to its handler. A line a handler runs
// itself (HELP's prompt, the line editor's nested prompt) is a call of its own: the outer
// call's scan position and bad-argument mark are untouched by it.
struct FuncCall {
  ShortStr line;                        // the line being run (the interpreter's copy)
  std::size_t pos = 1;                  // the 1-based scan position in line
  int defineKey = 0;                    // the key code the caller passed (DEFINE only)
  bool bad = false;                     // an argument was bad
  FuncCode code = FuncCode::kNotFound;  // the keyword's action code
};

// A keyword's handler and the table entry that gives it its code. Each handler family
// offers its entries; the interpreter knows the families, never a code.
using FuncHandler = void (*)(FuncCall& call);
struct FuncHandlerEntry {
  FuncCode code;
  FuncHandler run;
};

// ---- Arguments ----
// Every reader scans the call it is given from its scan position.
constexpr std::size_t kArgWordMax = 80;

// The next word of the line: blank-delimited or in double quotes, at most 80 characters.
// A longer word is a bad argument (see MarkArgumentBad), never a shorter different one.
ShortStr NextArgWord(FuncCall& call);
// True when text other than blanks is left; the scan position moves past the blanks.
bool MoreArguments(FuncCall& call);
// The rest of the line after the blank that follows the current position's word start
// (PLAYSOUND takes its file name this way).
ShortStr RestOfLine(const FuncCall& call);
// The rest of the function line after the keyword and all blanks that follow it.
ShortStr RestAfterBlanks(const FuncCall& call);
bool BeginsWith(std::string_view text, std::string_view word);
bool IsKeywordAbbrev(std::string_view word, std::string_view keyword);
// ON/OFF/TOGGLE switch argument; an unknown word leaves the flag and makes the line bad.
void SetSwitchArg(FuncCall& call, uint8_t& flag);
// The next number: every '-' skipped before the digits makes it negative. Saturates at the
// 32-bit limits instead of overflowing.
int32_t ParseSignedInt(const ShortStr& line, std::size_t& pos);
// ParseSignedInt over the call's line from its scan position.
int32_t NextSignedInt(FuncCall& call);
// Left, Right, Top, Bottom; a leading '.' adds the cursor column or row.
bool ParseCoordinates(const ShortStr& line, std::size_t& pos, ScreenRect& rect);
// ParseCoordinates over the call's line from its scan position.
bool NextCoordinates(FuncCall& call, ScreenRect& rect);
ShortStr NextBlankWord(const ShortStr& line, std::size_t& pos);
ShortStr NumberText4(int n);
// A whole-word number: blanks, optional sign, decimal digits or '$' and hex digits. False
// for any other character and for a value beyond 32 bits.
bool WholeWordNumber(std::string_view word, int32_t& value);
// ${KVT_IP}, ${KVT_USERNAME}, ${KVT_PASSWORD}, ${KVT_HOSTNAME}, ${KVT_LAST_RECD} and
// environment variables; a result longer than 255 characters is cut there (cut is set).
ShortStr ExpandVariables(const ShortStr& text, bool& cut);
// ExpandVariables for an argument: a cut result is a bad argument.
ShortStr ExpandArgVariables(FuncCall& call, const ShortStr& text);

// A bad argument: the line is not recognised, and a "/S" function answers "01".
void MarkArgumentBad(FuncCall& call);
bool ArgumentBad(const FuncCall& call);
// A bad argument when ok is false (the function is then not recognised).
void SetRecognised(FuncCall& call, bool ok);
// Ends a local full-screen display, when one is active.
void LeaveLocalScreen();

// What the function language asks of other units, filled by app/links.cpp.
struct FunctionHooksRecord {
  std::function<ShortStr()> lastReceivedFile;  // the file the last transfer received
  std::function<bool(int id)> menuHasItem;     // the menu offers the item (else: disabled)
  std::function<void()> closeAuxPort;          // the AUX port closes (the pump reopens it)
  // The port dialog of the AUX port (auxPort) or the raw printer port; false on Cancel.
  std::function<bool(bool auxPort)> askPortSettings;
  // CLIP and PASTE: a rectangle of the screen to the clipboard; clipboard text to the host.
  std::function<void(const ScreenRect& rect)> copyToClipboard;
  std::function<void()> pasteFromClipboard;
  // The interpreter, for a line a handler runs itself (the HELP screen's prompt, the line
  // editor's nested prompt): the line is a call of its own; FunctionStatus is its outcome.
  std::function<void(const std::string& line, int defineKey)> runNestedLine;
};
extern FunctionHooksRecord FunctionHooks;
// app/links.cpp hands the filled record over.
void SetFunctionHooks(FunctionHooksRecord hooks);

void ResetFunctionArguments();
