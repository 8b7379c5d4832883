// The hand-over port: routines of the units above the executor that control tokens hand
// the line over to (printing, Kermit, Zmodem, host functions and blocks, sixel pictures
// and soft fonts, the host's keys). The calls are synchronous: the unit reads the line
// itself and returns when it is done. Filled by app/links.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "helpers.h"

struct HandOverPort {
  // ---- Passthrough printing: mode 0, 1 or 2; initialText is printed first ----
  std::function<void(int mode, const ShortStr& initialText)> passthroughPrint;
  // ---- File receives started by the host ----
  std::function<void(const ShortStr& names)> kermitReceive;
  std::function<void(const ShortStr& argument)> zmodemReceive;
  // ---- The in-band host channel (false: the lead-in is shown as text) ----
  std::function<bool(int token)> hostFunction;
  // ---- Host blocks (DC2 ... DC4) and their check characters ----
  std::function<bool()> outputFileOpen;
  std::function<void()> receiveHostBlock;
  std::function<void(int32_t first, int32_t second)> addBlockChecksum;
  // ---- Sixel pictures and soft fonts ----
  std::function<void()> sixelBegin;
  std::function<void()> sixelEnd;
  std::function<void()> sixelHome;
  std::function<void()> sixelReset;
  std::function<void(const int32_t (&params)[6], const ShortStr& sequence)> loadSoftFont;
  // ---- Keys the host programs and the key sets it switches ----
  std::function<void(int key, std::string_view text)> defineHostKey;
  std::function<void()> deleteTemporaryKeys;
  std::function<void(const std::string& keyFile)> useAltKeySet;
  std::function<void()> useMainKeySet;
  std::function<bool()> altKeySetActive;
};
extern HandOverPort HandOverTo;
// Filled once by the application's links.
void SetHandOverPort(HandOverPort port);
