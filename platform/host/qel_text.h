// UTF-8 conversion of wide texts (UTF-32 code points), independent of the process's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A value that is no Unicode scalar value (a surrogate or above U+10FFFF) becomes U+FFFD.
std::string QelToUtf8(std::wstring_view text);
// Each byte of an invalid or overlong sequence becomes U+FFFD.
std::wstring QelFromUtf8(std::string_view text);

// Numbers in configuration files and on command lines. A real is written in its shortest form that
// reads back to the same double ("0.1", "-4016", "inf", "nan").
std::string QelFormatReal(double value);
std::string QelFormatFloat(float value);
// The whole text must be the number; false otherwise.
bool QelParseReal(std::string_view text, double& value);
bool QelParseFloat(std::string_view text, float& value);
// Bytes as hexadecimal digits in upper case, in order ("FF07").
std::string QelFormatHex(const uint8_t* bytes, size_t count);
// The reverse, in either letter case; an empty text gives no bytes.
bool QelParseHex(std::string_view text, std::vector<uint8_t>& bytes);
// Decimal, or hexadecimal with "0x", each with an optional leading minus.
bool QelParseInteger(std::string_view text, int64_t& value);
