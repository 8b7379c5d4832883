// The transfer keywords: OPENI, CLOSEI, OPENO, CLOSEO, TRANSMIT, RETRANSMIT, TIMEOUT, XN
// and PLAY of coded transmit, CAPTURE, REC and PURGE of the capture unit, and the Kermit
// and Zmodem functions. They read their words and call the transfer units.
#include "transfer_funcs.h"

#include <algorithm>
#include <cstdio>

#include "Kermit.h"
#include "capture.h"
#include "functions.h"
#include "myZmodem.h"
#include "screen.h"
#include "settingsfuncs.h"
#include "state.h"
#include "transmit.h"
#include "vars.h"

namespace {

constexpr std::size_t kTrailerMax = 10;
// The longest TIMEOUT: one day in tenths of a second (the tick arithmetic stays in range).
constexpr int32_t kPromptTimeoutMax = 864000;
constexpr uint8_t kHostImos = 1, kHostIrx = 3, kHostItx = 4;

bool HostIs(uint8_t type) { return S::HostType.get() == type; }

void OpenInputFunction(bool reply) {
  ShortStr word = ExpandArgVariables(NextArgWord());
  bool binary = IsKeywordAbbrev(word, "BLOCK");
  if (binary) word = ExpandArgVariables(NextArgWord());
  if (ArgumentBad()) return;
  OpenInputFile(word, reply, binary);
}

void OpenOutputFunction(int kind) {
  ShortStr name = ExpandArgVariables(NextArgWord());
  if (ArgumentBad()) return;
  OpenOutputFile(name, kind);
}

void TransmitFunction() {
  TransmitStateRecord& ts = TransmitState;
  TransmitActive = true;
  ts.TransmitLong = ts.TransmitCrc = ts.TransmitSingle = false;
  HostPromptState.ResendLine.clear();
  ts.Trailer.clear();
  ts.ChunkLimit = 80;
  if (HostIs(kHostImos) || HostIs(kHostIrx) || HostIs(kHostItx)) S::KeyboardUnlocked.set(0);
  for (ShortStr word = NextArgWord(); !word.empty(); word = NextArgWord()) {
    if (word == "ON") continue;
    if (word == "OFF") TransmitActive = false;
    else if (word == "L=255") ts.ChunkLimit = 255;
    else if (IsKeywordAbbrev(word, "CRC")) ts.TransmitCrc = true;
    else if (IsKeywordAbbrev(word, "LONG")) ts.TransmitLong = true;
    else if (IsKeywordAbbrev(word, "SINGLE")) ts.TransmitSingle = true;
    else if (IsKeywordAbbrev(word, "TRAILER")) ts.Trailer = Cut(NextArgWord(), kTrailerMax);
  }
  // LONG wins when both are given, but the line is reported.
  if (TransmitActive && ts.TransmitCrc && ts.TransmitLong) FunctionStatus.recognised = false;
}

// ZSEND and ZRECEIVE take the rest of the line as typed, variables expanded, and run with
// the screen out of any local mode and the cursor where it was saved.
void TimeoutFunction() {
  int32_t n = ParseSignedInt(FuncLine, FuncPos);
  HostPromptState.PromptTimeout = n < 0 ? 0 : std::min(n, kPromptTimeoutMax);
  if (HostPromptState.WaitingForPrompt) HostPromptState.PromptDeadline.Disarm();
}

// ---- Capture ----
void CaptureFunction() {
  CaptureStateRecord& cs = CaptureState;
  ShortStr word = NextArgWord();
  if (ArgumentBad()) return;
  if (word == "OFF" || word == "CLOSE") {
    FlushCaptureLine(false);
    CaptureMode = 0;
    if (word == "CLOSE") CloseOutputFile(1);
  } else if (IsKeywordAbbrev(word, "LONG")) {
    CaptureMode = 1;
    cs.CaptureLong = true;
    cs.CaptureCoded = false;
  } else if (word.empty() || word == "ON") {
    CaptureMode = 1;
    cs.CaptureLong = cs.CaptureCoded = false;
  } else if (IsKeywordAbbrev(word, "CODED")) {
    CaptureMode = 1;
    cs.CaptureLong = false;
    cs.CaptureCoded = true;
    ResetCodedState();
  } else if (IsKeywordAbbrev(word, "WPRN")) {
    CaptureMode = 2;
    cs.CaptureLong = cs.CaptureCoded = false;
  } else {
    ShortStr name = ExpandArgVariables(word);
    if (ArgumentBad()) return;
    // The old capture file goes, but only where OPENO would create it, and never while an
    // output file is open (it may be that very file).
    std::string target;
    if (!OutputFileOpen() && name != "WPRN" && name != "LST:" && OutputTargetFor(name, target) &&
        PlainFileExists(target))
      std::remove(plat::ResolveDosPath(target).c_str());
    std::string replyBefore = HostReply;
    OpenOutputFile(name, 2);
    bool opened = HostReply == "00";
    HostReply = replyBefore;
    cs.CaptureLong = cs.CaptureCoded = false;
    if (opened)
      CaptureMode = 3;
    else
      FunctionStatus.recognised = false;
  }
  ClearCaptureLine();
}

void ReceiveFunction() {
  CaptureStateRecord& cs = CaptureState;
  ShortStr word = NextArgWord();
  uint8_t flag;
  if (IsKeywordAbbrev(word, "CRC")) {
    flag = cs.BlockSumSeen;
    SetSwitchArg(flag);
    cs.BlockSumSeen = flag != 0;
  } else if (IsKeywordAbbrev(word, "QUIET")) {
    flag = S::ReceiveQuiet.get();
    SetSwitchArg(flag);
    S::ReceiveQuiet.set(flag);
  } else if (IsKeywordAbbrev(word, "CODED")) {
    flag = cs.CaptureCoded;
    SetSwitchArg(flag);
    cs.CaptureCoded = flag != 0;
    if (cs.CaptureCoded) {
      CodedState.LastByte = 0;
      CodedState.SequenceDigit = '0';
    }
  } else {
    FunctionStatus.recognised = false;
  }
}

void PlayFunction() {
  if (!IsKeywordAbbrev(NextArgWord(), "NCR")) {
    MarkArgumentBad();
    return;
  }
  uint8_t flag = NcrMode;
  SetSwitchArg(flag);
  if (!ArgumentBad()) NcrMode = flag != 0;
}

// The protocols take the rest of the line, case kept, with its variables expanded; they
// draw on the screen from the cursor the function was called at.
void ProtocolFunction(uint32_t code) {
  ShortStr line = code == 149 || code == 173 ? RestAfterBlanks() : RestOfLine();
  LeaveLocalScreen();
  ScreenRestoreCursor();
  line = ExpandArgVariables(line);
  if (ArgumentBad()) return;
  switch (code) {
    case 101: KmReceiveFiles(line); break;
    case 102: SetRecognised(KmSendFiles(line)); break;
    case 103: SetRecognised(KmServerCommand(line)); break;
    case 149: ZSendFunction(line); break;
    case 173: ZReceiveFunction(line); break;
    default: break;
  }
  ScreenSaveCursor();
}

}  // namespace

bool RunTransferFunction(uint32_t code) {
  switch (code) {
    case 31: OpenInputFunction(false); break;   // OPENI
    case 56: OpenInputFunction(true); break;    // OPENI/S
    case 6: CloseInputFile(0); break;           // CLOSEI
    case 65: CloseInputFile(2); break;          // CLOSEI/S
    case 32: OpenOutputFunction(0); break;      // OPENO
    case 33: OpenOutputFunction(1); break;      // OPENO/N
    case 57: OpenOutputFunction(2); break;      // OPENO/S
    case 7: CloseOutputFile(0); break;          // CLOSEO
    case 66: CloseOutputFile(2); break;         // CLOSEO/S
    case 52: TransmitFunction(); break;         // TRANSMIT
    case 45: HostPromptState.ResendPending = true; break;  // RETRANSMIT
    case 81: TimeoutFunction(); break;          // TIMEOUT
    case 5: CaptureFunction(); break;           // CAPTURE
    case 42: ReceiveFunction(); break;          // REC, RECEIVE
    case 40: PurgeCaptureQueue(); break;        // PURGE
    case 78:                                    // XN: the next chunk only
      TransmitState.TransmitSingle = true;
      TransmitActive = true;
      break;
    case 35: PlayFunction(); break;             // PLAY NCR
    case 101: case 102: case 103:               // KRECEIVE, KSEND, KCOMMAND
    case 149: case 173:                         // ZSEND, ZRECEIVE
      ProtocolFunction(code);
      break;
    default: return false;
  }
  return true;
}
