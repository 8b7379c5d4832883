// CALC: an adding-machine calculator on the status row. Each operand is typed and ended by
// the key that says what to do with it; F1 sends the result to the host as typed text.
#include <charconv>
#include <cmath>

#include "KEYS.h"
#include "resstr.h"
#include "screen.h"
#include "state.h"
#include "textscreen.h"
#include "textutils.h"
#include "vars.h"

CalculatorStateRecord CalculatorState;

namespace {

constexpr int kEnter = 13, kCtrlX = 24, kEsc = 27, kDelChar = 127, kBackspaceChar = 8;
constexpr int kF1 = 315, kBackspaceKey = 264, kDelKey = 339;
constexpr double kShownMax = 999999999.999999;
// What a division by zero leaves: beyond what is shown, so ERROR appears.
constexpr double kDivisionByZero = 1e13;
constexpr int kHexColumn = 39, kPointColumn = 56, kResultColumn = 11;
constexpr std::size_t kSendMax = 132;

// The accumulator is a 6-byte real: every result is kept with that precision and range.
double AsReal6(double v) {
  uint8_t bytes[6];
  DoubleToReal6(v, bytes);
  return Real6ToDouble(bytes);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOperandKey(int key, bool hex) {
  return (key >= '0' && key <= '9') || key == '.' || (hex && key >= 'A' && key <= 'F');
}

// Shows HEX, then the accumulator with its point at column 56 (or ERROR where the cursor
// stands), the pending operator and room for the operand.
void ShowAccumulator(int row) {
  const CalculatorStateRecord& s = CalculatorState;
  ScreenGoto(row, kHexColumn);
  if (s.hexMode) WriteIn(ResString(915), kAttrName);
  ScreenClearToEol();
  const ShortStr text = CalcValueText(s);
  const uint8_t selector = ScreenModel.AttributeSelector;
  if (!text.empty()) {
    ScreenGoto(row, kPointColumn - static_cast<int>(text.find('.')));
    WriteIn(text + "  " + s.pending + "  ", selector);
  } else {
    WriteIn(ResString(916) + s.pending + " ", selector);
    Beep();
  }
  ScreenClearToEol();
}

// Reads an operand, echoing it; the key that ended it, or 0 when the echo reached the
// window's last column first.
int ReadOperand(std::string& operand) {
  const uint8_t selector = ScreenModel.AttributeSelector;
  for (;;) {
    if (ScreenCursorColumn() >= ScreenModel.windowColumns) return 0;
    int key = KeyTranslate(ReadKeyWithMacros(true) & ~kMacroKeyBit);
    if (key == kDelKey) key = kDelChar;
    if (key >= 'a' && key <= 'z') key -= 32;
    if (key == kBackspaceKey || key == kBackspaceChar || key == S::BackspaceCode.get()) {
      if (!operand.empty()) {
        operand.pop_back();
        WriteIn("\b \b", selector);
      }
      continue;
    }
    if (CalcEndingKey(key)) return key;
    if (IsOperandKey(key, CalculatorState.hexMode)) {
      operand += static_cast<char>(key);
      WriteIn(std::string(1, static_cast<char>(key)), selector);
      continue;
    }
    Beep();
  }
}

}  // namespace

bool CalcEndingKey(int key) {
  switch (key) {
    case kEnter: case kCtrlX: case kEsc: case '*': case '+': case '-': case '/': case '=': case 'H': case kDelChar:
    case kF1:
      return true;
    default:
      return false;
  }
}

bool CalcOperandValue(const std::string& operand, bool hex, double& value) {
  if (!hex) {
    const std::string text = "0" + operand;
    const char* end = text.data() + text.size();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != end) return false;
    value = v;
    return true;
  }
  double v = 0, place = 1;
  bool point = false;
  for (char c : operand) {
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    if (point) {
      place /= 16;
      v += d * place;
    } else {
      v = v * 16 + d;
    }
  }
  value = v;
  return true;
}

bool CalcApply(CalculatorStateRecord& s, const std::string& operand, int key) {
  const bool typed = !operand.empty();
  double v = 0;
  if (typed && !CalcOperandValue(operand, s.hexMode, v)) return false;
  if (key == kCtrlX || key == kDelChar) {
    if (!typed) {
      s.accumulator = 0;
      s.pending = ' ';
    }
    return true;
  }
  if (s.pending == '*' || s.pending == '/') {
    if (s.pending == '*')
      s.accumulator *= v;
    else
      s.accumulator = v == 0 ? kDivisionByZero : s.accumulator / v;
    if (key == '-') s.accumulator = -s.accumulator;
    s.pending = key == '*' || key == '/' ? static_cast<char>(key) : ' ';
  } else {
    switch (key) {
      case kEnter: case '+': case '=':
        s.accumulator += v;
        s.pending = ' ';
        break;
      case '-':
        s.accumulator = typed ? s.accumulator - v : -s.accumulator;
        s.pending = ' ';
        break;
      case '*': case '/':
        s.pending = static_cast<char>(key);
        if (typed) s.accumulator = v;
        break;
      case 'H':
        s.pending = ' ';
        if (typed) s.accumulator = v;
        s.hexMode = !s.hexMode;
        break;
      default: break;  // Esc and F1 change nothing
    }
  }
  s.accumulator = AsReal6(s.accumulator);
  return true;
}

ShortStr CalcValueText(const CalculatorStateRecord& s) {
  if (!(std::fabs(s.accumulator) <= kShownMax)) return {};
  return s.hexMode ? RealToHexText(s.accumulator) : RealToTrimmedText(s.accumulator, 18, 6);
}

void CalculatorLine() {
  const int row = ScreenStatusRow();
  PutText(row, 1, ResString(914), ScreenModel.AttributeSelector);
  ScreenClearToEol();
  int key = 0;
  do {
    ShowAccumulator(row);
    std::string operand;
    key = ReadOperand(operand);
    // An operand whose echo filled the row is dropped: nothing is applied without a key
    // that says how.
    if (key == 0 || !CalcApply(CalculatorState, operand, key)) Beep();
  } while (key != kEsc && key != kF1);
  ShortStr text = CalcValueText(CalculatorState);
  if (text.empty()) text = ResString(916);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (key == kF1) SetPendingSendText(Cut(text, kSendMax));
  PutText(row, kResultColumn, ":" + text, ScreenModel.AttributeSelector);
  ScreenClearToEol();
}

void ResetTextUtilities() { CalculatorState = CalculatorStateRecord{}; }
