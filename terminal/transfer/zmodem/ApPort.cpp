// The port procedure table and the open ports. Before the binding every slot holds a stub
// that does nothing harmful: no input of the host's or the user's making can reach a slot
// that ends the program.
#include "ApPort.h"

#include <cstdlib>

#include "ApMisc.h"
#include "myZmodem.h"

PortProcTable PortProcs{};
std::array<std::unique_ptr<ZmPort>, kPortTableSize> PortTable;

namespace {

void PortOpenStub(ZmPort*& port, const PortOpenParams&) {
  port = nullptr;
  SetStatusWord(kZsNoDevice);
}

// The unbound slots: nothing is sent or read; a put reports that no device is there.
void NoRts(ZmPort&, bool) {}
uint8_t NoLineStatus(ZmPort&) { return 0; }
int NoChar(ZmPort&) { return -1; }
void NoPut(ZmPort&, uint8_t) { SetStatusWord(kZsNoDevice); }
void NoOutputReady(ZmPort&) {}
bool NoCharReady(ZmPort&) { return false; }
void NoBreak(ZmPort&) {}
void NoBufferStatus(ZmPort&, PortBufferStatus& status) { status = PortBufferStatus{}; }
void NoFlush(ZmPort&, bool, bool) {}

// Chained once, at the first initialisation.
const bool kExitChained = [] {
  std::atexit(PortExitClose);
  return true;
}();

}  // namespace

void PortInstallStubs() {
  PortProcs = PortProcTable{PortOpenStub, NoRts,         NoLineStatus, NoChar,         NoPut,
                            nullptr,      NoOutputReady, NoCharReady,  NoBreak,        ZmodemLogError,
                            NoBufferStatus, NoFlush};
}

void InitPortLayer() {
  (void)kExitChained;
  PortInstallStubs();
  for (auto& entry : PortTable) entry.reset();
  InstallZmodemHooks();
}

void PortClose(ZmPort*& port) {
  if (!port) return;
  if (port->done) port->done(*port);
  for (auto& entry : PortTable)
    if (entry.get() == port) entry.reset();
  port = nullptr;
}

void PortExitClose() {
  for (auto& entry : PortTable)
    if (entry && entry->done) entry->done(*entry);
}
