// Sixel pictures on the 640x480 drawing surface, and soft fonts (DECDLD).
#pragma once

#include <cstdint>

#include "helpers.h"

void SixelBegin();
void SixelEnd();
void SixelHome();
void SixelReset();
bool SixelPictureOpen();
// One byte of sixel data while the GL set is in sixel mode.
void SixelPutByte(uint8_t b);
void LoadSoftFont(const int32_t (&params)[6], const ShortStr& sequence);
