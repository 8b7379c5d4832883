// Sockets as the telnet transports expect them: Winsock-style calls that report Winsock
// error numbers and announce progress with window messages, and the BSD-style second
// socket library that reports BSD error numbers (35 = would block). Both run on the same
// Linux sockets; users see the numbers, so one table makes them from errno.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/messages.h"

namespace plat::wsa {

// Winsock error numbers users see.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSAHOST_NOT_FOUND = 11001,
  WSATRY_AGAIN = 11002,
  WSANO_RECOVERY = 11003,
  WSANO_DATA = 11004,
};

// BSD error number of "the call would block" in the second socket library.
constexpr int kBsdWouldBlock = 35;

// Notification events (the lParam low word of a select reply).
enum : long { FD_READ = 0x01, FD_WRITE = 0x02, FD_OOB = 0x04, FD_ACCEPT = 0x08, FD_CONNECT = 0x10, FD_CLOSE = 0x20 };

constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;

int ErrorFromErrno(int err);     // Winsock number
int BsdErrorFromErrno(int err);  // BSD number
// Winsock number of a getaddrinfo result code (11001, 11002, 11003, 11004).
int ErrorFromLookup(int gaiResult);

// The select and look-up replies carry the event (or buffer length) in the low word and the
// error in the high word of lParam.
inline intptr_t MakeReply(unsigned low, int error) {
  return static_cast<intptr_t>((static_cast<uint32_t>(error & 0xFFFF) << 16) | (low & 0xFFFF));
}
inline unsigned ReplyEvent(intptr_t lParam) { return static_cast<unsigned>(lParam) & 0xFFFF; }
inline int ReplyError(intptr_t lParam) { return static_cast<int>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF); }

// The calling thread's last Winsock error.
int GetLastError();
void SetLastError(int error);

// Start-up grants the version asked for when it is 1.1 or later (low byte major).
int Startup(uint16_t versionAsked, uint16_t& versionGranted);
int Cleanup();
bool IsStarted();

// Each call returns -1 on failure and leaves the Winsock error in GetLastError.
int Socket();  // IPv4 stream socket
int Connect(int s, uint32_t addressNet, uint16_t portNet);
int Recv(int s, void* buffer, int count, bool peek = false);
int Send(int s, const void* bytes, int count);
int CloseSocket(int s);
int SetNonBlocking(int s, bool on);          // ioctlsocket FIONBIO
int BytesWaiting(int s, unsigned long& n);   // ioctlsocket FIONREAD
int SelectReadable(int s, int timeoutMs);    // 1 readable, 0 not, -1 error
int WaitWritable(int s, int timeoutMs);      // 1 writable, 0 not, -1 error
bool PeerClosed(int s);                      // the peer has shut its side (bytes may still wait)
int GetSockName(int s, uint32_t& addressNet);
int SetSockOptInt(int s, int level, int option, int value);

uint16_t Htons(uint16_t v);
// Dotted text to a network-order address; kInaddrNone when the text is not one.
uint32_t InetAddr(const std::string& text);
std::string InetNtoa(uint32_t addressNet);

// A name look-up result: IPv4 addresses in network order.
struct HostEntry {
  std::vector<uint32_t> addresses;
};
bool GetHostByName(const std::string& name, HostEntry& out);
// Looks the name up on a helper thread; the reply message (wParam = the handle, lParam =
// MakeReply(entry count, Winsock error)) is posted to window once result is filled.
// Returns the request handle, 0 when it cannot start.
int AsyncGetHostByName(WindowId window, uint32_t message, const std::string& name, HostEntry* result);
int CancelAsyncRequest(int handle);

// Registers window notifications for a socket (replacing earlier ones; events 0 cancels)
// and makes the socket non-blocking. FD_CONNECT is posted once with the connect result;
// FD_READ is posted when data (or the peer's close) wait, and again only after the next Recv.
int AsyncSelect(int s, WindowId window, uint32_t message, long events);

// A blocking call in progress (never on this single-threaded stand-in) and its cancel.
bool IsBlocking();
int CancelBlockingCall();

// Closes every socket and request (tests).
void ResetSockets();

}  // namespace plat::wsa

// The second socket library: BSD calls and numbers over the same sockets.
namespace plat::wlib {

constexpr unsigned long kFionbio = 26238;  // the library's ioctl code for non-blocking mode

// Host name (or dotted text) to a network-order IPv4 address; -1 when it cannot be resolved.
int32_t HostNameToAddress(const std::string& name);
int Socket(int family, int type, int protocol);
// record: the 16-byte address record {family, port (network order), address, 8 zeros}.
int Connect(int s, const uint8_t* record, int length);
int Ioctl(int s, unsigned long code, unsigned long* value);
int Receive(int s, void* buffer, int count);
int Send(int s, const void* bytes, int count);
int LastError();
int Close(int s);
uint16_t Htons(uint16_t v);

}  // namespace plat::wlib
