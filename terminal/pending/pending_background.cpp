// Placeholder for the window's background picture until it lands: the picture is only
// recorded in the BackgroundBitmap setting.
#include "MyWinCrt.h"

void CrtLoadBackground() {}
void CrtAdjustPalette(int, int) {}
