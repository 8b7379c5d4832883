// The file, folder and font dialogs, and saving the settings and the keys under a name
// the user chooses.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "KEYS.h"
#include "MyWinCrt.h"
#include "MyWinMen.h"
#include "resstr.h"
#include "state.h"
#include "vars.h"

using plat::Dialog;
using plat::IDOK;
using plat::BN_CLICKED;
using plat::EN_CHANGE;
using plat::LBN_DBLCLK;
using plat::LBN_SELCHANGE;
using plat::WM_COMMAND;
using plat::WM_INITDIALOG;

std::string DialogResultName;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSettingsNameMax = 80;

// A name's folder part (with its separator) and the rest.
void SplitFolder(const std::string& path, std::string& folder, std::string& rest) {
  const std::size_t cut = path.find_last_of("\\/:");
  folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  rest = cut == std::string::npos ? path : path.substr(cut + 1);
}

// A folder as the file chooser takes it ("" the current one).
std::string NativeFolder(std::string folder) {
  if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder.empty() ? DosGetDir() : plat::ResolveDosPath(folder);
}

bool RunFileDialog(plat::FileDialogRequest& request, std::string& name) {
  if (!plat::FileDialog(CrtState.window, request)) return false;
  name = request.name;
  DialogResultName = Cut(name, kShortMax);
  return true;
}

// ---- folder dialogs ----

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The entries of a folder: its subfolders as "[name]" (".." first unless it is the root),
// or its plain files matching a mask; false when it cannot be read.
bool ListFolder(const std::string& folder, bool folders, const std::string& mask, std::vector<std::string>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  std::vector<std::string> names;
  for (const fs::directory_entry& e : it) {
    const std::string name = e.path().filename().string();
    if (Hidden(name)) continue;
    std::error_code kind;
    if (folders ? e.is_directory(kind) : (e.is_regular_file(kind) && plat::MatchDosMask(name, mask)))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  out.clear();
  if (folders && fs::path(folder).has_parent_path() && fs::path(folder) != fs::path(folder).root_path())
    out.push_back("[..]");
  for (const std::string& n : names) out.push_back(folders ? "[" + n + "]" : n);
  return true;
}

// The folder an entry "[name]" of the list stands for.
std::string FolderOfEntry(const std::string& folder, const std::string& entry) {
  const std::string name = entry.size() > 2 ? entry.substr(1, entry.size() - 2) : entry;
  std::error_code ec;
  const fs::path p = name == ".." ? fs::path(folder).parent_path() : fs::path(folder) / name;
  const fs::path canonical = fs::weakly_canonical(p, ec);
  return (ec ? p : canonical).string();
}

// The working folder of a folder dialog and its lists.
struct FolderView {
  std::string folder;
  std::string mask = "*.*";
  int folderList = 0, fileList = 0;  // list ids (0: none)

  void Show(Dialog& d) {
    std::vector<std::string> entries;
    if (!ListFolder(folder, true, mask, entries)) {  // unreadable: the current folder instead
      folder = DosGetDir();
      ListFolder(folder, true, mask, entries);
    }
    d.SetItemText(101, folder);
    d.ListReset(folderList);
    for (const std::string& e : entries) d.ListAdd(folderList, e);
    if (fileList) {
      ListFolder(folder, false, mask, entries);
      d.ListReset(fileList);
      for (const std::string& e : entries) d.ListAdd(fileList, e);
    }
  }
  // A double click on a folder opens it.
  bool Open(Dialog& d) {
    const std::string entry = d.ListText(folderList, d.ListSelection(folderList));
    if (entry.empty()) return false;
    folder = FolderOfEntry(folder, entry);
    Show(d);
    return true;
  }
};

}  // namespace

// ---- file dialogs ----

bool OpenFileDialog(const std::string& filterText, const std::string& extension, const std::string& pattern,
                    const std::string& title, std::string& name) {
  plat::FileDialogRequest request;
  request.title = title;
  request.filters = {{filterText, pattern}};
  std::string folder, rest;
  SplitFolder(name, folder, rest);
  request.folder = NativeFolder(folder);
  request.name = folder.empty() ? rest : plat::ResolveDosPath(name);
  request.defaultExtension = extension;
  request.mustExist = true;
  return RunFileDialog(request, name);
}

bool SaveFileDialog(const std::string& filterText, const std::string& extension, const std::string& title,
                    std::string& name) {
  plat::FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.filters = {{filterText, "*." + extension}};
  std::string folder, base, ext;
  DosFSplit(name, folder, base, ext);
  request.folder = NativeFolder(folder);
  request.name = base + ext;
  if (!ext.empty() && !extension.empty() && extension[0] != '*') request.defaultExtension = extension;
  return RunFileDialog(request, name);
}

bool ChooseSettingsFile(std::string& name) {
  std::string chosen = SettingsFileName;
  if (!OpenFileDialog("Settings files (*.def)", "def", "*.def", std::string(kProductTitle) + ResString(364), chosen))
    return false;
  if (chosen.size() > kSettingsNameMax) {  // a longer name would be cut to another file
    ShowProgramMessage("Settings file name longer than 80 characters: " + chosen);
    return false;
  }
  name = chosen;
  return true;
}

// ---- fonts ----

void ChoosePrinterFont() {
  plat::FontRequest request;
  request.title = "Printer Font";
  request.face = S::PrinterFontFace.get();
  request.pointSize = static_cast<int>(std::lround(S::PrinterFontSize.get()));
  request.bold = S::PrinterFontBold.on();
  if (!plat::FontDialog(CrtState.window, request)) return;
  S::PrinterFontSize.set(request.pointSize);
  S::PrinterFontWidth.set(0);
  S::PrinterFontFace.set(Cut(request.face, 80));
  S::PrinterFontBold.set(request.bold ? 1 : 0);
}

namespace {

// The screen font dialog on the font fields of one column mode.
template <class Height, class Width, class Bold>
void ChooseScreenFontOf(const Height& heightField, const Width& widthField, const Bold& boldField) {
  plat::FontRequest request;
  request.title = "Screen Font";
  request.face = S::ScreenFontFace.get();
  request.pointSize = std::max<int>(heightField.get(), 1);
  request.bold = boldField.on();
  request.fixedPitchOnly = !S::ProportionalFonts.on();
  if (!plat::FontDialog(CrtState.window, request)) return;
  const int width = widthField.get();
  S::ScreenFontFace.set(Cut(request.face, 99));
  const std::string size = IntToShortStr(request.pointSize) + (width ? "x" + IntToShortStr(width) : "");
  if (!CrtFontCommand(size, request.bold ? "BOLD" : "", "")) return;
  heightField.set(CrtState.fontHeight);  // what the face really gave
  widthField.set(CrtState.cellWidth);
  boldField.set(request.bold ? 1 : 0);
}

}  // namespace

void ChooseScreenFont() {
  if (CrtState.columns > 80)
    ChooseScreenFontOf(S::FontHeight132, S::FontWidth132, S::BoldFont132);
  else
    ChooseScreenFontOf(S::FontHeight80, S::FontWidth80, S::BoldFont80);
}

// ---- folder dialogs ----

bool RunDirDialog(const std::string& initialPath, const std::string& templateName, const std::string& caption,
                  bool& locked) {
  FolderView view;
  view.folderList = 103;
  std::string folderPart, filePart;
  SplitFolder(initialPath, folderPart, filePart);
  const std::string native = plat::ResolveDosPath(initialPath);
  view.folder = IsFolder(native) ? native : folderPart.empty() ? DosGetDir() : NativeFolder(folderPart);
  // A bare pattern only filters the list: the edit starts with the folder.
  const bool patternOnly = folderPart.empty() && initialPath.find_first_of("*?") != std::string::npos;
  const std::string edit = patternOnly ? view.folder : initialPath;
  const bool emptyAllowed = SameTextNoCase(templateName, "DOWNDIR");
  const bool ok = RunResourceDialog(templateName, [&](Dialog& d, uint32_t msg, int id, unsigned code) {
                    if (msg == WM_INITDIALOG) {
                      d.SetCaption(caption);
                      d.SetItemLimit(100, kShortMax);
                      d.SetItemText(100, edit);
                      d.CheckItem(104, locked);
                      view.Show(d);
                      d.EnableItem(IDOK, emptyAllowed || !edit.empty());
                      d.SetFocus(100, true);
                      return true;
                    }
                    if (msg != WM_COMMAND) return false;
                    if (id == 103 && code == LBN_SELCHANGE) {
                      const std::string entry = d.ListText(103, d.ListSelection(103));
                      if (!entry.empty()) d.SetItemText(100, FolderOfEntry(view.folder, entry));
                    } else if (id == 103 && code == LBN_DBLCLK) {
                      if (view.Open(d)) d.SetItemText(100, view.folder);
                    } else if (id == IDOK && code == BN_CLICKED) {
                      DialogResultName = d.ItemText(100);
                      locked = d.ItemChecked(104);
                      d.End(IDOK);
                      return true;
                    } else if (id != 100 || code != EN_CHANGE) {
                      return false;
                    }
                    d.EnableItem(IDOK, emptyAllowed || !d.ItemText(100).empty());
                    return true;
                  }) == IDOK;
  return ok;
}

bool RunBrowseDialog(const std::string& pattern, const std::string& templateName, const std::string& caption) {
  FolderView view;
  view.folder = DosGetDir();
  view.mask = pattern;
  view.fileList = 102;
  view.folderList = 103;
  return RunResourceDialog(templateName, [&](Dialog& d, uint32_t msg, int id, unsigned code) {
           if (msg == WM_INITDIALOG) {
             d.SetCaption(caption);
             view.Show(d);
             return true;
           }
           if (msg != WM_COMMAND) return false;
           if (id == 102 && code == LBN_DBLCLK) {
             d.End(IDOK);
             return true;
           }
           if (id == 103 && code == LBN_DBLCLK) return view.Open(d);
           return false;
         }) == IDOK;
}

// ---- saving ----

bool SaveDefaults(bool withDialog) {
  if (withDialog) {
    std::string name = SettingsFileName;
    if (!SaveFileDialog("Defaults files", "def", "Save Defaults", name)) return false;
    if (name.size() > kSettingsNameMax) {  // a longer name would be cut to another file
      ShowProgramMessage("Settings file name longer than 80 characters: " + name);
      return false;
    }
    SetSettingsFileName(name);
    CrtSetTitle();
  }
  CrtInvalidateAll();
  return Services.saveSettingsFile();
}

bool SaveKeysAs() {
  std::string name = S::KeyFileName.get();
  if (!SaveFileDialog("Keys files", "kys", "Save Keys File", name)) return false;
  CrtInvalidateAll();
  return WriteKeysFile(name);
}
