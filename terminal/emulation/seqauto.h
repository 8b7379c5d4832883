// The compiled sequence matcher: a table's automaton (generated with its escape entries) run
// over the bytes of a sequence, parameters decoded where they lie. It gives what the entry
// search gives, or leaves the sequence to the search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TERMCAP.h"

// The outcome beside kMatch and kNoMatch: the entry search decides this sequence.
constexpr int kLeftToSearch = 3;

// bytes[0..n) is a complete control sequence, ESC [ ... final. On kMatch token and params
// are set (params as the entry search sets them; they start zeroed).
int MatchCompiledSequence(const CapabilityTable& t, const uint8_t* bytes, std::size_t n, uint8_t& token,
                          int32_t (&params)[kMatchParams]);

// ESC x, by the table's decision for x. On kMatch token is set (the parameters stay zero).
int MatchCompiledEsc(const CapabilityTable& t, uint8_t x, uint8_t& token);

// Any sequence of a table without control sequences, as its bytes have come so far (the
// executor's preconditions met): kMatch, kNoMatch, kIncomplete or kLeftToSearch.
int MatchCompiledPrefix(const CapabilityTable& t, const uint8_t* bytes, std::size_t n, uint8_t& token,
                        int32_t (&params)[kMatchParams]);

// The field and attribute tokens (47-50, 59) take their decoded host attribute bits as
// attribute-class bits, through the table's masks or the field map.
void MapAttributeParameters(const CapabilityTable& t, const EscapeEntry& e, int32_t (&params)[kMatchParams]);

// Reads the decimal digits from at (saturating at kParamLimit) into value; returns where
// they end (end at most).
const uint8_t* ReadDecimal(const uint8_t* at, const uint8_t* end, int32_t& value);
