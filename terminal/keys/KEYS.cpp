// User-defined keys and key macros: the definition lists, the macro player, the key
// reader, the .KYS files and the PICK selection bar.
#include "KEYS.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "services.h"
#include "TERMCAP.h"
#include "resstr.h"
#include "state.h"
#include "vars.h"

// ---- Unit state ----
bool KeysChanged = false;

void SetKeysChanged(bool changed) { KeysChanged = changed; }

namespace {

struct MacroFrame {
  uint16_t key = 0;
  MacroState state = MacroState::Idle;
  std::size_t position = 1;  // 1-based index of the next definition byte
};

// The current list, and the other one while the alternate list is in use.
std::vector<KeyDefinition> gKeys;
std::vector<KeyDefinition> gAsideKeys;
std::vector<KeyDefinition> gAltKeys;
bool gAltLoaded = false;
bool gAltActive = false;
bool gHostConfined = false;
// The playback frames; back() is the current one, front() the outermost.
std::vector<MacroFrame> gFrames(1);

constexpr int kCR = 13, kESC = 27, kTAB = 9, kShiftTab = 271;
constexpr int kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331, kRight = 333, kEnd = 335, kDown = 336,
              kPgDn = 337;
constexpr uint8_t kBinaryHeader[2] = {0, 1};

MacroFrame& Current() { return gFrames.back(); }

const KeyDefinition* FindDefinition(int key) {
  for (const KeyDefinition& d : gKeys)
    if (d.key == key) return &d;
  return nullptr;
}

// The definition without the extended keys that would run local commands.
std::string WithoutLocalCommandKeys(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0) {
      out += bytes[i];
      continue;
    }
    if (i + 1 >= bytes.size()) break;
    int key = 256 + static_cast<uint8_t>(bytes[++i]);
    if (IsLocalCommandKey(key)) continue;
    out += '\0';
    out += bytes[i];
  }
  return out;
}

bool DefineIn(std::vector<KeyDefinition>& list, int key, std::string_view raw, bool temporary, bool& changed) {
  std::string bytes = gHostConfined ? WithoutLocalCommandKeys(raw) : std::string(raw);
  if (gHostConfined) temporary = true;
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const KeyDefinition& d) { return d.key == key && d.temporary == temporary; });
  if (same != list.end()) {
    if (same->bytes == bytes) return true;
    list.erase(same);
  }
  if (!bytes.empty()) {
    // The node header and the bytes must fit the 64 KB block the list was made of.
    if (bytes.size() + 14 >= 65520) return false;
    auto at = std::find_if(list.begin(), list.end(), [&](const KeyDefinition& d) { return d.key >= key; });
    list.insert(at, KeyDefinition{static_cast<uint16_t>(key), temporary, std::move(bytes)});
  }
  if (!temporary) changed = true;
  return true;
}

// ---- Key file forms ----
int TextKeyCode(uint8_t b) {
  if (b == 0) return 26;
  if (b == 170) return 403;
  if (b >= 179 && b <= 186) return 389 + (b - 179);
  if (b == 242) return 419;
  if (b == 254) return 388;
  return b >= 128 ? b + 128 : b;
}

std::string TextDefinition(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, 255)) {
    auto b = static_cast<uint8_t>(c);
    if (b == 0) {
      out += '\x1a';
    } else if (b >= 128) {
      out += '\0';
      out += static_cast<char>(b - 128);
    } else {
      out += c;
    }
  }
  return out;
}

void ParseTextForm(const std::string& data, std::vector<KeyDefinition>& out) {
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty())
      out.push_back({static_cast<uint16_t>(TextKeyCode(static_cast<uint8_t>(line[0]))), false,
                     TextDefinition(line.substr(1))});
    start = end + 1;
  }
}

bool ParseBinaryForm(const std::string& data, std::vector<KeyDefinition>& out) {
  if (data.size() < 2 || static_cast<uint8_t>(data[0]) != kBinaryHeader[0] ||
      static_cast<uint8_t>(data[1]) != kBinaryHeader[1])
    return false;
  auto u16 = [&data](std::size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(data[at]) | (static_cast<uint8_t>(data[at + 1]) << 8));
  };
  std::size_t at = 2;
  // A record cut short by the end of the file ends the list; its bytes are not used.
  while (at + 4 <= data.size()) {
    unsigned key = u16(at), length = u16(at + 2);
    at += 4;
    if (length > data.size() - at) break;
    if (length <= kKeyRecordMax) out.push_back({static_cast<uint16_t>(key), false, data.substr(at, length)});
    at += length;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  // Only a plain file: a folder makes the stream throw, and a device or pipe named by the
  // host or a file need never end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;
  }
  return !in.bad();
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// ---- PICK ----
struct PickColumn {
  int left, right;
};

struct PickBar {
  const PickArea& area;
  std::vector<PickColumn> columns;
  int column = 0, row = 0;

  bool Blank(int c, int r) const {
    ShortStr text = ScreenReadLine(r, 1, columns[static_cast<std::size_t>(c)].right, false, 0, false, false);
    return text.find_first_not_of(' ') == std::string::npos;
  }
  int Count() const { return static_cast<int>(columns.size()); }
  // One step in a direction, wrapping from the bottom to the next column's top.
  void Step(int direction) {
    row += direction;
    if (row > area.first.Bottom) {
      row = area.first.Top;
      column = (column + 1) % Count();
    } else if (row < area.first.Top) {
      row = area.first.Bottom;
      column = (column + Count() - 1) % Count();
    }
  }
  void SkipBlank(int direction) {
    int cells = Count() * (area.first.Bottom - area.first.Top + 1);
    for (int i = 0; i < cells && Blank(column, row); ++i) Step(direction);
  }
  void Paint(int c, int r, bool highlight) const {
    const PickColumn& col = columns[static_cast<std::size_t>(c)];
    int count = col.right - col.left + 1;
    std::vector<ScreenCell> cells(static_cast<std::size_t>(count));
    ScreenReadCells(r, col.left, count, cells.data());
    uint8_t attr = ScreenCurrentAttribute();
    if (highlight) attr = ReverseAttribute(attr);
    for (ScreenCell& cell : cells) cell = MakeCell(attr, CellChar(cell));
    ScreenWriteCells(r, col.left, count, cells.data());
  }
  ShortStr ItemText() const {
    const PickColumn& col = columns[static_cast<std::size_t>(column)];
    int from = col.left + area.offset;
    int count = area.returnCount > 0 ? area.returnCount : col.right - col.left + 1 - area.offset;
    if (count <= 0 || from > col.right + 1) return {};
    ShortStr text = ScreenReadLine(row, from, from + count - 1, false, 0, false, false);
    std::size_t lead = text.find_first_not_of(' ');
    text = lead == std::string::npos ? ShortStr() : text.substr(lead);
    return Cut(text, static_cast<std::size_t>(std::max(0, area.maxLength)));
  }
};

bool SetUpPickColumns(const PickArea& a, std::vector<PickColumn>& columns) {
  const ScreenRect& r = a.first;
  if (r.Right < r.Left || r.Bottom < r.Top || a.secondRight < a.secondLeft) return false;
  if (r.Left < 1 || r.Top < 1 || r.Bottom > ScreenModel.emuRows) return false;
  int n = a.columns;
  bool second = a.secondLeft != 0 && a.secondRight != 0 && a.secondLeft >= r.Left;
  if (!second)
    n = 1;
  else if (n <= 0)
    n = 2;
  int step = second ? a.secondLeft - r.Left : 0;
  int64_t lastRight = int64_t{r.Right} + int64_t{step} * (n - 1);
  if (lastRight > ScreenModel.Width() || n > ScreenModel.Width()) return false;
  for (int k = 0; k < n; ++k) columns.push_back({r.Left + k * step, r.Right + k * step});
  return true;
}

}  // namespace

void ResetKeys() {
  gKeys.clear();
  gAsideKeys.clear();
  gAltKeys.clear();
  gAltLoaded = gAltActive = false;
  gHostConfined = false;
  gFrames.assign(1, MacroFrame{});
  KeysChanged = false;
}

// ---- Definitions ----
bool DefineKey(int key, std::string_view bytes, bool temporary) {
  return DefineIn(gKeys, key, bytes, temporary, KeysChanged);
}

bool IsLocalCommandKey(int key) {
  static const int kSystemKeys[] = {315, 316, 317, 318, 319, 320, 321, 322, 323, 324};
  for (int f : kSystemKeys)
    if (KeyCodeMatches(key, f)) return true;
  return key == 286 || key == 289 || key == 291 || key == 306 || key == 278 || key == 325;
}

bool DefineHostKey(int key, std::string_view bytes) {
  bool saved = gHostConfined;
  gHostConfined = true;
  bool ok = DefineKey(key, bytes, true);
  gHostConfined = saved;
  return ok;
}

void SetHostKeyConfinement(bool on) { gHostConfined = on; }

bool IsKeyDefined(int key) { return FindDefinition(key) != nullptr; }

ShortStr GetKeyDefinition(int key) {
  const KeyDefinition* d = FindDefinition(key);
  return d ? Cut(d->bytes) : ShortStr{};
}

void DeleteTemporaryKeys() {
  std::erase_if(gKeys, [](const KeyDefinition& d) { return d.temporary; });
}

const std::vector<KeyDefinition>& KeyDefinitions() { return gKeys; }

// ---- Macro playback ----
void StartMacro(int key, bool newFrame) {
  if (!IsKeyDefined(key)) return;
  if (newFrame) {
    if (gFrames.size() >= kMacroDepthMax) return;
    gFrames.emplace_back();
  }
  Current() = MacroFrame{static_cast<uint16_t>(key), MacroState::Playing, 1};
}

void StopMacro() {
  gFrames.erase(gFrames.begin(), gFrames.end() - 1);
  Current().state = MacroState::Idle;
}

MacroState CurrentMacroState() { return Current().state; }
void SetMacroState(MacroState state) { Current().state = state; }
std::size_t MacroDepth() { return gFrames.size(); }

bool NextMacroKey(bool terminalKeysAllowed, int& key) {
  MacroFrame& f = Current();
  const KeyDefinition* d = FindDefinition(f.key);
  if (!d) return false;
  const std::string& b = d->bytes;
  // Reads the key at the position (an extended key takes two bytes) and moves past it.
  auto take = [&b, &f]() {
    if (f.position > b.size()) return -1;
    auto c = static_cast<uint8_t>(b[f.position - 1]);
    ++f.position;
    if (c != 0) return static_cast<int>(c);
    if (f.position > b.size()) return -1;
    return 256 + static_cast<uint8_t>(b[f.position++ - 1]);
  };
  bool produced = false;
  std::size_t start = f.position;
  int k = take();
  if (k == '|') {
    key = kCR;
    produced = true;
  } else if (k == '#') {
    f.state = MacroState::Paused;
  } else if (k == '{') {
    if (!terminalKeysAllowed) {
      f.position = start;
      return false;
    }
    for (int t = take(); t >= 0 && t != '}'; t = take()) ScreenWriteString(KeySequenceFor(t));
  } else if (k == '~') {
    k = take();
    produced = k >= 0;
    key = k;
  } else if (k >= 0) {
    key = k;
    produced = true;
  }
  if (f.position > b.size()) {
    if (gFrames.size() > 1) {
      gFrames.pop_back();
    } else {
      if (f.state != MacroState::Paused) f.state = MacroState::Idle;
      RequestStatusRefresh();
    }
  }
  return produced;
}

bool PeekMacroKey(int& key) {
  const MacroFrame& f = Current();
  const KeyDefinition* d = FindDefinition(f.key);
  if (!d || f.position > d->bytes.size()) return false;
  auto c = static_cast<uint8_t>(d->bytes[f.position - 1]);
  if (c != 0) {
    key = c;
    return true;
  }
  if (f.position >= d->bytes.size()) return false;
  key = 256 + static_cast<uint8_t>(d->bytes[f.position]);
  return true;
}

int ReadKeyWithMacros(bool macrosAllowed) {
  for (;;) {
    if (Current().state == MacroState::Playing && macrosAllowed) {
      if (!IsKeyDefined(Current().key)) {
        Current().state = MacroState::Idle;
        continue;
      }
      int key = 0;
      if (NextMacroKey(true, key)) return key | kMacroKeyBit;
      continue;  // a pause, or terminal keys written to the screen
    }
    int key = TypeaheadEmpty() ? KeyRead() : TypeaheadTake();
    if (key == kCR && Current().state == MacroState::Paused) {
      Current().state = MacroState::Playing;
      continue;
    }
    return key;
  }
}

// ---- Key files ----
std::string KeyFilePath(const std::string& name) {
  if (name.find_first_of("\\/") != std::string::npos) return name;
  return FolderOf(SettingsFileName) + name;
}

std::string FindKeyFile(const std::string& name) {
  if (name.find_first_of("\\/") != std::string::npos) return name;
  const std::string own = KeyFilePath(name);
  if (!PlainFileExists(own)) {
    const std::string shipped = ReadEnvironmentPaths().programFolder + name;
    if (PlainFileExists(shipped)) return shipped;
  }
  return own;
}

namespace {
// The name KeyFileName keeps for a file read: a shipped file by its bare name, so that it
// is found again however deep the install lies, and a changed copy is saved beside the
// settings instead of over the shipped one.
std::string RememberedKeyFileName(const std::string& path) {
  const std::string data = ReadEnvironmentPaths().programFolder;
  if (!data.empty() && path.size() > data.size() && path.compare(0, data.size(), data) == 0 &&
      path.find_first_of("\\/", data.size()) == std::string::npos)
    return path.substr(data.size());
  return path;
}
}  // namespace

bool ReadKeysFile(const std::string& name, bool replace) {
  if (!(name > " ")) return false;
  std::string data;
  if (!ReadWholeFile(plat::ResolveDosPath(name), data)) return false;
  std::vector<KeyDefinition> read;
  if (!data.empty() && data[0] != 0)
    ParseTextForm(data, read);
  else if (!ParseBinaryForm(data, read))
    return false;
  // The file is read whole before anything changes, so a failed READ keeps every key.
  if (replace) {
    const std::string remembered = RememberedKeyFileName(name);
    if (remembered.size() <= S::KeyFileName.capacity) S::KeyFileName.set(remembered);
    gKeys.clear();
  }
  bool changed = false;
  for (const KeyDefinition& d : read) DefineIn(gKeys, d.key, d.bytes, false, changed);
  if (replace)
    KeysChanged = false;
  else if (changed)
    KeysChanged = true;
  return true;
}

bool WriteKeysFile(const std::string& name) {
  // A name too long for the KeyFileName field is written as given but not remembered, so
  // a later save never goes to a shortened, different name.
  std::string target = name > " " ? name : S::KeyFileName.get();
  if (target.empty()) target = "orvex.kys";
  if (target.size() <= S::KeyFileName.capacity) S::KeyFileName.set(target);
  std::string image(reinterpret_cast<const char*>(kBinaryHeader), 2);
  for (const KeyDefinition& d : gKeys) {
    if (d.temporary) continue;
    std::size_t n = std::min<std::size_t>(d.bytes.size(), 0xFFFF);
    const char record[4] = {static_cast<char>(d.key & 0xFF), static_cast<char>(d.key >> 8),
                            static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
    image.append(record, 4);
    image.append(d.bytes, 0, n);
  }
  std::string path = plat::ResolveDosPath(KeyFilePath(target));
  // The file may carry key macros that type the stored log-in: only its owner reads it.
  if (WriteFileAtomically(path, image.data(), image.size(), 0600, false) != 0) {
    Services.showErrorAtStatusRow(ResString(605));
    return false;
  }
  KeysChanged = false;
  return true;
}

// ---- The alternate key list ----
void UseAltKeySet(const std::string& fileName) {
  if (gAltActive) return;
  if (!gAltLoaded) {
    std::string savedName = S::KeyFileName.get();
    bool savedChanged = KeysChanged;
    std::vector<KeyDefinition> main = std::move(gKeys);
    gKeys.clear();
    std::string path = FolderOf(KeyFilePath(savedName)) + fileName;
    if (!PlainFileExists(path)) path = ReadEnvironmentPaths().programFolder + fileName;
    ReadKeysFile(path, true);
    S::KeyFileName.set(savedName);
    KeysChanged = savedChanged;
    gAltKeys = std::move(gKeys);
    gKeys = std::move(main);
    gAltLoaded = true;
  }
  gAsideKeys = std::move(gKeys);
  gKeys = std::move(gAltKeys);
  gAltKeys.clear();
  gAltActive = true;
}

void UseMainKeySet() {
  if (!gAltActive) return;
  gAltKeys = std::move(gKeys);
  gKeys = std::move(gAsideKeys);
  gAsideKeys.clear();
  gAltActive = false;
}

bool AltKeySetActive() { return gAltActive; }

// ---- PICK ----
bool PickFromScreen(const PickArea& area, ShortStr& result) {
  result.clear();
  PickBar bar{area, {}, 0, area.first.Top};
  if (!SetUpPickColumns(area, bar.columns)) return false;
  for (int c = 0; c < bar.Count(); ++c)
    for (int r = area.first.Top; r <= area.first.Bottom; ++r) bar.Paint(c, r, false);
  int direction = 1;
  for (;;) {
    bar.SkipBlank(direction);
    bar.Paint(bar.column, bar.row, true);
    ScreenGoto(bar.row, bar.columns[static_cast<std::size_t>(bar.column)].left);
    int key = KeyTranslate(ReadKeyWithMacros(true) & ~kMacroKeyBit);
    bar.Paint(bar.column, bar.row, false);
    if (key == kESC) {
      result = "\x1b";
      return true;
    }
    if ((key == kPgUp || key == kPgDn) && area.pageKeysEnd) {
      result = key == kPgUp ? "\x01I" : "\x01Q";
      return true;
    }
    if (key == kCR) {
      result = bar.ItemText();
      return true;
    }
    if (key >= 32 && key <= 255) {
      TypeaheadPut(key);
      return true;
    }
    direction = 1;
    switch (key) {
      case kTAB: case kRight: bar.column = (bar.column + 1) % bar.Count(); break;
      case kShiftTab: case kLeft: bar.column = (bar.column + bar.Count() - 1) % bar.Count(); break;
      case kHome: bar.column = 0; bar.row = area.first.Top; break;
      case kPgUp: bar.row = area.first.Top; break;
      case kEnd: bar.column = bar.Count() - 1; bar.row = area.first.Bottom; direction = -1; break;
      case kPgDn: bar.row = area.first.Bottom; direction = -1; break;
      case kUp: direction = -1; bar.Step(-1); break;
      case kDown: bar.Step(1); break;
      default: break;
    }
  }
}
