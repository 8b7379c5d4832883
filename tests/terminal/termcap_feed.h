// Feeding host bytes to the sequence matcher the way the receive path and the control-token
// executor do: the bytes go into the receive ring, each byte read is appended to the
// sequence buffer and matched, and the matcher reads control-sequence parameters that are
// still waiting in the ring as it does on a live line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "links.h"
#include "COMMWS.h"
#include "TERMCAP.h"
#include "comm_io.h"
#include "screen.h"
#include "screensvc.h"
#include "seqauto.h"
#include "vars.h"

namespace termcap_test {

// Every test of the terminal definitions starts from the factory settings, an empty screen
// model and receive ring, and no terminal type.
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllUnits();
    LoadFactoryDefaults();
    ResetScreenModel();
    ResetScreenServices();
    ResetCommState();
    ResetTermcap();
  }
  void TearDown() override { ResetTermcap(); }
  void Select(const char* name) { ASSERT_TRUE(SelectTerminalType(name)) << name; }
};

struct Outcome {
  int token = -1;  // -1 no match, -2 left incomplete at the end, -3 printed text, -4 a string's body
  std::vector<int32_t> params;
  std::string text;
};

inline std::string Describe(const std::vector<Outcome>& outcomes) {
  std::ostringstream s;
  for (const Outcome& o : outcomes) {
    if (o.token == -1) s << "[no match]";
    else if (o.token == -2) s << "[incomplete]";
    else if (o.token == -3) s << "'" << o.text << "'";
    else if (o.token == -4) s << "{" << o.text << "}";
    else {
      s << "[" << o.token;
      for (int32_t p : o.params) s << " " << p;
      s << "]";
    }
  }
  return s.str();
}

// Puts host bytes into the receive ring, as the line does.
inline void PutInRing(const std::string& bytes) {
  for (char c : bytes) {
    ReceiveRing.bytes[ReceiveRing.write] = static_cast<uint8_t>(c);
    ReceiveRing.write = static_cast<uint16_t>((ReceiveRing.write + 1) % kRingSize);
  }
}

// Records one outcome of matching. Tokens that wait for more of the same sequence keep the
// buffer (pending states).
inline void Record(std::vector<Outcome>& out, int r, uint8_t token, const int32_t* params, int keepParams) {
  if (r == kNoMatch) {
    out.push_back({-1, {}, ""});
    bool lastEsc = !SequenceBuffer.empty() && SequenceBuffer.back() == '\x1b';
    SequenceBuffer = lastEsc ? ShortStr("\x1b") : ShortStr();
    return;
  }
  out.push_back({token, std::vector<int32_t>(params, params + keepParams), ""});
  if (token == 183 || token == 184 || token == 185 || token == 207)
    TermState.PendingState = token == 207 ? 4 : static_cast<uint8_t>(token - 182);
  else
    SequenceBuffer.clear();
}

// A sequence read whole as the receive path reads one at the head of the ring (ESC with the
// plain bytes after it) and matched where it lies. One the compiled matcher leaves to the
// search goes into the buffer but for its last byte, which is handed back in b.
enum WholeRead { kNothingWhole, kDecidedWhole, kLastByteLeft };
inline WholeRead ReadWhole(std::vector<Outcome>& out, int keepParams, uint8_t& b) {
  uint8_t run[kSequenceMax];
  const std::size_t n = SequenceBuffer.empty() && !ControlStringOpen() ? ReadWaitingEscSequence(run) : 0;
  if (n == 0) return kNothingWhole;
  uint8_t token = 0;
  int32_t params[kMatchParams] = {};
  const int r = MatchReadSequence(run, n, token, params);
  const bool decided = r != kLeftToSearch;
  SequenceBuffer.assign(reinterpret_cast<const char*>(run), decided ? n : n - 1);
  if (decided) Record(out, r, token, params, keepParams);
  b = run[n - 1];
  return decided ? kDecidedWhole : kLastByteLeft;
}

// Feeds bytes to the current type. Each outcome keeps as many parameters as asked for. With
// wholeReads, sequences waiting whole at the head of the ring are read and matched as the
// receive path does.
inline std::vector<Outcome> Feed(const std::string& bytes, int keepParams = 2, bool wholeReads = false) {
  CommResetRing();
  ResetTelnetNegotiation();  // a telnet command the last bytes left open does not take these
  PutInRing(bytes);
  std::vector<Outcome> out;
  SequenceBuffer.clear();
  TermState.PendingState = 0;
  const bool strip = TermState.table && !TermState.table->EightBitData;
  while (RingUnread() > 0) {
    uint8_t b = 0;
    const WholeRead whole = wholeReads ? ReadWhole(out, keepParams, b) : kNothingWhole;
    if (whole == kDecidedWhole) continue;
    if (whole == kNothingWhole) {
      int got = CommGetChar(strip, false);
      if (got == kCommNone) break;
      b = static_cast<uint8_t>(got);
    }
    // An open control string takes its body; its end, when an ESC, begins a sequence.
    if (ControlStringOpen()) {
      if (!EndsControlString(b)) {
        if (out.empty() || out.back().token != -4) out.push_back({-4, {}, ""});
        out.back().text += static_cast<char>(b);
      }
      if (ControlStringTake(b)) continue;
    }
    // Outside a sequence the receive path prints everything but controls, DEL and the C1
    // bytes of the DEC types.
    bool control = b < 0x20 || b == 0x7F || (TermState.EmulationCode == kEmulationDec && b >= 0x84 && b <= 0x9F);
    if (SequenceBuffer.empty() && !control) {
      if (out.empty() || out.back().token != -3) out.push_back({-3, {}, ""});
      out.back().text += static_cast<char>(b);
      continue;
    }
    if (SequenceBuffer.size() >= kSequenceMax) {
      SequenceBuffer.clear();  // the executor drops a full buffer with the next byte
      continue;
    }
    SequenceBuffer.push_back(static_cast<char>(b));
    uint8_t token = 0;
    int32_t params[kMatchParams] = {};
    int r = MatchEscapeSequence(token, params);
    if (r == kIncomplete) continue;
    Record(out, r, token, params, keepParams);
  }
  if (!SequenceBuffer.empty()) out.push_back({-2, {}, ""});
  return out;
}

}  // namespace termcap_test
