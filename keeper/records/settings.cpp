#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "clock.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/timeutil.h"
#include "platform/ras/ras.h"
#include "platform/registry/registry.h"
#include "string_table.h"
#include "view.h"

namespace keeper {

namespace {

constexpr uint32_t kOldVersionedSchema = 0x80000001;  // counts as the old schema 0x10000
constexpr uint32_t kOldSchema = 0x10000;
// A settings file that cannot be read is read again this often before it is moved aside:
// another copy of the program may be replacing it at that moment.
constexpr int kReadAttempts = 3;
constexpr uint32_t kReadRetryMs = 200;
// The counter of backup names stops here (a folder full of backups is not searched on).
constexpr unsigned kMaxBackupCounter = 10000;

bool VersionKnown(uint32_t v) { return v != 0 && v != 0xFFFFFFFFu; }

std::string ProgramPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Finds the record of the name in the list or appends a new one made with the name; a
// failure while creating leaves no current record and is passed on.
template <class T>
T* FindOrCreate(const std::string& name, plat::OwningList<T>& list, T*& current) {
  for (const auto& record : list) {
    current = record.get();
    if (record->entry == name) return current;
  }
  current = nullptr;
  current = list.Append(std::make_unique<T>(name));
  return current;
}

void CopyFileNoOverwrite(const std::string& from, const std::string& to) {
  std::vector<uint8_t> bytes = plat::ReadWholeFile(from);
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw plat::FileException(plat::FileException::FromErrno(errno), to, errno);
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) throw plat::FileException(plat::FileException::diskFull, to, ENOSPC);
}

}  // namespace

bool SettingsFilePath(std::string& path) {
  if (!GetFilePathNextToExe(path)) return false;
  if (plat::RegistryFile().empty()) {
    std::string reg;
    if (GetFilePathNextToExe(reg, nullptr, "reg")) plat::SetRegistryFile(reg);
  }
  return true;
}

// ---- registry ----

void CRegistryKey::SetBasePath(const char* path) {
  if (path && *path) {
    basePath = path;
    return;
  }
  std::string key = CVersionInfo().GetCompanyWord();
  std::string profile = AppName();
  basePath = key.empty() || profile.empty() ? "" : "Software\\" + key + "\\" + profile + "\\";
  std::string unused;
  SettingsFilePath(unused);
}

namespace {
std::string KeyPath(const CRegistryKey& k, const char* section) { return k.rootKey + "\\" + k.basePath + section; }
}  // namespace

uint32_t CRegistryKey::GetDWord(const char* section, const char* value, uint32_t def) const {
  auto v = plat::RegQueryValue(KeyPath(*this, section), value);
  return v && v->type == plat::RegType::dword ? v->dword : def;
}

bool CRegistryKey::SetDWord(const char* section, const char* value, uint32_t number) const {
  plat::RegValue v;
  v.dword = number;
  return plat::RegSetValue(KeyPath(*this, section), value, v);
}

std::string CRegistryKey::GetString(const char* section, const char* value, const std::string& def) const {
  auto v = plat::RegQueryValue(KeyPath(*this, section), value);
  return v && v->type == plat::RegType::string ? v->text : def;
}

bool CRegistryKey::SetString(const char* section, const char* value, const std::string& text) const {
  plat::RegValue v;
  v.type = plat::RegType::string;
  v.text = text;
  return plat::RegSetValue(KeyPath(*this, section), value, v);
}

void CWindowSettings::ResetDefaults() {
  CRegistrySection::ResetDefaults();
  std::string program = ProgramPath();
  std::string stored = GetString("CurrentVersion", "Path", "");
  if (!program.empty() && strcasecmp(program.c_str(), stored.c_str()) != 0) SetString("CurrentVersion", "Path", program);
  storedVersion = GetDWord("CurrentVersion", "Version", storedVersion);
  if (runningVersion != storedVersion) SetDWord("CurrentVersion", "Version", runningVersion);
  onTop = false;
  bounds = {};
  showState = 1;
}

// ---- the settings object ----

void CAppSettings::ResetDefaults() {
  CWindowSettings::ResetDefaults();
  extendedLists = true;
  appFlags = fileSchema = pageIndex = testTimeLog = 0;
  currentSession = nullptr;
  currentKeeper = nullptr;
  currentTimeLog = nullptr;
  currentNotification = nullptr;
  currentSchedule = nullptr;
  currentBatch = nullptr;
  currentFileLog = nullptr;
}

void CAppSettings::LoadSettings() {
  testTimeLog = GetDWord("General", "TestTLog", testTimeLog);
  bool fileRead = false;
  ReadSettingsFile(fileRead);
  if (fileRead && fileSchema != kFileSchema) {
    std::string path;
    if (SettingsFilePath(path)) BackupSettingsFile(path, storedVersion, false);
  }
  // A phone book that cannot be read raises here, before any record is pruned against it;
  // the settings count as loaded (and get saved at exit) only after a complete load.
  std::vector<std::string> entries;
  EnumPhoneEntries(entries, View());
  auto known = [&](const std::string& name) { return std::find(entries.begin(), entries.end(), name) != entries.end(); };
  if (!known(currentEntry)) currentEntry.clear();
  std::vector<std::string> gone;
  for (const auto& s : sessionList) {
    if (!known(s->entry)) gone.push_back(s->entry);
  }
  for (const std::string& name : gone) {
    sessionList.RemoveFirst([&](const CSession& r) { return r.entry == name; });
    timeLogList.RemoveFirst([&](const CTimeLogAndFees& r) { return r.entry == name; });
    notificationList.RemoveFirst([&](const CNotification& r) { return r.entry == name; });
    keeperList.RemoveFirst([&](const CRasKeeper& r) { return r.entry == name; });
    scheduleList.RemoveFirst([&](const CRasSchedule& r) { return r.entry == name; });
    batchList.RemoveFirst([&](const CBatch& r) { return r.entry == name; });
  }
  if (currentEntry.empty() && !entries.empty()) currentEntry = entries.front();
  if (currentEntry.empty()) {
    View().ShowMessage(LoadString(1171), MessageIcon::exclamation);
    throw plat::ResourceException();
  }
  SwitchEntry(currentEntry, true);
  CRegistrySection::LoadSettings();
}

void CAppSettings::SaveSettings() {
  WriteSettingsFile();
  dirty = false;
}

void CAppSettings::CaptureState() {
  if (currentTimeLog) currentTimeLog->Update();
  if (View().MainWindowExists()) {
    CaptureWindowPlacement();
    pageIndex = static_cast<uint32_t>(View().ActivePageIndex());
  }
}

void CAppSettings::SetAllTimeLogsRunning(bool run) {
  for (const auto& log : timeLogList) {
    if (run) log->Start();
    else log->Stop();
  }
}

CSession* CAppSettings::FindOrCreateSession(const std::string& name) {
  return FindOrCreate(name, sessionList, currentSession);
}

CRasKeeper* CAppSettings::FindOrCreateKeeper(const std::string& name) {
  return FindOrCreate(name, keeperList, currentKeeper);
}

CTimeLogAndFees* CAppSettings::FindOrCreateTimeLog(const std::string& name) {
  return FindOrCreate(name, timeLogList, currentTimeLog);
}

// The one notification record is named "*" whatever name is asked for.
CNotification* CAppSettings::FindOrCreateNotification(const std::string&) {
  return FindOrCreate(std::string("*"), notificationList, currentNotification);
}

CRasSchedule* CAppSettings::FindOrCreateSchedule(const std::string& name) {
  CRasSchedule* schedule = FindOrCreate(name, scheduleList, currentSchedule);
  schedule->target = this;
  return schedule;
}

CBatch* CAppSettings::FindOrCreateBatch(const std::string& name) { return FindOrCreate(name, batchList, currentBatch); }

CAppFileLog* CAppSettings::FindOrCreateFileLog(const std::string& name) {
  CAppFileLog* log = FindOrCreate(name, fileLogList, currentFileLog);
  log->target = this;
  return log;
}

void CAppSettings::SwitchEntry(const std::string& name, bool forced) {
  if (!forced && name == currentEntry) return;
  FindOrCreateSession(name);
  FindOrCreateTimeLog(name);
  FindOrCreateNotification("*");
  FindOrCreateKeeper(name);
  if (currentSchedule) currentSchedule->StopSchedule();
  FindOrCreateSchedule(name);
  currentSchedule->StartSchedule();
  FindOrCreateBatch(name);
  FindOrCreateFileLog(name);
  currentEntry = name;
  if (View().MainWindowExists()) View().RefreshPages();
}

// ---- the settings file ----

void CAppSettings::ClearLists() {
  fileLogList.RemoveAll();
  batchList.RemoveAll();
  scheduleList.RemoveAll();
  notificationList.RemoveAll();
  timeLogList.RemoveAll();
  keeperList.RemoveAll();
  sessionList.RemoveAll();
}

void CAppSettings::Serialize(plat::Archive& ar) {
  if (ar.IsStoring()) {
    fileSchema = kFileSchema;
    ar.WriteDWord(kFileSchema);
    ar.WriteTime(plat::UtcFieldsAsLocal(Clock().Now()));
    for (int i = 0; i < 3; ++i) ar.WriteDWord(0);
    ar.WriteString("");
    for (int i = 0; i < 2; ++i) ar.WriteDWord(0);
    ar.WriteDWord(onTop ? 1 : 0);
    ar.WriteLong(bounds.left);
    ar.WriteLong(bounds.top);
    ar.WriteLong(bounds.right);
    ar.WriteLong(bounds.bottom);
    ar.WriteLong(showState);
    ar.WriteDWord(0);
    ar.WriteDWord(pageIndex);
    for (int i = 0; i < 2; ++i) ar.WriteDWord(0);
    ar.WriteString("");
    ar.WriteDWord(appFlags);
    ar.WriteDWord(pageIndex);
    ar.WriteDWord(extendedLists ? 1 : 0);
    ar.WriteString(currentEntry);
    for (int i = 0; i < 5; ++i) ar.WriteDWord(0);
    ar.WriteString("");
    ar.WriteString("");
    SerializeLists(ar, extendedLists, true);
    return;
  }
  uint32_t schema = ar.ReadDWord();
  if (schema == kOldVersionedSchema) schema = kOldSchema;
  if (schema > kFileSchema) ar.Fail(plat::ArchiveException::badSchema);
  fileSchema = schema;
  if (schema < kFileSchema) {
    SerializeOldLayout(ar, schema);
    return;
  }
  ar.ReadTime();
  for (int i = 0; i < 3; ++i) ar.ReadDWord();
  ar.ReadString();
  for (int i = 0; i < 2; ++i) ar.ReadDWord();
  onTop = ar.ReadDWord() != 0;
  bounds.left = ar.ReadLong();
  bounds.top = ar.ReadLong();
  bounds.right = ar.ReadLong();
  bounds.bottom = ar.ReadLong();
  showState = ar.ReadLong();
  ar.ReadDWord();
  pageIndex = ar.ReadDWord();
  for (int i = 0; i < 2; ++i) ar.ReadDWord();
  ar.ReadString();
  appFlags = ar.ReadDWord();
  pageIndex = ar.ReadDWord();
  bool extended = ar.ReadDWord() != 0;
  currentEntry = ar.ReadString();
  for (int i = 0; i < 5; ++i) ar.ReadDWord();
  ar.ReadString();
  ar.ReadString();
  SerializeLists(ar, extended, true);
}

// The record lists: sessions, keepers, time logs, notifications; with the extended lists
// the schedules and batches, and from schema 0x20000 on the file logs.
void CAppSettings::SerializeLists(plat::Archive& ar, bool extended, bool withFileLogs) {
  sessionList.Serialize(ar);
  keeperList.Serialize(ar);
  timeLogList.Serialize(ar);
  notificationList.Serialize(ar);
  if (!extended) return;
  scheduleList.Serialize(ar);
  batchList.Serialize(ar);
  if (withFileLogs) fileLogList.Serialize(ar);
}

// The layout of the versions before 0x20000; a few values then lived in the registry.
void CAppSettings::SerializeOldLayout(plat::Archive& ar, uint32_t schema) {
  appFlags = ar.ReadDWord();
  pageIndex = ar.ReadDWord();
  bool extended = ar.ReadDWord() != 0;
  SerializeLists(ar, extended, false);
  fileSchema = schema;
  pageIndex = GetDWord("Window", "Page", pageIndex);
  currentEntry = GetString("General", "Entry", currentEntry);
  bool visible = GetDWord("Window", "Visible", appFlags & kVisible) != 0;
  bool testing = GetDWord("General", "Testing", (appFlags & kTestMode) ? 1 : 0) != 0;
  appFlags = (appFlags & ~(kVisible | kTestMode)) | (visible ? kVisible : 0) | (testing ? kTestMode : 0);
}

bool CAppSettings::ReadSettingsFile(bool& fileRead) {
  std::string path;
  if (!SettingsFilePath(path)) throw plat::FileException(plat::FileException::badPath, "");
  if (!FileExists(path)) return true;
  std::string errorText;
  for (int attempt = 1;; ++attempt) {
    try {
      plat::Archive ar(plat::ReadWholeFile(path), path);
      Serialize(ar);
      fileRead = true;
      if (storedVersion != runningVersion && VersionKnown(storedVersion)) BackupSettingsFile(path, storedVersion, false);
      return true;
    } catch (const plat::FrameworkException& e) {
      ClearLists();
      if (attempt < kReadAttempts) {
        Clock().Pause(kReadRetryMs);
        continue;
      }
      e.GetErrorMessage(errorText);
      break;
    }
  }
  View().ShowMessage(FormatString(25231, errorText, AppName()), MessageIcon::stop);
  if (VersionKnown(storedVersion) && FileExists(path)) BackupSettingsFile(path, storedVersion, true);
  throw ExitProcessRequest{1};
}

// Written to a temporary file and renamed over the old one, readable only by the user
// (the file holds the dial-up password).
bool CAppSettings::WriteSettingsFile() {
  std::string path;
  try {
    if (!SettingsFilePath(path)) throw plat::FileException(plat::FileException::badPath, "");
    plat::Archive ar(path);
    Serialize(ar);
    plat::ReplaceFile(path, ar.Bytes(), 0600);
  } catch (const plat::FrameworkException& e) {
    std::string text;
    e.GetErrorMessage(text);
    View().ShowMessage(text, MessageIcon::exclamation);
    return false;
  }
  return true;
}

bool BackupSettingsFile(const std::string& path, uint32_t version, bool move) {
  if (!VersionKnown(version) || path.empty() || !FileExists(path)) return false;
  std::string base = path + "." + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF) + ".bak";
  std::string name = base;
  for (unsigned counter = 1; FileExists(name); ++counter) {
    if (counter > kMaxBackupCounter) return false;
    name = base + std::to_string(counter);
  }
  if (move) return ::rename(path.c_str(), name.c_str()) == 0;
  try {
    CopyFileNoOverwrite(path, name);
  } catch (const plat::FileException&) {
    return false;
  }
  return true;
}

// ---- window placement ----

bool CAppSettings::CaptureWindowPlacement() {
  int cmd = 0;
  Rect normal;
  if (!View().GetWindowPlacement(cmd, normal)) return false;
  if (cmd != showState) {
    showState = cmd;
    dirty = true;
    return true;
  }
  if (!(normal == bounds)) {
    bounds = normal;
    dirty = true;
    return true;
  }
  return false;
}

bool CAppSettings::RestoreWindowPlacement(uint32_t positionFlags, bool applyState, int hMargin, int vMargin) {
  CKeeperView& view = View();
  if (!view.MainWindowExists()) return false;
  constexpr uint32_t kShow = 0x40, kHide = 0x80, kNoActivate = 0x214;
  bool result = false;
  if (bounds.right - bounds.left == 0 || bounds.bottom - bounds.top == 0) {
    if (positionFlags & kShow) view.ShowWindow(1);
    else if (positionFlags & kHide) view.ShowWindow(0);
  } else {
    Rect area;
    if (view.GetScreenArea(area, true)) KeepRectOnScreen(bounds, hMargin, vMargin, &area);
    view.SetWindowPosition(bounds, onTop, positionFlags);
    result = true;
  }
  if (applyState && (showState == 2 || showState == 3)) view.ShowWindow(showState);
  if (!(positionFlags & kNoActivate)) view.SetForeground();
  return result;
}

void EnumPhoneEntries(std::vector<std::string>& names, CKeeperView& view) {
  names.clear();
  if (plat::Ras().EnumEntries(names) != 0) {
    names.clear();
    view.ShowMessage(LoadString(1175), MessageIcon::exclamation);
    throw plat::ResourceException();
  }
}

}  // namespace keeper
