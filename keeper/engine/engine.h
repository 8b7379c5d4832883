// The keep-alive engine. CRasDialer watches and drives the dial-up connection of one
// entry (status, dial with progress, hang-up, IP addresses, log lines); CKeeperEngine
// reacts to connection events and runs the one-second keeper tick: verify, redial and
// the activity signal. In test mode the connection is simulated without the service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ras/ras.h"

namespace keeper {

class CAppSettings;
class CKeeperView;

// Connection state bits of the engine.
enum : uint32_t {
  kStateConnected = 0x1,
  kStateConnecting = 0x10,
  kStateDisconnecting = 0x20,
  kStateTransient = 0x40,
  kStateOwn = 0x100,
  kStateStatusError = 0x2000,  // added by callers, never stored
};

class CRasDialer {
 public:
  // The settings give the current entry's records, the view and file log its log lines
  // (null: lines go nowhere).
  explicit CRasDialer(CAppSettings* settings = nullptr) : settings(settings) {}
  virtual ~CRasDialer();
  CRasDialer(const CRasDialer&) = delete;
  CRasDialer& operator=(const CRasDialer&) = delete;

  virtual void SetStateFlags(const std::string* entry, uint32_t mask, uint32_t bits, uint32_t event);
  virtual void OnRasEvent(const std::string* entry, uint32_t flags, uint32_t event) {}
  virtual bool Dial(const std::string& entry, const std::string& user, const std::string& password,
                    const std::string& domain);
  virtual bool HangUp(const std::string& entry);
  virtual uint32_t GetStatus(const std::string* entry, uint32_t& flags, uint32_t* state = nullptr);

  void VerifyConnection(const std::string& entry);
  bool SendSignal(int every, bool log);
  uint32_t GetIpAddresses(const std::string& entry, std::string& client, std::string& server);
  void LogMessage(uint32_t category, bool complete, unsigned id, const std::string& arg = "");
  void LogLine(uint32_t category, bool complete, const std::string& text);
  uint32_t StartRasDial(const std::string& entry, const std::string& user, const std::string& password,
                        const std::string& domain);
  uint32_t HangUpAndWait(const std::string* entry);
  void OnDialProgress(plat::RasConnHandle connection, uint32_t state, uint32_t error);
  uint32_t GetStateFlags() const { return stateFlags; }

  plat::RasConnHandle ownConnection = 0;
  uint32_t stateFlags = 0;
  int32_t redialCount = -1;
  uint32_t failureTick = 0;
  uint32_t simulatedState = 0;
  bool testMode = false;
  bool failDialups = false;
  // Set by the owner; may be replaced by new settings.
  CAppSettings* settings = nullptr;

 protected:
  // The settings' view; a view without a window when there are no settings.
  CKeeperView& View() const;
  uint32_t ConnectionHandle(const std::string* entry, plat::RasConnHandle& handle);
  void WaitConnectionGone(plat::RasConnHandle handle);
};

class CKeeperEngine : public CRasDialer {
 public:
  explicit CKeeperEngine(CAppSettings* settings);
  ~CKeeperEngine() override;
  void OnRasEvent(const std::string* entry, uint32_t flags, uint32_t event) override;
  // The state flags after asking the service about the entry, with kStateStatusError
  // when asking failed.
  uint32_t GetStateFlags(const std::string& entry);
  using CRasDialer::GetStateFlags;
  void ToggleStartStop(int keep);
  void OnKeeperTick();
  bool DialSession();
  bool RunOpenBatch(bool logOnly);
  bool RunCloseBatch(bool logOnly);

 private:
  bool RunBatch(bool opening, bool logOnly);
  void RunBatchOnEvent(bool opening);
};

// The service's connection of the entry (null: the first one); zeroed when none.
uint32_t FindRasConnection(const std::string* entry, plat::RasConnection& out);
std::string RasErrorText(uint32_t code);
std::string RasStateText(uint32_t state);
std::string FormatRasMessage(uint32_t code);
// One activity-signal step: sends at the every-th call and at random before it.
bool SendActivitySignal(int every, bool testMode);
// Notifications of the dial-up service for the dialer that dialled last.
int RasDialCallback(plat::RasConnHandle connection, uint32_t message, uint32_t state, uint32_t error,
                    uint32_t extendedError);

void ResetEngineGlobals(unsigned randomSeed = 1);

}  // namespace keeper
