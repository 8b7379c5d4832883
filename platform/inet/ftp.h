// FTP over libcurl, shaped like the Internet calls the emulator makes: an Internet handle
// (agent name, the system's proxy settings from ftp_proxy/all_proxy/no_proxy), a
// connection handle (host, port, user, password), one get or put, and closing both.
// Nothing reaches the network before the get or the put, so a host that cannot be reached
// or a refused login shows up as a failed get or put.
//
// A get is written to a temporary file beside the local name and renamed over it only when
// the whole file has arrived: a failed get never leaves a partial file under that name.
// ASCII mode is FTP type A with the Linux line ends locally: CR LF from the server is
// written as LF (a lone CR too), and LF is sent as CR LF.
#pragma once

#include <functional>
#include <string>

namespace plat {

using InternetHandle = int;  // 0 = none

// What the calls do not say: passive mode unless active is asked for (the environment
// variable ORVEX_FTP_ACTIVE set to anything but "" or "0"), and the time-outs.
struct FtpOptions {
  bool activeMode = false;
  long connectSeconds = 30;   // TCP connect to the server
  long responseSeconds = 60;  // each answer of the server on the control connection
  long lowSpeedSeconds = 60;  // a transfer that moves no byte for this long fails
};
// The options in force; read from the environment at the first call, changeable after.
FtpOptions& FtpSettings();

// The FTP library is initialised (first call initialises it); false when it cannot be.
bool InternetLibraryReady();

InternetHandle InternetOpen(const std::string& agent);
// A connection handle under an Internet handle; 0 when the Internet handle is not open.
InternetHandle InternetConnect(InternetHandle internet, const std::string& host, unsigned port,
                               const std::string& user, const std::string& password);
// Downloads remotePath (relative to the login folder unless it begins with "/") to
// localPath, replacing a file that exists there. ascii: type A, else type I.
bool FtpGetFile(InternetHandle connection, const std::string& remotePath, const std::string& localPath,
                bool ascii);
// Uploads localPath (a regular file) to remotePath.
bool FtpPutFile(InternetHandle connection, const std::string& localPath, const std::string& remotePath,
                bool ascii);
// Closes a connection handle, or an Internet handle with the connections under it.
bool InternetCloseHandle(InternetHandle handle);

// While a get or put runs, the program's own work goes on: the hook is called at least
// every 50 ms (it runs the program's loop and reads the keyboard) and returns false to give
// the transfer up, which then fails with FtpLastError() "stopped" (a get leaves no file).
// An empty hook: nothing is called.
void SetFtpWaitHook(std::function<bool()> hook);

// The text of the last get or put failure (libcurl's), empty after a success.
const std::string& FtpLastError();

// Every handle closed and the options back to the environment's (tests).
void ResetInternet();

}  // namespace plat
