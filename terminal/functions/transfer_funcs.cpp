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
  ShortStr word = ExpandArgVariables(call, NextArgWord(call));
  bool binary = IsKeywordAbbrev(word, "BLOCK");
  if (binary) word = ExpandArgVariables(call, NextArgWord(call));
  if (ArgumentBad(call)) return;
  OpenInputFile(word, reply, binary);
}

void OpenOutputFunction(FuncCall& call, int kind) {
  ShortStr name = ExpandArgVariables(call, NextArgWord(call));
  if (ArgumentBad(call)) return;
  OpenOutputFile(name, kind);
}

void TransmitFunction(FuncCall& call) {
  TransmitOptions options;
  SetTransmitActive(true);
  ClearResendLine();
  if (HostIs(kHostImos) || HostIs(kHostIrx) || HostIs(kHostItx)) S::KeyboardUnlocked.set(0);
  for (ShortStr word = NextArgWord(call); !word.empty(); word = NextArgWord(call)) {
    if (word == "ON") continue;
    if (word == "OFF") SetTransmitActive(false);
    else if (word == "L=255") options.chunkLimit = 255;
    else if (IsKeywordAbbrev(word, "CRC")) options.crc = true;
    else if (IsKeywordAbbrev(word, "LONG")) options.longForm = true;
    else if (IsKeywordAbbrev(word, "SINGLE")) options.single = true;
    else if (IsKeywordAbbrev(word, "TRAILER")) options.trailer = Cut(NextArgWord(call), kTrailerMax);
  }
  SetTransmitOptions(options);
  // LONG wins when both are given, but the line is reported.
  if (TransmitActive && options.crc && options.longForm) FunctionStatus.recognised = false;
}

void TimeoutFunction(FuncCall& call) {
  int32_t n = NextSignedInt(call);
  SetPromptTimeout(n < 0 ? 0 : std::min(n, kPromptTimeoutMax));
}

// ---- Capture ----
void CaptureFunction(FuncCall& call) {
  ShortStr word = NextArgWord(call);
  if (ArgumentBad(call)) return;
  if (word == "OFF" || word == "CLOSE") {
    FlushCaptureLine(false);
    SetCaptureMode(0);
    if (word == "CLOSE") CloseOutputFile(1);
  } else if (IsKeywordAbbrev(word, "LONG")) {
    SetCaptureMode(1);
    SetCaptureForm(true, false);
  } else if (word.empty() || word == "ON") {
    SetCaptureMode(1);
    SetCaptureForm(false, false);
  } else if (IsKeywordAbbrev(word, "CODED")) {
    SetCaptureMode(1);
    SetCaptureForm(false, true);
    ResetCodedState();
  } else if (IsKeywordAbbrev(word, "WPRN")) {
    SetCaptureMode(2);
    SetCaptureForm(false, false);
  } else {
    ShortStr name = ExpandArgVariables(call, word);
    if (ArgumentBad(call)) return;
    // The old capture file goes, but only where OPENO would create it, and never while an
    // output file is open (it may be that very file).
    std::string target;
    if (!OutputFileOpen() && name != "WPRN" && name != "LST:" && OutputTargetFor(name, target) &&
        PlainFileExists(target))
      std::remove(plat::ResolveDosPath(target).c_str());
    std::string replyBefore = HostReply;
    OpenOutputFile(name, 2);
    bool opened = HostReply == "00";
    SetHostReply(replyBefore);
    SetCaptureForm(false, false);
    if (opened)
      SetCaptureMode(3);
    else
      FunctionStatus.recognised = false;
  }
  ClearCaptureLine();
}

void ReceiveFunction(FuncCall& call) {
  const CaptureStateRecord& cs = CaptureState;
  ShortStr word = NextArgWord(call);
  uint8_t flag;
  if (IsKeywordAbbrev(word, "CRC")) {
    flag = cs.BlockSumSeen;
    SetSwitchArg(call, flag);
    SetBlockCheckSeen(flag != 0);
  } else if (IsKeywordAbbrev(word, "QUIET")) {
    flag = S::ReceiveQuiet.get();
    SetSwitchArg(call, flag);
    S::ReceiveQuiet.set(flag);
  } else if (IsKeywordAbbrev(word, "CODED")) {
    flag = cs.CaptureCoded;
    SetSwitchArg(call, flag);
    SetCodedDecoding(flag != 0);
  } else {
    FunctionStatus.recognised = false;
  }
}

void PlayFunction(FuncCall& call) {
  if (!IsKeywordAbbrev(NextArgWord(call), "NCR")) {
    MarkArgumentBad(call);
    return;
  }
  uint8_t flag = NcrMode;
  SetSwitchArg(call, flag);
  if (!ArgumentBad(call)) SetNcrMode(flag != 0);
}

// The protocols take the rest of the line, case kept, with its variables expanded (ZSEND
// and ZRECEIVE from after the keyword's blanks); they draw on the screen from the cursor
// the function was called at.
template <class Run>
void ProtocolFunction(FuncCall& call, bool afterBlanks, const Run& run) {
  ShortStr line = afterBlanks ? RestAfterBlanks(call) : RestOfLine(call);
  LeaveLocalScreen();
  ScreenRestoreCursor();
  line = ExpandArgVariables(call, line);
  if (ArgumentBad(call)) return;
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
    {FuncCode::kRetransmit, [](FuncCall&) { SetResendPending(true); }},
    {FuncCode::kTimeout, TimeoutFunction},
    {FuncCode::kCapture, CaptureFunction},
    {FuncCode::kReceive, ReceiveFunction},
    {FuncCode::kPurge, [](FuncCall&) { PurgeCaptureQueue(); }},
    {FuncCode::kXn, [](FuncCall&) { TransmitNextChunkOnly(); }},
    {FuncCode::kPlay, PlayFunction},  // PLAY NCR
    {FuncCode::kKreceive,
     [](FuncCall& call) { ProtocolFunction(call, false, [](const ShortStr& line) { KmReceiveFiles(line); }); }},
    {FuncCode::kKsend,
     [](FuncCall& call) {
       ProtocolFunction(call, false, [&call](const ShortStr& line) { SetRecognised(call, KmSendFiles(line)); });
     }},
    {FuncCode::kKcommand,
     [](FuncCall& call) {
       ProtocolFunction(call, false, [&call](const ShortStr& line) { SetRecognised(call, KmServerCommand(line)); });
     }},
    {FuncCode::kZsend, [](FuncCall& call) { ProtocolFunction(call, true, ZSendFunction); }},
    {FuncCode::kZreceive, [](FuncCall& call) { ProtocolFunction(call, true, ZReceiveFunction); }},
};

}  // namespace

std::span<const FuncHandlerEntry> TransferHandlers() { return kTransferHandlers; }
