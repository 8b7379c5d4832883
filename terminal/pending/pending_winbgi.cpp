// Placeholders for sixel pictures and soft fonts until the drawing surface lands: no
// picture is ever open, and a soft font is read past without being loaded.
#include "winbgi.h"

void SixelBegin() {}
void SixelEnd() {}
void SixelHome() {}
void SixelReset() {}
bool SixelPictureOpen() { return false; }
void SixelPutByte(uint8_t) {}
void LoadSoftFont(const int32_t (&)[6], const ShortStr&) {}
