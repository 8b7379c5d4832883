// Placeholders for the screen prints until they land: nothing is printed; the selection
// rectangle is put in order and inside the screen.
#include <algorithm>

#include "MyWinCrt.h"
#include "myprintr.h"

void PrintScreenText() {}
void PrintScreenUnicode() {}
ScreenRect NormalizeSelection(const ScreenRect& selection, bool stream) {
  ScreenRect r = selection;
  if (!stream) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
  } else if (r.Top == r.Bottom) {
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
  } else if (r.Bottom < r.Top) {
    std::swap(r.Top, r.Bottom);
    std::swap(r.Left, r.Right);
  }
  r.Left = std::max(r.Left, 1);
  r.Top = std::max(r.Top, 1);
  r.Right = std::min(r.Right, CrtState.columns);
  r.Bottom = std::min(r.Bottom, CrtState.rows);
  return r;
}
