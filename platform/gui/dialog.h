// Dialog boxes built from templates (control kind, id, text, placement), run by a dialog
// procedure in the Windows manner: WM_INITDIALOG first, then WM_COMMAND with the control id
// and a notification code for what the user did; the procedure ends the dialog with a
// result. The GTK backend builds real dialogs; the headless backend answers them from a
// script (tests, runs without a display). Also the common dialogs for files and fonts.
//
// Script of answers (QueueDialogAnswers, or ORVEX_DIALOG_ANSWERS read at the first
// dialog): one answer a line, "NAME: action; action; ...", taken in order by the dialogs
// of that template name. Actions:
//   ID=TEXT      an edit gets the text; a list selects the entry of that text (any case);
//                a check box or radio button is set ("1") or cleared ("0")
//   click ID     the button is pressed (a check box toggles, a radio button is chosen)
//   dblclick ID=TEXT   the list entry is chosen by a double click
//   ok, cancel   the buttons 1 and 2
// Common dialogs have the names OPENFILE, SAVEFILE and FONT, with the actions
// "file=NAME", "face=NAME", "size=POINTS", "bold=1" and "cancel". A dialog that finds no
// answer for it (or whose answer does not end it) is answered by its default button when
// that is enabled, else Cancel; an unanswered file dialog accepts its initial name unless
// that holds a wildcard, an unanswered font dialog its initial font.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/messages.h"

namespace plat {

enum : uint32_t { WM_INITDIALOG = 0x0110 };
// Notification codes (the high word of WM_COMMAND's wParam).
enum : unsigned { BN_CLICKED = 0, LBN_SELCHANGE = 1, LBN_DBLCLK = 2, CBN_SELCHANGE = 1, EN_CHANGE = 0x0300 };

enum class ControlKind : uint8_t {
  Static,         // a text
  Edit,           // a one-line edit
  Password,       // an edit that hides its text
  ReadOnly,       // an edit the user cannot change
  Button,
  DefaultButton,  // the button Return presses
  CheckBox,
  Radio,          // consecutive radio buttons form one group
  Group,          // a frame with a title
  List,           // a list box
  DropList,       // a drop-down list
};

// Placement is in dialog units of the template (about a quarter of a character's width
// across and an eighth of its height down).
struct DialogControl {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  const char* text = "";
  int x = 0, y = 0, width = 0, height = 0;
};

struct DialogBoxTemplate {
  const char* name = "";
  const char* caption = "";
  int width = 0, height = 0;
  std::span<const DialogControl> controls;
};

// The state of one control, kept by the dialog whatever the backend.
struct ControlState {
  DialogControl layout;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<std::string> entries;  // lists
  int selection = -1;
  std::size_t limit = 0;             // edits: at most this many characters (0: no limit)
};

class DialogUi;

// A dialog while it runs, handed to its procedure.
class Dialog {
 public:
  Dialog(const DialogBoxTemplate& tmpl, WindowId owner);
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const std::string& Name() const { return name_; }
  WindowId Id() const { return id_; }
  WindowId Owner() const { return owner_; }
  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  bool HasItem(int id) const { return Find(id) != nullptr; }
  std::string ItemText(int id) const;
  void SetItemText(int id, const std::string& text);
  void SetItemLimit(int id, std::size_t characters);
  bool ItemEnabled(int id) const;
  void EnableItem(int id, bool enabled);
  bool ItemChecked(int id) const;
  // Checking a radio button clears the others of its group.
  void CheckItem(int id, bool checked);
  // The control that has the keyboard first; selectAll marks an edit's whole text.
  void SetFocus(int id, bool selectAll);

  void ListReset(int id);
  int ListAdd(int id, const std::string& text);
  int ListCount(int id) const;
  std::string ListText(int id, int index) const;  // "" outside the list
  int ListSelection(int id) const;                // -1 none
  void ListSelect(int id, int index);             // -1 clears it
  int ListFind(int id, const std::string& text) const;  // exact, any case; -1 none

  void End(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // What the user did, as a backend or a script reports it: the state changes and the
  // procedure hears of it through WM_COMMAND. False when the control cannot take it
  // (absent, disabled, or no such entry).
  bool UserSetText(int id, const std::string& text);
  bool UserSelect(int id, int index, bool doubleClick);
  bool UserClick(int id);

  std::vector<ControlState>& Controls() { return controls_; }
  const std::vector<ControlState>& Controls() const { return controls_; }
  ControlState* Find(int id);
  const ControlState* Find(int id) const;
  int FocusItem() const { return focus_; }
  bool FocusSelectsAll() const { return focusSelectAll_; }
  // The button Return presses (the first default button), 0 for none.
  int DefaultButton() const;

  // Realised by a backend (none on the headless one); told of every change the program makes.
  void SetUi(std::unique_ptr<DialogUi> ui);
  DialogUi* Ui() { return ui_.get(); }
  // Calls the procedure (what the dialog's window procedure does).
  bool Deliver(uint32_t message, int id, unsigned code);
  void SetProc(std::function<bool(Dialog&, uint32_t, int, unsigned)> proc) { proc_ = std::move(proc); }

 private:
  void Changed(int id);
  std::string name_, caption_;
  WindowId id_ = 0, owner_ = 0;
  std::vector<ControlState> controls_;
  int focus_ = 0;
  bool focusSelectAll_ = false;
  bool ended_ = false;
  int result_ = 0;
  std::function<bool(Dialog&, uint32_t, int, unsigned)> proc_;
  std::unique_ptr<DialogUi> ui_;
};

// A backend's realisation of a dialog.
class DialogUi {
 public:
  virtual ~DialogUi() = default;
  virtual void ControlChanged(int id) = 0;  // its state changed; 0: the caption
  virtual void FocusChanged() {}
};

// The procedure: message WM_INITDIALOG (id and code 0) or WM_COMMAND; returns whether it
// handled the message. IDOK (1) and IDCANCEL (2) end the dialog with that result when the
// procedure does not handle them itself.
using DialogProc = std::function<bool(Dialog&, uint32_t message, int id, unsigned code)>;

// Runs a modal dialog owned by a window; the program's messages keep being dispatched
// meanwhile. The result of End (IDCANCEL when WM_QUIT arrives, which is posted again).
int DialogBox(WindowId owner, const DialogBoxTemplate& tmpl, DialogProc proc);
// A modeless dialog: shown and left running; its procedure hears of it from the pump.
// The handle is the dialog's window id; DestroyDialog drops it (also from its procedure).
WindowId CreateDialog(WindowId owner, const DialogBoxTemplate& tmpl, DialogProc proc);
void DestroyDialog(WindowId dialog);
Dialog* FindDialog(WindowId dialog);

// ---- Common dialogs ----
struct FileFilter {
  std::string text;     // "All files"
  std::string pattern;  // "*.*" or "*.bmp;*.gif" (matched without regard to case)
};
struct FileDialogRequest {
  bool save = false;               // the save dialog (asks before replacing a file)
  std::string title;               // "" for the backend's own
  std::vector<FileFilter> filters;
  std::string folder;              // where it starts ("" the current folder)
  std::string name;                // the initial name; the chosen path on OK
  std::string defaultExtension;    // added to a chosen name without one ("" none)
  bool mustExist = false;
};
bool FileDialog(WindowId owner, FileDialogRequest& request);

struct FontRequest {
  std::string title;
  std::string face;
  int pointSize = 10;       // whole points
  bool bold = false;
  bool fixedPitchOnly = false;
};
bool FontDialog(WindowId owner, FontRequest& request);

// ---- Script and log ----
void QueueDialogAnswers(const std::string& script);
// Every dialog run since the last reset: its template name, caption, the values of its
// controls when it ended (edits and statics their text, lists the selected entry, check
// boxes "1" or "0", by id; common dialogs by their action words) and the result.
struct DialogRecord {
  std::string name, caption;
  std::map<std::string, std::string> values;
  std::map<int, std::vector<std::string>> lists;  // the entries of each list
  std::map<int, bool> enabled;                    // buttons and edits: enabled at the end
  int result = 0;
  bool scripted = false;  // an answer of the script was used
};
const std::vector<DialogRecord>& DialogLog();
// Drops the script, the log and every modeless dialog (tests).
void ResetDialogs();

}  // namespace plat
