// The state the units share, and the typed-key ring.
#include "state.h"

#include <utility>

#include "vars.h"

// ---- Unit state ----
uint8_t RunState = 0;
std::string PendingCommand;
std::string HostReply;
std::string PendingSendText;
bool UserAbort = false;
bool MainLoopPumping = false;
std::string SettingsFileName = "ORVEXWIN.DEF";
int SettingsFileStatus = 1;
std::string HelpFileName;
std::string MenuName = "MainMenu";
int32_t MenuMask = -1;
TickDeadline StatusMessageDeadline;
TickDeadline RunTimeDeadline;
bool HostFromCommandLine = false;
std::string WaitForMatch;
TickDeadline WaitForDeadline;
int HostLineDepth = 0;

namespace {

constexpr std::size_t kTypeaheadSize = 128;

struct {
  uint8_t bytes[kTypeaheadSize] = {};
  std::size_t read = 0, write = 0;
} gTypeahead;

bool TypeaheadPutByte(uint8_t b) {
  std::size_t next = (gTypeahead.write + 1) % kTypeaheadSize;
  if (next == gTypeahead.read) return false;
  gTypeahead.bytes[gTypeahead.write] = b;
  gTypeahead.write = next;
  return true;
}

int TypeaheadTakeByte() {
  if (TypeaheadEmpty()) return -1;
  uint8_t b = gTypeahead.bytes[gTypeahead.read];
  gTypeahead.read = (gTypeahead.read + 1) % kTypeaheadSize;
  return b;
}

}  // namespace

// ---- The typed-key ring ----
bool TypeaheadEmpty() { return gTypeahead.read == gTypeahead.write; }

bool TypeaheadPut(int key) {
  if (key < 256) return TypeaheadPutByte(static_cast<uint8_t>(key));
  // An extended key needs both of its bytes; a full ring refuses it whole.
  std::size_t used = (gTypeahead.write + kTypeaheadSize - gTypeahead.read) % kTypeaheadSize;
  if (used + 2 > kTypeaheadSize - 1) return false;
  TypeaheadPutByte(0);
  return TypeaheadPutByte(static_cast<uint8_t>(key - 256));
}

int TypeaheadTake() {
  int b = TypeaheadTakeByte();
  if (b != 0) return b;
  int scan = TypeaheadTakeByte();
  return scan < 0 ? 0 : 256 + scan;
}

void TypeaheadFlush() { gTypeahead.read = gTypeahead.write; }

// ---- The host channel's confinement ----
bool HostLineRunning() { return HostLineDepth > 0; }

bool HostConfined() { return HostLineRunning() && S::DownloadMode.get() == 2; }

bool HostPathAllowed(const std::string& dosPath) {
  if (!HostConfined()) return true;
  return plat::PathInsideFolder(plat::ResolveDosPath(dosPath), plat::ResolveDosPath(S::DownloadDir.get()));
}

void ResetSharedState() {
  RunState = 0;
  PendingCommand.clear();
  HostReply.clear();
  PendingSendText.clear();
  UserAbort = false;
  MainLoopPumping = false;
  SettingsFileName = "ORVEXWIN.DEF";
  SettingsFileStatus = 1;
  HelpFileName.clear();
  MenuName = "MainMenu";
  MenuMask = -1;
  StatusMessageDeadline = TickDeadline{};
  RunTimeDeadline = TickDeadline{};
  HostFromCommandLine = false;
  WaitForMatch.clear();
  WaitForDeadline = TickDeadline{};
  HostLineDepth = 0;
  gTypeahead.read = gTypeahead.write = 0;
}

void SetRunState(uint8_t value) { RunState = value; }
void SetPendingCommand(std::string value) { PendingCommand = std::move(value); }
void SetHostReply(std::string value) { HostReply = std::move(value); }
void SetPendingSendText(std::string value) { PendingSendText = std::move(value); }
void SetUserAbort(bool value) { UserAbort = value; }
void SetMainLoopPumping(bool value) { MainLoopPumping = value; }
void SetSettingsFileName(std::string value) { SettingsFileName = std::move(value); }
void SetSettingsFileStatus(int value) { SettingsFileStatus = value; }
void SetHelpFileName(std::string value) { HelpFileName = std::move(value); }
void SetMenuName(std::string value) { MenuName = std::move(value); }
void SetMenuMask(int32_t value) { MenuMask = value; }
void SetStatusMessageDeadline(TickDeadline value) { StatusMessageDeadline = value; }
void SetRunTimeDeadline(TickDeadline value) { RunTimeDeadline = value; }
void SetHostFromCommandLine(bool value) { HostFromCommandLine = value; }
void SetWaitForDeadline(TickDeadline value) { WaitForDeadline = value; }
void AppendPendingSendText(std::string_view text) { PendingSendText += text; }
void SetWaitFor(std::string text, TickDeadline deadline) {
  WaitForMatch = std::move(text);
  WaitForDeadline = deadline;
}
void EndWaitFor() { WaitForMatch.clear(); }
void ClearHostLines() { HostLineDepth = 0; }
