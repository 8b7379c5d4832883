// The full-screen text utilities drawn in the terminal window's own cells: the status-row
// calculator (CALC), the scroll-back review (REVIEW), the colour-table editor (COLOR), the
// list of function and user keys (KEYS), the settings overview with its function prompt
// (HELP), the dump of the received-data history (INTERPRET), and the paged text viewer
// that also reads the help file's topics (TYPE, HELP topic, Alt-H in the line editor).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "args.h"
#include "helpers.h"

// ---- CALC ----
// The calculator keeps its accumulator (a 6-byte real), the pending operator (blank, '*'
// or '/') and the hex mode between uses.
struct CalculatorStateRecord {
  double accumulator = 0;
  char pending = ' ';
  bool hexMode = false;
};
extern CalculatorStateRecord CalculatorState;

// The keys that end an operand: CR, Ctrl-X (24), Esc, '*', '+', '-', '/', '=', 'H', Del
// (127) and F1.
bool CalcEndingKey(int key);
// Converts an operand (hex digits in hex mode, each digit after the point worth a
// sixteenth of the one before; else a decimal number); false when it is not a number.
bool CalcOperandValue(const std::string& operand, bool hex, double& value);
// Applies an operand (empty: none typed) with its ending key to the state; false (nothing
// changed) when the operand is not a number.
bool CalcApply(CalculatorStateRecord& state, const std::string& operand, int endKey);
// The accumulator as shown: decimal with up to 6 decimals, or hex with a hex fraction,
// with its point; empty when the magnitude is above 999999999.999999 (shown as ERROR).
ShortStr CalcValueText(const CalculatorStateRecord& state);
void CalculatorLine();

// ---- The screens ----
void ReviewScreen();
void ColorScreen();
void KeysScreen();
void HelpScreen();
// Marks the current value of the setting a keyword code touches on the HELP screen.
void HelpSettingsShow(FuncCode code);
void InterpretScreen();
// Shows a text file page by page; with a topic, only that topic of a help file ("INDEX"
// offers the index for choice). FILE NOT FOUND when it cannot be opened.
void ViewTextFile(const std::string& file, const ShortStr& topic);

void ResetTextUtilities();

// CALC, COLOR, HELP, INTERPRET, KEYS, REVIEW, TYPE.
std::span<const FuncHandlerEntry> TextUtilityHandlers();
