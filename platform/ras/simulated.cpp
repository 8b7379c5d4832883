#include "platform/ras/simulated.h"

namespace plat {

void SimulatedRas::Drop(const std::string& entry) {
  for (auto it = lines_.begin(); it != lines_.end();) {
    it = it->second.entry == entry ? lines_.erase(it) : std::next(it);
  }
}

RasConnHandle SimulatedRas::AddForeign(const std::string& entry, uint32_t state) {
  RasConnHandle handle = nextHandle_++;
  lines_[handle] = {entry, state, {}};
  return handle;
}

void SimulatedRas::SetState(RasConnHandle handle, uint32_t state) {
  auto it = lines_.find(handle);
  if (it != lines_.end()) it->second.state = state;
}

bool SimulatedRas::IsConnected(const std::string& entry) const {
  for (const auto& [handle, line] : lines_) {
    if (line.entry == entry && line.state == RASCS_Connected) return true;
  }
  return false;
}

uint32_t SimulatedRas::EnumEntries(std::vector<std::string>& names) {
  if (phoneBookError_ != 0) return phoneBookError_;
  names = entries_;
  return 0;
}

uint32_t SimulatedRas::EnumConnections(std::vector<RasConnection>& out) {
  out.clear();
  for (const auto& [handle, line] : lines_) out.push_back({handle, line.entry});
  return 0;
}

uint32_t SimulatedRas::Dial(const RasDialParams& params, RasDialNotifier notifier, RasConnHandle& handle) {
  ++dials_;
  lastDial_ = params;
  bool known = false;
  for (const auto& e : entries_) known = known || e == params.entry;
  if (!known) return RAS_ERROR_CANNOT_FIND_ENTRY;
  handle = nextHandle_++;
  Outcome outcome = outcomes_.count(params.entry) ? outcomes_[params.entry] : Outcome{};
  lines_[handle] = {params.entry, RASCS_OpenPort, outcome};
  // Each step is queued; the line's state follows when the step is delivered.
  for (uint32_t state : outcome.progress) {
    QueueRasNotification([this, handle, state, notifier] {
      if (!lines_.count(handle)) return;  // hung up meanwhile: no further notifications
      SetState(handle, state);
      notifier(handle, state, 0);
    });
  }
  uint32_t last = outcome.progress.empty() ? RASCS_OpenPort : outcome.progress.back();
  QueueRasNotification([this, handle, last, outcome, notifier] {
    if (!lines_.count(handle)) return;  // hung up meanwhile: no further notifications
    if (outcome.error != 0) {
      lines_.erase(handle);
      notifier(handle, last, outcome.error);
    } else {
      SetState(handle, RASCS_Connected);
      notifier(handle, RASCS_Connected, 0);
    }
  });
  return 0;
}

uint32_t SimulatedRas::HangUp(RasConnHandle handle) {
  ++hangUps_;
  return lines_.erase(handle) ? 0u : uint32_t{RAS_ERROR_INVALID_HANDLE};
}

uint32_t SimulatedRas::GetConnectStatus(RasConnHandle handle, RasConnStatus& status) {
  auto it = lines_.find(handle);
  if (it == lines_.end()) return RAS_ERROR_INVALID_HANDLE;
  status.state = it->second.state;
  status.error = 0;
  return 0;
}

uint32_t SimulatedRas::GetProjectionIp(RasConnHandle handle, std::string& client, std::string& server) {
  auto it = lines_.find(handle);
  if (it == lines_.end() || it->second.state != RASCS_Connected) return RAS_ERROR_PROJECTION_NOT_COMPLETE;
  client = it->second.outcome.client;
  server = it->second.outcome.server;
  return 0;
}

}  // namespace plat
