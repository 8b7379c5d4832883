// Routines of other units that control tokens hand over to. Each lives in its own unit;
// until that unit is built, a stand-in of the same name sits in the unit's pending_*.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "helpers.h"

// ---- Passthrough printing: mode 0, 1 or 2; initialText is printed first ----
void PassthroughPrint(int mode, const ShortStr& initialText);

// ---- File receives started by the host ----
void KmReceiveFiles(const ShortStr& names);
void ZReceiveFunction(const ShortStr& argument);

// ---- Sixel pictures and soft fonts ----
void SixelBegin();
void SixelEnd();
void SixelHome();
void SixelReset();
bool SixelPictureOpen();
void LoadSoftFont(const int32_t (&params)[6], const ShortStr& sequence);
