// A test seam: with ORVEX_SCREEN_DUMP=path set, the visible screen rows are written to that
// path as UTF-8 text (one line a row, trailing blanks trimmed), through a temporary file.
#pragma once

#include <string>

std::string ScreenDumpText();
void WriteScreenDump();
