// Winsock and the second socket library as transports of the line, the CONNECT dialog with
// its SOCKS4 exchange, and the telnet client protocol.
#include "COMMWS.h"

#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

#include "services.h"
#include "comm_io.h"
#include "platform/core/clock.h"
#include "platform/core/loop.h"
#include "platform/gui/dialog.h"
#include "platform/gui/display.h"
#include "resstr.h"
#include "vars.h"
#include "dialogs.inc"

// ---- Unit state ----
ShortStr ConnectedHost;
ShortStr LocalIpText;
TelnetNegotiationRecord TelnetNegotiation;
WinsockSetupRecord WinsockSetup;
plat::WindowId ConnectDialogWindow = 0;
plat::WindowId ConnectDialogBox = 0;
ShortStr ConnectDialogText;

namespace {
// The CONNECT dialog's outcome: -1 running, 0 failed (CommError holds why), 1 connected.
int gDialogResult = -1;

constexpr uint64_t kSocksTimeoutMs = 120000;
constexpr uintptr_t kSocksTimer = 1;
constexpr int kProgressItem = 101;

// The dialog's own steps, posted to itself as commands, and its notification messages.
enum : uintptr_t { kCmdOpen = 1001, kCmdResolveHost, kCmdResolveSocks, kCmdConnectHost, kCmdConnectSocks };
enum : uint32_t {
  kMsgHostResolved = plat::WM_USER + 10,
  kMsgSocksResolved,
  kMsgHostConnected,
  kMsgSocksConnected,
};

// SOCKS4 reply codes and the pending errors of the SOCKS exchange.
constexpr uint8_t kSocksGranted = 90;
constexpr int32_t kErrSocksTimeout = 12007, kErrCancelled = 12009, kErrSocksRefused = 12010,
                  kErrSocksShortReply = 12011;
}  // namespace

void ResetCommws() {
  ConnectedHost.clear();
  LocalIpText.clear();
  TelnetNegotiation = TelnetNegotiationRecord{};
  WinsockSetup = WinsockSetupRecord{};
  ConnectDialogWindow = 0;
  ConnectDialogBox = 0;
  ConnectDialogText.clear();
  gDialogResult = -1;
}

void SplitHostAndPort(const std::string& text, std::string& name, uint32_t& port, uint32_t defaultPort) {
  std::size_t colon = text.find(':');
  name = text.substr(0, colon);
  if (colon == std::string::npos) {
    port = defaultPort;
    return;
  }
  uint32_t v = 0;
  for (std::size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(text[i] - '0'), 65535);
  port = v;
}

// ---- Binding the libraries ----

void WinsockBind() {
  WinsockSetup.libraryPath = "Linux sockets";
  CommState.transport[kCommWinsock] = kTransportClosed;
  WinsockStartup();
}

int WinsockStartup() {
  uint16_t granted = 0;
  if (plat::wsa::Startup(0x0101, granted) != 0) {
    CommState.transport[kCommWinsock] = kTransportMissing;
    return 0;
  }
  if (granted != 0x0101) {
    plat::wsa::Cleanup();
    CommState.transport[kCommWinsock] = kTransportMissing;
  }
  return granted;
}

void WinsockEnsureLoaded() {
  if (!plat::wsa::IsStarted()) WinsockBind();
}

void WlibBind() {
  CommState.socketLibError = 0;
  CommState.transport[kCommSocketLib] = kTransportClosed;
}

int WinsockErrorPoll() {
  int e = plat::wsa::GetLastError();
  if (e != 0 && e != plat::wsa::WSAEWOULDBLOCK) {
    CommState.CommError = e;
    CommState.lastWinsockError = e;
  }
  plat::wsa::SetLastError(0);  // taken: the same failure is not reported twice
  return CommState.CommError;
}

int WlibErrorPoll() {
  if (CommState.socketLibError != 0 && CommState.CommError == 0) CommState.CommError = CommState.socketLibError;
  CommState.socketLibError = 0;
  return CommState.CommError;
}

// ---- After a connection is made (both libraries) ----

namespace {
void SendInitialOffers() {
  bool wasBusy = CommState.busy;
  CommState.busy = true;  // CommCharReady stays out while the offers go
  TelnetSendOption(kTelnetDO, kOptEcho);
  TelnetSendOption(kTelnetWILL, kOptTtype);
  TelnetSendOption(kTelnetWILL, kOptNaws);
  TelnetSendOption(kTelnetWILL, kOptOldEnviron);
  CommState.busy = wasBusy;
}

void ConnectionMade(int transport) {
  CommState.transport[transport] = kTransportOpen;
  CommState.CommError = 0;
  ResetTelnetNegotiation();
  ConnectedHost = S::HostName.get();
  SendInitialOffers();
}

// The pending error of a failed Winsock open, as the open code.
int OpenCodeOf(int32_t error) {
  switch (error) {
    case plat::wsa::WSAETIMEDOUT:
    case kErrSocksTimeout: return 11;
    case plat::wsa::WSAECONNREFUSED: return 16;
    case 12008: return 12;
    case kErrCancelled: return 13;
    case kErrSocksRefused: return 14;
    case kErrSocksShortReply: return 15;
    case plat::wsa::WSAHOST_NOT_FOUND:
    case plat::wsa::WSANO_DATA: return 8;
    default: break;
  }
  if (error > 9999) {
    CommState.lastWinsockError = error;
    return 17;
  }
  return 8;
}

bool RunConnectDialog();
}  // namespace

// ---- Winsock ----

int WinsockOpen(bool fresh) {
  namespace wsa = plat::wsa;
  if (CommState.transport[kCommWinsock] != kTransportClosed) return 6;
  if (!fresh) return 0;
  if (S::HostName.empty()) return 8;
  if (CommState.connection >= 0) wsa::AsyncSelect(CommState.connection, 0, 0, 0);
  CommState.notifyWindow = 0;
  SplitHostAndPort(S::HostName.get(), WinsockSetup.hostName, WinsockSetup.hostPort, 23);
  SplitHostAndPort(S::SocksServer.get(), WinsockSetup.socksName, WinsockSetup.socksPort, 1080);
  const int s = wsa::Socket();
  if (s < 0) return 7;
  CommState.connection = s;
  CommState.transport[kCommWinsock] = kTransportConnecting;

  if (!RunConnectDialog()) {
    wsa::CloseSocket(s);
    CommState.connection = -1;
    CommState.transport[kCommWinsock] = kTransportClosed;
    Services.refreshWindowTitle();
    int32_t error = CommState.CommError;
    CommState.CommError = 0;  // turned into the open code
    return OpenCodeOf(error);
  }
  uint32_t local = 0;
  LocalIpText = wsa::GetSockName(s, local) == 0 ? Cut(wsa::InetNtoa(local), 20) : ShortStr();
  if (wsa::SetNonBlocking(s, true) != 0) {
    // The socket is given back rather than left behind.
    WinsockErrorPoll();
    wsa::CloseSocket(s);
    CommState.connection = -1;
    CommState.transport[kCommWinsock] = kTransportClosed;
    return 10;
  }
  ConnectionMade(kCommWinsock);
  if (wsa::SetSockOptInt(s, SOL_SOCKET, SO_OOBINLINE, 1) != 0)
    plat::MessageBox(0, "setsockopt(SO_OOBINLINE) error: " + std::to_string(wsa::GetLastError()), "Orvex",
                     plat::MB_OK);
  CommState.readMode = 1;
  if (S::KeepAlive.on()) wsa::SetSockOptInt(s, SOL_SOCKET, SO_KEEPALIVE, 1);
  Services.refreshWindowTitle();
  CommScheduleLinePoll();
  return 0;
}

// ---- The CONNECT dialog ----

namespace {
void SetDialogText(const std::string& text) {
  ConnectDialogText = Cut(text);
  if (plat::Dialog* box = plat::FindDialog(ConnectDialogBox)) box->SetItemText(kProgressItem, ConnectDialogText);
}

void EndDialog(bool success, int32_t error) {
  if (ConnectDialogWindow) plat::KillTimer(ConnectDialogWindow, kSocksTimer);
  if (!success) CommState.CommError = error;
  if (!success && error > 9999 && error < 12000) CommState.lastWinsockError = error;  // a Winsock number
  gDialogResult = success ? 1 : 0;
}

void PostStep(uintptr_t step) { plat::PostMessage(ConnectDialogWindow, plat::WM_COMMAND, step); }

void AddressKnown(bool socks, uint32_t address) {
  if (socks) {
    WinsockSetup.socksAddress = address;
    PostStep(kCmdConnectSocks);
  } else {
    WinsockSetup.hostAddress = address;
    PostStep(WinsockSetup.socksName.empty() ? kCmdConnectHost : kCmdResolveSocks);
  }
}

// A name looked up at once; false ends the dialog with the look-up's error.
bool LookUpNow(const std::string& name, uint32_t& address) {
  plat::wsa::HostEntry entry;
  if (!plat::wsa::GetHostByName(name, entry)) {
    EndDialog(false, plat::wsa::GetLastError());
    return false;
  }
  address = entry.addresses.front();
  return true;
}

void ResolveStep(bool socks) {
  const std::string& name = socks ? WinsockSetup.socksName : WinsockSetup.hostName;
  uint32_t address = plat::wsa::InetAddr(name);
  if (address == plat::wsa::kInaddrNone) {
    SetDialogText(ResString(401) + name);
    WinsockSetup.lookup.addresses.clear();
    WinsockSetup.lookupHandle = plat::wsa::AsyncGetHostByName(
        ConnectDialogWindow, socks ? kMsgSocksResolved : kMsgHostResolved, name, &WinsockSetup.lookup);
    if (WinsockSetup.lookupHandle) return;  // the reply continues
    if (!LookUpNow(name, address)) return;
  }
  AddressKnown(socks, address);
}

void ResolvedStep(bool socks, intptr_t reply) {
  WinsockSetup.lookupHandle = 0;
  if (int error = plat::wsa::ReplyError(reply)) {
    EndDialog(false, error);
    return;
  }
  uint32_t address = 0;
  if (!WinsockSetup.lookup.addresses.empty())
    address = WinsockSetup.lookup.addresses.front();
  else if (!LookUpNow(socks ? WinsockSetup.socksName : WinsockSetup.hostName, address))
    return;
  AddressKnown(socks, address);
}

void ConnectStep(bool socks) {
  namespace wsa = plat::wsa;
  const int s = CommState.connection;
  SetDialogText(ResString(402) + (socks ? WinsockSetup.socksName : WinsockSetup.hostName));
  if (wsa::AsyncSelect(s, ConnectDialogWindow, socks ? kMsgSocksConnected : kMsgHostConnected, wsa::FD_CONNECT) != 0) {
    EndDialog(false, wsa::GetLastError());
    return;
  }
  uint32_t address = socks ? WinsockSetup.socksAddress : WinsockSetup.hostAddress;
  uint32_t port = socks ? WinsockSetup.socksPort : WinsockSetup.hostPort;
  if (wsa::Connect(s, address, wsa::Htons(static_cast<uint16_t>(port))) != 0 &&
      wsa::GetLastError() != wsa::WSAEWOULDBLOCK) {
    wsa::AsyncSelect(s, 0, 0, 0);
    EndDialog(false, wsa::GetLastError());
  }
}

void SendSocksRequest() {
  SetDialogText(ResString(402) + WinsockSetup.hostName);
  const uint32_t port = WinsockSetup.hostPort;
  const auto* addr = reinterpret_cast<const uint8_t*>(&WinsockSetup.hostAddress);  // network order
  const uint8_t request[9] = {4, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port),
                              addr[0], addr[1], addr[2], addr[3], 0};
  if (plat::wsa::Send(CommState.connection, request, sizeof request) != static_cast<int>(sizeof request)) {
    EndDialog(false, plat::wsa::GetLastError() ? plat::wsa::GetLastError() : kErrSocksShortReply);
    return;
  }
  WinsockSetup.socksDeadlineMs = plat::MonotonicMs() + kSocksTimeoutMs;
  plat::SetTimer(ConnectDialogWindow, kSocksTimer, 100);
}

void ConnectedStep(bool socks, intptr_t reply) {
  plat::wsa::AsyncSelect(CommState.connection, 0, 0, 0);
  if (int error = plat::wsa::ReplyError(reply)) {
    EndDialog(false, error);
    return;
  }
  if (!socks)
    EndDialog(true, 0);
  else
    SendSocksRequest();
}

// Every 100 ms: has the SOCKS server answered? A short reply may still be growing, so only
// the deadline makes it an error; a server that closes is one at once.
void SocksTimerStep() {
  namespace wsa = plat::wsa;
  const int s = CommState.connection;
  uint8_t reply[8] = {};
  int n = wsa::Recv(s, reply, 8, true);
  if (n < 0 && wsa::GetLastError() != wsa::WSAEWOULDBLOCK) {
    EndDialog(false, wsa::GetLastError());
    return;
  }
  if (n == 8) {
    if (reply[1] != kSocksGranted) {
      EndDialog(false, kErrSocksRefused);
      return;
    }
    n = wsa::Recv(s, reply, 8);
    EndDialog(n == 8 && reply[1] == kSocksGranted, kErrSocksShortReply);
    return;
  }
  if (n == 0 || (n > 0 && wsa::PeerClosed(s))) {
    EndDialog(false, kErrSocksShortReply);
    return;
  }
  if (plat::MonotonicMs() >= WinsockSetup.socksDeadlineMs) EndDialog(false, n > 0 ? kErrSocksShortReply : kErrSocksTimeout);
}

void CancelStep() {
  plat::wsa::AsyncSelect(CommState.connection, 0, 0, 0);
  if (plat::wsa::IsBlocking()) plat::wsa::CancelBlockingCall();
  if (WinsockSetup.lookupHandle) plat::wsa::CancelAsyncRequest(WinsockSetup.lookupHandle);
  WinsockSetup.lookupHandle = 0;
  EndDialog(false, kErrCancelled);
}

// The box the user sees: the progress text and Cancel (also Esc and the frame's close),
// which the dialog's steps take as their own Cancel command.
plat::WindowId ShowConnectBox() {
  const auto& templates = kDialogTemplates;
  const auto* tmpl = std::find_if(std::begin(templates), std::end(templates),
                                  [](const plat::DialogBoxTemplate& t) { return std::string_view(t.name) == "CONNECT"; });
  const plat::WindowId owner = CommLinks.terminalWindow ? CommLinks.terminalWindow() : 0;
  return plat::CreateDialog(owner, *tmpl, [](plat::Dialog&, uint32_t message, int id, unsigned) {
    if (message != plat::WM_COMMAND || id != IDCANCEL) return false;
    if (ConnectDialogWindow) PostStep(IDCANCEL);
    return true;
  });
}

bool RunConnectDialog() {
  gDialogResult = -1;
  ConnectDialogWindow = plat::RegisterWindowProc(ConnectDlgProc);
  ConnectDialogBox = ShowConnectBox();
  SetDialogText("Connecting...");
  PostStep(kCmdOpen);
  // The dialog's own message loop: the terminal window's messages keep being handled.
  plat::Message msg;
  while (gDialogResult < 0) {
    if (!plat::GetMessage(msg)) {
      CancelStep();
      plat::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    plat::DispatchMessage(msg);
    if (SessionEnding() && gDialogResult < 0) CancelStep();  // as its Cancel button
  }
  plat::KillTimer(ConnectDialogWindow, kSocksTimer);
  plat::DestroyDialog(ConnectDialogBox);
  ConnectDialogBox = 0;
  plat::UnregisterWindowProc(ConnectDialogWindow);
  ConnectDialogWindow = 0;
  return gDialogResult == 1;
}
}  // namespace

intptr_t ConnectDlgProc(plat::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (gDialogResult >= 0) return 0;  // ended: late notifications are dropped
  switch (message) {
    case plat::WM_COMMAND:
      switch (wParam & 0xFFFF) {
        case kCmdOpen: PostStep(kCmdResolveHost); break;
        case kCmdResolveHost: ResolveStep(false); break;
        case kCmdResolveSocks: ResolveStep(true); break;
        case kCmdConnectHost: ConnectStep(false); break;
        case kCmdConnectSocks: ConnectStep(true); break;
        case IDCANCEL: CancelStep(); break;
        default: break;
      }
      return 0;
    case plat::WM_CLOSE: CancelStep(); return 0;
    case kMsgHostResolved: ResolvedStep(false, lParam); return 0;
    case kMsgSocksResolved: ResolvedStep(true, lParam); return 0;
    case kMsgHostConnected: ConnectedStep(false, lParam); return 0;
    case kMsgSocksConnected: ConnectedStep(true, lParam); return 0;
    case plat::WM_TIMER:
      if (wParam == kSocksTimer) SocksTimerStep();
      return 0;
    default: return 0;
  }
}

// ---- The second socket library ----

int WlibOpen(bool) {
  namespace wlib = plat::wlib;
  if (CommState.transport[kCommSocketLib] != kTransportClosed) return 6;
  if (S::HostName.empty()) return 8;
  std::string name;
  uint32_t port = 23;
  SplitHostAndPort(S::HostName.get(), name, port, 23);
  const int32_t address = wlib::HostNameToAddress(name);
  if (address == -1) {
    CommState.socketLibError = wlib::LastError();
    return 8;
  }
  const int s = wlib::Socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    CommState.socketLibError = wlib::LastError();
    return 7;
  }
  CommState.connection = s;
  CommState.transport[kCommSocketLib] = kTransportConnecting;
  // A failed connect or ioctl gives the socket back and leaves the library usable.
  auto fail = [s](int code) {
    CommState.socketLibError = wlib::LastError();
    WlibErrorPoll();
    if (wlib::Close(s) < 0) CommState.socketLibError = wlib::LastError();
    CommState.connection = -1;
    CommState.transport[kCommSocketLib] = kTransportClosed;
    return code;
  };
  uint8_t record[16] = {AF_INET, 0};
  const uint16_t portNet = wlib::Htons(static_cast<uint16_t>(port));
  std::memcpy(record + 2, &portNet, 2);
  std::memcpy(record + 4, &address, 4);
  if (wlib::Connect(s, record, sizeof record) < 0) return fail(9);
  unsigned long nonBlocking = 1;
  if (wlib::Ioctl(s, wlib::kFionbio, &nonBlocking) < 0) return fail(10);
  ConnectionMade(kCommSocketLib);
  Services.refreshWindowTitle();
  CommScheduleLinePoll();
  return 0;
}

// ---- Telnet ----

namespace {
// The answers to a SEND of TTYPE or OLD-ENVIRON, and the window size for NAWS.
std::string TermTypeMessage();
std::string EnvironMessage();
std::string WindowSizeMessage(int columns, int rows);

bool SendBytes(const std::string& bytes) {
  return CommSendBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A value inside a subnegotiation: 255 doubled.
void AppendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kTelnetIAC) out.push_back(c);
  }
}

std::string SubnegotiationStart(uint8_t option) {
  return {static_cast<char>(kTelnetIAC), static_cast<char>(kTelnetSB), static_cast<char>(option)};
}
const std::string kSubnegotiationEnd = {static_cast<char>(kTelnetIAC), static_cast<char>(kTelnetSE)};

std::vector<std::string> ListItems(const std::string& list) {
  char sep = S::ListSeparator.get();
  if (sep == 0) sep = ';';
  std::vector<std::string> items;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t next = list.find(sep, pos);
    std::string item = list.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (!item.empty()) items.push_back(item);
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  return items;
}

// Replies to an option through the reply queue, so a host that floods requests and reads
// nothing never holds the program; a reply that is lost becomes the pending error when it
// matters.
void Reply(uint8_t verb, uint8_t option, bool mustGoOut) {
  CommQueueReply({static_cast<char>(kTelnetIAC), static_cast<char>(verb), static_cast<char>(option)}, mustGoOut);
}

// Agrees to an option the first time it is asked for; true then.
bool AgreeOnce(bool& agreed, uint8_t verb, uint8_t option, bool mustGoOut) {
  if (agreed) return false;
  agreed = true;
  Reply(verb, option, mustGoOut);
  return true;
}

void OptionVerb(uint8_t verb, uint8_t option) {
  TelnetNegotiationRecord& t = TelnetNegotiation;
  switch (verb) {
    case kTelnetWILL:
      if (option == kOptEcho) {
        AgreeOnce(t.echo, kTelnetDO, kOptEcho, true);
        S::FullDuplex.set(1);  // the host echoes
      } else if (option == kOptSga) {
        AgreeOnce(t.sga, kTelnetDO, kOptSga, true);
      } else {
        Reply(kTelnetDONT, option, true);
      }
      break;
    case kTelnetWONT:
      if (option == kOptEcho) {
        if (t.echo) {
          t.echo = false;
          Reply(kTelnetDONT, kOptEcho, false);
        }
        S::FullDuplex.set(0);  // local echo
      }
      break;
    case kTelnetDO:
      if (option == kOptTtype) {
        if (AgreeOnce(t.ttype, kTelnetWILL, kOptTtype, false)) t.ttypePosition = 0;
      } else if (option == kOptNaws) {
        if (AgreeOnce(t.naws, kTelnetWILL, kOptNaws, false)) {
          int columns = 80, rows = 25;
          CommLinks.windowSize(columns, rows);
          CommQueueReply(WindowSizeMessage(columns, rows - 1), false);
        }
      } else if (option == kOptOldEnviron) {
        AgreeOnce(t.oldEnviron, kTelnetWILL, kOptOldEnviron, false);
      } else {
        Reply(kTelnetWONT, option, false);
      }
      break;
    case kTelnetDONT: {
      bool* agreed = option == kOptTtype ? &t.ttype : option == kOptNaws ? &t.naws
                   : option == kOptOldEnviron ? &t.oldEnviron : option == kOptNewEnviron ? &t.newEnviron : nullptr;
      if (agreed && *agreed) {
        *agreed = false;
        Reply(kTelnetWONT, option, false);
      }
      break;
    }
    default:
      break;  // the byte 6: nothing
  }
}

// A complete subnegotiation: only a SEND of TTYPE or OLD-ENVIRON is answered.
void Subnegotiation() {
  const TelnetNegotiationRecord& t = TelnetNegotiation;
  if (t.count < 4 || t.buffer[3] != 1) return;  // 1 = SEND
  if (t.buffer[2] == kOptTtype && t.ttype) CommQueueReply(TermTypeMessage(), false);
  else if (t.buffer[2] == kOptOldEnviron && t.oldEnviron) CommQueueReply(EnvironMessage(), false);
}

void CollectSubnegotiationByte(uint8_t b) {
  TelnetNegotiationRecord& t = TelnetNegotiation;
  if (t.sbIac) {
    t.sbIac = false;
    if (b == kTelnetSE) {
      if (!t.sbOverflow) Subnegotiation();
      t.count = 0;
      t.sbOverflow = false;
      return;
    }
    if (b != kTelnetIAC) {  // IAC and a command inside: the subnegotiation is broken off
      t.count = 0;
      t.sbOverflow = false;
      return;
    }
    // IAC IAC: one 255 data byte, collected below.
  } else if (b == kTelnetIAC) {
    t.sbIac = true;
    return;
  }
  if (t.count < sizeof t.buffer)
    t.buffer[t.count++] = b;
  else
    t.sbOverflow = true;  // dropped when its IAC SE comes
}
}  // namespace

bool TelnetSendOption(uint8_t verb, uint8_t option) {
  const uint8_t bytes[3] = {kTelnetIAC, verb, option};
  return CommSendBuffer(bytes, 3);
}

void ResetTelnetNegotiation() { TelnetNegotiation = TelnetNegotiationRecord{}; }

bool TelnetCommandPending() { return TelnetNegotiation.count != 0; }

bool TelnetProcessCommand(bool consume) {
  CommFillRing(CommState.readMode);
  if (RingUnread() == 0) return false;
  TelnetNegotiationRecord& t = TelnetNegotiation;
  const uint8_t b = ReceiveRing.bytes[ReceiveRing.read];
  auto take = [] { ReceiveRing.read = static_cast<uint16_t>((ReceiveRing.read + 1) % kRingSize); };
  switch (t.count) {
    case 0:
      if (b == kTelnetIAC) {
        take();
        t.buffer[0] = b;
        t.count = 1;
      }
      return false;
    case 1:
      if (b == kTelnetIAC) {  // IAC IAC: a 255 data byte
        if (consume) {
          t.count = 0;
          take();
        }
        return true;
      }
      take();
      if ((b >= kTelnetWILL && b <= kTelnetDONT) || b == kTelnetSB || b == 6) {
        t.buffer[1] = b;
        t.count = 2;
      } else {
        t.count = 0;  // a two-byte command (NOP, GA, ...): nothing to do
      }
      return false;
    case 2:
      take();
      if (t.buffer[1] == kTelnetSB) {
        t.buffer[2] = b;
        t.count = 3;
        t.sbIac = t.sbOverflow = false;
      } else {
        t.count = 0;
        OptionVerb(t.buffer[1], b);
      }
      return false;
    default:
      take();
      CollectSubnegotiationByte(b);
      return false;
  }
}

namespace {
// The next name of the TermNames list (each SEND takes the next; after the last, the last
// once more, then from the start), or the terminal type's name.
std::string TermTypeMessage() {
  TelnetNegotiationRecord& t = TelnetNegotiation;
  std::string name;
  std::vector<std::string> names = ListItems(S::TermNames.get());
  if (!names.empty()) {
    if (t.ttypePosition >= 0 && t.ttypePosition < static_cast<int32_t>(names.size())) {
      name = names[static_cast<std::size_t>(t.ttypePosition++)];
    } else {
      name = names.back();  // the list has run out: once more the last, then from the start
      t.ttypePosition = 0;
    }
  } else {
    name = S::TermName.get();
    if (SameTextNoCase(name, "SCOANSI")) name = "ANSI";
  }
  std::string reply = SubnegotiationStart(kOptTtype) + '\0';
  AppendEscaped(reply, name);
  return reply + kSubnegotiationEnd;
}

std::string EnvironMessage() {
  std::string reply = SubnegotiationStart(kOptOldEnviron) + '\0';
  for (const std::string& item : ListItems(S::Environment.get())) {
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    reply.push_back('\1');  // a variable name follows
    AppendEscaped(reply, item.substr(0, eq));
    reply.push_back('\0');  // its value follows
    AppendEscaped(reply, CommLinks.expandVariables(item.substr(eq + 1)));
  }
  return reply + kSubnegotiationEnd;
}

std::string WindowSizeMessage(int columns, int rows) {
  columns = std::clamp(columns, 0, 65535);
  rows = std::clamp(rows, 0, 65535);
  const char size[4] = {static_cast<char>(columns >> 8), static_cast<char>(columns), static_cast<char>(rows >> 8),
                        static_cast<char>(rows)};
  std::string message = SubnegotiationStart(kOptNaws);
  AppendEscaped(message, std::string_view(size, 4));
  return message + kSubnegotiationEnd;
}
}  // namespace

void TelnetSendTermType() { SendBytes(TermTypeMessage()); }

void TelnetSendEnviron() { SendBytes(EnvironMessage()); }

bool TelnetSendWindowSize(int columns, int rows) {
  const uint8_t t = S::CommType.get();
  if ((t != kCommWinsock && t != kCommSocketLib) || !TelnetNegotiation.naws || !CommIsOpen()) return false;
  return SendBytes(WindowSizeMessage(columns, rows));
}
