#include "term.h"

int ProgramBody(int, char**) { return 0; }
