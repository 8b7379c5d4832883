// Character sets and host code pages.
#pragma once

#include <cstdint>
#include <string>

// Feeds one host byte; returns true with ch set when a character is complete.
bool DecodeHostChar(uint32_t codePage, uint8_t byte, uint32_t& ch);
std::string EncodeHostChar(uint32_t codePage, uint32_t ch);
constexpr uint32_t kUtf8PseudoCodePage = 65001;
