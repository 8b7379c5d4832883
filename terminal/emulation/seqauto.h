// The compiled sequence matcher: a table's control-sequence automaton (generated with its
// escape entries) run over the bytes of a control sequence, parameters decoded where they
// lie. It gives what the entry search gives, or leaves the sequence to the search.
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

// Reads the decimal digits from at (saturating at kParamLimit) into value; returns where
// they end (end at most).
const uint8_t* ReadDecimal(const uint8_t* at, const uint8_t* end, int32_t& value);
