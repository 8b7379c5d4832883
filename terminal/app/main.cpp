// orvex32d: the terminal emulator's program body.
#include "term.h"

int main(int argc, char** argv) {
  return ProgramBody(argc, argv);
}
