// Small text functions shared by the subsystems.
#pragma once

#include <cstdint>
#include <string>

#include "win32/win32.h"

// "date time" in the process locale's short date and time forms, joined by one blank. On false
// (the date or time cannot be formatted) `out` is unchanged.
bool FormatDateTime(const SYSTEMTIME* time, std::wstring& out);

// "%i.%i.%i.%i" of the four octets, most significant first, into `out` (at least 16 characters).
void FormatIpAddress(uint32_t address, WCHAR* out);

// One wide character per byte, without code-page conversion.
std::wstring WidenString(std::string text);

// A string-table text, loaded into 256 characters.
std::wstring LoadResourceString(unsigned id);
