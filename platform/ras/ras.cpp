#include "platform/ras/ras.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/ras/pppd.h"
#include "platform/ras/simulated.h"

namespace plat {

namespace {

// The service in use, the queued notifications and the eventfd that announces them.
std::unique_ptr<RasService> g_service;
std::mutex g_queueMutex;
std::deque<std::function<void()>> g_queue;
int g_notifyFd = -1;

struct ErrorText {
  uint32_t code;
  const char* text;
};

// Texts of the dial-up service's error numbers.
const ErrorText kErrorTexts[] = {
    {6, "The handle is invalid."},
    {8, "Not enough memory is available to complete this operation."},
    {600, "An operation is pending."},
    {602, "The port is already open."},
    {603, "The caller's buffer is too small."},
    {604, "Wrong information specified."},
    {608, "The device does not exist."},
    {616, "An asynchronous request is pending."},
    {617, "The port or device is already disconnecting."},
    {619, "The port is disconnected."},
    {621, "Cannot open the phone book file."},
    {623, "Cannot find the phone book entry."},
    {628, "The port was disconnected."},
    {629, "The port was disconnected by the remote machine."},
    {631, "The port was disconnected by the user."},
    {633, "The port is already in use or is not configured for Remote Access dial out."},
    {635, "Unknown error."},
    {645, "Internal authentication error."},
    {651, "The modem (or other connecting device) has reported an error."},
    {676, "The line is busy."},
    {677, "A person answered instead of a modem."},
    {678, "There is no answer."},
    {679, "Cannot detect carrier."},
    {680, "There is no dial tone."},
    {691, "Access denied because the user name and/or password is invalid."},
    {692, "Hardware failure in port or attached device."},
    {718, "Timed out waiting for a valid response from the remote PPP peer."},
    {730, "The computer has not completed protocol negotiation."},
};

}  // namespace

// The pppd backend, or the simulated line when TOVRIK_RAS=simulated (demos): its entries
// are the comma-separated names of TOVRIK_SIM_ENTRIES ("Demo" by default).
static std::unique_ptr<RasService> MakeDefaultService() {
  const char* kind = getenv("TOVRIK_RAS");
  if (kind == nullptr || std::string(kind) != "simulated") return MakePppdRas();
  auto sim = std::make_unique<SimulatedRas>();
  const char* list = getenv("TOVRIK_SIM_ENTRIES");
  std::string names = list && *list ? list : "Demo";
  std::vector<std::string> entries;
  size_t start = 0;
  for (size_t comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1) {
    entries.push_back(names.substr(start, comma - start));
  }
  entries.push_back(names.substr(start));
  sim->SetEntries(entries);
  return sim;
}

RasService& Ras() {
  if (!g_service) g_service = MakeDefaultService();
  return *g_service;
}

void SetRasService(std::unique_ptr<RasService> service) { g_service = std::move(service); }

std::string RasErrorString(uint32_t code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return "";
}

int RasNotifyFd() {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (g_notifyFd < 0) g_notifyFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return g_notifyFd;
}

void QueueRasNotification(std::function<void()> routine) {
  int fd = RasNotifyFd();
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.push_back(std::move(routine));
  }
  uint64_t one = 1;
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

size_t DeliverRasNotifications() {
  size_t count = 0;
  int fd = RasNotifyFd();
  uint64_t drained;
  if (fd >= 0) (void)!read(fd, &drained, sizeof drained);
  for (;;) {
    std::function<void()> routine;
    {
      std::lock_guard<std::mutex> lock(g_queueMutex);
      if (g_queue.empty()) break;
      routine = std::move(g_queue.front());
      g_queue.pop_front();
    }
    routine();
    ++count;
  }
  return count;
}

void ResetRas() {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_queue.clear();
  }
  g_service.reset();
}

}  // namespace plat
