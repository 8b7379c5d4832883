// DOS-style error numbers. Users see these numbers ("CALL ERROR: 5", RUN/S "-2"), so every
// failure of a file or process service is turned from errno into one of them by one table.
#pragma once

namespace plat {

enum : int {
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosNotEnoughMemory = 8,
  kDosBadEnvironment = 10,
  kDosBadFormat = 11,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosWriteProtect = 19,
  kDosGeneralFailure = 31,
  kDosSharingViolation = 32,
  kDosFileExists = 80,
  kDosInvalidParameter = 87,
  kDosDiskFull = 112,
  kDosDirectoryNotEmpty = 145,
  kDosNameTooLong = 206,
};

// The DOS number of an errno value (0 stays 0; anything unlisted is a general failure).
int DosErrorFromErrno(int err);

}  // namespace plat
