// The settings file (.DEF): locating, loading with its migrations, the first run, saving
// and the exit check.
#include "deffile.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KEYS.h"
#include "MyWinMen.h"
#include "TERMCAP.h"
#include "helpers.h"
#include "resstr.h"
#include "screen.h"
#include "term.h"

void ResetSettingsState() {
  LoadFactoryDefaults();
  for (int i = 0; i < 16; ++i) SetScreenColor(i, S::Colors.get(static_cast<std::size_t>(i)));
  TakeSettingsSnapshot();
  SetSettingsLoaded(false);
  SetVersionText(ResString(923) + kProgramVersion);
}

namespace {

bool HasPath(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::string FolderOf(const std::string& name) {
  std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

void CopyLiveColorsToRecord() {
  for (int i = 0; i < 16; ++i) S::Colors.set(static_cast<std::size_t>(i), ScreenColors[i]);
}

void CopyRecordColorsToLive() {
  for (int i = 0; i < 16; ++i) SetScreenColor(i, S::Colors.get(static_cast<std::size_t>(i)));
}

// Reads up to one record over the settings. Returns 0 for a full record, 100 for a file
// that ends inside it (an older version's file), or an errno-based code.
int ReadSettingsImage(int fd, std::size_t& got) {
  got = 0;
  std::array<uint8_t, kSettingsSize> buf{};
  while (got < kSettingsSize) {
    ssize_t n = ::read(fd, buf.data() + got, kSettingsSize - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno ? errno : 5;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // An empty file is no older version: it is what a failed write leaves behind.
  if (got == 0) return 100;
  std::copy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got), gSettings.bytes.begin());
  return got == kSettingsSize ? 0 : 100;
}

void MigrateLoadedSettings(bool shortFile) {
  if (!S::OldKeyFile.empty() && S::KeyFileName.empty()) {
    S::KeyFileName.set(Cut(S::OldKeyFile.get(), 40));
    S::OldKeyFile.set("");
  }
  int host = S::HostType.get();
  if (shortFile && S::LineDelay.get() == 0 && (host == 3 || host == 4)) S::LineDelay.set(2000);
  if (S::Irq.get() == 0) {
    int port = S::ComPort.get();
    if (port > 16) {
      S::ComPort.set(static_cast<unsigned>(port - 16));
      S::Irq.set(port % 2 ? 3 : 4);  // older files marked a swapped IRQ this way
    } else {
      S::Irq.set(port % 2 ? 4 : 3);
    }
  }
}

void LoadKeyFileOfSettings() {
  std::string keys = S::KeyFileName.get();
  if (!(keys > " ") || SameTextNoCase(keys, "NONE")) return;
  keys = Cut(keys, 60);
  if (!HasPath(keys)) keys = FindKeyFile(keys);
  if (ReadKeysFile(keys, false))
    SetKeysChanged(false);
  else
    ShowProgramMessage("UNABLE TO READ KEYFILE: " + keys);
}

void ApplyFirstRunChoice(const InstallChoice& c) {
  static const struct { const char* name; int type; } kHosts[] = {
      {"IMOS", 1}, {"IRX", 3}, {"ITX", 4}, {"VRX", 5}, {"RMCOS", 6}, {"UNIX", 7}};
  int type = 8;
  for (const auto& h : kHosts)
    if (SameTextNoCase(c.hostName, h.name)) type = h.type;
  S::HostType.set(static_cast<unsigned>(type));
  S::ComPort.set(static_cast<unsigned>(c.comPort));
  S::Irq.set(c.comPort % 2 ? 4 : 3);
  S::Baud.set(LineSpeedToSetting(c.baud));
  std::string term = Cut(UpperShortStr(c.termName), 20);
  S::TermName.set(term);
  if (term == "SCOANSI" || term == "AT386") S::HostCharsetMode.set(6);
  switch (type) {
    case 1: S::CharDelay.set(200); S::LineDelay.set(2000); break;
    case 3: case 4: S::FullDuplex.set(1); S::LineDelay.set(2000); S::BackspaceCode.set(8); break;
    case 5: S::KeyboardUnlocked.set(1); break;
    case 6: S::FullDuplex.set(1); S::TabAsIs.set(1); S::KeyboardUnlocked.set(1); break;
    default:
      S::FullDuplex.set(1); S::TabAsIs.set(1); S::BackspaceCode.set(8); S::KeyboardUnlocked.set(1);
      S::Parity.set('N'); S::DataBits.set(8);
      break;
  }
  if (SettingsFileStatus == 0) return;
  std::string keyFile;
  if (type == 6) {
    keyFile = "rmcos.kys";
  } else if (type == 7) {
    if (TerminalTypeKeyFile(term, keyFile) && keyFile.empty()) keyFile = term + ".KYS";
  } else {
    keyFile = "sample.kys";
  }
  if (keyFile.empty()) return;
  // Remembered by its bare name: a later start finds it again in the data folder, and a
  // changed copy is saved beside the settings.
  if (ReadKeysFile(ReadEnvironmentPaths().programFolder + keyFile, true)) {
    S::KeyFileName.set(Cut(keyFile, 40));
    SetKeysChanged(false);
  } else {
    S::KeyFileName.set("");
  }
}

}  // namespace

void LoadSettingsFile() {
  int fd = ::open(plat::ResolveDosPath(SettingsFileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetSettingsFileStatus(3);
    return;
  }
  std::string hostFromCommandLine = S::HostName.get();
  std::size_t got = 0;
  int result = ReadSettingsImage(fd, got);
  ::close(fd);
  if (!hostFromCommandLine.empty()) S::HostName.set(hostFromCommandLine);
  if (result != 0 && !(result == 100 && got > 0)) {
    ShowProgramMessage(ResString(603) + SettingsFileName + " : " + ByteToHexText(static_cast<uint8_t>(result)));
    return;
  }
  CopyRecordColorsToLive();
  SetSettingsLoaded(true);
  MigrateLoadedSettings(result == 100);
  TakeSettingsSnapshot();
  LoadKeyFileOfSettings();
}

bool StartupSettings(bool fileGiven) {
  EnvironmentPaths paths = ReadEnvironmentPaths();
  // The whole path: an install folder deeper than 60 characters still finds its help file.
  SetHelpFileName(Cut(paths.programFolder + "ORVEX.HLP"));
  SetSettingsLoaded(false);
  for (int i = 0; i < 16; ++i) SetScreenColor(i, FactorySettings().bytes[S::Colors.offset + static_cast<std::size_t>(i)]);
  TakeSettingsSnapshot();
  SetKeysChanged(false);

  std::string cwd = DosGetDir() + "/";
  std::string config = ConfigFolder();
  std::string name = SettingsFileName;
  auto load = [](const std::string& n) {
    SetSettingsFileName(n);
    LoadSettingsFile();
  };
  if (name.empty()) {
    SetSettingsFileName(config + "ORVEXWIN.DEF");
  } else if (PlainFileExists(name)) {
    load(HasPath(name) ? name : cwd + name);
  } else if (!HasPath(name) && PlainFileExists(cwd + "../" + name)) {
    load(cwd + "../" + name);
  } else if (!HasPath(name) && PlainFileExists(config + name)) {
    load(config + name);
  } else if (!HasPath(name) && PlainFileExists(paths.programFolder + name)) {
    load(paths.programFolder + name);
  } else if (fileGiven) {
    load(HasPath(name) ? name : cwd + name);
  } else {
    SetSettingsFileName(HasPath(name) ? name : config + name);
  }

  ResetMainLoopState();
  if (SettingsLoaded) return true;
  InstallChoice choice;
  if (!RunInstallDialog(choice)) return false;
  ApplyFirstRunChoice(choice);
  return true;
}

int WriteSettingsImage(const std::string& path) {
  std::string native = plat::ResolveDosPath(path);
  struct stat st{};
  if (stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device (a printer port, /dev/full): written in place, there is nothing to replace.
    int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    ssize_t n = ::write(fd, gSettings.bytes.data(), kSettingsSize);
    int err = n == static_cast<ssize_t>(kSettingsSize) ? 0 : (n < 0 ? errno : ENOSPC);
    ::close(fd);
    return err;
  }
  return WriteFileAtomically(native, gSettings.bytes.data(), kSettingsSize, 0600, false);
}

bool SaveSettingsFile() {
  CopyLiveColorsToRecord();
  if (WriteSettingsImage(SettingsFileName) != 0) {
    ShowError(ResString(605));
    return false;
  }
  TakeSettingsSnapshot();
  return true;
}

int ConfirmExitSaves(bool offerCancel) {
  ScreenResetPanAndBatch();
  if (CurrentMacroState() != MacroState::Idle) return 0;

  std::string keyFile = S::KeyFileName.get();
  if (!HasPath(keyFile)) keyFile = FolderOf(SettingsFileName) + keyFile;
  bool keyFileWritable = !PlainFileExists(keyFile) || CanOpenReadWrite(keyFile);
  if (KeysChanged && keyFileWritable) {
    if (AskSaveKeys(offerCancel) == 27) return 0;
  }

  CopyLiveColorsToRecord();
  if (PlainFileExists(SettingsFileName) && !CanOpenReadWrite(SettingsFileName)) return 1;
  bool changed = gSettings.bytes != SettingsSnapshot.bytes;
  uint8_t saveOnExit = S::SaveOnExit.get();
  if (saveOnExit == 2 || !changed) return 1;
  if (saveOnExit == 1) {
    SaveDefaults(false);
  } else {
    if (AskSaveDefaults(offerCancel) == 27) return 0;
  }
  TakeSettingsSnapshot();
  return 1;
}
