// The control-token executor: every byte the receive path does not print directly (C0
// controls, DEL, the 8-bit C1 bytes of the DEC types, and every byte while a sequence is
// being collected) is appended to the sequence buffer and matched against the current
// terminal type; a recognised sequence's token is performed here. It is the one place
// where the host changes the screen state, gets answers (cursor reports, identification,
// answerback) and starts printing, host functions, block transfers and file receives.
#pragma once

#include <cstdint>
#include <string>

#include "TERMCAP.h"
#include "helpers.h"

// A recognised sequence: its token, the matcher's parameters, a copy of its bytes, the
// byte that completed it, and the reply built for the host (sent after the action).
struct TokenCall {
  uint8_t token = 225;
  int32_t p[kMatchParams] = {};
  ShortStr seq;
  uint8_t byte = 0;
  ShortStr reply;
  bool keepBuffer = false;  // the sequence stays in the buffer and continues
};

void ExecControlToken(uint8_t b);
// A byte the executor takes (ExecControlToken does it first): on a serial line, output held
// by the host's XOFF resumes on XON or once its time is up.
void ResumeOutput(uint8_t b);
// A sequence read whole from the line (ReadWaitingEscSequence), as its bytes one by one
// through ExecControlToken would go: decided where it lies when the compiled matcher can.
void ExecReadSequence(const uint8_t* run, std::size_t n);
// Performs one token (the dispatch step of ExecControlToken, also for tests).
void RunControlToken(TokenCall& call);

void ResetControlTokens();
// The cursor group's own state (the VT types' tab stops), started clean by ResetControlTokens.
void ResetCursorTokens();

// ---- The action groups (one source each) ----
bool RunCursorToken(TokenCall& call);     // cursor movement, tabs, save and restore
bool RunEditToken(TokenCall& call);       // erasing, inserting, deleting, scrolling, regions
bool RunAttributeToken(TokenCall& call);  // SGR, field attributes, colours, cursor shape
bool RunCharsetToken(TokenCall& call);    // slots, designations, single characters
bool RunReportToken(TokenCall& call);     // replies and reports to the host
bool RunHostToken(TokenCall& call);       // host interaction, modes, keys, labels, boxes, pages

// ---- Shared by the groups ----
// A host count (0 -> 1), clamped to what the screen can take so no sequence loops long.
int HostCount(int32_t n, int limit);
// The text of a kind-7 sequence from its start position up to (not with) the terminator.
ShortStr SequenceText(const TokenCall& call, std::size_t max);
// The line feed of token 21: capture line flushed with a line end, a full line feed.
void CaptureLineFeed();
// Writes text in colour-table entry 4 (characters that cannot be shown).
void WriteMarkedText(std::string_view text);
// How a decoded host character (token 220) is shown: U+FFFD and U+FFFF as a marked '?',
// U+3000-U+DFFF (CJK, Hangul) in two cells, the rest in one.
enum class HostCharShape { kMarked, kWide, kNarrow };
HostCharShape ShapeOfHostChar(uint16_t ch);
