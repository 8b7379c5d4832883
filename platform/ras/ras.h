// The dial-up service: phone-book entries, connections, dialing with progress
// notifications, hang-up, status and IP addresses. Two backends: pppd (entries are the
// files of the peers folder) and a simulated line for tests and demos.
//
// Dial notifications may be produced on a helper thread; they are queued and run on the
// program's thread by DeliverRasNotifications, in arrival order. RasNotifyFd becomes
// readable while notifications wait, so the program's loop can watch it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

using RasConnHandle = uintptr_t;  // 0: none

// Connection states as the dial-up service numbers them.
enum : uint32_t {
  RASCS_OpenPort = 0,
  RASCS_PortOpened = 1,
  RASCS_ConnectDevice = 2,
  RASCS_DeviceConnected = 3,
  RASCS_AllDevicesConnected = 4,
  RASCS_Authenticate = 5,
  RASCS_Projected = 18,
  RASCS_Authenticated = 14,
  RASCS_Connected = 0x2000,
  RASCS_Disconnected = 0x2001,
};

// Error numbers of the dial-up service that callers test.
enum : uint32_t {
  RAS_ERROR_INVALID_HANDLE = 6,
  RAS_ERROR_NOT_ENOUGH_MEMORY = 8,
  RAS_ERROR_ALREADY_OPEN = 602,
  RAS_ERROR_BUFFER_TOO_SMALL = 603,
  RAS_ERROR_ASYNC_PENDING = 616,
  RAS_ERROR_CANNOT_OPEN_PHONEBOOK = 621,
  RAS_ERROR_CANNOT_FIND_ENTRY = 623,
  RAS_ERROR_DISCONNECTION = 628,
  RAS_ERROR_REMOTE_DISCONNECTION = 629,
  RAS_ERROR_USER_DISCONNECTION = 631,
  RAS_ERROR_PORT_NOT_AVAILABLE = 633,
  RAS_ERROR_UNKNOWN = 635,
  RAS_ERROR_LINE_BUSY = 676,
  RAS_ERROR_VOICE_ANSWER = 677,
  RAS_ERROR_NO_ANSWER = 678,
  RAS_ERROR_NO_CARRIER = 679,
  RAS_ERROR_NO_DIALTONE = 680,
  RAS_ERROR_AUTHENTICATION_FAILURE = 691,
  RAS_ERROR_HARDWARE_FAILURE = 692,
  RAS_ERROR_PPP_TIMEOUT = 718,
  RAS_ERROR_PROJECTION_NOT_COMPLETE = 730,
};

struct RasConnection {
  RasConnHandle handle = 0;
  std::string entry;
};

struct RasConnStatus {
  uint32_t state = RASCS_Disconnected;
  uint32_t error = 0;
};

struct RasDialParams {
  std::string entry;
  std::string user;
  std::string password;
  std::string domain;
};

// Receives (connection, state, error) for each step of a dial, on the program's thread.
using RasDialNotifier = std::function<void(RasConnHandle, uint32_t state, uint32_t error)>;

class RasService {
 public:
  virtual ~RasService() = default;
  // The phone-book entry names; an error when the phone book cannot be read.
  virtual uint32_t EnumEntries(std::vector<std::string>& names) = 0;
  // Every connection of the system, also those still being dialled.
  virtual uint32_t EnumConnections(std::vector<RasConnection>& out) = 0;
  // Starts a dial; the handle is valid at once, progress arrives through the notifier.
  virtual uint32_t Dial(const RasDialParams& params, RasDialNotifier notifier, RasConnHandle& handle) = 0;
  // Starts ending a connection; its status fails once it is gone.
  virtual uint32_t HangUp(RasConnHandle handle) = 0;
  virtual uint32_t GetConnectStatus(RasConnHandle handle, RasConnStatus& status) = 0;
  virtual uint32_t GetProjectionIp(RasConnHandle handle, std::string& client, std::string& server) = 0;
};

// The service in use (the pppd backend unless replaced).
RasService& Ras();
void SetRasService(std::unique_ptr<RasService> service);

// The service's text for an error number; empty when it has none.
std::string RasErrorString(uint32_t code);

// Notification hand-over between threads.
void QueueRasNotification(std::function<void()> routine);
int RasNotifyFd();
size_t DeliverRasNotifications();

// Drops queued notifications and restores the default service (tests).
void ResetRas();

}  // namespace plat
