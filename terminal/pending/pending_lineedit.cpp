// Placeholder for the local line editor (F2) until it lands.
#include "lineedit.h"

void LocalLineEditor() {}
