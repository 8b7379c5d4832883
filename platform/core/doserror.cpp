// errno to DOS error numbers, one table.
#include "doserror.h"

#include <cerrno>

namespace plat {

namespace {

struct ErrnoMapping {
  int err, dos;
};

constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, kDosFileNotFound},       {ENOTDIR, kDosPathNotFound},     {ELOOP, kDosPathNotFound},
    {EMFILE, kDosTooManyOpenFiles},   {ENFILE, kDosTooManyOpenFiles},  {EACCES, kDosAccessDenied},
    {EPERM, kDosAccessDenied},        {EISDIR, kDosAccessDenied},      {ETXTBSY, kDosAccessDenied},
    {EBADF, kDosInvalidHandle},       {ENOMEM, kDosNotEnoughMemory},   {E2BIG, kDosBadEnvironment},
    {ENOEXEC, kDosBadFormat},         {EXDEV, kDosNotSameDevice},      {EROFS, kDosWriteProtect},
    {EIO, kDosGeneralFailure},        {EBUSY, kDosSharingViolation},   {EEXIST, kDosFileExists},
    {EINVAL, kDosInvalidParameter},   {ENOSPC, kDosDiskFull},          {EDQUOT, kDosDiskFull},
    {ENOTEMPTY, kDosDirectoryNotEmpty}, {ENAMETOOLONG, kDosNameTooLong},
};

}  // namespace

int DosErrorFromErrno(int err) {
  if (err == 0) return 0;
  for (const ErrnoMapping& m : kErrnoTable)
    if (m.err == err) return m.dos;
  return kDosGeneralFailure;
}

}  // namespace plat
