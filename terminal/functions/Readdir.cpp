// The directory browser and program launching.
#include "Readdir.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "args.h"
#include "comm_io.h"
#include "filefuncs.h"
#include "platform/core/process.h"
#include "platform/gui/display.h"
#include "resstr.h"
#include "screen.h"
#include "screensvc.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
std::string CloneProgramPath;

namespace {

// ---- The browser's cells ----
constexpr int kCellWidth = 26;
constexpr std::size_t kNameWidth = 13;  // the name field, a folder's "\" included
constexpr std::size_t kSizeWidth = 10;
constexpr int kFirstCellRow = 4;
constexpr int kNameLeft = 2, kNameRight = 25, kSecondLeft = 28, kSecondRight = 51;
constexpr uint32_t kBoxCodePage = 437;
constexpr char kBoxTopLeft = '\xDA', kBoxTopRight = '\xBF', kBoxBottomLeft = '\xC0', kBoxBottomRight = '\xD9',
               kBoxLine = '\xC4', kBoxSide = '\xB3';
constexpr std::size_t kReplyMax = 80;
constexpr int kStatusColumnError = 35;

struct BrowserEntry {
  std::string name;   // as on disk
  bool folder = false;
  uint64_t size = 0;
  std::string shown;  // what the cell shows: printable, at most 13 characters
};

bool IsFolderEnd(const ShortStr& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// "/a/b/../c/./d" -> "/a/c/d": the folder a chosen ".." leads to, written plainly.
std::string NormalisedPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The full native path of what to list; a folder alone lists all of it.
std::string BrowsePath(const ShortStr& requested) {
  ShortStr upper = UpperShortStr(requested);
  bool wholeFolder = upper.empty() || upper.back() == ':' || IsFolderEnd(upper);
  std::string path = NormalisedPath(DosFExpand(upper));
  if (wholeFolder) path += path.back() == '/' ? "*.*" : "/*.*";
  return path;
}

std::string FolderPart(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }

bool IsFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t FreeBytes(const std::string& folder) {
  struct statvfs vfs{};
  if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool PrintableAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A name that does not fit the cell, or could not be read back from the screen as it is,
// is shown shortened with "~" and a number of its own, as DOS shows long names.
void AssignShownNames(std::vector<BrowserEntry>& entries) {
  int shortened = 0;
  for (BrowserEntry& e : entries) {
    const std::size_t room = kNameWidth - (e.folder ? 1 : 0);
    std::string shown = e.name;
    if (shown.size() > room || !PrintableAscii(shown)) {
      std::string tag = "~" + std::to_string(++shortened);
      shown = shown.substr(0, room > tag.size() ? room - tag.size() : 0);
      for (char& c : shown)
        if (c < 0x20 || c > 0x7E) c = '_';
      shown += tag;
    }
    e.shown = e.folder ? shown + "\\" : shown;
  }
}

// Folders and plain files that match the path, ".." first in a folder below the root.
std::vector<BrowserEntry> ListEntries(const std::string& path) {
  std::vector<BrowserEntry> entries;
  const std::string folder = FolderPart(path);
  const std::string mask = path.substr(folder.size());
  if (folder != "/" && plat::MatchDosMask("..", mask) && IsFolder(folder)) entries.push_back({"..", true, 0, {}});
  plat::DosSearch search;
  plat::DosFindEntry e;
  for (int rc = plat::DosFindFirst(path, plat::kAttrDirectory, search, e); rc == 0; rc = plat::DosFindNext(search, e))
    entries.push_back({e.name, (e.attr & plat::kAttrDirectory) != 0, e.size, {}});
  AssignShownNames(entries);
  return entries;
}

// The size right-aligned in 10 characters: grouped when that fits, else plain digits, else
// in units of 1024 bytes.
ShortStr SizeField(const BrowserEntry& e) {
  if (e.folder) return ResString(805);
  ShortStr text = GroupedNumber(e.size);
  if (text.size() > kSizeWidth) text = std::to_string(e.size);
  if (text.size() > kSizeWidth) text = std::to_string(e.size / 1024) + "K";
  return std::string(kSizeWidth - std::min(kSizeWidth, text.size()), ' ') + text;
}

void WriteBoxes(std::string_view bytes) { ScreenWriteText(bytes, kBoxCodePage); }
void NewLine() { ScreenWriteString("\r\n"); }

void WriteBorder(int cells, char left, char right) {
  std::string one = left + std::string(kCellWidth - 2, kBoxLine) + right;
  std::string row;
  for (int i = 0; i < cells; ++i) row += one;
  WriteBoxes(row);
  NewLine();
}

void WriteCell(const BrowserEntry* e) {
  std::string text = e ? e->shown : std::string();
  PadWithSpaces(text, kNameWidth);
  text += ' ';
  text += e ? SizeField(*e) : std::string(kSizeWidth, ' ');
  WriteBoxes(kBoxSide + text + kBoxSide);
}

void WriteHeading(const std::string& path) {
  WriteBoxes(ResString(803) + path);
  NewLine();
  WriteBoxes(ResString(804) + GroupedNumber(FreeBytes(FolderPart(path))));
  NewLine();
}

PickArea NameArea(int cellsPerRow) {
  PickArea area;
  area.first = {kNameLeft, kNameRight, kFirstCellRow, ScreenCursorRow() - 2};
  area.secondLeft = kSecondLeft;
  area.secondRight = kSecondRight;
  area.columns = cellsPerRow;
  area.pageKeysEnd = true;
  area.returnCount = static_cast<int>(kNameWidth);
  return area;
}

// What a chosen cell stands for; empty when the text is no name of the page.
ShortStr ChosenPath(const std::string& path, const std::vector<const BrowserEntry*>& page, ShortStr text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (const BrowserEntry* e : page) {
    if (text.empty() || e->shown != text) continue;
    std::string chosen = FolderPart(path) + LowerShortStr(e->name) + (e->folder ? "/" : "");
    return chosen.size() <= kShortMax ? chosen : ShortStr();
  }
  return {};
}

void RestoreSteadyCursor(bool steady) {
  if (steady) ScreenSetSteadyCursor(true);
}

// ---- Program start ----
std::vector<std::string> CommandFromEnvironment(const char* variable, const char* fallback) {
  std::vector<std::string> argv = plat::SplitCommandLine(DosGetEnv(variable));
  if (argv.empty()) argv.push_back(fallback);
  return argv;
}

bool ExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare program name found on PATH, as the shell finds programs by name.
bool ProgramOnPath(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos) return false;
  std::string path = DosGetEnv("PATH");
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t colon = std::min(path.find(':', start), path.size());
    std::string folder = path.substr(start, colon - start);
    if (!folder.empty() && ExecutableFile(folder + "/" + name)) return true;
    start = colon + 1;
  }
  return false;
}

// "scheme:..." with a scheme of two or more letters (a drive letter is no scheme).
bool LooksLikeUrl(const std::string& s) {
  std::size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.'; });
}

bool Started(const std::vector<std::string>& argv, bool wait) {
  plat::SpawnResult r = plat::SpawnProcess(argv);
  if (r.pid <= 0) return false;
  return !wait || plat::WaitProcessPumping(r.pid) == 0;
}

// The shell's open and print verbs; true when the program, opener or print job started.
bool ShellExecuteDocument(const ShortStr& document, const ShortStr& parameters, bool print) {
  if (document.empty()) return false;
  const std::string path = DosFExpand(document);
  struct stat st{};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (print) {
    if (!exists || !S_ISREG(st.st_mode)) return false;
    std::vector<std::string> argv = CommandFromEnvironment("ORVEX_PRINT_COMMAND", "lp");
    argv.push_back(path);
    return Started(argv, true);
  }
  const bool program = exists ? ExecutableFile(path) : ProgramOnPath(document);
  if (program) {
    std::vector<std::string> argv = plat::SplitCommandLine(parameters);
    argv.insert(argv.begin(), exists ? path : std::string(document));
    return Started(argv, false);
  }
  if (!exists && !LooksLikeUrl(document)) return false;
  std::vector<std::string> argv = CommandFromEnvironment("ORVEX_OPENER", "xdg-open");
  argv.push_back(exists ? path : std::string(document));
  return Started(argv, false);
}

std::string OwnExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : ParamStr(0);
}

ShortStr StartFailureText(uint16_t error, const ShortStr& program) {
  if (error == 2) return ResString(611) + program;
  if (error == 8) return ResString(601);
  return "CALL ERROR: " + IntToShortStrWidth(error, 2);
}

}  // namespace

void ResetReaddir() { CloneProgramPath.clear(); }

ShortStr GroupedNumber(uint64_t n) {
  std::string text = std::to_string(n);
  if (text.size() > 3) text.insert(text.size() - 3, ",");
  if (text.size() > 7) text.insert(text.size() - 7, ",");
  return text;
}

// ---- The browser ----
ShortStr BrowseDirectory(const ShortStr& requested) {
  ScreenSetAttributeSelector(0);
  const int cellsPerRow = std::max(1, ScreenModel.windowColumns / kCellWidth);
  const int lastListRow = ScreenModel.screenRows - 3;
  const std::string path = BrowsePath(requested);
  const std::vector<BrowserEntry> entries = ListEntries(path);
  if (entries.empty()) {
    const int text = IsFolder(FolderPart(path)) ? 801 : 802;
    Services.showErrorAtStatusRow(ResString(text) + path);
    return {};
  }
  if (!HasWildcard(path) && entries.front().folder && entries.size() == 1) return Cut(path + "/");
  WriteHeading(path);
  WriteBorder(cellsPerRow, kBoxTopLeft, kBoxTopRight);
  std::size_t next = 0;
  for (;;) {
    std::vector<const BrowserEntry*> page;
    int inRow = 0;
    while (next < entries.size() && ScreenCursorRow() <= std::max(lastListRow, kFirstCellRow)) {
      page.push_back(&entries[next++]);
      WriteCell(page.back());
      if (++inRow == cellsPerRow) {
        NewLine();
        inRow = 0;
      }
    }
    if (inRow > 0) {
      for (; inRow < cellsPerRow; ++inRow) WriteCell(nullptr);
      NewLine();
    }
    WriteBorder(cellsPerRow, kBoxBottomLeft, kBoxBottomRight);
    ShortStr choice;
    if (!PickFromScreen(NameArea(cellsPerRow), choice) || choice == "\x1b") return {};
    if (choice != "\x01I" && choice != "\x01Q") return ChosenPath(path, page, choice);
    if (next >= entries.size()) return {};
    ScreenGoto(2, 1);
    WriteBoxes(ResString(806));
    ScreenClearToEol();
    ScreenGoto(kFirstCellRow, 1);
    ScreenClearToEos();
  }
}

void DirFunction(const ShortStr& path, bool reply) {
  // The caller's own remembered cursor (a host line keeps the host's place there) survives.
  const ScreenSavedCursorScope callersCursor;
  ScreenSaveCursor();
  ScreenEnterLocalMode();
  ShortStr result = path;
  do {
    ScreenSetStatusLineWriting(false);
    ScreenClear();
    result = BrowseDirectory(result);
  } while (IsFolderEnd(result));
  // A name longer than the reply may be is no answer: never a cut, different name.
  if (reply) SetHostReply(result.size() <= kReplyMax ? result : ShortStr());
  ScreenLeaveLocalMode();
  ScreenRestoreCursor();
}

// ---- Programs ----

namespace {

// Started from a window, a console program has no terminal to talk to: with a display it
// gets a terminal window of its own, which asks for Enter where RUN would (RUN always,
// RUN/N after a failure). LAUNCH starts window programs as they are; only its command
// interpreter needs the window. Headless, programs share the terminal orvex32d runs on.
std::optional<plat::ConsolePrompt> ConsoleRule(FuncCode code, bool interpreter) {
  if (plat::CurrentDisplay().IsHeadless()) return std::nullopt;
  switch (code) {
    case FuncCode::kRun: return plat::ConsolePrompt::Always;
    case FuncCode::kRunN: return plat::ConsolePrompt::OnError;
    case FuncCode::kRunS: return plat::ConsolePrompt::Never;
    default: return interpreter ? std::optional(plat::ConsolePrompt::Never) : std::nullopt;
  }
}

}  // namespace

uint16_t RunExternalProgram(const ShortStr& program, const ShortStr& arguments, bool wait,
                            std::optional<plat::ConsolePrompt> console, bool* inConsole) {
  const std::string shell = ReadEnvironmentPaths().comspec;
  std::string name = program.empty() ? (shell.empty() ? std::string("/bin/sh") : shell) : std::string(program);
  if (arguments.empty() && (name == shell || program.empty())) {
    ScreenWriteText(ResString(927));
    ScreenWriteString("\r\n");
  }
  const bool windowed = DosExec(name, arguments, wait, console);
  if (inConsole) *inConsole = windowed;
  return DosError;
}

namespace {

void RunProgram(FuncCall& call, FuncCode code) {
  const ShortStr program = ExpandArgVariables(call, NextArgWord(call));
  const ShortStr arguments = ExpandArgVariables(call, RestOfLine(call));
  if (ArgumentBad(call)) return;
  ScreenEnterLocalMode();
  const bool steady = S::CursorOn.on();
  ClearTerminalWindow();
  if (steady) {
    ScreenSetSteadyCursor(false);
    CrtSetBlinkingCursor();
  }
  bool inConsole = false;
  const uint16_t error = RunExternalProgram(program, arguments, code != FuncCode::kLaunch,
                                            ConsoleRule(code, program.empty()), &inConsole);
  if (error != 0) {
    ScreenLeaveLocalMode();
    ScreenDrawStatusLine();
    ScreenSetStatusLineWriting(true);
    ScreenGoto(ScreenStatusRow(), kStatusColumnError);
    if (code == FuncCode::kRunS)
      SetHostReply("-" + std::to_string(error));
    else
      ShowError(StartFailureText(error, program));
    RestoreSteadyCursor(steady);
    return;
  }
  RefreshCurrentDirectory();
  if (code == FuncCode::kRunS) SetHostReply(std::to_string(DosExitCode));
  // A program's own window asked for Enter already, where its output is.
  if (!inConsole && (code == FuncCode::kRun || (code == FuncCode::kRunN && DosExitCode != 0))) {
    ScreenGoto(ScreenLastTextRow(), 1);
    ScreenWriteText(ResString(602));
    KeyReadChar();
  }
  ScreenLeaveLocalMode();
  ScreenDrawStatusLine();
  RestoreSteadyCursor(steady);
}

}  // namespace

void RunProgramFunction(FuncCall& call) { RunProgram(call, call.code); }


void ShellDocumentFunction(FuncCall& call, bool print) {
  const ShortStr document = ExpandArgVariables(call, NextArgWord(call));
  ShortStr parameters = RestOfLine(call);
  parameters.erase(0, std::min(parameters.find_first_not_of(' '), parameters.size()));
  parameters = ExpandArgVariables(call, parameters);
  if (ArgumentBad(call)) return;
  FunctionStatus.recognised = ShellExecuteDocument(document, parameters, print);
}


void CloneFunction() {
  if (S::CommType.get() != kCommWinsock) {
    FunctionStatus.recognised = false;
    return;
  }
  if (!Services.confirmExitSaves(true)) return;
  SetRunState(0);
  const std::string program = CloneProgramPath.empty() ? OwnExecutable() : CloneProgramPath;
  FunctionStatus.recognised = plat::SpawnProcess({program, SettingsFileName}).pid > 0;
}
