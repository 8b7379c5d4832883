// A simulated dial-up line for tests and demos: connects, fails and drops on command.
// Dial progress is queued like a real service's notifications, so it arrives only when
// the program delivers its notifications.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ras/ras.h"

namespace plat {

class SimulatedRas : public RasService {
 public:
  struct Outcome {
    std::vector<uint32_t> progress{RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice,
                                   RASCS_DeviceConnected, RASCS_Authenticate, RASCS_Authenticated};
    uint32_t error = 0;  // nonzero: the dial fails with it after the progress states
    std::string client = "10.64.0.2";
    std::string server = "10.64.0.1";
  };

  void SetEntries(std::vector<std::string> entries) { entries_ = std::move(entries); }
  // A nonzero error makes the phone book unreadable.
  void SetPhoneBookError(uint32_t error) { phoneBookError_ = error; }
  void SetOutcome(const std::string& entry, Outcome outcome) { outcomes_[entry] = std::move(outcome); }
  // The line of the entry drops (as the provider ending it would).
  void Drop(const std::string& entry);
  // A connection made by another program, in the given state.
  RasConnHandle AddForeign(const std::string& entry, uint32_t state);
  void SetState(RasConnHandle handle, uint32_t state);
  bool IsConnected(const std::string& entry) const;
  int DialCount() const { return dials_; }
  int HangUpCount() const { return hangUps_; }
  const RasDialParams& LastDial() const { return lastDial_; }

  uint32_t EnumEntries(std::vector<std::string>& names) override;
  uint32_t EnumConnections(std::vector<RasConnection>& out) override;
  uint32_t Dial(const RasDialParams& params, RasDialNotifier notifier, RasConnHandle& handle) override;
  uint32_t HangUp(RasConnHandle handle) override;
  uint32_t GetConnectStatus(RasConnHandle handle, RasConnStatus& status) override;
  uint32_t GetProjectionIp(RasConnHandle handle, std::string& client, std::string& server) override;

 private:
  struct Line {
    std::string entry;
    uint32_t state = RASCS_OpenPort;
    Outcome outcome;
  };
  std::vector<std::string> entries_;
  uint32_t phoneBookError_ = 0;
  std::map<std::string, Outcome> outcomes_;
  std::map<RasConnHandle, Line> lines_;
  RasConnHandle nextHandle_ = 0x5000;
  int dials_ = 0;
  int hangUps_ = 0;
  RasDialParams lastDial_;
};

}  // namespace plat
