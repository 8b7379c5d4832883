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

void OpenInputFunction(FuncCall& call, bool reply) {
  ShortStr word = ExpandArgVariables(NextArgWord());
  bool binary = IsKeywordAbbrev(word, "BLOCK");
  if (binary) word = ExpandArgVariables(NextArgWord());
  if (ArgumentBad()) return;
  OpenInputFile(word, reply, binary);
}

void OpenOutputFunction(FuncCall& call, int kind) {
  ShortStr name = ExpandArgVariables(NextArgWord());
  if (ArgumentBad()) return;
  OpenOutputFile(name, kind);
}

void TransmitFunction(FuncCall& call) {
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

void TimeoutFunction(FuncCall& call) {
  int32_t n = NextSignedInt();
  HostPromptState.PromptTimeout = n < 0 ? 0 : std::min(n, kPromptTimeoutMax);
  if (HostPromptState.WaitingForPrompt) HostPromptState.PromptDeadline.Disarm();
}

// ---- Capture ----
void CaptureFunction(FuncCall& call) {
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

void ReceiveFunction(FuncCall& call) {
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

void PlayFunction(FuncCall& call) {
  if (!IsKeywordAbbrev(NextArgWord(), "NCR")) {
    MarkArgumentBad();
    return;
  }
  uint8_t flag = NcrMode;
  SetSwitchArg(flag);
  if (!ArgumentBad()) NcrMode = flag != 0;
}

// The protocols take the rest of the line, case kept, with its variables expanded (ZSEND
// and ZRECEIVE from after the keyword's blanks); they draw on the screen from the cursor
// the function was called at.
template <class Run>
void ProtocolFunction(FuncCall& call, bool afterBlanks, const Run& run) {
  ShortStr line = afterBlanks ? RestAfterBlanks() : RestOfLine();
  LeaveLocalScreen();
  ScreenRestoreCursor();
  line = ExpandArgVariables(line);
  if (ArgumentBad()) return;
  run(line);
  ScreenSaveCursor();
}

const FuncHandlerEntry kTransferHandlers[] = {
    {FuncCode::kOpeni, [](FuncCall& call) { OpenInputFunction(call, false); }},
    {FuncCode::kOpeniS, [](FuncCall& call) { OpenInputFunction(call, true); }},
    {FuncCode::kClosei, [](FuncCall&) { CloseInputFile(0); }},
    {FuncCode::kCloseiS, [](FuncCall&) { CloseInputFile(2); }},
    {FuncCode::kOpeno, [](FuncCall& call) { OpenOutputFunction(call, 0); }},
    {FuncCode::kOpenoN, [](FuncCall& call) { OpenOutputFunction(call, 1); }},
    {FuncCode::kOpenoS, [](FuncCall& call) { OpenOutputFunction(call, 2); }},
    {FuncCode::kCloseo, [](FuncCall&) { CloseOutputFile(0); }},
    {FuncCode::kCloseoS, [](FuncCall&) { CloseOutputFile(2); }},
    {FuncCode::kTransmit, TransmitFunction},
    {FuncCode::kRetransmit, [](FuncCall&) { HostPromptState.ResendPending = true; }},
    {FuncCode::kTimeout, TimeoutFunction},
    {FuncCode::kCapture, CaptureFunction},
    {FuncCode::kReceive, ReceiveFunction},
    {FuncCode::kPurge, [](FuncCall&) { PurgeCaptureQueue(); }},
    {FuncCode::kXn,  // the next chunk only
     [](FuncCall&) {
       TransmitState.TransmitSingle = true;
       TransmitActive = true;
     }},
    {FuncCode::kPlay, PlayFunction},  // PLAY NCR
    {FuncCode::kKreceive,
     [](FuncCall& call) { ProtocolFunction(call, false, [](const ShortStr& line) { KmReceiveFiles(line); }); }},
    {FuncCode::kKsend,
     [](FuncCall& call) { ProtocolFunction(call, false, [](const ShortStr& line) { SetRecognised(KmSendFiles(line)); }); }},
    {FuncCode::kKcommand,
     [](FuncCall& call) {
       ProtocolFunction(call, false, [](const ShortStr& line) { SetRecognised(KmServerCommand(line)); });
     }},
    {FuncCode::kZsend, [](FuncCall& call) { ProtocolFunction(call, true, ZSendFunction); }},
    {FuncCode::kZreceive, [](FuncCall& call) { ProtocolFunction(call, true, ZReceiveFunction); }},
};

}  // namespace

std::span<const FuncHandlerEntry> TransferHandlers() { return kTransferHandlers; }
