#include "filefuncs.h"

#include <cstdio>

#include "resstr.h"
#include "state.h"

void DeleteFileFunction(const ShortStr& name, int mode) {
  if (!HostPathAllowed(name)) {
    if (mode == 2) HostReply = "03";
    return;
  }
  bool deleted = PlainFileExists(name) && std::remove(plat::ResolveDosPath(name).c_str()) == 0;
  if (mode == 2)
    HostReply = deleted ? "00" : "01";
  else if (!deleted && mode == 0)
    ShowError(ResString(619) + name);
}
