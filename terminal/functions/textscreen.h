// What the text screens and the prompts of the status row share: text placed in an
// attribute class, attribute marks on the window's cells, the local full-screen display,
// and the prompts that stop a paged listing.
#pragma once

#include <cstdint>
#include <string_view>

#include "helpers.h"
#include "screen.h"

// Colour-table entries the screens draw with: normal text, titles and prompts, key names.
constexpr uint8_t kAttrNormal = 0, kAttrTitle = 4, kAttrName = 5;

// Writes text from row, column in an attribute selector; the cursor ends after it and the
// selector in force is kept.
void PutText(int row, int column, std::string_view text, uint8_t selector);
// The same at the cursor.
void WriteIn(std::string_view text, uint8_t selector);
// The window's cells of a row from first to last column take colour-table entry `entry`.
void MarkCells(int row, int first, int last, uint8_t entry);
void Beep();

// Counts the local displays opened, so a screen that ran a prompt can tell whether a
// nested display (the help index of Alt-H) drew over it.
extern unsigned LocalDisplayCount;

// A local full-screen display for the life of the object: the screen is cleared and owned
// by the display, drawn in colour-table entry 0; the cursor, the attribute selector and the
// literal attribute come back at the end. A display opened inside another one leaves the outer display on.
class LocalDisplay {
 public:
  LocalDisplay();
  ~LocalDisplay();
  LocalDisplay(const LocalDisplay&) = delete;
  LocalDisplay& operator=(const LocalDisplay&) = delete;
  // Where the cursor goes back to (the HELP screen moves it after a RESET).
  int row, column;

 private:
  ScreenAttributeScope attributes_;
  bool outer_;
};

// The last row of a paged listing (the screen's rows less 3): a listing stops for the
// page prompt once the cursor has passed it (or stands past the margin of that row, so the
// next character would land below it).
int LastListingRow();
bool PageFull();
// Writes bytes as themselves (no control byte is acted on) into a paged listing; before a
// byte would land below the last listing row the page prompt stops it, and any answer but
// X clears the screen for the next page. False once X cancelled the listing.
bool ListText(std::string_view text, uint8_t selector);
void ListLineEnd();
// A prompt at column 40 of the status row answered with the line editor (at most 10
// characters shown); the answer upper-cased.
ShortStr StatusRowAnswer(std::string_view prompt);
// "[ENTER] TO CONTINUE, "X" TO CANCEL": PRINT prints the screen and asks again; the
// answer is returned upper-cased.
ShortStr PagePrompt();
// "HIT ENTER TO CONTINUE" at column 40 of the status row, the cursor parked after it.
void ShowHitEnter();
// The same, then waits for Enter (or Esc).
void HitEnterToContinue();
