// Placeholders for coded transmit and files until they land.
#include "transmit.h"

bool InputFileOpen() { return false; }
bool OutputFileOpen() { return false; }
bool NextTransmitChunk(char&, bool& mustSend) { mustSend = false; return false; }
void CloseInputFile(bool) {}
void CloseOutputFile(bool) {}
