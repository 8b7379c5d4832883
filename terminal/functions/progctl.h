// Waiting, timing, macros and program control: WAIT, WAITFOR/WF, SLEEP, CALL, INVOKE,
// ADD128, PLAYSOUND, E/END/CPM/STOP, DROPOUT, STAY, and the "FUNC:" one-key prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "args.h"
#include "helpers.h"
#include "state.h"

// The receive path calls this for every byte it has taken from the ring: when the recent
// history ends with the awaited text (any case), the wait ends.
void MatchWaitForText(uint8_t received);

void WaitFunction(const ShortStr& word);
void SleepUntil(int hour, int minute, int second);
// The one-key prompt of the status row; with add128 the result is the key plus 128
// (Enter gives 141). Without it, Enter gives 128 and another key goes to the host at once
// after STX, the result then being CR.
int FuncKeyPrompt(bool add128);

// The keywords above and their handlers.
std::span<const FuncHandlerEntry> ControlHandlers();

// The time of day (hour, minute, second); a test may replace it.
extern std::function<void(int& hour, int& minute, int& second)> TimeOfDayHook;
void TimeOfDayNow(int& hour, int& minute, int& second);

void ResetProgramControl();
