// The PicLan client library stand-in: the eleven calls of PLAN32.DLL with their return
// conventions, carrying a session over TCP.
//
// Its configuration is a text file (the emulator passes the `piclan` file of its config
// folder); without the file the library counts as missing. Lines:
//   server NAME HOST       a server name (any case) and the host it runs on
//   service N PORT         service number N (-1 = none given) is TCP port PORT
//   findcalls N            PLAN_FIND_SERVERS answers "call again" N times first (default 1)
// '#' starts a comment line.
//
// Results: negative numbers are errors (texts from PLAN_ERROR_MESSAGE_WIN); 0 from
// PLAN_FIND_SERVERS, PLAN_OPEN and PLAN_CLOSE means "not finished, call again"; every such
// answer ends by itself (a connect gives up after 10 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::plan {

enum : int {
  PLAN_ERR_NO_MEMORY = -3,
  PLAN_ERR_BAD_HANDLE = -4,
  PLAN_ERR_LOST = -5,
  PLAN_ERR_NOT_OPEN = -6,
  PLAN_ERR_NO_SERVER = -8,
  PLAN_ERR_TIMEOUT = -11,
  PLAN_ERR_NO_SERVICE = -14,  // the server does not offer this service: try another
  PLAN_ERR_SLOT_IN_USE = -20, // this memory slot is taken: try the next attempt number
};

constexpr std::size_t kServerBufferSize = 128;
constexpr std::size_t kWorkBufferSize = 256;
constexpr std::size_t kMessageBufferSize = 256;

// Loading the library: false (missing) when the configuration file cannot be read.
bool Load(const std::string& configFile);
bool Loaded();
void Unload();  // also closes every session (tests, program end)

int PLAN_INIT_MEM(int version, int blocks, int attempt, int blockSize, int flags);
int PLAN_ALLOC_PLCB(int memory, int kind, int count);
int PLAN_FIND_SERVERS(int connection, const char* serverName, int* count);
int PLAN_GET_SERVER(int connection, int index, char* serverBuffer);
int PLAN_OPEN(int connection, int mode, const char* serverBuffer, int service, int flags, char* workBuffer);
int PLAN_READ(int connection, uint8_t* dest, int room);
int PLAN_WRITE(int connection, const uint8_t* bytes, int count);
int PLAN_BREAK(int connection);
int PLAN_CLOSE(int connection);
int PLAN_TERM_MEM(int memory, int flags);
int PLAN_ERROR_MESSAGE_WIN(int result, char* text);  // text: kMessageBufferSize bytes
// The socket under an open connection, for a wait on its data (-1 when none is open).
int ConnectionFd(int connection);

}  // namespace plat::plan
