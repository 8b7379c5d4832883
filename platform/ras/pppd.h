// The pppd backend of the dial-up service. Phone-book entries are the files of the peers
// folder; a dial runs `pppd call <entry> nodetach linkname <entry>` with the user name and
// password in a private options file; connections are found through the pid files
// ppp-<linkname>.pid of the run folder; hang-up is SIGTERM, then SIGKILL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ras/ras.h"

namespace plat {

struct PppdSettings {
  std::string peersDir = "/etc/ppp/peers";
  std::string runDir = "/run";
  std::string program = "pppd";  // searched on PATH when it has no '/'
  std::string optionsDir;        // private options files; empty: $XDG_RUNTIME_DIR or /tmp
  uint32_t killGraceMs = 3000;   // SIGKILL follows SIGTERM after this long
};

// pppd's settings as the environment moves them: TOVRIK_PPP_PEERS, TOVRIK_PPP_RUN,
// TOVRIK_PPPD.
PppdSettings PppdSettingsFromEnvironment();
std::unique_ptr<RasService> MakePppdRas(PppdSettings settings = PppdSettingsFromEnvironment());

// What pppd's and chat's output lines tell about a dial in progress.
struct PppdProgress {
  uint32_t state = RASCS_OpenPort;
  bool connected = false;
  uint32_t chatError = 0;  // busy, no answer, no carrier, no dial tone
  std::string ifname;
  std::string local;
  std::string remote;
};
// Reads one output line; true when it moved the dial to a new state.
bool ParsePppdLine(const std::string& line, PppdProgress& progress);
// The dial-up error number for pppd's exit code.
uint32_t PppdExitToRasError(int exitCode, uint32_t chatError);
// The text of an options file with the user name and password, quoted for pppd.
std::string PppdOptionsText(const RasDialParams& params);

}  // namespace plat
