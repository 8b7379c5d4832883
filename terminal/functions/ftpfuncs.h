// FTPGET, FTPGET/S, FTPPUT and FTPPUT/S: one file between the PC and an FTP server.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "args.h"
#include "helpers.h"

// The parts of an address word: "path", or "user[:password]@host[:port]/path".
struct FtpAddress {
  std::string user, password, host, remotePath;
  uint32_t port = 21;
  bool valid = true;
};
// Splits an address word and fills in the defaults: the UserName setting, the connected
// host's name without its port, port 21. The stored password goes only to that default
// host; any other host gets the password the address names, or none. A user, password or
// host whose escapes decode to control bytes makes the address invalid.
FtpAddress ParseFtpAddress(const std::string& address);

// The handler of the four keywords (action codes 189 to 192).
void FtpFunction(FuncCall& call);

// FTPGET, FTPPUT and their /S forms.
std::span<const FuncHandlerEntry> FtpHandlers();
