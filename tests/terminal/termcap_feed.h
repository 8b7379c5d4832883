// Feeding host bytes to the sequence matcher the way the control-token executor collects
// them: every byte is appended to the sequence buffer and matched; bytes not yet fed are
// "waiting in the receive ring", so control-sequence parameters are read ahead as they are
// on a live line.
#pragma once

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/TERMCAP.h"

namespace termcap_test {

struct Outcome {
  int token = -1;  // -1 no match, -2 left incomplete at the end, -3 printed text
  std::vector<int32_t> params;
  std::string text;
};

inline std::string Describe(const std::vector<Outcome>& outcomes) {
  std::ostringstream s;
  for (const Outcome& o : outcomes) {
    if (o.token == -1) s << "[no match]";
    else if (o.token == -2) s << "[incomplete]";
    else if (o.token == -3) s << "'" << o.text << "'";
    else {
      s << "[" << o.token;
      for (int32_t p : o.params) s << " " << p;
      s << "]";
    }
  }
  return s.str();
}

// The bytes of one host stream, taken by the matcher while "waiting".
inline std::deque<uint8_t>& Ring() {
  static std::deque<uint8_t> ring;
  return ring;
}

// Feeds bytes to the current type. Each outcome keeps as many parameters as asked for.
inline std::vector<Outcome> Feed(const std::string& bytes, int keepParams = 2) {
  std::deque<uint8_t>& ring = Ring();
  ring.assign(bytes.begin(), bytes.end());
  TermcapHook.byteWaiting = [] { return !Ring().empty(); };
  TermcapHook.takeByte = [] {
    uint8_t b = Ring().front();
    Ring().pop_front();
    return b;
  };
  std::vector<Outcome> out;
  SequenceBuffer.clear();
  TermState.PendingState = 0;
  while (!ring.empty()) {
    uint8_t b = ring.front();
    ring.pop_front();
    if (TermState.table && !TermState.table->EightBitData) b &= 0x7F;  // the line strips bit 7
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
    if (r == kNoMatch) {
      out.push_back({-1, {}, ""});
      bool lastEsc = !SequenceBuffer.empty() && SequenceBuffer.back() == '\x1b';
      SequenceBuffer = lastEsc ? ShortStr("\x1b") : ShortStr();
      continue;
    }
    out.push_back({token, std::vector<int32_t>(params, params + keepParams), ""});
    // Tokens that wait for more of the same sequence keep the buffer (pending states).
    if (token == 183 || token == 184 || token == 185 || token == 207)
      TermState.PendingState = token == 207 ? 4 : static_cast<uint8_t>(token - 182);
    else
      SequenceBuffer.clear();
  }
  if (!SequenceBuffer.empty()) out.push_back({-2, {}, ""});
  TermcapHook.byteWaiting = nullptr;
  TermcapHook.takeByte = nullptr;
  return out;
}

}  // namespace termcap_test
