// The formatted text printer: text printed at the High level laid out on the page at the
// print position, with the end of an incomplete line held back until its line end comes.
#pragma once

#include <string>

// With holdIncomplete, text after the last CR or LF waits in the job's carry-over text; an
// empty text without it prints the carry-over. False when the text could not be printed.
bool PrintFormattedText(const std::string& text, bool holdIncomplete);
