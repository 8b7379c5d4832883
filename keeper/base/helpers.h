// Small services of the keeper: version information, window titles, opening files and
// programs, system error texts, keeping a window on screen, and the paths of the files
// the keeper writes (its config folder: $XDG_CONFIG_HOME/TovrikPro, moved by
// TOVRIK_CONFIG_DIR).
#pragma once

#include <cstdint>
#include <string>

namespace keeper {

// The application name (string 57344).
std::string AppName();

// The program's version block, as constants.
class CVersionInfo {
 public:
  struct FixedInfo {
    uint32_t fileVersionMS, fileVersionLS, productVersionMS, productVersionLS;
  };
  // "\" gives the fixed part; other sub-blocks give none.
  const FixedInfo* GetFixedInfo(const std::string& subBlock) const;
  // The value of a string of the version block; empty when there is none.
  std::string GetString(const std::string& name) const;
  std::string GetCompanyWord() const;
  std::string GetDescription() const;
  std::string GetProductAndVersion() const;
  std::string GetLegalNotice() const { return GetString("LegalCopyright"); }
};

// The running version: major in the high word, minor in the low word.
uint32_t RunningVersion();

// Window titles: "%s - %s" with the application name and the text, or the name alone.
std::string MakeWindowTitle(const std::string* text);
// Replaces `current` only when the new title differs; true when it changed.
bool SetWindowTitle(std::string& current, const std::string* text);

// The shell's default action on a file or web address (xdg-open, or TOVRIK_OPENER); above
// 32 is success. A missing file is error 2; the opener's exit status, awaited for a few
// seconds with messages flowing, tells whether it worked.
int OpenDocument(const std::string& file);
// As OpenDocument; when that fails, or the desktop has no program for the file's type
// (xdg-mime), the text viewer of string 25230. A missing file is reported, not viewed.
int OpenWithViewer(const std::string& file);
// An existing file through OpenDocument; otherwise the text as a command line (no shell).
int RunFile(const std::string& file);

// The system's message text for an error code, from the named message module ("RASMSG":
// the dial-up service's texts) or the system's table; 0 and `text` unchanged when none.
size_t GetSystemErrorText(uint32_t code, std::string& text, const char* module = nullptr);

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};
// Moves `rect` so at least the margin of it (-1: 32) lies inside `area`; nothing when
// there is no area.
void KeepRectOnScreen(Rect& rect, int hMargin, int vMargin, const Rect* area);

bool FileExists(const std::string& path);
// The keeper's config folder (created when missing).
std::string ConfigFolder();
// The folder joined with the name (default: the application name) and the extension
// (default "dat"); false when the folder cannot be found.
bool GetFilePathNextToExe(std::string& path, const char* name = nullptr, const char* ext = nullptr);
// The index-th part of a string-table text split at the separator; empty when missing.
std::string LoadStringPart(unsigned id, int index, char separator = '\n');

}  // namespace keeper
