// orvex32d: the terminal emulator's program body.
#include <cstdlib>

#include "term.h"

int main(int argc, char** argv) {
  // The terminal window draws with cairo into its own back buffer: GDK's GL (and the driver
  // it loads, tens of MB) is never used. A value the user set stays.
  setenv("GDK_GL", "disable", 0);
  return ProgramBody(argc, argv);
}
