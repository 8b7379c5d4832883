// Per-entry records: credentials and started state (CSession), keep-alive settings
// (CRasKeeper), notification sounds (CNotification, one for all entries), batch files
// (CBatch) and the entry's schedule (CRasSchedule). Each stores the entry name, the flags
// and a reserved DWORD first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/archive.h"
#include "schedule.h"

namespace keeper {

class CKeeperView;
class LogTarget;

class CSession : public plat::CObject {
  PLAT_DECLARE_SERIAL(CSession)
 public:
  static constexpr uint32_t kStarted = 0x10000;
  CSession() = default;
  explicit CSession(std::string name) : entry(std::move(name)) {}
  void Serialize(plat::Archive& ar) override;

  std::string entry;
  uint32_t flags = 0;
  std::string user;
  std::string password;  // plain in memory, scrambled in the file
  std::string domain;
};

class CRasKeeper : public plat::CObject {
  PLAT_DECLARE_SERIAL(CRasKeeper)
 public:
  static constexpr uint32_t kVerify = 0x10000;
  static constexpr uint32_t kRedial = 0x40000;
  static constexpr uint32_t kSignal = 0x80000;
  static constexpr uint32_t kNoFirstDial = 0x100000;
  CRasKeeper() = default;
  explicit CRasKeeper(std::string name) : entry(std::move(name)) {}
  void Serialize(plat::Archive& ar) override;

  std::string entry;
  uint32_t flags = 0xD0000;
  uint32_t verifyInterval = 15;
  uint32_t reservedValue = 0;
  uint32_t redialInterval = 180;
  int32_t redialAttempts = 1;
  uint32_t signalInterval = 300;
  // Not stored.
  uint32_t waitingForFirst = 0;
  uint32_t lastVerifyTick = 0;
  uint32_t lastSignalTick = 0;
};

class CNotification : public plat::CObject {
  PLAT_DECLARE_SERIAL(CNotification)
 public:
  static constexpr uint32_t kOpenSound = 0x10000;
  static constexpr uint32_t kOpenLoud = 0x20000;
  static constexpr uint32_t kCloseSound = 0x100000;
  static constexpr uint32_t kCloseLoud = 0x200000;
  CNotification() = default;
  explicit CNotification(std::string name) : entry(std::move(name)) {}
  void Serialize(plat::Archive& ar) override;

  std::string entry = "*";
  uint32_t flags = 0;
  std::string openWave;
  std::string closeWave;
};

class CBatch : public plat::CObject {
  PLAT_DECLARE_SERIAL(CBatch)
 public:
  static constexpr uint32_t kRunOnOpen = 0x10000;
  static constexpr uint32_t kOnlyOwnOpen = 0x20000;
  static constexpr uint32_t kRunOnClose = 0x100000;
  static constexpr uint32_t kOnlyAfterOpenRan = 0x200000;
  CBatch() = default;
  explicit CBatch(std::string name) : entry(std::move(name)) {}
  void Serialize(plat::Archive& ar) override;
  // Opens openFile (opening) or closeFile; on failure the text "%1: %2".
  bool RunBatchFile(bool opening, std::string& errorText);

  std::string entry;
  uint32_t flags = 0x220000;
  std::string openFile;
  std::string closeFile;
  uint32_t openFileRan = 0;  // not stored
};

class CRasSchedule : public CSchedule {
  PLAT_DECLARE_SERIAL(CRasSchedule)
 public:
  CRasSchedule() = default;
  explicit CRasSchedule(std::string name) : CSchedule(std::move(name)) {}
  void OnTrigger(CScheduleItem& item) override;

  // Where the schedule's actions go, set by the settings that own it (null: a schedule on
  // its own, whose actions do nothing).
  const LogTarget* target = nullptr;
};

// The stored password's scrambling; length -1 means the text's own length.
void ScrambleText(std::string& text, int length = -1);
void UnscrambleText(std::string& text, int length = -1);

// Plays a wave file; loud plays it at full stream volume and waits for its end.
// The view shows the wait cursor while a loud sound plays.
void PlayNotificationSound(CKeeperView& view, const std::string& file, bool loud);

}  // namespace keeper
