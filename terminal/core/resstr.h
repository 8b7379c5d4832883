// The program's string table: every message, prompt and label is fetched by number.
//
// The table itself is data (resources/strings.inc). A number that is not in it gives
// "(Resource string error)" when the caller asks for the report, else the empty text.
#pragma once

#include <cstddef>
#include <string>

// One entry of the string table.
struct ResEntry {
  unsigned id;
  const char* text;
};

// Text of string id, at most 255 characters.
std::string ResString(unsigned id, bool report = true);

// The same as a zero-terminated text in a static 256-byte buffer, overwritten by the next
// call. ResPChar2 has a buffer of its own, so that a caption and a message can be fetched
// together.
const char* ResPChar(unsigned id, bool report = true);
const char* ResPChar2(unsigned id, bool report = true);

bool HasResString(unsigned id);

// Test seam: look texts up in another table (sorted by id, kept alive by the caller)
// until ResetResStrings puts the program's own table back.
void UseResStringTable(const ResEntry* entries, std::size_t count);
void ResetResStrings();
