// Dialogs: the state of a running dialog, the modal loop, modeless dialogs, and the
// headless backend's scripted answers and log.
#include "dialog.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <strings.h>

#include "display.h"
#include "gtk_ui.h"
#include "platform/core/loop.h"
#include "platform/core/text.h"

namespace plat {

namespace {

// One parsed script line: the dialog it is for, and its non-empty actions in the order written.
struct Answer {
  std::string name;
  std::vector<std::string> actions;
};

// ---- the unit's state (reset by ResetDialogs) ----
std::deque<Answer> answers;
// Set at the first look for an answer and cleared by ResetDialogs, so the variable is parsed once
// between resets; otherwise its answers would come back for each dialog.
bool answersFromEnvironment = false;
std::vector<DialogRecord> records;
// Modeless dialogs, and those destroyed but perhaps still running their procedure (freed at
// the next dialog or reset). Kept on the heap for the life of the process, so a dialog left
// open at exit is never torn down after the loop it is registered with.
auto& modeless = *new std::map<WindowId, std::unique_ptr<Dialog>>;
auto& retired = *new std::vector<std::unique_ptr<Dialog>>;

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Appends one Answer for each line that has a colon; blank lines and lines without a colon are
// skipped. For "A: ok; 5=x" the name is "A" and the actions are "ok" and "5=x". Only the first
// colon splits, so a value may hold more of them, but a semicolon always ends an action.
void ParseAnswers(const std::string& script) {
  std::size_t start = 0;
  while (start <= script.size()) {
    std::size_t end = std::min(script.find('\n', start), script.size());
    const std::string line = TrimBlanks(script.substr(start, end - start));
    // When no newline is left, end is the script's size, so start moves one past it and the loop
    // stops. The inner loop over semicolons ends the same way.
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    Answer a;
    a.name = TrimBlanks(line.substr(0, colon));
    std::string rest = line.substr(colon + 1);
    std::size_t from = 0;
    while (from <= rest.size()) {
      std::size_t semi = std::min(rest.find(';', from), rest.size());
      std::string action = TrimBlanks(rest.substr(from, semi - from));
      if (!action.empty()) a.actions.push_back(action);
      from = semi + 1;
    }
    answers.push_back(std::move(a));
  }
}

void LoadAnswersFromEnvironment() {
  if (answersFromEnvironment) return;
  answersFromEnvironment = true;
  if (const char* script = std::getenv("ORVEX_DIALOG_ANSWERS")) {
    // Answers queued by the program before the first dialog are set aside and put back behind
    // those of the environment, so the environment's answers are used first.
    std::deque<Answer> queued;
    queued.swap(answers);
    ParseAnswers(script);
    answers.insert(answers.end(), queued.begin(), queued.end());
  }
}

// The next answer when it is for this name (it is taken); otherwise none.
bool TakeAnswer(const std::string& name, Answer& out) {
  LoadAnswersFromEnvironment();
  // Only the front answer is looked at. One written for another dialog stays in place and holds
  // back all those behind it until its own dialog runs, so the script must follow the order of the
  // dialogs.
  if (answers.empty() || !SameText(answers.front().name, name)) return false;
  out = answers.front();
  answers.pop_front();
  return true;
}

// "key=value" split; false without "=".
bool SplitAction(const std::string& action, std::string& key, std::string& value) {
  const std::size_t eq = action.find('=');
  if (eq == std::string::npos) return false;
  key = TrimBlanks(action.substr(0, eq));
  // The value keeps its blanks, since it may be text for an edit; callers that expect a flag, a
  // number or a list entry trim it themselves.
  value = action.substr(eq + 1);
  return true;
}

// The whole text must be a number: "12" gives 12, while "12a" and "" give 0. Find matches no
// control with id 0, so a malformed id makes the action fail and reaches no control.
int IdOf(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return end && *end == 0 && !text.empty() ? static_cast<int>(v) : 0;
}

bool IsEdit(ControlKind k) { return k == ControlKind::Edit || k == ControlKind::Password || k == ControlKind::ReadOnly; }
bool IsList(ControlKind k) { return k == ControlKind::List || k == ControlKind::DropList; }
bool IsButtonLike(ControlKind k) {
  return k == ControlKind::Button || k == ControlKind::DefaultButton || k == ControlKind::CheckBox ||
         k == ControlKind::Radio;
}

// One scripted action on a template dialog; false when it could not be done.
bool ApplyAction(Dialog& d, const std::string& action) {
  if (SameText(action, "ok")) return d.UserClick(IDOK);
  if (SameText(action, "cancel")) return d.UserClick(IDCANCEL);
  if (action.rfind("click ", 0) == 0) return d.UserClick(IdOf(TrimBlanks(action.substr(6))));
  std::string key, value;
  const bool doubleClick = action.rfind("dblclick ", 0) == 0;
  if (!SplitAction(doubleClick ? action.substr(9) : action, key, value)) return false;
  const int id = IdOf(key);
  const ControlState* c = d.Find(id);
  if (!c) return false;
  if (IsEdit(c->layout.kind)) return d.UserSetText(id, value);
  // An unknown entry gives -1 from ListFind, which UserSelect refuses, so the action fails and the
  // selection stays as it was.
  if (IsList(c->layout.kind)) return d.UserSelect(id, d.ListFind(id, TrimBlanks(value)), doubleClick);
  if (c->layout.kind == ControlKind::CheckBox || c->layout.kind == ControlKind::Radio) {
    const bool want = TrimBlanks(value) == "1";
    // A click toggles a check box, so it is sent only when the state differs. With "7=1" on a box
    // already checked nothing is clicked and the procedure hears nothing, yet the action counts as
    // done.
    return c->checked == want || d.UserClick(id);
  }
  return false;
}

// Presses the default button when it is enabled, else Cancel.
void AnswerByDefault(Dialog& d) {
  const int button = d.DefaultButton();
  if (button && d.ItemEnabled(button)) d.UserClick(button);
  if (!d.Ended() && d.HasItem(IDCANCEL)) d.UserClick(IDCANCEL);
  if (!d.Ended()) d.End(IDCANCEL);
}

DialogRecord RecordOf(const Dialog& d, bool scripted) {
  DialogRecord r;
  r.name = d.Name();
  r.caption = d.Caption();
  r.result = d.Result();
  r.scripted = scripted;
  for (const ControlState& c : d.Controls()) {
    const std::string id = std::to_string(c.layout.id);
    if (IsList(c.layout.kind)) {
      // Without a selection the index is -1 and ListText gives "", so the log shows an empty value
      // for the list.
      r.values[id] = d.ListText(c.layout.id, c.selection);
      r.lists[c.layout.id] = c.entries;
    } else if (c.layout.kind == ControlKind::CheckBox || c.layout.kind == ControlKind::Radio) {
      r.values[id] = c.checked ? "1" : "0";
    } else if (c.layout.kind != ControlKind::Group) {
      r.values[id] = c.text;
    }
    if (IsEdit(c.layout.kind) || IsButtonLike(c.layout.kind) || IsList(c.layout.kind)) r.enabled[c.layout.id] = c.enabled;
  }
  return r;
}

// The window procedure of a dialog: WM_COMMAND from the backend reaches the procedure.
WindowProc DialogWindowProc(Dialog* d) {
  return [d](WindowId, uint32_t msg, uintptr_t wParam, intptr_t) -> intptr_t {
    if (msg != WM_COMMAND) return 0;
    // Undoes the packing done by Notify: the low 16 bits are the control id, the next 16 the
    // notification code. For 0x03000005 that is id 5 with EN_CHANGE.
    const int id = static_cast<int>(wParam & 0xFFFF);
    d->Deliver(WM_COMMAND, id, static_cast<unsigned>((wParam >> 16) & 0xFFFF));
    return 0;
  };
}

}  // namespace

void ModalMessageLoop(const std::function<bool()>& done) {
  Display& display = CurrentDisplay();
  display.EnterModal();
  // Leaves the modal state on each way out of the function, the early return for WM_QUIT included,
  // so EnterModal and LeaveModal stay paired.
  struct Leave {
    Display& d;
    ~Leave() { d.LeaveModal(); }
  } leave{display};
  // A signal that ends the program (CancelModal) ends the dialog as its Cancel would.
  while (!done() && !display.ModalCancelled()) {
    Message m;
    if (!PeekMessage(m, true)) {
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      // The quit message was taken off the queue here, so it is posted again for the loop outside;
      // without that only this dialog would end and the program would run on.
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    DispatchMessage(m);
  }
}

// ---- Dialog ----

Dialog::Dialog(const DialogBoxTemplate& tmpl, WindowId owner)
    : name_(tmpl.name ? tmpl.name : ""), caption_(tmpl.caption ? tmpl.caption : ""), owner_(owner) {
  for (const DialogControl& t : tmpl.controls) {
    ControlState c;
    c.layout = t;
    // Template text is ignored for edits and lists; they start empty and the procedure fills them,
    // usually at WM_INITDIALOG.
    if (!IsList(t.kind) && !IsEdit(t.kind)) c.text = t.text ? t.text : "";
    // The GTK backend keeps pointers to these elements, so the vector must not grow or shrink once
    // the dialog is built.
    controls_.push_back(std::move(c));
  }
  id_ = RegisterWindowProc(DialogWindowProc(this));
}

Dialog::~Dialog() {
  // The widgets go first, while the controls and the window id they refer to still exist.
  ui_.reset();
  UnregisterWindowProc(id_);
}

ControlState* Dialog::Find(int id) {
  for (ControlState& c : controls_)
    if (c.layout.id == id && id != 0) return &c;
  return nullptr;
}

const ControlState* Dialog::Find(int id) const { return const_cast<Dialog*>(this)->Find(id); }

void Dialog::Changed(int id) {
  if (ui_) ui_->ControlChanged(id);
}

void Dialog::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(0);
}

std::string Dialog::ItemText(int id) const {
  const ControlState* c = Find(id);
  return c ? c->text : std::string();
}

void Dialog::SetItemText(int id, const std::string& text) {
  ControlState* c = Find(id);
  if (!c) return;
  // The limit is compared with the size in bytes, and 0 means none: with a limit of 3, "abcde" is
  // stored as "abc".
  c->text = c->limit && text.size() > c->limit ? text.substr(0, c->limit) : text;
  Changed(id);
}

void Dialog::SetItemLimit(int id, std::size_t characters) {
  if (ControlState* c = Find(id)) {
    c->limit = characters;
    // Storing the text again applies the new limit, which must already be set, and tells the
    // backend of the shorter text.
    if (characters && c->text.size() > characters) SetItemText(id, c->text);
  }
}

bool Dialog::ItemEnabled(int id) const {
  const ControlState* c = Find(id);
  return c && c->enabled;
}

void Dialog::EnableItem(int id, bool enabled) {
  ControlState* c = Find(id);
  if (!c || c->enabled == enabled) return;
  c->enabled = enabled;
  Changed(id);
}

bool Dialog::ItemChecked(int id) const {
  const ControlState* c = Find(id);
  return c && c->checked;
}

void Dialog::CheckItem(int id, bool checked) {
  ControlState* c = Find(id);
  if (!c) return;
  if (checked && c->layout.kind == ControlKind::Radio) {
    // The group: the run of radio buttons around this one.
    std::size_t at = static_cast<std::size_t>(c - controls_.data());
    // The group is found by position, not by id: with radio buttons at indexes 2, 3 and 4 and any
    // other kind at 1 and 5, checking index 3 widens the range to 2..4 and clears the other two. A
    // control put between radio buttons in a template therefore splits their group.
    std::size_t first = at, last = at;
    while (first > 0 && controls_[first - 1].layout.kind == ControlKind::Radio) --first;
    while (last + 1 < controls_.size() && controls_[last + 1].layout.kind == ControlKind::Radio) ++last;
    for (std::size_t i = first; i <= last; ++i)
      if (i != at && controls_[i].checked) {
        controls_[i].checked = false;
        Changed(controls_[i].layout.id);
      }
  }
  c->checked = checked;
  Changed(id);
}

void Dialog::SetFocus(int id, bool selectAll) {
  // The focus is only remembered while there is no backend, as during WM_INITDIALOG; the GTK
  // backend reads it when it has built its widgets.
  focus_ = id;
  focusSelectAll_ = selectAll;
  if (ui_) ui_->FocusChanged();
}

void Dialog::ListReset(int id) {
  if (ControlState* c = Find(id)) {
    c->entries.clear();
    c->selection = -1;
    Changed(id);
  }
}

int Dialog::ListAdd(int id, const std::string& text) {
  ControlState* c = Find(id);
  if (!c) return -1;
  c->entries.push_back(text);
  Changed(id);
  return static_cast<int>(c->entries.size()) - 1;
}

int Dialog::ListCount(int id) const {
  const ControlState* c = Find(id);
  return c ? static_cast<int>(c->entries.size()) : 0;
}

std::string Dialog::ListText(int id, int index) const {
  const ControlState* c = Find(id);
  if (!c || index < 0 || index >= static_cast<int>(c->entries.size())) return {};
  return c->entries[static_cast<std::size_t>(index)];
}

int Dialog::ListSelection(int id) const {
  const ControlState* c = Find(id);
  return c ? c->selection : -1;
}

void Dialog::ListSelect(int id, int index) {
  ControlState* c = Find(id);
  if (!c) return;
  // An index outside the entries clears the selection, so the stored value is either -1 or a valid
  // index at this point.
  c->selection = index >= 0 && index < static_cast<int>(c->entries.size()) ? index : -1;
  Changed(id);
}

int Dialog::ListFind(int id, const std::string& text) const {
  const ControlState* c = Find(id);
  if (!c) return -1;
  for (std::size_t i = 0; i < c->entries.size(); ++i)
    if (SameText(c->entries[i], text)) return static_cast<int>(i);
  return -1;
}

void Dialog::End(int result) {
  // The first result stands. Callers rely on this when they call End(IDCANCEL) as a fallback after
  // a dialog that may have ended already.
  if (ended_) return;
  ended_ = true;
  result_ = result;
}

int Dialog::DefaultButton() const {
  for (const ControlState& c : controls_)
    if (c.layout.kind == ControlKind::DefaultButton) return c.layout.id;
  return 0;
}

void Dialog::SetUi(std::unique_ptr<DialogUi> ui) { ui_ = std::move(ui); }

bool Dialog::Deliver(uint32_t message, int id, unsigned code) {
  // Commands can still arrive after End, from the queue or as the second half of a double click.
  // They are reported as handled and never reach the procedure.
  if (ended_ && message == WM_COMMAND) return true;
  const bool handled = proc_ && proc_(*this, message, id, code);
  // IDOK and IDCANCEL end the dialog only if the procedure returned false. A procedure that wants
  // to keep the dialog open, say on bad input, must return true for them.
  if (!handled && message == WM_COMMAND && code == BN_CLICKED && (id == IDOK || id == IDCANCEL)) End(id);
  return handled;
}

// A user action: headless, the procedure runs at once; with a backend, the notification is
// posted and the procedure runs when the pump takes it.
namespace {
void Notify(Dialog& d, int id, unsigned code) {
  if (!d.Ui()) {
    d.Deliver(WM_COMMAND, id, code);
    return;
  }
  // Id 5 with EN_CHANGE becomes 0x03000005. The id has 16 bits here, so with a backend the control
  // ids must lie in 0 to 65535 to come back unchanged.
  PostMessage(d.Id(), WM_COMMAND, static_cast<uintptr_t>(id & 0xFFFF) | (static_cast<uintptr_t>(code) << 16));
}
}  // namespace

bool Dialog::UserSetText(int id, const std::string& text) {
  ControlState* c = Find(id);
  if (!c || !c->enabled || !IsEdit(c->layout.kind) || c->layout.kind == ControlKind::ReadOnly) return false;
  // The state is set without a call to Changed, since the text comes from the widget itself;
  // SetItemText is the way for changes the program makes.
  c->text = c->limit && text.size() > c->limit ? text.substr(0, c->limit) : text;
  Notify(*this, id, EN_CHANGE);
  return true;
}

bool Dialog::UserSelect(int id, int index, bool doubleClick) {
  ControlState* c = Find(id);
  if (!c || !c->enabled || !IsList(c->layout.kind) || index < 0 || index >= static_cast<int>(c->entries.size()))
    return false;
  c->selection = index;
  Notify(*this, id, LBN_SELCHANGE);
  // A double click sends the selection change first, so the procedure sees the new selection
  // before LBN_DBLCLK. If the first message ends a headless dialog, Deliver drops the second.
  if (doubleClick) Notify(*this, id, LBN_DBLCLK);
  return true;
}

bool Dialog::UserClick(int id) {
  ControlState* c = Find(id);
  if (!c || !c->enabled || !IsButtonLike(c->layout.kind)) return false;
  // The state changes before the notification, so a procedure that asks ItemChecked in its
  // BN_CLICKED handler gets the new value.
  if (c->layout.kind == ControlKind::CheckBox) c->checked = !c->checked;
  if (c->layout.kind == ControlKind::Radio) {
    std::unique_ptr<DialogUi> keep;  // the widgets already show the choice
    // With ui_ empty, CheckItem updates the group without touching the widgets. It must be put
    // back before Notify, which takes a missing backend to mean headless and would run the
    // procedure at once.
    keep.swap(ui_);
    CheckItem(id, true);
    keep.swap(ui_);
  }
  Notify(*this, id, BN_CLICKED);
  return true;
}

// ---- running dialogs ----

int DialogBox(WindowId owner, const DialogBoxTemplate& tmpl, DialogProc proc) {
  retired.clear();
  Dialog d(tmpl, owner);
  d.SetProc(std::move(proc));
  // The procedure sets up the controls before any widget exists, so the backend is built from the
  // finished state. If it calls End here, no window is shown and no answer is taken from the
  // script, but the run is still logged.
  d.Deliver(WM_INITDIALOG, 0, 0);
  bool scripted = false;
  if (!d.Ended()) {
    if (CurrentDisplay().IsHeadless()) {
      Answer answer;
      if ((scripted = TakeAnswer(d.Name(), answer))) {
        for (const std::string& action : answer.actions) {
          if (d.Ended()) break;
          // An action that can't be done is skipped and the next one is tried; the result isn't
          // looked at.
          ApplyAction(d, action);
        }
      }
      if (!d.Ended()) AnswerByDefault(d);
    } else {
      d.SetUi(CreateGtkDialogUi(d, true));
      ModalMessageLoop([&] { return d.Ended(); });
      // This does nothing after a normal end. It also covers a loop left because the display
      // cancelled its modal dialogs.
      d.End(IDCANCEL);  // WM_QUIT ended the loop
    }
  }
  d.SetUi(nullptr);
  records.push_back(RecordOf(d, scripted));
  return d.Result();
}

WindowId CreateDialog(WindowId owner, const DialogBoxTemplate& tmpl, DialogProc proc) {
  retired.clear();
  auto d = std::make_unique<Dialog>(tmpl, owner);
  d->SetProc(std::move(proc));
  d->Deliver(WM_INITDIALOG, 0, 0);
  // On the headless display a modeless dialog just stays open: no script answer is looked up for
  // it, and it adds no entry to the log.
  if (!CurrentDisplay().IsHeadless()) d->SetUi(CreateGtkDialogUi(*d, false));
  const WindowId id = d->Id();
  modeless[id] = std::move(d);
  return id;
}

void DestroyDialog(WindowId dialog) {
  auto it = modeless.find(dialog);
  if (it == modeless.end()) return;
  // Its procedure may be the caller: freed later.
  std::unique_ptr<Dialog> d = std::move(it->second);
  modeless.erase(it);
  // The window id stays registered until the object is freed, so commands already queued may still
  // arrive; once the dialog has ended, Deliver ignores them.
  d->End(IDCANCEL);
  d->SetUi(nullptr);
  retired.push_back(std::move(d));
}

Dialog* FindDialog(WindowId dialog) {
  auto it = modeless.find(dialog);
  return it == modeless.end() ? nullptr : it->second.get();
}

// ---- common dialogs ----

namespace {

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

DialogRecord CommonRecord(const char* name, const std::string& title, bool scripted, bool ok) {
  DialogRecord r;
  r.name = name;
  r.caption = title;
  r.scripted = scripted;
  r.result = ok ? IDOK : IDCANCEL;
  return r;
}

// Applies the answer's actions to named fields; false when it cancels.
bool AnswerFields(const Answer& answer, std::map<std::string, std::string>& fields) {
  for (const std::string& action : answer.actions) {
    if (SameText(action, "cancel")) return false;
    std::string key, value;
    // Actions without "=", such as "ok", have no effect here, and a key given twice keeps its last
    // value.
    if (SplitAction(action, key, value)) fields[key] = value;
  }
  return true;
}

}  // namespace

bool FileDialog(WindowId owner, FileDialogRequest& request) {
  const char* name = request.save ? "SAVEFILE" : "OPENFILE";
  if (!CurrentDisplay().IsHeadless()) {
    const bool ok = GtkFileDialog(owner, request);
    DialogRecord r = CommonRecord(name, request.title, false, ok);
    r.values["file"] = request.name;
    r.values["folder"] = request.folder;
    records.push_back(r);
    return ok;
  }
  Answer answer;
  const bool scripted = TakeAnswer(name, answer);
  // The fields start with the request's own values, so an answer needs to name only what it
  // changes, and the log shows the values of an unanswered dialog too.
  std::map<std::string, std::string> fields{{"file", request.name}, {"folder", request.folder}};
  bool ok = scripted ? AnswerFields(answer, fields) : !request.name.empty() && !HasWildcard(request.name);
  if (ok) request.name = fields["file"];
  // A relative name is joined to the request's folder: "a.txt" in "/tmp" or in "/tmp/" gives
  // "/tmp/a.txt". Absolute names are left alone. The log keeps the name as it was before joining.
  if (ok && !request.name.empty() && request.name[0] != '/' && !request.folder.empty())
    request.name = request.folder + (request.folder.back() == '/' ? "" : "/") + request.name;
  ok = ok && !request.name.empty();
  DialogRecord r = CommonRecord(name, request.title, scripted, ok);
  r.values = fields;
  records.push_back(r);
  return ok;
}

bool FontDialog(WindowId owner, FontRequest& request) {
  if (!CurrentDisplay().IsHeadless()) {
    const bool ok = GtkFontDialog(owner, request);
    records.push_back(CommonRecord("FONT", request.title, false, ok));
    return ok;
  }
  Answer answer;
  const bool scripted = TakeAnswer("FONT", answer);
  std::map<std::string, std::string> fields;
  const bool ok = !scripted || AnswerFields(answer, fields);
  if (ok) {
    if (fields.count("face")) request.face = fields["face"];
    // A size that isn't a whole number reads as 0 and is raised to 1, so the request never gets a
    // size below one point.
    if (fields.count("size")) request.pointSize = std::max(1, IdOf(TrimBlanks(fields["size"])));
    if (fields.count("bold")) request.bold = TrimBlanks(fields["bold"]) == "1";
  }
  DialogRecord r = CommonRecord("FONT", request.title, scripted, ok);
  r.values = fields;
  records.push_back(r);
  return ok;
}

void QueueDialogAnswers(const std::string& script) { ParseAnswers(script); }

const std::vector<DialogRecord>& DialogLog() { return records; }

void ResetDialogs() {
  answers.clear();
  answersFromEnvironment = false;
  records.clear();
  // Modeless dialogs are destroyed at once here, not retired as in DestroyDialog, so this must not
  // be called from the procedure of one.
  modeless.clear();
  retired.clear();
}

}  // namespace plat
