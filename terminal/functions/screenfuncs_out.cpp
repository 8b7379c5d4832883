// Screen text out: KEEP, PRINT and their /N forms, SEND and PICK.
#include <algorithm>
#include <array>

#include "TERMCAP.h"
#include "args.h"
#include "myprintr.h"
#include "resstr.h"
#include "screen.h"
#include "screenfuncs.h"
#include "services.h"
#include "state.h"
#include "transmit.h"

namespace {

constexpr std::size_t kPickFieldCount = 25;
constexpr int32_t kPickColumnMax = 132, kPickRowMax = 24;
constexpr std::size_t kNumberFieldMax = 80;

// The whole screen: columns 1 to the window's, rows 1 to the emulation's.
ScreenRect WholeScreen() { return {1, ScreenModel.windowColumns, 1, ScreenModel.emuRows}; }

// Screen text to the printer or to the output file; false when the user chose Abort.
bool WriteScreenText(bool toPrinter, const std::string& text) {
  return toPrinter ? PrnWriteWithRetry(text, DisplayCharForm, 0) : WriteOutputText(text, DisplayCharForm);
}

// Rows of a rectangle to the printer or the output file; with coordinates the rectangle's
// columns, without them the window's columns with reverse cells marked as underlined (in a
// local display).
void WriteRows(bool toPrinter, const ScreenRect& r, bool withCoordinates, bool lineEnds) {
  // Rows outside the screen hold nothing: the loop never runs past the screen's rows.
  const int top = std::max<int32_t>(r.Top, 1), bottom = std::min<int32_t>(r.Bottom, ScreenModel.screenRows);
  for (int row = top; row <= bottom; ++row) {
    std::string text = withCoordinates ? ScreenReadLine(row, r.Left, r.Right, false, 0, false, false)
                                       : ScreenReadLine(row, 1, ScreenModel.windowColumns, false, 0, false, true);
    if (lineEnds) text += "\r\n";
    if (!WriteScreenText(toPrinter, text)) return;
  }
}

struct PickSpec {
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  char type = 0;  // 'A', 'N', '-'; 0 idle
};

// The next number of a field specification; present is false when no digit is left.
int32_t NextPickNumber(FuncCall& call, bool& present) {
  present = false;
  for (std::size_t p = call.pos; p <= call.line.size(); ++p)
    if (call.line[p - 1] >= '0' && call.line[p - 1] <= '9') present = true;
  return NextSignedInt(call);
}

// Reads the 25 specifications; false (with the message shown) on a bad value or type.
bool ReadPickSpecs(FuncCall& call, std::array<PickSpec, kPickFieldCount>& specs) {
  for (PickSpec& f : specs) {
    int32_t* values[4] = {&f.left, &f.right, &f.top, &f.bottom};
    for (int k = 0; k < 4; ++k) {
      bool present = false;
      const int32_t v = NextPickNumber(call, present);
      const int32_t limit = k < 2 ? kPickColumnMax : kPickRowMax;
      if (present && (v < 1 || v > limit)) {
        ShowError(ResString(607) + ByteToHexText(static_cast<uint8_t>(v & 0xFF)));
        return false;
      }
      *values[k] = v;
    }
    if (f.left > f.right) std::swap(f.left, f.right);
    if (f.top > f.bottom) std::swap(f.top, f.bottom);
    const ShortStr type = NextBlankWord(call.line, call.pos);
    if (type == "A" || type == "N" || type == "-") {
      f.type = type[0];
    } else if (!type.empty()) {
      ShowError(ResString(952) + type);
      return false;
    }
  }
  return true;
}

ShortStr PickPiece(const PickSpec& f, int row) {
  ShortStr text = ScreenReadLine(row, f.left, f.right, false, 0, false, false);
  text.erase(text.find_last_not_of(' ') + 1);
  return f.type == 'A' ? "\"" + text + "\"" : NumberField(text, f.type);
}

}  // namespace

void ScreenTextOut(FuncCall& call, bool toPrinter, bool lineEnds) {
  if (!toPrinter && !OutputFileOpen()) {
    ShowError(ResString(606));
    return;
  }
  ScreenRect r = WholeScreen();
  const bool withCoordinates = MoreArguments(call);
  NextCoordinates(call, r);  // the values present replace the defaults in order
  WriteRows(toPrinter, r, withCoordinates, lineEnds);
}

void PrintScreenRows() { WriteRows(true, WholeScreen(), false, true); }

void SendScreenRow(FuncCall& call) {
  ScreenRect r = WholeScreen();
  if (!NextCoordinates(call, r) || r.Top != r.Bottom) {
    ShowError(ResString(607));
    return;
  }
  SetHostReply(ScreenReadLine(r.Top, r.Left, r.Right, false, 0, false, false));
}

void PickFields(FuncCall& call) {
  if (!OutputFileOpen()) {
    ShowError(ResString(606));
    return;
  }
  std::array<PickSpec, kPickFieldCount> specs;
  if (!ReadPickSpecs(call, specs)) return;
  for (int row = 1; row <= ScreenModel.emuRows; ++row) {
    std::string joined;
    bool any = false;
    for (const PickSpec& f : specs) {
      if (f.type == 0 || row < f.top || row > f.bottom) continue;
      if (any) joined += ',';
      joined += PickPiece(f, row);
      any = true;
    }
    if (any && !WriteScreenText(false, joined + "\r\n")) return;
  }
}

ShortStr NumberField(std::string_view text, char mode) {
  bool negative = false;
  ShortStr number;
  for (char c : text) {
    const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (u == '(' || u == ')' || u == '-' || u == 'B' || u == 'C' || u == 'D' || u == 'R') negative = true;
    if ((c >= '0' && c <= '9') || c == '.') number += c;
  }
  if (number.empty()) number = "0";
  if (number[0] == '.') number.insert(0, "0");
  if (mode == '-') negative = !negative;
  if (negative && number.find_first_of("123456789") != ShortStr::npos) number.insert(0, "-");
  return Cut(number, kNumberFieldMax);
}
