// The trace file of the host library (see qel_settings.h), used by CQelConfiguration's trace
// functions and by the library itself.
#pragma once

#include <string_view>

enum class QelTraceLevel
{
    Information,
    Warning,
    Error,
};

// One line "<local time with microseconds> <LEVEL> <source>: <text>"; line breaks in the text become
// blanks. Safe to call from any thread.
void QelTrace(QelTraceLevel level, std::wstring_view source, std::wstring_view text);

// The source name of the library's own lines.
inline constexpr wchar_t kQelTraceSource[] = L"QelHost";
