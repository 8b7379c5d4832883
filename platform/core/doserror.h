// DOS-style error numbers. Users see these numbers ("CALL ERROR:  5", RUN/S "-2"), so every
// failure of a file or process service is turned from errno into one of them by one table:
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied, 6 invalid
// handle, 8 not enough memory, 10 bad environment, 11 bad format, 17 not the same device,
// 19 write-protected, 31 general failure, 32 sharing violation, 80 file exists, 87 invalid
// parameter, 112 disk full, 145 folder not empty, 206 name too long.
#pragma once

namespace plat {

// The DOS number of an errno value (0 stays 0; anything unlisted is a general failure, 31).
int DosErrorFromErrno(int err);

}  // namespace plat
