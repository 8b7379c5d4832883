// Host blocks, the capture queue and capture to files and the printer.
#pragma once

extern int CaptureMode;  // 0 off, 1 file, 2 the printer ...

bool CaptureQueued();
// Stores queued blocks in the output file; true when a CR must follow (step 6).
bool StoreReceivedBlocks();
void PurgeCaptureQueue();
void FlushCaptureLine();
void ResetCapture();
