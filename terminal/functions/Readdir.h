// The directory browser (DIR, DIR/S) and program launching (RUN, RUN/N, RUN/S, LAUNCH,
// WINSTART, WINPRINT, CLONE).
//
// Programs start from an argv, never through a shell unless the line itself names one:
// the program is the first word, and the rest of the line is split into arguments at
// blanks, where a run in double or single quotes stays one argument without its quotes
// (RUN/S sh -c 'exit 3' runs sh with the two arguments -c and exit 3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "funccodes.h"
#include "helpers.h"

struct FuncCall;

// DIR and DIR/S: browses from path, descending into chosen folders; with reply the chosen
// file's full name (empty when cancelled) becomes the host's answer.
void DirFunction(const ShortStr& path, bool reply);
// Lists one folder (or mask) in cells and lets the user pick: the chosen file's full name,
// a chosen folder's name ending in "/", or empty (Esc, an error, the end of the list).
ShortStr BrowseDirectory(const ShortStr& path);
// Decimal text with ',' before the last three digits and, when that is longer than 7
// characters, before the last six ("1,234", "12,345,678", "1234,567,890").
ShortStr GroupedNumber(uint64_t n);

// Starts program (the command interpreter when empty) with the arguments, waiting for it
// or not, in a terminal window of its own by the console rule (DosExec); returns DosError
// (0 when it started), and in inConsole whether it had its own window.
uint16_t RunExternalProgram(const ShortStr& program, const ShortStr& arguments, bool wait,
                            std::optional<plat::ConsolePrompt> console = std::nullopt,
                            bool* inConsole = nullptr);
// RUN, RUN/N, RUN/S and LAUNCH by the call's action code.
void RunProgramFunction(FuncCall& call);
// WINSTART (open) and WINPRINT (print): a program found as a file or on PATH starts with
// the parameters; a document or URL goes to the opener ($ORVEX_OPENER, else xdg-open); a
// document to print goes to the print command ($ORVEX_PRINT_COMMAND, else CUPS's lp).
void ShellDocumentFunction(FuncCall& call, bool print);
// CLONE: this program once more, with the settings file (Winsock connections only).
void CloneFunction();

// The program CLONE starts; empty means this program's own executable (tests set it).
extern std::string CloneProgramPath;

void ResetReaddir();
