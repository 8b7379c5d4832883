// The keeper's application: the application object CKeeperApp with its start-up, command
// line and single instance, and the parsed command line (CAppCommandLineInfo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/titlewin.h"
#include "platform/mfc/wnd.h"

namespace keeper {

class CAppSettings;
class CKeeperView;

// Makes every record class creatable by its class name (the settings file needs them).
void RegisterKeeperClasses();
// Clears the process-wide values of every keeper unit (tests).
void ResetKeeper();

class CAppCommandLineInfo {
 public:
  // Every flag parameter (its "/" or "-" already taken off) is kept, in order.
  void ParseParam(const std::string& text, bool isFlag, bool isLast);
  // Whether every kept parameter begins with one of the words of the list (case-blind)
  // or is the letter h.
  bool CheckOptions(const std::string& list, const std::string& separator) const;
  // The last parameter that is exactly the letter (case-blind).
  const std::string* HasOptionLetter(char letter) const;
  // The last parameter equal to the name (case-blind).
  const std::string* HasOption(const std::string& name) const;
  // The last parameter that begins with the prefix (case-blind).
  const std::string* FindOptionWithPrefix(const std::string& prefix) const;

  std::vector<std::string> params;
};

// Splits the program's arguments into parameters as the framework does: a leading "/" or
// "-" makes a flag.
void ParseCommandLine(const std::vector<std::string>& args, CAppCommandLineInfo& info);

// SIGTERM, SIGHUP and SIGINT end the running program the way the end of the desktop
// session does (settings saved, a dial in progress hung up, the window closed).
void EndSessionOnSignals();

// The option words of the command line.
extern const char* const kCommandLineOptions;

class CKeeperApp : public plat::CWinApp {
 public:
  CKeeperApp();
  ~CKeeperApp() override;
  bool InitInstance() override;
  int ExitInstance() override;
  bool OnCmdMsg(uint32_t id, uint32_t code) override;
  void OnAppAbout();
  void OnHelp();

  CAppSettings& Settings() { return *settings_; }
  // The commands queued from the command line, in the fixed order.
  const std::vector<uint32_t>& Queue() const { return queue_; }

 private:
  bool StartUp();
  bool HandleCommandLine();
  std::unique_ptr<CAppSettings> settings_;
  std::unique_ptr<CKeeperView> noWindowView_;
  std::vector<uint32_t> queue_;
  // Held from the look for a running copy until this copy's window listens.
  std::unique_ptr<plat::TitleLock> startLock_;
};

}  // namespace keeper
