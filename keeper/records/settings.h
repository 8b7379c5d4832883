// The keeper's settings: registry values (CRegistryKey and its sections), the window's
// placement, and CAppSettings, which owns the seven per-entry record lists with the
// records of the current entry and reads and writes the settings file "TovrikPro.dat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filelog.h"
#include "helpers.h"
#include "platform/mfc/oblist.h"
#include "records.h"
#include "timelog.h"
#include "view.h"

namespace keeper {

class CKeeperEngine;

// Thrown when the program must end at once with this exit code (nothing is saved).
struct ExitProcessRequest {
  int code;
};

class CRegistryKey : public plat::CObject {
 public:
  const plat::RuntimeClass* GetRuntimeClass() const override { return nullptr; }
  // The path when given and not empty, else "Software\<registry key>\<profile>\".
  void SetBasePath(const char* path);
  uint32_t GetDWord(const char* section, const char* value, uint32_t def) const;
  bool SetDWord(const char* section, const char* value, uint32_t number) const;
  std::string GetString(const char* section, const char* value, const std::string& def) const;
  bool SetString(const char* section, const char* value, const std::string& text) const;

  std::string rootKey = "HKEY_LOCAL_MACHINE";
  std::string basePath;
};

class CRegistrySection : public CRegistryKey {
 public:
  virtual void CaptureState() {}
  virtual void ResetDefaults() { dirty = false; }
  virtual void LoadSettings() {
    dirty = false;
    loaded = true;
  }
  virtual void SaveSettings() { dirty = false; }
  virtual bool IsModified() { return dirty; }

  bool dirty = false;
  bool loaded = false;
};

class CWindowSettings : public CRegistrySection {
 public:
  void ResetDefaults() override;

  uint32_t storedVersion = 0;
  uint32_t runningVersion = 0;
  bool onTop = false;
  Rect bounds;
  int32_t showState = 1;
};

class CAppSettings : public CWindowSettings, public LogTarget {
 public:
  static constexpr uint32_t kFileSchema = 0x20000;
  static constexpr uint32_t kVisible = 0x1;
  static constexpr uint32_t kTestMode = 0x10000;

  void CaptureState() override;
  void ResetDefaults() override;
  void LoadSettings() override;
  void SaveSettings() override;
  bool IsModified() override { return true; }
  void Serialize(plat::Archive& ar) override;

  void SwitchEntry(const std::string& name, bool forced);
  void SetAllTimeLogsRunning(bool run);
  bool TestMode() const { return (appFlags & kTestMode) != 0; }

  CSession* FindOrCreateSession(const std::string& name);
  CRasKeeper* FindOrCreateKeeper(const std::string& name);
  CTimeLogAndFees* FindOrCreateTimeLog(const std::string& name);
  CNotification* FindOrCreateNotification(const std::string& name);
  CRasSchedule* FindOrCreateSchedule(const std::string& name);
  CBatch* FindOrCreateBatch(const std::string& name);
  CAppFileLog* FindOrCreateFileLog(const std::string& name);

  bool ReadSettingsFile(bool& fileRead);
  bool WriteSettingsFile();
  bool CaptureWindowPlacement();
  bool RestoreWindowPlacement(uint32_t positionFlags, bool applyState, int hMargin = -1, int vMargin = -1);
  // The main window's view; a view without a window while none is set.
  CKeeperView& View() const override { return view ? *view : WindowlessView(); }
  CAppFileLog* CurrentFileLog() const override { return currentFileLog; }
  bool EngineRuns() const override { return engine != nullptr; }

  // Set by their owners: the main window's view (null: no main window) and the running
  // engine (null: none; the records log their events only while it runs).
  CKeeperView* view = nullptr;
  CKeeperEngine* engine = nullptr;

  bool extendedLists = true;
  uint32_t fileSchema = 0;
  uint32_t appFlags = 0;
  std::string currentEntry;
  uint32_t pageIndex = 0;
  uint32_t testTimeLog = 0;

  // Declared in this order so that they are destroyed file logs first, sessions last.
  plat::OwningList<CSession> sessionList;
  plat::OwningList<CRasKeeper> keeperList;
  plat::OwningList<CTimeLogAndFees> timeLogList;
  plat::OwningList<CNotification> notificationList;
  plat::OwningList<CRasSchedule> scheduleList;
  plat::OwningList<CBatch> batchList;
  plat::OwningList<CAppFileLog> fileLogList;

  CSession* currentSession = nullptr;
  CRasKeeper* currentKeeper = nullptr;
  CTimeLogAndFees* currentTimeLog = nullptr;
  CNotification* currentNotification = nullptr;
  CRasSchedule* currentSchedule = nullptr;
  CBatch* currentBatch = nullptr;
  CAppFileLog* currentFileLog = nullptr;

 private:
  void SerializeOldLayout(plat::Archive& ar, uint32_t schema);
  void SerializeLists(plat::Archive& ar, bool extended, bool withFileLogs);
  void ClearLists();
};

// Copies (or moves) the settings file to "<path>.<major>.<minor>.bak", adding a counter
// while that name exists; false when the version is unknown or there is no file.
bool BackupSettingsFile(const std::string& path, uint32_t version, bool move);
// The settings file's path; the registry's file is chosen beside it when none is set.
bool SettingsFilePath(std::string& path);
// The phone-book entries; an unreadable phone book shows message 1175 and raises the
// framework's resource exception.
void EnumPhoneEntries(std::vector<std::string>& names, CKeeperView& view);

}  // namespace keeper
