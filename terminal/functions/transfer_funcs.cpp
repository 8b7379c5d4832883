// The transfer keywords: OPENI, CLOSEI, OPENO, CLOSEO, TRANSMIT, RETRANSMIT, TIMEOUT, XN
// and PLAY of coded transmit, CAPTURE, REC and PURGE of the capture unit, and the Kermit
// and Zmodem functions. They read their words and call the transfer units.
#include "transfer_funcs.h"

#include <algorithm>
#include <cstdio>

#include "Kermit.h"
#include "args.h"
#include "capture.h"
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
  int32_t n = NextSignedInt();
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
void ProtocolFunction(FuncCode code) {
  ShortStr line = code == FuncCode::kZsend || code == FuncCode::kZreceive ? RestAfterBlanks() : RestOfLine();
  LeaveLocalScreen();
  ScreenRestoreCursor();
  line = ExpandArgVariables(line);
  if (ArgumentBad()) return;
  switch (code) {
    case FuncCode::kKreceive: KmReceiveFiles(line); break;
    case FuncCode::kKsend: SetRecognised(KmSendFiles(line)); break;
    case FuncCode::kKcommand: SetRecognised(KmServerCommand(line)); break;
    case FuncCode::kZsend: ZSendFunction(line); break;
    case FuncCode::kZreceive: ZReceiveFunction(line); break;
    default: break;
  }
  ScreenSaveCursor();
}

}  // namespace

bool RunTransferFunction(FuncCode code) {
  switch (code) {
    case FuncCode::kOpeni: OpenInputFunction(false); break;
    case FuncCode::kOpeniS: OpenInputFunction(true); break;
    case FuncCode::kClosei: CloseInputFile(0); break;
    case FuncCode::kCloseiS: CloseInputFile(2); break;
    case FuncCode::kOpeno: OpenOutputFunction(0); break;
    case FuncCode::kOpenoN: OpenOutputFunction(1); break;
    case FuncCode::kOpenoS: OpenOutputFunction(2); break;
    case FuncCode::kCloseo: CloseOutputFile(0); break;
    case FuncCode::kCloseoS: CloseOutputFile(2); break;
    case FuncCode::kTransmit: TransmitFunction(); break;
    case FuncCode::kRetransmit: HostPromptState.ResendPending = true; break;
    case FuncCode::kTimeout: TimeoutFunction(); break;
    case FuncCode::kCapture: CaptureFunction(); break;
    case FuncCode::kReceive: ReceiveFunction(); break;
    case FuncCode::kPurge: PurgeCaptureQueue(); break;
    case FuncCode::kXn:                                    // XN: the next chunk only
      TransmitState.TransmitSingle = true;
      TransmitActive = true;
      break;
    case FuncCode::kPlay: PlayFunction(); break;             // PLAY NCR
    case FuncCode::kKreceive: case FuncCode::kKsend: case FuncCode::kKcommand:
    case FuncCode::kZsend: case FuncCode::kZreceive:
      ProtocolFunction(code);
      break;
    default: return false;
  }
  return true;
}
