#include "helpers.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "platform/core/process.h"
#include "platform/ras/ras.h"
#include "string_table.h"

namespace keeper {

namespace {

struct VersionString {
  const char* name;
  const char* value;
};

// The version block (language and code page 040904B0).
const VersionString kVersionStrings[] = {
    {"CompanyName", "Velmo Software"},
    {"FileDescription", "Internet Connection Manager/Keeper"},
    {"FileVersion", "1.6"},
    {"InternalName", "TovrikPro"},
    {"LegalCopyright", "Copyright (C) Velmo Software. All rights reserved."},
    {"OriginalFilename", "TovrikPro.exe"},
    {"ProductName", "TovrikPro"},
    {"ProductVersion", "1.6"},
};
const CVersionInfo::FixedInfo kFixedInfo = {0x00010005, 0, 0x00010005, 0};

// System texts of the error codes the keeper meets when starting files.
struct SystemText {
  uint32_t code;
  const char* text;
};
const SystemText kSystemTexts[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {8, "Not enough storage is available to process this command."},
    {11, "An attempt was made to load a program with an incorrect format."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
};

// Start results as the shell reports them: above 32 success, else an error code.
constexpr int kStarted = 42;

int ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM: return 8;
    case ENOEXEC: return 11;
    case ETXTBSY: return 32;
    default: return 31;
  }
}

constexpr int kFileNotFound = 2;
constexpr int kNoAssociation = 31;  // the shell's answer when no program opens the type
// How long the opener may take to tell how it went; one still running by then has started
// the program (some openers wait for the program they start).
constexpr int kOpenerWaitMs = 3000;
constexpr int kMimeQueryWaitMs = 2000;

// The shell's result of the opener's exit code (xdg-open: 0 done, 1 bad arguments, 2 no
// such file, 3 a tool it needs is missing, 4 the action failed; -1 still running).
int OpenerResult(int code) {
  if (code == 0 || code == -1) return kStarted;
  return code == 2 ? kFileNotFound : kNoAssociation;
}

bool IsAddress(const std::string& file) {
  return file.find("://") != std::string::npos || file.rfind("mailto:", 0) == 0;
}

// One answer line of xdg-mime, without its line end; empty when it gave none.
std::string MimeQuery(const std::string& what, const std::string& subject) {
  std::string out;
  if (!plat::RunForOutput({"xdg-mime", "query", what, subject}, kMimeQueryWaitMs, out)) return {};
  return out.substr(0, out.find('\n'));
}

// True only when the desktop says for sure that no program opens the file's type (the
// opener would fail or hand it to something unsuitable); unknown counts as false.
bool DesktopHasNoApplication(const std::string& file) {
  if (IsAddress(file) || !FileExists(file)) return false;
  const std::string type = MimeQuery("filetype", file);
  if (type.empty()) return false;
  std::string out;
  if (!plat::RunForOutput({"xdg-mime", "query", "default", type}, kMimeQueryWaitMs, out)) return false;
  return out.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Starts a program with its arguments; no shell is involved.
int StartProgram(const std::vector<std::string>& args) {
  plat::SpawnResult r = plat::SpawnProcess(args);
  return r.error == 0 ? kStarted : ErrorFromErrno(r.error);
}

}  // namespace

std::string AppName() { return LoadString(57344); }

const CVersionInfo::FixedInfo* CVersionInfo::GetFixedInfo(const std::string& subBlock) const {
  return subBlock == "\\" ? &kFixedInfo : nullptr;
}

std::string CVersionInfo::GetString(const std::string& name) const {
  for (const VersionString& v : kVersionStrings) {
    if (name == v.name) return v.value;
  }
  return "";
}

std::string CVersionInfo::GetCompanyWord() const {
  std::string company = GetString("CompanyName");
  return company.substr(0, company.find(' '));
}

std::string CVersionInfo::GetDescription() const {
  return GetString("CompanyName") + " " + GetString("ProductName") + " - " + GetString("FileDescription");
}

std::string CVersionInfo::GetProductAndVersion() const {
  return GetString("ProductName") + " v" + GetString("ProductVersion");
}

uint32_t RunningVersion() { return kFixedInfo.productVersionMS; }

std::string MakeWindowTitle(const std::string* text) {
  return text ? AppName() + " - " + *text : AppName();
}

bool SetWindowTitle(std::string& current, const std::string* text) {
  std::string title = MakeWindowTitle(text);
  if (title == current) return false;
  current = title;
  return true;
}

int OpenDocument(const std::string& file) {
  if (!IsAddress(file) && !FileExists(file)) return kFileNotFound;
  const char* opener = getenv("TOVRIK_OPENER");
  const plat::SpawnResult r = plat::SpawnProcess({opener && *opener ? opener : "xdg-open", file});
  if (r.pid <= 0) return ErrorFromErrno(r.error);
  return OpenerResult(plat::WaitProcessFor(r.pid, kOpenerWaitMs));
}

int OpenWithViewer(const std::string& file) {
  int result = DesktopHasNoApplication(file) ? kNoAssociation : OpenDocument(file);
  if (result > 32 || result == kFileNotFound) return result;  // a missing file is reported, not viewed
  std::vector<std::string> args = plat::SplitCommandLine(LoadString(25230));
  for (auto& a : args) {
    if (a == "%1") a = file;
  }
  return StartProgram(args);
}

int RunFile(const std::string& file) {
  if (FileExists(file)) return OpenDocument(file);
  return StartProgram(plat::SplitCommandLine(file));
}

size_t GetSystemErrorText(uint32_t code, std::string& text, const char* module) {
  std::string found;
  if (module != nullptr) {
    if (std::string(module) == "RASMSG") found = plat::RasErrorString(code);
  } else {
    for (const SystemText& s : kSystemTexts) {
      if (s.code == code) found = s.text;
    }
  }
  if (found.empty()) return 0;
  text = found;
  return text.size();
}

void KeepRectOnScreen(Rect& rect, int hMargin, int vMargin, const Rect* area) {
  if (area == nullptr) return;
  if (hMargin == -1) hMargin = 32;
  if (vMargin == -1) vMargin = 32;
  auto fit = [](int32_t& lo, int32_t& hi, int32_t areaLo, int32_t areaHi, int margin) {
    int32_t shift = 0;
    if (hi < areaLo + margin) shift = areaLo + margin - hi;
    else if (lo > areaHi - margin) shift = areaHi - margin - lo;
    lo += shift;
    hi += shift;
  };
  fit(rect.left, rect.right, area->left, area->right, hMargin);
  fit(rect.top, rect.bottom, area->top, area->bottom, vMargin);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string ConfigFolder() {
  std::string dir;
  if (const char* moved = getenv("TOVRIK_CONFIG_DIR"); moved && *moved) {
    dir = moved;
  } else if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    dir = std::string(xdg) + "/TovrikPro";
  } else if (const char* home = getenv("HOME"); home && *home) {
    dir = std::string(home) + "/.config/TovrikPro";
  } else {
    return "";
  }
  // Create the folder and any missing parents (a fresh $XDG_CONFIG_HOME may not exist).
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    mkdir(dir.substr(0, at).c_str(), 0700);
  }
  mkdir(dir.c_str(), 0700);
  return dir;
}

bool GetFilePathNextToExe(std::string& path, const char* name, const char* ext) {
  std::string dir = ConfigFolder();
  if (dir.empty()) return false;
  path = dir + "/" + (name ? std::string(name) : AppName()) + "." + (ext ? ext : "dat");
  return true;
}

std::string LoadStringPart(unsigned id, int index, char separator) {
  std::string text = LoadString(id);
  if (text.empty() || index < 0) return "";
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = text.find(separator, start);
    if (start == std::string::npos) return "";
    ++start;
  }
  return text.substr(start, text.find(separator, start) - start);
}

}  // namespace keeper
