// Functions for keys, identity and the stored settings, and the password scrambling.
#include "keyfuncs.h"

#include <random>
#include <vector>

#include "KEYS.h"
#include "args.h"
#include "services.h"
#include "hostfunc.h"
#include "resstr.h"
#include "state.h"
#include "vars.h"

namespace {

constexpr int kMenuSetDownloadDir = 605;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Hex digits only (the settings record is patched byte by byte from them).
bool ParseHex(const ShortStr& word, uint32_t limit, uint32_t& value) {
  if (word.empty()) return false;
  value = 0;
  for (char c : word) {
    int d = HexValue(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
    if (value > limit) return false;
  }
  return true;
}

// DEFINE: the key is the character after "DEFINE " (NUL and a scan code for an extended
// key); the rest of the line is the definition.
void DefineFunction(FuncCall& call) {
  const ShortStr& line = call.line;
  // Only the full keyword puts the key at character 8; an abbreviation would take a
  // character of the keyword or of the text as the key.
  if (line.size() <= 7 || UpperShortStr(line.substr(0, 7)) != "DEFINE ") {
    MarkArgumentBad(call);
    return;
  }
  int key;
  std::size_t skip;
  if (line[7] == 0) {
    if (line.size() < 9) {
      MarkArgumentBad(call);
      return;
    }
    key = 256 + static_cast<uint8_t>(line[8]);
    skip = line.size() > 9 && line[9] == ' ' ? 10 : 9;
  } else {
    key = static_cast<uint8_t>(line[7]);
    skip = line.size() > 8 && line[8] == ' ' ? 9 : 8;
  }
  if (call.defineKey != 0) key = call.defineKey;
  if (!DefineKey(key, std::string_view(line).substr(std::min(skip, line.size())), false))
    ShowError(ResString(601));
}

void ReadKeysFunction(FuncCall& call, bool replace) {
  ShortStr file = NextArgWord(call);
  if (ArgumentBad(call)) return;
  if (!ReadKeysFile(file, replace)) ShowError("UNABLE TO READ KEYFILE: " + file);
}

void SaveKeysFunction(FuncCall& call) {
  ShortStr file = NextArgWord(call);
  if (ArgumentBad(call)) return;
  std::string target = file > " " ? file : S::KeyFileName.get();
  if (!HostPathAllowed(KeyFilePath(target.empty() ? "orvex.kys" : target))) {
    SetHostReply("03");
    return;
  }
  WriteKeysFile(file);
}

void DownloadFolderFunction(FuncCall& call, uint8_t mode) {
  if (!FunctionHooks.menuHasItem(kMenuSetDownloadDir)) {
    ShowError("Function disabled");
    return;
  }
  ShortStr folder = NextArgWord(call);
  if (ArgumentBad(call)) return;
  if (folder.empty()) {
    S::DownloadMode.set(0);
    return;
  }
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  S::DownloadDir.set(folder);
  S::DownloadMode.set(mode);
}

void HexPatchFunction(FuncCall& call) {
  uint32_t offset = 0, ignored = 0;
  ShortStr offsetWord = NextArgWord(call);
  ShortStr bytes = NextArgWord(call);
  if (ArgumentBad(call) || !ParseHex(offsetWord, 0xFFFF, offset) || bytes.empty() || bytes.size() % 2 != 0 ||
      !ParseHex(bytes, UINT32_MAX, ignored)) {
    MarkArgumentBad(call);
    return;
  }
  std::vector<uint8_t> patch;
  for (std::size_t i = 0; i < bytes.size() / 2; ++i)
    patch.push_back(static_cast<uint8_t>(HexValue(bytes[2 * i]) * 16 + HexValue(bytes[2 * i + 1])));
  if (!PatchSettingsBytes(offset, patch)) MarkArgumentBad(call);
}


}  // namespace

namespace {

const FuncHandlerEntry kKeyHandlers[] = {
    {FuncCode::kDefine, DefineFunction},
    {FuncCode::kRead, [](FuncCall& call) { ReadKeysFunction(call, true); }},
    {FuncCode::kMerge, [](FuncCall& call) { ReadKeysFunction(call, false); }},
    {FuncCode::kSave, SaveKeysFunction},
    {FuncCode::kDefaults, [](FuncCall&) { Services.saveSettingsFile(); }},
    {FuncCode::kUsername,
     [](FuncCall& call) {
       ShortStr name = NextArgWord(call);
       if (!ArgumentBad(call)) S::UserName.set(name);
     }},
    {FuncCode::kPassword,
     [](FuncCall& call) {
       ShortStr password = NextArgWord(call);  // a password with blanks is quoted
       if (!ArgumentBad(call)) S::Password.set(ScramblePassword(password));
     }},
    {FuncCode::kDownloadDir, [](FuncCall& call) { DownloadFolderFunction(call, 1); }},
    {FuncCode::kDownloadLock, [](FuncCall& call) { DownloadFolderFunction(call, 2); }},
    {FuncCode::kHexpatch, HexPatchFunction},
};

}  // namespace

std::span<const FuncHandlerEntry> KeyHandlers() { return kKeyHandlers; }
