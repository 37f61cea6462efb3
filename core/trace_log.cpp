#include "core/trace_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cwchar>
#include <string>
#include <vector>

#include "host/qel_configuration.h"

thread_local WCHAR g_szTraceText[256] = {};

namespace
{
constexpr size_t kLineCapacity = 256; // characters, terminator included

// Appends `text` to `line`, keeping it within the line capacity.
void AppendCut(std::wstring& line, LPCWSTR text)
{
    if (text == nullptr)
    {
        return;
    }
    const size_t room = kLineCapacity - 1 - line.size();
    line.append(text, wcsnlen(text, room));
}

// The Windows form of a wide format names a wide text %s and an 8-bit one %hs (or %S); glibc's
// names them %ls and %s. The same for characters (%c, %hc, %C).
std::wstring TranslateFormat(LPCWSTR format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p != L'\0'; ++p)
    {
        out.push_back(*p);
        if (*p != L'%')
        {
            continue;
        }
        ++p;
        while (*p != L'\0' && wcschr(L"-+ #0123456789.*", *p) != nullptr)
        {
            out.push_back(*p++);
        }
        std::wstring length;
        while (*p != L'\0' && wcschr(L"hlLqjzt", *p) != nullptr)
        {
            length.push_back(*p++);
        }
        if (*p == L'\0')
        {
            out += length;
            break;
        }
        const wchar_t conversion = *p;
        if (conversion == L's' || conversion == L'c')
        {
            if (length == L"h")
            {
                length.clear();
            }
            else if (length.empty())
            {
                length = L"l";
            }
        }
        else if (conversion == L'S' || conversion == L'C')
        {
            length.clear();
        }
        out += length;
        out.push_back(conversion == L'S' ? L's' : conversion == L'C' ? L'c' : conversion);
    }
    return out;
}
} // namespace

void CTraceLog::SetSourceName(LPCWSTR sourceName)
{
    const size_t length = sourceName != nullptr ? wcsnlen(sourceName, 255) : 0;
    wmemcpy(m_szSourceName, sourceName != nullptr ? sourceName : L"", length);
    m_szSourceName[length] = L'\0';
    m_bEnabled.store(true, std::memory_order_release);
}

void CTraceLog::Trace(int level, LPCWSTR name, LPCWSTR text)
{
    if (!m_bEnabled.load(std::memory_order_acquire))
    {
        return;
    }
    static constexpr const wchar_t* kLevelWords[] = {L" INFO: ", L" WARNING: ", L" ERROR: "};
    if (level < TRACE_LEVEL_INFO || level > TRACE_LEVEL_ERROR)
    {
        return;
    }
    std::wstring line = L"NAME: ";
    AppendCut(line, name);
    AppendCut(line, kLevelWords[level]);
    AppendCut(line, text);
    switch (level)
    {
    case TRACE_LEVEL_INFO:
        CQelConfiguration::TraceInformation(m_szSourceName, line.c_str());
        break;
    case TRACE_LEVEL_WARNING:
        CQelConfiguration::TraceWarning(m_szSourceName, line.c_str());
        break;
    default:
        CQelConfiguration::TraceError(m_szSourceName, line.c_str());
        break;
    }
}

CTraceLog& GetTraceLog()
{
    static CTraceLog log;
    return log;
}

LPCWSTR FormatTraceText(LPCWSTR format, ...)
{
    const std::wstring translated = TranslateFormat(format != nullptr ? format : L"");
    // Formatted in a buffer that grows until the whole text fits, then cut to the trace buffer.
    std::vector<WCHAR> work(kLineCapacity);
    for (;;)
    {
        std::fill(work.begin(), work.end(), L'\0');
        va_list arguments;
        va_start(arguments, format);
        errno = 0;
        const int written = vswprintf(work.data(), work.size(), translated.c_str(), arguments);
        va_end(arguments);
        // -1 with EILSEQ: an 8-bit text that is no valid character sequence; what came before it is kept.
        if (written >= 0 || errno == EILSEQ || work.size() >= 64 * 1024)
        {
            break;
        }
        work.resize(work.size() * 4);
    }
    work.back() = L'\0';
    const size_t length = wcsnlen(work.data(), kLineCapacity - 1);
    wmemcpy(g_szTraceText, work.data(), length);
    g_szTraceText[length] = L'\0';
    return g_szTraceText;
}
