// The line editors and prompts typed on the screen: the one-line editor of the FUNCTION
// prompt and the other prompts (EditLine), the rectangle chosen with the arrow keys
// (SelectRectangle), and the local editor of the current screen row (LocalLineEditor).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "args.h"
#include "helpers.h"

// ---- The edit line ----
// A character key is one byte; an extended key (256 and above) is two, NUL and the key's
// low byte, so a NUL always starts a two-byte key. The line holds at most 255 bytes.
constexpr std::size_t kEditLineMax = 255;

// Edits at the cursor until Enter (true, the line in out) or Esc when escAllowed (false,
// out holds the single character ESC). macroKeys lets a playing key macro type keys; the
// line is drawn from the cursor column up to rightMargin less 4 and scrolls sideways.
bool EditLine(bool macroKeys, bool escAllowed, int rightMargin, ShortStr& out);

// EditLine for a short answer at the cursor (macros may type, Esc cancels): false when
// cancelled (line holds ESC); the answer is cut to maxLen characters.
bool LineEditorRead(std::string& line, int maxLen);

// The key stored at a 1-based position of a line (256 + scan code for a two-byte key);
// 0 past the end.
int KeyAt(const ShortStr& line, std::size_t position);
// Bytes of the key that starts at a position (2 for a NUL pair, else 1).
std::size_t KeyBytesAt(const ShortStr& line, std::size_t position);
// Columns a key takes on the screen: 1 for codes 32 to 255, else its name's length.
int KeyDisplayWidth(int key);
// Insert, overwrite or delete one key at a position; false (nothing changed) when the key
// does not fit in 255 bytes. A two-byte key is put in only when both bytes fit. Each keeps
// DefineKeyCode (the key after "DEFINE ") in step.
bool InsertKeyAt(ShortStr& line, std::size_t position, int key);
bool PutKeyAt(ShortStr& line, std::size_t position, int key);
void DeleteKeyAt(ShortStr& line, std::size_t position);

// Chooses two corners of a screen rectangle with the arrow keys: "left right top bottom",
// or empty when Esc ended the choice.
ShortStr SelectRectangle();

// Edits the cursor row's field locally and leaves the changes for the host in HostReply
// (backspaces, then the changed text). With arrowKeysEnd (the F2 function) Up and Down end
// the editing; without it (the F2 key) they bring back the text of the rows around.
void LocalLineEditor(bool arrowKeysEnd);

// Runs the receive path and polls the keyboard until the host is ready and no prompt is
// awaited; false when the user aborted the wait.
bool WaitForHostReady();

// F2: the local line editor.
std::span<const FuncHandlerEntry> EditorHandlers();
