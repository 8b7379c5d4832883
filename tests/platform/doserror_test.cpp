// errno values as the DOS error numbers users see.
#include <cerrno>
#include <gtest/gtest.h>

#include "platform/core/doserror.h"

TEST(DosErrors, FromErrno) {
  const std::pair<int, int> cases[] = {
      {0, 0},         {ENOENT, 2},   {ENOTDIR, 3}, {EACCES, 5},  {EPERM, 5},        {ENOMEM, 8},
      {ENOEXEC, 11},  {EEXIST, 80},  {ENOSPC, 112}, {EDQUOT, 112}, {ENAMETOOLONG, 206}, {EPIPE, 31},
  };
  for (const auto& [err, dos] : cases) EXPECT_EQ(plat::DosErrorFromErrno(err), dos) << err;
}
