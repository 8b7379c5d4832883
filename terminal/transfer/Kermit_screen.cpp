// The Kermit status screen: the box over the terminal's top rows with the transfer's
// counters, the error-packet line, and a message on the status row that waits for a key.
#include "Kermit.h"
#include "MyWinCrt.h"
#include "resstr.h"
#include "screensvc.h"

namespace {

constexpr ScreenRect kStatusBox{9, 70, 1, 10};
constexpr int kLabelColumn = 11;
constexpr int kValueColumn = 37;
bool gBoxPushed = false;
// The tick the counters were last shown in: they change once a tick at most, so a fast
// line is not held up by painting them.
uint64_t gShownTick = 0;
bool gShown = false;

// Any character key answers a message; the end of the session does too.
void WaitForCharacterKey() {
  while (!KmSessionEnding()) {
    if (KeyReady()) {
      if (KeyRead() < 256) return;
      continue;
    }
    CrtWaitForEvent(true, false, 1000);  // paints the message first
  }
}

}  // namespace

void KmOpenStatusBox() {
  KermitStateRecord& k = KermitState;
  if (k.boxOpen) return;
  k.boxCursor = ScreenTakeCursor();
  gBoxPushed = PushScreenRect(kStatusBox);
  ScreenFillRect(kStatusBox, MakeCell(ScreenCurrentAttribute(), ' '));
  DrawBoxFrame(kStatusBox, "SINGLE");
  k.boxOpen = true;
  gShown = false;
}

bool KmProgressDue() {
  const uint64_t now = MonotonicTicks();
  if (gShown && now == gShownTick) return false;
  gShown = true;
  gShownTick = now;
  return true;
}

void KmCloseStatusBox() {
  KermitStateRecord& k = KermitState;
  if (!k.boxOpen) return;
  if (gBoxPushed) PopScreenRect();
  gBoxPushed = false;
  ScreenPutCursor(k.boxCursor);
  k.boxOpen = false;
}

// Texts stay inside the box's frame when it is open.
void KmStatusText(int row, int column, const ShortStr& text) {
  // One batch: the cursor is placed once, not at every step (the line keeps running).
  ScreenBeginBatch();
  ScreenGoto(row, column);
  const int room = KermitState.boxOpen ? kStatusBox.Right - column : static_cast<int>(text.size());
  ScreenWriteString(Cut(text, static_cast<std::size_t>(room > 0 ? room : 0)));
  ScreenEndBatch();
}

void KmStatusNumber(int row, long long value, int width, const ShortStr& tail) {
  KmStatusText(row, kValueColumn, IntToShortStrWidth(value, width) + tail);
}

void KmShowRetries() { KmStatusText(5, kLabelColumn, ResString(1001) + IntToShortStrWidth(KermitState.retries, 3)); }

void KmShowAndWait(const ShortStr& text) {
  const SavedCursor cursor = ScreenTakeCursor();
  ScreenSetStatusLineWriting(true);
  ScreenGoto(ScreenStatusRow(), 40);
  ScreenWriteString(text);
  WaitForCharacterKey();
  ScreenPutCursor(cursor);
  RequestStatusRefresh();
}

void KmShowErrorPacket(bool received) {
  const KermitStateRecord& k = KermitState;
  KmCloseStatusBox();
  const uint8_t* data = received ? k.readData.data() : k.sendData.data();
  const std::size_t n = received ? k.readLength : k.sendLength;
  ScreenWriteText(ResString(1005) + std::string(reinterpret_cast<const char*>(data), n) + "\r\n");
}

long long KmBytesPerSecond(uint64_t bytes, uint32_t startTicks) {
  uint32_t elapsed = (DosTicks() + kTicksPerDay - startTicks) % kTicksPerDay;
  if (elapsed == 0) elapsed = 1;  // the first packet of a fast line
  return static_cast<long long>(static_cast<double>(bytes) * 18.2 / elapsed);
}
