// Forms: dialog-style windows made of controls (buttons, check boxes, edits, labels, group
// boxes, drop-down lists, list boxes, check lists, tab strips, icons) at pixel positions.
// The state of every widget lives here and is the truth the program reads; a backend
// realises it. GTK shows real widgets and reports what the user did by updating the state
// and posting the notifications below to the parent's window procedure; the headless
// backend keeps the state only (tests drive it through the User* calls).
//
// Widgets are known by window ids from RegisterWindowProc (platform/core/loop.h), so a
// widget's own procedure gets its key messages and a parent's its children's notifications.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/messages.h"
#include "platform/gui/display.h"

namespace plat {

enum class WidgetKind : uint8_t {
  form,       // top-level window
  page,       // child window that holds controls (a property page), shown on a tab
  button,
  checkBox,
  edit,
  label,
  groupBox,
  dropList,   // drop-down list without an edit field
  listBox,
  checkList,  // list box with a check box on every line
  tabs,
  icon,
  separator,  // horizontal line
};

// Style bits of a widget.
enum : uint32_t {
  kWsReadOnly = 0x1,
  kWsPassword = 0x2,
  kWsMultiLine = 0x4,
  kWsSorted = 0x8,
  kWsVScroll = 0x10,
  kWsHScroll = 0x20,
  kWsDefault = 0x40,     // the default push button (Enter)
  kWsGroup = 0x80,
  kWsTabStop = 0x100,
  kWsDisabled = 0x200,   // created disabled
  kWsHidden = 0x400,     // created hidden (forms are always created hidden)
  kWsModal = 0x800,      // a form that blocks its owner
  kWsMinimizeBox = 0x1000,
  kWsTaskbar = 0x2000,   // a form shown in the taskbar even when it has an owner
  kWsStaticEdge = 0x4000,
};

// Notification codes: WM_COMMAND to the parent with wParam = control id | code << 16 and
// lParam = the widget's window id.
enum : uint32_t {
  BN_CLICKED = 0,
  LBN_SELCHANGE = 1,
  CBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
  CLBN_CHKCHANGE = 40,
  EN_CHANGE = 0x300,
};
// WM_SYSCOMMAND codes.
enum : uint32_t { SC_CLOSE = 0xF060, SC_MINIMIZE = 0xF020, SC_RESTORE = 0xF120 };
// Private messages: the user asks a tab strip for another tab (wParam the tab index,
// lParam the strip's window id), sent to the strip's parent; nothing changes until the
// program selects the tab.
enum : uint32_t { WM_FORM_TABREQUEST = WM_APP + 0x100 };
// Virtual keys reported by list boxes (WM_KEYDOWN to the widget itself).
enum : uint32_t { VK_F1 = 0x70 };

inline uintptr_t MakeWParam(uint32_t low, uint32_t high) { return (low & 0xFFFF) | (uintptr_t{high & 0xFFFF} << 16); }
inline uint32_t LowWord(uintptr_t v) { return static_cast<uint32_t>(v & 0xFFFF); }
inline uint32_t HighWord(uintptr_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFF); }

// An icon image: square, 32-bit ARGB (not premultiplied), row by row.
struct IconImage {
  int size = 0;
  std::vector<uint32_t> argb;
};

struct MenuItem {
  uint32_t id = 0;  // 0: separator
  std::string text; // '&' marks the mnemonic, "&&" is one '&'
  bool enabled = true;
  bool isDefault = false;  // shown in bold
};

struct Widget {
  WindowId id = 0;
  WindowId parent = 0;  // forms: the owner (0 none)
  int controlId = 0;
  WidgetKind kind = WidgetKind::form;
  uint32_t style = 0;
  std::string text;     // caption, label or edit text
  PixelRect rect;       // forms: client size (x, y the screen place, -1 when left to the desktop)
  bool enabled = true;
  bool visible = false;
  bool iconic = false;  // forms: minimized
  int check = 0;
  std::vector<std::string> items;
  std::vector<int> itemChecks;
  std::vector<uintptr_t> itemData;
  int selection = -1;
  int tabIndex = -1;    // pages: the tab they are shown on
  int horizontalExtent = 0;
  std::string font;     // Pango font description; empty: the forms' font
  const IconImage* icon = nullptr;  // icon widgets and forms (small icon for forms)
  const IconImage* bigIcon = nullptr;
  std::vector<MenuItem> systemMenu;  // forms: items added to the window menu
};

class Forms {
 public:
  virtual ~Forms() = default;
  virtual bool IsHeadless() const = 0;
  // Dialog base units of the forms' font: a horizontal dialog unit is BaseUnitX / 4
  // pixels, a vertical one BaseUnitY / 8.
  virtual int BaseUnitX() const { return 6; }
  virtual int BaseUnitY() const { return 13; }
  int DialogUnitsToX(int units) const { return units * BaseUnitX() / 4; }
  int DialogUnitsToY(int units) const { return units * BaseUnitY() / 8; }

  // The widget's id must be a registered window procedure; false when it is 0, known
  // already, or its parent is unknown (forms may have no parent).
  bool Create(const Widget& spec);
  // Destroys the widget and its children (children first).
  void Destroy(WindowId id);
  const Widget* Get(WindowId id) const;
  std::vector<WindowId> Children(WindowId parent) const;  // in creation order
  WindowId FindChild(WindowId parent, int controlId) const;

  void SetText(WindowId id, const std::string& text);
  void Move(WindowId id, const PixelRect& rect);
  void Enable(WindowId id, bool enabled);
  void Show(WindowId id, bool visible);
  void SetIconic(WindowId id, bool iconic);
  void SetCheck(WindowId id, int check);
  void SetStyle(WindowId id, uint32_t style);
  void SetFont(WindowId id, const std::string& font);
  void SetHorizontalExtent(WindowId id, int pixels);
  void SetIcons(WindowId id, const IconImage* big, const IconImage* small);
  void SetSystemMenu(WindowId id, std::vector<MenuItem> items);
  void SetControlId(WindowId id, int controlId);
  // Lines of lists and tab strips. AddItem puts the line in sorted place for a sorted list
  // (case-blind), else at the end; InsertItem at the index (-1: the end). Both return the
  // index, or -1. Deleting shifts the selection like a list box does.
  int AddItem(WindowId id, const std::string& text);
  int InsertItem(WindowId id, int index, const std::string& text);
  bool DeleteItem(WindowId id, int index);
  void ClearItems(WindowId id);
  void SetItemData(WindowId id, int index, uintptr_t data);
  void SetItemCheck(WindowId id, int index, int check);
  void SetSelection(WindowId id, int index);  // -1: none
  void SetFocus(WindowId id);
  WindowId Focus() const { return focus_; }
  void Raise(WindowId id);
  void SetBusy(WindowId id, bool busy);

  // What the user did (backends, and tests standing in for the user). Each updates the
  // state and posts the notification to the widget's parent.
  void UserEdited(WindowId id, const std::string& text);
  void UserClicked(WindowId id);          // buttons; check boxes toggle
  void UserSelected(WindowId id, int index);
  void UserItemChecked(WindowId id, int index, int check);
  void UserTabRequest(WindowId tabs, int index);
  void UserClose(WindowId form);          // WM_SYSCOMMAND SC_CLOSE to the form
  void UserKey(WindowId id, uint32_t vk); // WM_KEYDOWN to the widget
  void UserActivated(WindowId form, bool active);  // WM_ACTIVATEAPP to the form
  void UserIconified(WindowId form, bool iconic);
  void UserMoved(WindowId form, int x, int y);  // the desktop placed the form there

  // Shows a popup menu at the pointer; the chosen item arrives at the owner as WM_COMMAND.
  // Headless: the next queued answer (QueueMenuAnswer; 0 or none chooses nothing) is posted.
  virtual bool PopupMenu(WindowId owner, const std::vector<MenuItem>& items);
  // An open-file chooser; filters are (name, patterns separated by ';'). True with the
  // chosen path. Headless: the next queued answer (an empty answer cancels).
  virtual bool ChooseOpenFile(WindowId owner, const std::vector<std::pair<std::string, std::string>>& filters,
                              std::string& path);
  // Runs when the connection to the display is lost (the desktop session ended); the
  // program ends right after it. Nothing may be shown from it.
  virtual void OnDisplayLost(std::function<void()> handler) {}
  // Whether '&' marks in labels give keyboard mnemonics (Alt+letter).
  virtual void EnableMnemonics(bool) {}
  // Puts text on the clipboard; false when it could not.
  virtual bool SetClipboardText(const std::string& text);
  std::string ClipboardText() const { return clipboard_; }
  // The usable screen area (workArea) or the whole screen.
  virtual PixelRect ScreenArea(bool workArea) const;

  void QueueMenuAnswer(uint32_t id) { menuAnswers_.push_back(id); }
  void QueueFileAnswer(const std::string& path) { fileAnswers_.push_back(path); }
  // Every popup menu shown since the reset (tests).
  const std::vector<std::vector<MenuItem>>& ShownMenus() const { return shownMenus_; }

 protected:
  // Backend hooks, run after the state changed.
  enum class Change { text, rect, controlId, enabled, visible, iconic, check, style, font, icons, items, itemData, itemCheck,
                      selection, systemMenu };
  virtual void Realized(Widget&) {}
  virtual void Unrealized(WindowId) {}
  virtual void Changed(Widget&, Change) {}
  virtual void Focused(Widget&) {}
  virtual void Raised(Widget&) {}
  virtual void Busy(Widget&, bool) {}
  Widget* Find(WindowId id);
  uint32_t NextMenuAnswer();
  template <class T>
  void SetField(WindowId id, T Widget::*field, const T& value, Change change) {
    if (Widget* w = Find(id)) {
      w->*field = value;
      Changed(*w, change);
    }
  }
  std::vector<std::vector<MenuItem>> shownMenus_;

 private:
  void PostNotify(const Widget& w, uint32_t code);
  std::map<WindowId, Widget> widgets_;
  std::vector<WindowId> order_;  // creation order
  WindowId focus_ = 0;
  std::deque<uint32_t> menuAnswers_;
  std::deque<std::string> fileAnswers_;
  std::string clipboard_;
};

std::unique_ptr<Forms> CreateHeadlessForms();
std::unique_ptr<Forms> CreateGtkForms();  // nullptr when GTK cannot start

// The program's forms, on the same backend as CurrentDisplay.
Forms& CurrentForms();
void ResetForms();

// "&Name" label texts: the text without mnemonic marks ("&&" stays one '&').
std::string StripMnemonic(const std::string& text);

}  // namespace plat
