// Placeholders for host blocks and capture until they land.
#include "capture.h"

int CaptureMode = 0;
bool CaptureQueued() { return false; }
bool StoreReceivedBlocks() { return false; }
void PurgeCaptureQueue() {}
void FlushCaptureLine() {}
void ResetCapture() { CaptureMode = 0; }
