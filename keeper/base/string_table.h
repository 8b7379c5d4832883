// The keeper's string table, fetched by number.
#pragma once

#include <string>

namespace keeper {

// The text of a string-table entry; empty when the number has none.
std::string LoadString(unsigned id);
// The entry with "%1" (and "%2") replaced.
std::string FormatString(unsigned id, const std::string& arg1);
std::string FormatString(unsigned id, const std::string& arg1, const std::string& arg2);

}  // namespace keeper
