// The plug-in's trace log: lines of a fixed form, handed to the host's trace functions.
#pragma once

#include <atomic>

#include "win32/win32.h"

// The name every trace line of the plug-in carries, and the source name set by InitDriver.
inline constexpr const wchar_t* TRACE_NAME = L"KorvantisZEB";

constexpr int TRACE_LEVEL_INFO = 0;
constexpr int TRACE_LEVEL_WARNING = 1;
constexpr int TRACE_LEVEL_ERROR = 2;

class CTraceLog
{
public:
    // Copies the source name (at most 255 characters) and enables tracing.
    void SetSourceName(LPCWSTR sourceName);
    // Levels 0 info, 1 warning, 2 error; any other level, or tracing not enabled, does nothing.
    // A line longer than 255 characters is cut.
    void Trace(int level, LPCWSTR name, LPCWSTR text);
    void TraceInfo(LPCWSTR name, LPCWSTR text) { Trace(TRACE_LEVEL_INFO, name, text); }
    void TraceError(LPCWSTR name, LPCWSTR text) { Trace(TRACE_LEVEL_ERROR, name, text); }

private:
    std::atomic<bool> m_bEnabled{false};
    WCHAR m_szSourceName[256] = {};
};

// The one trace log, created on first use.
CTraceLog& GetTraceLog();

// The buffer trace texts are formatted in: one per thread, 256 characters.
extern thread_local WCHAR g_szTraceText[256];

// Formats into g_szTraceText and returns it. The format is written as on Windows: in a wide format
// %s is a wide text and %hs an 8-bit one. A text that does not fit is cut at 255 characters; an
// 8-bit text that the C locale cannot convert (bytes above 0x7F) ends the text where it would start.
LPCWSTR FormatTraceText(LPCWSTR format, ...);
