// File functions and the dispatch of the file and program keywords.
#include "filefuncs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Readdir.h"
#include "args.h"
#include "myprintr.h"
#include "platform/core/replacefile.h"
#include "resstr.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
ShortStr CurrentDirectory = Cut(DosGetDir(), kCurrentDirectoryMax);  // the folder the program starts in

namespace {

constexpr std::size_t kPrintBlock = 250;
constexpr std::size_t kCopyBlock = 2048;
constexpr int kCharFormOem = 1;

// A confined host line writes, renames and deletes only inside the download folder. The
// refusal answers "03" (reply), says so (message), or nothing (silent).
enum class Report { Message, Silent, Reply };
bool RefusedOutsideFolder(const std::string& path, Report report) {
  if (HostPathAllowed(path)) return false;
  if (report == Report::Reply)
    SetHostReply("03");
  else if (report == Report::Message)
    ShowError(ResString(616) + S::DownloadDir.get());
  return true;
}

void Answer(Report report, bool ok, int failureMessage) {
  if (report == Report::Reply)
    SetHostReply(ok ? "00" : "01");
  else if (!ok && report == Report::Message)
    ShowError(ResString(failureMessage));
}

// read() and write() that go on after a signal.
ssize_t ReadSome(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}
bool WriteAll(int fd, const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    buf += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The Windows printer: blocks of 250 bytes as OEM text, wizard-eligible. A block is
// printed whole, NUL bytes included.
// To the Windows printer, or byte for byte to the printer device (a port, a queue, or a
// file in the printer folder) when the printer is another name.
bool CopyToPrinter(int in, bool windowsPrinter) {
  char block[kPrintBlock];
  for (;;) {
    ssize_t n = ReadSome(in, block, sizeof block);
    if (n <= 0) return n == 0;
    const std::string text(block, static_cast<std::size_t>(n));
    if (!(windowsPrinter ? PrintPassthrough(text, kCharFormOem, 0, true) : PrnWriteWithRetry(text, kCharFormOem, 0)))
      return false;
    Services.pollKeyboard(false);
  }
}

// Blocks of 2048 bytes until the source ends; a short write fails the copy.
bool CopyBlocks(int in, int out) {
  char block[kCopyBlock];
  for (;;) {
    ssize_t n = ReadSome(in, block, sizeof block);
    if (n <= 0) return n == 0;
    if (!WriteAll(out, block, static_cast<std::size_t>(n))) return false;
    Services.pollKeyboard(false);
  }
}

bool CopyToFile(int in, const std::string& target) {
  struct stat from{}, to{};
  if (fstat(in, &from) != 0) return false;
  const bool exists = ::stat(target.c_str(), &to) == 0;
  if (exists && to.st_dev == from.st_dev && to.st_ino == from.st_ino) return false;  // onto itself
  if (exists && !S_ISREG(to.st_mode)) {
    // A printer port, a pipe: written in place, as it cannot be replaced.
    int out = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return false;
    bool ok = CopyBlocks(in, out);
    return ::close(out) == 0 && ok;
  }
  plat::ReplacementFile out(target);
  if (out.fd() < 0) return false;
  mode_t mode = exists ? (to.st_mode & 07777) : (from.st_mode & 0777 & ~plat::ProcessUmask());
  return CopyBlocks(in, out.fd()) && out.Commit(mode);
}

void ChangeDirectoryFunction(FuncCall& call) {
  const ShortStr folder = NextArgWord(call);
  if (ArgumentBad(call)) return;
  // A drive alone ("C:") names the current folder of that drive: there are no drives here.
  const bool driveOnly = folder.size() == 2 && folder[1] == ':';
  if (!driveOnly && ::chdir(plat::ResolveDosPath(folder).c_str()) != 0) {
    ShowError(ResString(609));
    return;
  }
  RefreshCurrentDirectory();
}

void MakeDirectoryFunction(FuncCall& call, Report report) {
  const ShortStr folder = ExpandArgVariables(call, NextArgWord(call));
  if (ArgumentBad(call) || RefusedOutsideFolder(folder, report)) return;
  bool ok = !folder.empty() && ::mkdir(plat::ResolveDosPath(folder).c_str(), 0777) == 0;
  Answer(report, ok, 612);
}

void RenameFunction(FuncCall& call) {
  const ShortStr oldName = ExpandArgVariables(call, NextArgWord(call));
  const ShortStr newName = ExpandArgVariables(call, NextArgWord(call));
  if (ArgumentBad(call)) return;
  if (RefusedOutsideFolder(oldName, Report::Message) || RefusedOutsideFolder(newName, Report::Message)) return;
  RenameFileFunction(oldName, newName);
}

void CopyFunction(FuncCall& call, Report report) {
  const ShortStr source = ExpandArgVariables(call, NextArgWord(call));
  const ShortStr target = ExpandArgVariables(call, NextArgWord(call));
  if (ArgumentBad(call)) return;
  if (!SameTextNoCase(target, "WPRN") && RefusedOutsideFolder(target, report)) return;
  CopyFileFunction(source, target, report == Report::Reply);
}

// Opens the source and hands it to copy; a failure is answered as report asks (621).
bool CopySourceWith(const ShortStr& source, Report report, const std::function<bool(int)>& copy) {
  bool ok = false;
  const int in = ::open(plat::ResolveDosPath(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    ok = copy(in);
    ok = ::close(in) == 0 && ok;
  }
  Answer(report, ok, 621);
  return ok;
}

// The file goes to the user's printer (never a folder of the host's choosing).
void PrintFileFunction(FuncCall& call) {
  const ShortStr file = ExpandArgVariables(call, RestOfLine(call));
  if (ArgumentBad(call)) return;
  const bool windowsPrinter = SameTextNoCase(S::PrinterName.get(), "WPRN");
  CopySourceWith(file, Report::Message, [windowsPrinter](int in) { return CopyToPrinter(in, windowsPrinter); });
}

// Renames without ever replacing: the kernel refuses an existing target; where the file
// system cannot say so, a hard link (which never replaces either) stands in.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace

void ResetFileFunctions() { RefreshCurrentDirectory(); }

void RefreshCurrentDirectory() { CurrentDirectory = Cut(DosGetDir(), kCurrentDirectoryMax); }

void DeleteFileFunction(const ShortStr& name, int mode) {
  const Report report = mode == 2 ? Report::Reply : (mode == 1 ? Report::Silent : Report::Message);
  if (RefusedOutsideFolder(name, report)) return;
  bool deleted = PlainFileExists(name) && std::remove(plat::ResolveDosPath(name).c_str()) == 0;
  if (report == Report::Reply)
    SetHostReply(deleted ? "00" : "01");
  else if (!deleted && report == Report::Message)
    ShowError(ResString(619) + name);
}

void RenameFileFunction(const ShortStr& oldName, const ShortStr& newName) {
  if (!PlainFileExists(oldName)) {
    ShowError(ResString(611) + oldName);
    return;
  }
  const ShortStr exists = ResString(617) + ":" + newName;
  if (PlainFileExists(newName)) {
    ShowError(exists);
    return;
  }
  int err = RenameNoReplace(plat::ResolveDosPath(oldName), plat::ResolveDosPath(newName));
  if (err == EEXIST)
    ShowError(exists);
  else if (err != 0)
    ShowError(ResString(603) + "RENAME");
}

bool CopyFileFunction(const ShortStr& source, const ShortStr& target, bool reply) {
  return CopySourceWith(source, reply ? Report::Reply : Report::Message, [&target](int in) {
    return SameTextNoCase(target, "WPRN") ? CopyToPrinter(in, true) : CopyToFile(in, plat::ResolveDosPath(target));
  });
}

namespace {

void DeleteFunction(FuncCall& call) {
  ShortStr name = ExpandArgVariables(call, NextArgWord(call));
  if (!ArgumentBad(call))
    DeleteFileFunction(name, call.code == FuncCode::kDelete ? 0 : (call.code == FuncCode::kDeleteN ? 1 : 2));
}

void DirectoryListFunction(FuncCall& call) {
  ShortStr path = NextArgWord(call);
  if (!ArgumentBad(call)) DirFunction(path, call.code == FuncCode::kDirS);
}

void ProgramFunction(FuncCall& call) { RunProgramFunction(call); }

void DocumentFunction(FuncCall& call) { ShellDocumentFunction(call, call.code == FuncCode::kWinprint); }

const FuncHandlerEntry kFileHandlers[] = {
    {FuncCode::kDelete, DeleteFunction},
    {FuncCode::kDeleteN, DeleteFunction},
    {FuncCode::kDeleteS, DeleteFunction},
    {FuncCode::kRename, RenameFunction},
    {FuncCode::kCopy, [](FuncCall& call) { CopyFunction(call, Report::Message); }},
    {FuncCode::kCopyS, [](FuncCall& call) { CopyFunction(call, Report::Reply); }},
    {FuncCode::kPrintfile, PrintFileFunction},
    {FuncCode::kMkdir, [](FuncCall& call) { MakeDirectoryFunction(call, Report::Message); }},
    {FuncCode::kMkdirS, [](FuncCall& call) { MakeDirectoryFunction(call, Report::Reply); }},
    {FuncCode::kCd, ChangeDirectoryFunction},
    {FuncCode::kDir, DirectoryListFunction},
    {FuncCode::kDirS, DirectoryListFunction},
    {FuncCode::kRun, ProgramFunction},
    {FuncCode::kRunN, ProgramFunction},
    {FuncCode::kRunS, ProgramFunction},
    {FuncCode::kLaunch, ProgramFunction},
    {FuncCode::kWinstart, DocumentFunction},
    {FuncCode::kWinprint, DocumentFunction},
    {FuncCode::kClone, [](FuncCall&) { CloneFunction(); }},
};

}  // namespace

std::span<const FuncHandlerEntry> FileHandlers() { return kFileHandlers; }
