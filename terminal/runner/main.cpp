// orvex-console: runs a program of RUN inside its terminal window and reports its exit code.
#include "platform/core/console.h"

int main(int argc, char** argv) { return plat::RunConsoleProgram(argc, argv); }
