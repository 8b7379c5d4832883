// The function interpreter: the keyword table, the argument words every handler reads,
// the ${...} variable expansion, and the dispatch of a function line to its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "args.h"
#include "funccodes.h"

// ---- The keyword table ----
struct KeywordEntry {
  const char* name;  // at most 13 characters
  FuncCode code;     // kNone for the floor and the ceiling
};
// Entry 0 is the empty floor, 1..201 the keywords in byte order, 202 the ceiling.
constexpr int kKeywordCount = 203;
constexpr int kKeywordNotFound = 202;
const KeywordEntry& KeywordAt(int index);
// Table position (1..201) of the keyword an upper-cased word selects: its exact name, else
// the one keyword it abbreviates; kKeywordNotFound when there is none or the word is ambiguous.
int FindKeyword(std::string_view word);

// The keyword answers the host with a status reply ("/S" forms).
bool IsStatusReplyCode(FuncCode code);
// The code has a handler (false for the refused keywords DATE, HOTKEY, ACTIVATE, the DDE
// family and MAPISENDFAX, and for codes without a keyword).
bool HasHandler(FuncCode code);

// A line as a call, its first word read into word (upper-cased) and the case rule applied:
// a line whose keyword keeps its case stays as given, any other is upper-cased.
FuncCall ReadFuncCall(const std::string& line, int defineKey, ShortStr& word);
// Runs one function line as a call of its own; defineKey is the key the line editor
// captured for DEFINE.
void ExecFunctionLine(const std::string& line, int defineKey);
// A line a handler runs itself (the HELP screen's prompt, the line editor's nested prompt)
// is a call of its own: the outer call's scan and bad-argument mark stay as they were;
// FunctionStatus is the nested line's. Handlers reach it through FunctionHooks.runNestedLine.

void ResetFunctions();
