#include "filelog.h"

#include <cerrno>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clock.h"
#include "helpers.h"
#include "platform/mfc/timeutil.h"
#include "string_table.h"
#include "view.h"

namespace keeper {

PLAT_IMPLEMENT_SERIAL(CFileLog, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CFileLogEx, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CAppFileLog, 0x80000001)

namespace {

constexpr uint32_t kRecordVersion = 0x10000;
// Categories the Control filter lets through: start/stop, waiting, dialling, losses and
// detections, errors and the file-only events.
constexpr uint32_t kControlCategories = 0x11000FFF;
constexpr size_t kMaxErrorText = 255;
constexpr size_t kMaxLogText = 511;

// Whether the previous log line was complete.
bool g_prevLineComplete = true;

[[noreturn]] void ThrowFileError(const std::string& path, int err) {
  throw plat::FileException(plat::FileException::FromErrno(err), path, err);
}

void WriteEmpty(plat::Archive& ar, int dwords, int texts) {
  for (int i = 0; i < dwords; ++i) ar.WriteDWord(0);
  for (int i = 0; i < texts; ++i) ar.WriteString("");
}

void SkipItems(plat::Archive& ar, int dwords, int texts) {
  for (int i = 0; i < dwords; ++i) ar.ReadDWord();
  for (int i = 0; i < texts; ++i) ar.ReadString();
}

}  // namespace

bool FilterPasses(uint32_t category, uint32_t filter) {
  return (category & filter) != 0 || (filter & kFilterAll) || ((filter & kFilterControl) && (category & kControlCategories));
}

bool LogFile::IsEmpty() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowFileError(path_, errno);
  return st.st_size == 0;
}

void LogFile::SeekToEnd() {
  if (lseek(fd_, 0, SEEK_END) < 0) ThrowFileError(path_, errno);
}

void LogFile::Write(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowFileError(path_, n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
}

void CFileLog::Serialize(plat::Archive& ar) {
  // The base part is one reserved DWORD; the path is stored by the derived record.
  if (ar.IsStoring()) ar.WriteDWord(0);
  else ar.ReadDWord();
}

void CFileLog::SetDefaultPath() {
  std::string p;
  if (!AppName().empty() && GetFilePathNextToExe(p, nullptr, "log")) path = p;
}

void CFileLog::WriteText(LogFile& file, const std::string& text, uint32_t writeFlags) {
  if (writeFlags & kWriteAppend) file.SeekToEnd();
  file.Write(text);
  if (writeFlags & kWriteLineEnd) file.Write("\n");
}

void CFileLog::WriteResourceString(LogFile& file, unsigned id, uint32_t writeFlags) {
  WriteText(file, LoadString(id), writeFlags);
}

void CFileLog::Write(LogFile& file, const std::string& text, uint32_t writeFlags) {
  WriteText(file, text, writeFlags);
}

bool CFileLog::OnError(const plat::FrameworkException&) { return true; }

void CFileLog::LogToFile(const std::string& text, uint32_t writeFlags) {
  try {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) ThrowFileError(path, errno);
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    LogFile file(fd, path);
    if (!file.IsEmpty()) {
      // A file that does not begin with the application name is someone else's.
      std::string name = AppName();
      std::string head(name.size(), '\0');
      ssize_t n = ::read(fd, head.data(), head.size());
      if (n != static_cast<ssize_t>(head.size()) || strncasecmp(head.c_str(), name.c_str(), name.size()) != 0) {
        throw plat::FileException(plat::FileException::accessDenied, path, EACCES);
      }
    }
    Write(file, text, writeFlags);
  } catch (const plat::FrameworkException& e) {
    if (OnError(e)) throw;
  }
}

bool CFileLogEx::SerializeFields(plat::Archive& ar) {
  CFileLog::Serialize(ar);
  if (ar.IsStoring()) {
    stamp = plat::UtcFieldsAsLocal(Clock().Now());
    ar.WriteDWord(kRecordVersion);
    ar.WriteString(entry);
    ar.WriteTime(stamp);
    ar.WriteDWord(flags);
    ar.WriteDWord(filter);
    WriteEmpty(ar, 4, 0);
    ar.WriteString(path);
    WriteEmpty(ar, 0, 2);
    WriteEmpty(ar, 2, 2);
    WriteEmpty(ar, 4, 0);
    return true;
  }
  if (ar.ReadDWord() > kRecordVersion) return false;
  entry = ar.ReadString();
  stamp = ar.ReadTime();
  flags = ar.ReadDWord();
  filter = ar.ReadDWord();
  SkipItems(ar, 4, 0);
  path = ar.ReadString();
  SkipItems(ar, 0, 2);
  SkipItems(ar, 2, 2);
  SkipItems(ar, 4, 0);
  return true;
}

void CFileLogEx::Serialize(plat::Archive& ar) { SerializeFields(ar); }

void CFileLogEx::Write(LogFile& file, const std::string& text, uint32_t writeFlags) {
  if (!(flags & kEnabled)) return;
  if ((writeFlags & kWriteAppend) && (flags & kDatePrefix)) {
    WriteText(file, plat::FormatLocalTime("%y/%m/%d - ", Clock().Now()), kWriteAppend);
    writeFlags &= ~kWriteAppend;
  }
  WriteText(file, text, writeFlags);
}

CAppFileLog::CAppFileLog() {
  SetDefaultPath();
  flags = kDatePrefix;
  filter = kFilterControl;
}

void CAppFileLog::Serialize(plat::Archive& ar) {
  bool complete = SerializeFields(ar);
  if (ar.IsStoring()) ar.WriteDWord(kRecordVersion);
  else if (complete) ar.ReadDWord();
}

// The header goes into an empty file only when the log is enabled: a disabled log writes
// nothing at all.
void CAppFileLog::Write(LogFile& file, const std::string& text, uint32_t writeFlags) {
  if (!(flags & kEnabled)) return;
  if (file.IsEmpty()) WriteResourceString(file, 1176, writeFlags & kWriteAppend);
  CFileLogEx::Write(file, text, writeFlags);
}

bool CAppFileLog::OnError(const plat::FrameworkException& e) {
  std::string text;
  if (!e.GetErrorMessage(text)) return false;
  CKeeperView& view = target ? target->View() : WindowlessView();
  view.SaveFileLogPage();
  CAppFileLog* current = target ? target->CurrentFileLog() : nullptr;
  if (!current) current = this;
  current->flags &= ~kEnabled;
  view.ReloadFileLogPage();
  if (target && target->EngineRuns()) {
    WriteLogLine(view, target->CurrentFileLog(), kLogFileError, true, text.substr(0, kMaxErrorText));
  }
  return false;
}

void LogToCurrentFileLog(CAppFileLog* fileLog, uint32_t category, const std::string& line, bool complete) {
  if (fileLog && (fileLog->flags & CFileLogEx::kEnabled) && FilterPasses(category, fileLog->filter)) {
    fileLog->LogToFile(line, complete ? kWriteAppend | kWriteLineEnd : kWriteAppend);
  }
}

void LogEvent(CKeeperView& view, CAppFileLog* fileLog, uint32_t category, const std::string& line, bool complete) {
  LogToCurrentFileLog(fileLog, category, line, complete);
  if (category & kLogFileOnly) return;
  if (view.LogListExists()) view.AddLogLine(line, complete);
}

void WriteLogMessage(CKeeperView& view, CAppFileLog* fileLog, uint32_t category, bool complete, unsigned id,
                     const std::string& arg) {
  WriteLogLine(view, fileLog, category, complete, FormatString(id, arg));
}

void WriteLogLine(CKeeperView& view, CAppFileLog* fileLog, uint32_t category, bool complete,
                  const std::string& rawText) {
  std::string text = rawText.substr(0, kMaxLogText);
  if (view.LogListExists()) {
    // A progress line replaces the progress line before it.
    if (!text.empty() && text[0] == '>' && view.LastLogLineContains(">")) view.DeleteLastLogLine();
    std::string line = g_prevLineComplete ? plat::FormatLocalTime("%a:%X: ", Clock().Now()) + text : text;
    LogEvent(view, fileLog, category, line, complete);
  }
  g_prevLineComplete = complete;
}

void ResetLogLines() { g_prevLineComplete = true; }

}  // namespace keeper
