// errno to DOS error numbers, one table.
#include "doserror.h"

#include <cerrno>

namespace plat {

namespace {

struct ErrnoMapping {
  int err, dos;
};

constexpr int kGeneralFailure = 31;

constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, 2},  {ENOTDIR, 3}, {ELOOP, 3},   {EMFILE, 4},   {ENFILE, 4},    {EACCES, 5},     {EPERM, 5},
    {EISDIR, 5},  {ETXTBSY, 5}, {EBADF, 6},   {ENOMEM, 8},   {E2BIG, 10},    {ENOEXEC, 11},   {EXDEV, 17},
    {EROFS, 19},  {EIO, 31},    {EBUSY, 32},  {EEXIST, 80},  {EINVAL, 87},   {ENOSPC, 112},   {EDQUOT, 112},
    {ENOTEMPTY, 145}, {ENAMETOOLONG, 206},
};

}  // namespace

int DosErrorFromErrno(int err) {
  if (err == 0) return 0;
  for (const ErrnoMapping& m : kErrnoTable)
    if (m.err == err) return m.dos;
  return kGeneralFailure;
}

}  // namespace plat
