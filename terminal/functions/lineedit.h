// The line editor and the prompts typed on the screen.
#pragma once

#include <string>

// Reads at most maxLen characters at the cursor; false when cancelled (line holds ESC).
bool LineEditorRead(std::string& line, int maxLen);
// F2: edits the current screen row locally and sends the host only the changes.
void LocalLineEditor();
