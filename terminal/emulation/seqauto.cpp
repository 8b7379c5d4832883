// The compiled sequence matcher (see seqauto.h); the automata are in TERMCAP_tables.inc.
#include "seqauto.h"

#include <algorithm>

const uint8_t* ReadDecimal(const uint8_t* at, const uint8_t* end, int32_t& value) {
  int32_t v = 0;
  for (; at < end; ++at) {
    const unsigned digit = static_cast<unsigned>(*at - '0');
    if (digit > 9) break;
    v = std::min<int32_t>(v * 10 + static_cast<int32_t>(digit), kParamLimit);
  }
  value = v;
  return at;
}

namespace {

constexpr uint8_t kESC = 0x1B;

// Turns host attribute bits into attribute-class bits through the table's masks.
int32_t MapAttributeBits(const CapabilityTable& t, int32_t bits) {
  int32_t out = 0;
  for (int k = 0; k < 7; ++k)
    if (bits & t.AttributeMasks[k]) out |= 1 << k;
  return out;
}

int32_t MapFieldAttributeBits(int32_t bits) {
  static constexpr uint8_t kFrom[5] = {0x01, 0x02, 0x10, 0x20, 0x04};
  static constexpr uint8_t kTo[5] = {0x01, 0x02, 0x04, 0x08, 0x10};
  int32_t out = 0;
  for (int k = 0; k < 5; ++k)
    if (bits & kFrom[k]) out |= kTo[k];
  return out;
}

// Decimal parameters separated by the table's separator, from at up to the final byte: the
// first count of them, a parameter not given standing as the entry's offset. A byte other
// than a digit or the separator where the next one would begin means no match.
int DecodeDecimalParameters(const EscapeEntry& e, uint8_t separator, const uint8_t* at, const uint8_t* final,
                            int32_t (&params)[kMatchParams]) {
  int given = 0;
  for (int i = 0; i < e.count && i < kMatchParams && at < final; ++i) {
    at = ReadDecimal(at, final, params[i]);
    given = i + 1;
    if (at == final) break;
    if (*at != separator) return kNoMatch;
    ++at;
  }
  for (int i = given; i < kMatchParams; ++i) params[i] = e.offset;
  return kMatch;
}

// The outcome of a decision; on a match the entry's token (its parameters are decoded by
// the caller).
int Decided(const CapabilityTable& t, uint8_t number, uint8_t& token) {
  if (number == kAutoNoEntry) return kNoMatch;
  if (number == kAutoIncomplete) return kIncomplete;
  if (number == kAutoLeftToSearch || number > t.EscapeCount) return kLeftToSearch;
  token = t.Escapes[number - 1].token;
  return kMatch;
}

// One byte per parameter at fixed places after the pattern (kinds 1, 2, 3 and 6).
int DecodeByteParameters(const EscapeEntry& e, const uint8_t* at, const uint8_t* end, int32_t (&params)[kMatchParams]) {
  for (int i = 0; i < e.count && i < kMatchParams; ++i, ++at) {
    if (at >= end) return kIncomplete;
    const uint8_t b = *at;
    switch (e.kind) {
      case 2: params[i] = (b & 0x1F) + e.offset; break;
      case 3: params[i] = ((b & 0x70) * 10 / 16) + (b & 0x0F) + e.offset; break;
      default: params[i] = b + e.offset; break;
    }
  }
  return kMatch;
}

// The node of the pattern tree the byte leads to from node, or -1 when none.
int NextNode(const PrefixAutomaton& a, int node, uint8_t b) {
  for (int i = a.firstEdge[node]; i < a.firstEdge[node + 1]; ++i)
    if (a.edgeByte[i] == b) return a.edgeNode[i];
  return -1;
}

}  // namespace

void MapAttributeParameters(const CapabilityTable& t, const EscapeEntry& e, int32_t (&params)[kMatchParams]) {
  if (e.token >= 47 && e.token <= 50) {
    params[1] = e.offset;
    params[0] = MapAttributeBits(t, params[0]);
  } else if (e.token == 59) {
    params[0] = MapFieldAttributeBits(params[0]);
  }
}

int MatchCompiledPrefix(const CapabilityTable& t, const uint8_t* bytes, std::size_t n, uint8_t& token,
                        int32_t (&params)[kMatchParams]) {
  const PrefixAutomaton* a = t.Automaton ? t.Automaton->prefix : nullptr;
  if (!a || n == 0) return kLeftToSearch;
  int node = 0;
  std::size_t past = 0;  // bytes after the last one the tree agreed with
  for (std::size_t i = 0; i < n && past == 0; ++i) {
    const int next = NextNode(*a, node, bytes[i]);
    if (next < 0) past = n - i;
    else node = next;
  }
  if (past > a->maxPast) return kLeftToSearch;
  const uint8_t number = past == 0 ? a->exact[node]
                                   : a->past[(node * a->maxPast + past - 1) * a->classes + a->classOf[bytes[n - 1]]];
  const int r = Decided(t, number, token);
  if (r != kMatch) return r;
  // The parameters follow the pattern.
  const EscapeEntry& e = t.Escapes[number - 1];
  const int decoded = e.kind == 0 ? kMatch : DecodeByteParameters(e, bytes + e.length, bytes + n, params);
  if (decoded == kMatch) MapAttributeParameters(t, e, params);
  return decoded;
}

int MatchCompiledEsc(const CapabilityTable& t, uint8_t x, uint8_t& token) {
  return t.Automaton ? Decided(t, t.Automaton->escDecide[x], token) : kLeftToSearch;
}

int MatchCompiledSequence(const CapabilityTable& t, const uint8_t* bytes, std::size_t n, uint8_t& token,
                          int32_t (&params)[kMatchParams]) {
  const SequenceAutomaton* a = t.Automaton;
  if (!a || a->csiStates == 0 || n < 3 || bytes[0] != kESC || bytes[1] != '[') return kLeftToSearch;
  // The upper half of the states (bytes that went past every pattern) keep their state
  // whatever inner byte follows: from there on the bytes are only checked.
  const uint8_t past = a->csiStates / 2;
  uint8_t state = 0;
  std::size_t i = 2;
  for (; i + 1 < n && state < past; ++i) {
    const unsigned inner = static_cast<unsigned>(bytes[i] - 0x20);
    if (inner > 0x1F) return kLeftToSearch;
    state = a->csiStep[state][inner];
  }
  for (; i + 1 < n; ++i)
    if (static_cast<unsigned>(bytes[i] - 0x20) > 0x1F) return kLeftToSearch;
  const unsigned final = static_cast<unsigned>(bytes[n - 1] - 0x40);
  if (final > 0x3E || state >= a->csiStates) return kLeftToSearch;
  const uint8_t number = a->csiDecide[state][final];
  const int r = Decided(t, number, token);
  if (r != kMatch) return r;
  const EscapeEntry& e = t.Escapes[number - 1];
  // The parameters begin where the pattern's final byte would stand.
  if (e.kind == 5) return DecodeDecimalParameters(e, t.ParamSeparator, bytes + e.length - 1, bytes + n - 1, params);
  return kMatch;
}
