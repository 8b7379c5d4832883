// Placeholder for markup printing until it lands: no job sets a page length.
#include "markup.h"

int MarkupPageLength() { return -1; }
