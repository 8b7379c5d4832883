// Placeholders for host code pages until they land: bytes stand for themselves.
#include "Xlate.h"

bool DecodeHostChar(uint32_t, uint8_t byte, uint32_t& ch) { ch = byte; return true; }
std::string EncodeHostChar(uint32_t, uint32_t ch) { return std::string(1, static_cast<char>(ch < 256 ? ch : '?')); }
