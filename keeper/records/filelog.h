// The file log: one text file per entry (CR LF lines), opened and closed for every event,
// written only when it is empty or begins with the application name. Events carry a
// category; the record's filter decides which reach the file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/archive.h"

namespace keeper {

class CAppFileLog;
class CKeeperView;

// Where a record logs its events: the main window's view, the current entry's file log and
// whether an engine runs. The settings that own the records answer it, so the records do
// not depend on the settings.
class LogTarget {
 public:
  virtual CKeeperView& View() const = 0;
  virtual CAppFileLog* CurrentFileLog() const = 0;
  virtual bool EngineRuns() const = 0;

 protected:
  ~LogTarget() = default;
};

// Event categories.
enum : uint32_t {
  kLogFileError = 0x0,
  kLogStartStop = 0x2,
  kLogWaiting = 0x4,
  kLogDialing = 0x100,
  kLogLostDetected = 0x200,
  kLogSignal = 0x1000,
  kLogVerify = 0x2000,
  kLogProgress = 0x4000,
  kLogTimedEvent = 0x10000,
  kLogBatch = 0x20000,
  kLogError = 0x1000000,
  kLogNotice = 0x4000000,
  kLogFileOnly = 0x10000000,
};

// Filter bits.
enum : uint32_t {
  kFilterControl = 0x40000000,
  kFilterConnection = 0xF00,
  kFilterBatch = 0x20000,
  kFilterTiming = 0x10000,
  kFilterAll = 0x80000000,
};

bool FilterPasses(uint32_t category, uint32_t filter);

// Write flags.
enum : uint32_t { kWriteLineEnd = 0x1, kWriteAppend = 0x2 };

// An open log file: writes turn "\n" into CR LF; errors raise FileException.
class LogFile {
 public:
  LogFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  bool IsEmpty() const;
  void SeekToEnd();
  void Write(const std::string& text);

 private:
  int fd_;
  std::string path_;
};

class CFileLog : public plat::CObject {
  PLAT_DECLARE_SERIAL(CFileLog)
 public:
  void Serialize(plat::Archive& ar) override;
  void LogToFile(const std::string& text, uint32_t writeFlags);
  void SetDefaultPath();

  virtual void Write(LogFile& file, const std::string& text, uint32_t writeFlags);
  // True: the exception is passed on.
  virtual bool OnError(const plat::FrameworkException& e);
  void WriteResourceString(LogFile& file, unsigned id, uint32_t writeFlags);
  void WriteText(LogFile& file, const std::string& text, uint32_t writeFlags);

  std::string path;
};

class CFileLogEx : public CFileLog {
  PLAT_DECLARE_SERIAL(CFileLogEx)
 public:
  static constexpr uint32_t kEnabled = 0x10000;
  static constexpr uint32_t kDatePrefix = 0x200000;
  void Serialize(plat::Archive& ar) override;
  void Write(LogFile& file, const std::string& text, uint32_t writeFlags) override;

  std::string entry;
  uint32_t flags = 0;
  uint32_t filter = 0;
  int64_t stamp = 0;

 protected:
  // False when a newer record version stopped the reading.
  bool SerializeFields(plat::Archive& ar);
};

class CAppFileLog : public CFileLogEx {
  PLAT_DECLARE_SERIAL(CAppFileLog)
 public:
  CAppFileLog();
  explicit CAppFileLog(std::string name) : CAppFileLog() { entry = std::move(name); }
  void Serialize(plat::Archive& ar) override;
  void Write(LogFile& file, const std::string& text, uint32_t writeFlags) override;
  // A write error switches the current entry's file log off, shown on its page, and logs
  // the error while the engine runs.
  bool OnError(const plat::FrameworkException& e) override;

  // Where the log reports, set by the settings that own it (null: a log on its own).
  const LogTarget* target = nullptr;
};

// Event routing of the main window's log: the current entry's file log (null: none) when
// enabled and the filter passes, then the view's log list unless the event is file-only.
void LogEvent(CKeeperView& view, CAppFileLog* fileLog, uint32_t category, const std::string& line, bool complete);
// The file-log half of the routing.
void LogToCurrentFileLog(CAppFileLog* fileLog, uint32_t category, const std::string& line, bool complete);
// A line of the main window's log, routed as LogEvent: a progress line (">...") replaces
// the progress line before it, and a line after a complete one starts with the time.
void WriteLogLine(CKeeperView& view, CAppFileLog* fileLog, uint32_t category, bool complete,
                  const std::string& text);
// The same with the string-table text, its %1 replaced by the argument.
void WriteLogMessage(CKeeperView& view, CAppFileLog* fileLog, uint32_t category, bool complete, unsigned id,
                     const std::string& arg = "");
// The next line starts complete (tests).
void ResetLogLines();

}  // namespace keeper
