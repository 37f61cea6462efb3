// Small text helpers shared by the description, flag and control parsers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string_view TrimBlanks(std::string_view text);

// Splits at every `separator`; empty pieces are kept, so "a,,b" gives three pieces.
std::vector<std::string_view> SplitText(std::string_view text, char separator);

// Splits at runs of blanks and tabs; no empty pieces.
std::vector<std::string_view> SplitWords(std::string_view text);

// A decimal number, or a hexadecimal one with the prefix 0x; false unless the whole text is a
// number of at most `max`.
bool ParseUnsigned(std::string_view text, uint32_t max, uint32_t& value);

// A register value: 0..65535 as above, or -32768..-1 stored as its two's complement.
bool ParseRegisterValue(std::string_view text, uint16_t& value);
