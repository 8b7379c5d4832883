// KCOMMAND: one generic command (or a KERMIT command line) to a Kermit server on the host;
// its short answer or its text output is written on the screen.
#include <string_view>

#include "Kermit.h"
#include "resstr.h"

namespace {

// Ten characters an entry; a word selects the first entry it begins (the lower-case ones
// cannot be typed). The index is the word's 1-based position div 10.
constexpr std::string_view kServerTable =
    "bad       KERMIT    CWD       DIRECTORY ERASE     FINISH    bad - get HELP      LOGIN     JOURNAL   "
    "COPY      LOGOUT    MESSAGE   PROGRAM   QUERY     RENAME    TYPE      USAGE     VARIABLE  WHO       ";
constexpr std::string_view kServerLetters = " CDEFGHIJKLMPQRTUVW";
constexpr int kKermitEntry = 1;
constexpr int kVariableEntry = 18;
constexpr int kFieldCounts[20] = {0, 0, 2, 1, 1, 1, 0, 1, 3, 2, 2, 1, 2, 2, 0, 2, 1, 1, 3, 2};

struct ServerJob {
  char type = 'G';
  std::string command;  // plain text, encoded once the parameters are agreed
  bool done = false;
  bool endNow = false;
};

KermitStateRecord& K() { return KermitState; }

int EntryIndex(const ShortStr& word) {
  const std::size_t at = kServerTable.find(" " + word);
  return at == std::string_view::npos ? 0 : static_cast<int>((at + 1) / 10);
}

void KmAddServerField(ShortStr& rest, std::string& data) {
  const std::size_t semi = rest.find(';');
  const ShortStr field = Cut(rest.substr(0, semi), 94);
  rest = semi == ShortStr::npos ? ShortStr() : rest.substr(semi + 1);
  data += KmToChar(static_cast<int>(field.size()));
  data += field;
}

void BuildCommand(int index, ShortStr rest, ServerJob& job) {
  rest.erase(0, rest.find_first_not_of(' ') == ShortStr::npos ? rest.size() : rest.find_first_not_of(' '));
  if (index == kKermitEntry) {
    job.type = 'K';
    job.command = rest.substr(0, rest.find(';'));
    return;
  }
  if (index == kVariableEntry && rest.empty()) rest = "QUERY";
  job.command = kServerLetters[static_cast<std::size_t>(index - 1)];
  for (int i = 0; i < kFieldCounts[index]; ++i) KmAddServerField(rest, job.command);
}

void Ack(uint8_t seq, std::string_view data = {}) {
  KmSetPacket('Y', seq, data);
  KmSendPacket();
}

void WriteDecoded() {
  const KermitStateRecord& k = K();
  std::string text;
  KmDecodeData(k.readData.data(), k.readLength, text);
  ScreenWriteText(text);
}

// ---- The states ----
void AwaitInitAnswer(ServerJob& job) {
  KermitStateRecord& k = K();
  if (k.readType == 'Y') KmParseSendInit();
  KmSetPacket(job.type, 0, KmEncodeText(job.command));
  KmSendPacket();
  k.state = kKmWaitHeader;
}

void AwaitAnswer() {
  KermitStateRecord& k = K();
  switch (k.readType) {
    case 'Y':
    case 'E':
      WriteDecoded();
      if (k.readLength > 0) ScreenWriteText("\r\n");
      k.state = kKmComplete;
      break;
    case 'S':
      KmParseSendInit();
      KmSetPacket('Y', k.readSeq, {});
      KmBuildSendInit();
      KmSendPacket();
      break;
    case 'X':
    case 'F':
      WriteDecoded();
      if (k.readLength > 0) ScreenWriteText("\r\n");
      Ack(k.readSeq);  // the server sends its text only after this answer
      k.state = kKmWaitData;
      break;
    default: k.state = kKmAbort; break;
  }
}

void AwaitText(ServerJob& job) {
  KermitStateRecord& k = K();
  if (k.readType == 'D' && k.readSeq == k.sendSeq) {
    Ack(k.readSeq);  // shown already; our answer was lost
    return;
  }
  switch (k.readType) {
    case 'D':
      WriteDecoded();
      job.endNow = !KmAnswerData();
      break;
    case 'F':
    case 'X':
    case 'Z': Ack(k.readSeq); break;
    case 'B': k.state = kKmComplete; break;
    default: k.state = kKmAbort; break;
  }
}

void Step(ServerJob& job) {
  switch (K().state) {
    case kKmWaitInit: AwaitInitAnswer(job); break;
    case kKmWaitHeader: AwaitAnswer(); break;
    default: AwaitText(job); break;
  }
}

bool Running(const ServerJob& job) {
  const uint8_t s = K().state;
  return !job.endNow && (s == kKmWaitInit || s == kKmWaitHeader || s == kKmWaitData);
}

void RunCommand(ServerJob& job) {
  KermitStateRecord& k = K();
  KmSetPacket('I', 0, {});
  KmBuildSendInit();
  KmSendPacket();
  k.state = kKmWaitInit;
  while (Running(job)) {
    // The answer to our I carries its number 0: an older packet of the server is no answer.
    const bool good = KmReadPacket() && k.readType != 'N' && (k.state != kKmWaitInit || k.readSeq == 0);
    if (!good) {
      if (k.KermitInterrupt == kKmStopNow || !KmResendPacket(kKmRetries, true)) {
        job.endNow = k.state != kKmAbort;
        break;
      }
    }
    Step(job);
  }
  if (job.endNow) return;
  if (k.state == kKmComplete && k.readType == 'B') {
    Ack(k.readSeq);
  } else if (k.state == kKmAbort) {
    KmSetPacket('E', 0, ResString(1032));
    KmSendPacket();
  }
}

}  // namespace

bool KmServerCommand(const ShortStr& text) {
  KmDefaults();
  K().retries = 0;
  ShortStr rest = text;
  const ShortStr word = UpperShortStr(KmNextWord(rest));
  if (word == "HOST") return true;
  const int index = EntryIndex(word);
  if (index == 0) return false;
  ServerJob job;
  BuildCommand(index, rest, job);
  RunCommand(job);
  return true;
}
