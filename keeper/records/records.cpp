#include "records.h"

#include "filelog.h"
#include "helpers.h"
#include "platform/sound/sound.h"
#include "string_table.h"
#include "view.h"

namespace keeper {

PLAT_IMPLEMENT_SERIAL(CSession, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CRasKeeper, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CNotification, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CBatch, 0x80000001)
PLAT_IMPLEMENT_SERIAL(CRasSchedule, 0x80000001)

void SerializeEntryHead(plat::Archive& ar, std::string& entry, uint32_t& flags) {
  if (ar.IsStoring()) {
    ar.WriteString(entry);
    ar.WriteDWord(flags);
    ar.WriteDWord(0);
    return;
  }
  entry = ar.ReadString();
  flags = ar.ReadDWord();
  ar.ReadDWord();
}

void CSession::Serialize(plat::Archive& ar) {
  SerializeEntryHead(ar, entry, flags);
  if (ar.IsStoring()) {
    std::string scrambled = password;
    ScrambleText(scrambled);
    ar.WriteString(user);
    ar.WriteString(scrambled);
    ar.WriteString(domain);
    ar.WriteDWord(0);
    return;
  }
  user = ar.ReadString();
  password = ar.ReadString();
  UnscrambleText(password);
  domain = ar.ReadString();
  ar.ReadDWord();
}

void CRasKeeper::Serialize(plat::Archive& ar) {
  SerializeEntryHead(ar, entry, flags);
  if (ar.IsStoring()) {
    ar.WriteDWord(verifyInterval);
    ar.WriteDWord(reservedValue);
    ar.WriteDWord(redialInterval);
    ar.WriteLong(redialAttempts);
    ar.WriteDWord(signalInterval);
    ar.WriteDWord(0);
    return;
  }
  verifyInterval = ar.ReadDWord();
  reservedValue = ar.ReadDWord();
  redialInterval = ar.ReadDWord();
  redialAttempts = ar.ReadLong();
  signalInterval = ar.ReadDWord();
  ar.ReadDWord();
}

namespace {

// The notification and batch records: the head, two texts and a reserved DWORD.
void SerializeWithTwoTexts(plat::Archive& ar, std::string& entry, uint32_t& flags, std::string& first,
                           std::string& second) {
  SerializeEntryHead(ar, entry, flags);
  if (ar.IsStoring()) {
    ar.WriteString(first);
    ar.WriteString(second);
    ar.WriteDWord(0);
    return;
  }
  first = ar.ReadString();
  second = ar.ReadString();
  ar.ReadDWord();
}

}  // namespace

void CNotification::Serialize(plat::Archive& ar) { SerializeWithTwoTexts(ar, entry, flags, openWave, closeWave); }

void CBatch::Serialize(plat::Archive& ar) { SerializeWithTwoTexts(ar, entry, flags, openFile, closeFile); }

bool CBatch::RunBatchFile(bool opening, std::string& errorText) {
  int result = RunFile(opening ? openFile : closeFile);
  if (result > 32) return true;
  std::string systemText;
  GetSystemErrorText(static_cast<uint32_t>(result), systemText);
  errorText = FormatString(1165, std::to_string(result), systemText);
  return false;
}

void CRasSchedule::OnTrigger(CScheduleItem& item) {
  if (!target) return;
  CKeeperView& view = target->View();
  if (!view.MainWindowExists()) return;
  static const uint32_t kCommands[] = {0, 2002, 2003, 0, 2004};
  uint32_t action = item.flags & CScheduleItem::kActionMask;
  uint32_t command = action < 5 ? kCommands[action] : 0;
  if (command != 0) {
    if (target->EngineRuns()) WriteLogMessage(view, target->CurrentFileLog(), 0x10000, true, 1164, item.title);
    view.PostCommand(command);
  }
  if (item.flags & CScheduleItem::kTimerKind) {
    // A one-shot timer switches itself off; an event timer waits for the next event.
    item.flags &= (item.flags & CScheduleItem::kEventKind) ? ~CScheduleItem::kArmed : ~CScheduleItem::kEnabled;
    item.Restart();
    view.UpdateScheduleCheckMarks(&item);
  }
}

namespace {

// The substitution S: digits, lower-case and upper-case letters each rotate by half their
// class (0-9 by 5, letters by 13), so S is its own inverse; other bytes stay.
char Substitute(char c) {
  if (c >= '0' && c <= '9') return static_cast<char>('0' + (c - '0' + 5) % 10);
  if (c >= 'a' && c <= 'z') return static_cast<char>('a' + (c - 'a' + 13) % 26);
  if (c >= 'A' && c <= 'Z') return static_cast<char>('A' + (c - 'A' + 13) % 26);
  return c;
}

size_t ScrambleLength(const std::string& text, int length) {
  if (length < 0) return text.size();
  return std::min(text.size(), static_cast<size_t>(length));
}

}  // namespace

// Output alternates characters from the end and from the start of the input.
void ScrambleText(std::string& text, int length) {
  size_t n = ScrambleLength(text, length);
  if (n == 0) return;
  std::string out(n, '\0');
  for (size_t i = 0; i < (n + 1) / 2; ++i) {
    out[2 * i] = Substitute(text[n - 1 - i]);
    if (2 * i + 1 < n) out[2 * i + 1] = Substitute(text[i]);
  }
  text.replace(0, n, out);
}

void UnscrambleText(std::string& text, int length) {
  size_t n = ScrambleLength(text, length);
  if (n == 0) return;
  std::string out(n, '\0');
  for (size_t i = 0; i < (n + 1) / 2; ++i) {
    out[n - 1 - i] = Substitute(text[2 * i]);
    if (2 * i + 1 < n) out[i] = Substitute(text[2 * i + 1]);
  }
  text.replace(0, n, out);
}

void PlayNotificationSound(CKeeperView& view, const std::string& file, bool loud) {
  if (!loud) {
    plat::PlaySound(file, plat::SND_FILENAME | plat::SND_ASYNC);
    return;
  }
  uint32_t saved = plat::WaveOutGetVolume();
  plat::WaveOutSetVolume(0xFFFFFFFFu);
  view.BeginWaitCursor();
  plat::PlaySound(file, plat::SND_FILENAME | plat::SND_SYNC);
  view.EndWaitCursor();
  plat::WaveOutSetVolume(saved);
}

}  // namespace keeper
