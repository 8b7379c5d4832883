// File functions: DELETE, RENAME, COPY, PRINTFILE, MKDIR, CD and LOG, and the dispatch of
// every file and program keyword (the browser and the program starters are in Readdir).
#pragma once

#include <cstdint>
#include <span>

#include "args.h"
#include "helpers.h"

// The program's idea of the current folder (at most 120 characters): refreshed after CD,
// LOG and every program run; the working folder of WINSTART and WINPRINT; shown by HELP.
extern ShortStr CurrentDirectory;
constexpr std::size_t kCurrentDirectoryMax = 120;
// CurrentDirectory := the process's current folder.
void RefreshCurrentDirectory();

// DELETE (mode 0: message on failure), DELETE/N (1: silent), DELETE/S (2: reply "00" or
// "01"; "03" for a path outside the locked download folder).
void DeleteFileFunction(const ShortStr& name, int mode);
// RENAME: never replaces an existing file.
void RenameFileFunction(const ShortStr& oldName, const ShortStr& newName);
// COPY, COPY/S and PRINTFILE. A target of "WPRN" (any case) is the Windows printer; a
// device or other non-regular file that exists is written in place; a regular file is
// replaced only by a complete copy. A file is never copied onto itself.
bool CopyFileFunction(const ShortStr& source, const ShortStr& target, bool reply);

void ResetFileFunctions();

// Files, folders and program launching.
std::span<const FuncHandlerEntry> FileHandlers();
