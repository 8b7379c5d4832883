// The network transports: Winsock (directly or through a SOCKS4 proxy, inside the CONNECT
// dialog), the second socket library, and the telnet client protocol both speak.
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"
#include "platform/comm/sockets.h"
#include "platform/core/messages.h"

// The HostName text of the open connection (window title, FTP default host, menus).
extern ShortStr ConnectedHost;
// The local IPv4 address of the Winsock connection, dotted (at most 20), else empty.
extern ShortStr LocalIpText;

// Telnet option bytes.
enum : uint8_t {
  kTelnetSE = 240, kTelnetBRK = 243, kTelnetSB = 250, kTelnetWILL = 251, kTelnetWONT = 252,
  kTelnetDO = 253, kTelnetDONT = 254, kTelnetIAC = 255,
  kOptEcho = 1, kOptSga = 3, kOptTtype = 24, kOptNaws = 31, kOptOldEnviron = 36, kOptNewEnviron = 39,
};

struct TelnetNegotiationRecord {
  uint8_t count = 0;        // bytes collected of the current command (0 = none)
  uint8_t buffer[10] = {};  // IAC, verb, option, subnegotiation bytes
  bool sbIac = false;       // inside a subnegotiation the last byte was IAC
  bool sbOverflow = false;  // the subnegotiation outgrew the buffer: dropped at its IAC SE
  bool echo = false, sga = false, naws = false, ttype = false, oldEnviron = false, newEnviron = false;
  int32_t ttypePosition = 0;
};
extern TelnetNegotiationRecord TelnetNegotiation;

// Winsock connection set-up: names, ports and addresses of the host and SOCKS server.
struct WinsockSetupRecord {
  std::string libraryPath;  // what the Winsock binding found (About Winsock)
  std::string hostName, socksName;
  uint32_t hostPort = 23, socksPort = 1080;
  uint32_t hostAddress = 0, socksAddress = 0;  // network order
  plat::wsa::HostEntry lookup;                 // result area of the asynchronous look-up
  int lookupHandle = 0;
  uint64_t socksDeadlineMs = 0;
};
extern WinsockSetupRecord WinsockSetup;

// The CONNECT dialog while it runs: the window its steps and notifications go to, the box
// the user sees (a modeless dialog with the progress text and Cancel), and the text of
// item 101.
extern plat::WindowId ConnectDialogWindow;
extern plat::WindowId ConnectDialogBox;
extern ShortStr ConnectDialogText;

void ResetCommws();

// "name[:port]" -> name and port (default when there is no ":"; ":" without digits: 0).
void SplitHostAndPort(const std::string& text, std::string& name, uint32_t& port, uint32_t defaultPort);

void WinsockBind();
int WinsockStartup();
void WinsockEnsureLoaded();
void WlibBind();
int WinsockOpen(bool fresh);
int WlibOpen(bool fresh);
int WinsockErrorPoll();
int WlibErrorPoll();
intptr_t ConnectDlgProc(plat::WindowId dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

bool TelnetSendOption(uint8_t verb, uint8_t option);
// One step over the byte at the head of the receive ring; true when a literal 255 data
// byte is there (consumed only with consume).
bool TelnetProcessCommand(bool consume);
bool TelnetCommandPending();
void ResetTelnetNegotiation();
void TelnetSendTermType();
void TelnetSendEnviron();
bool TelnetSendWindowSize(int columns, int rows);
