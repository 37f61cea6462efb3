#include "zeb-sim/sim_text.h"

#include <charconv>

std::string_view TrimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitText(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;)
    {
        const auto end = text.find(separator, start);
        if (end == std::string_view::npos)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string_view> SplitWords(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t start = 0;
    while ((start = text.find_first_not_of(" \t", start)) != std::string_view::npos)
    {
        const auto end = text.find_first_of(" \t", start);
        words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        start = end;
    }
    return words;
}

bool ParseUnsigned(std::string_view text, uint32_t max, uint32_t& value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t parsed = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, parsed, base);
    if (text.empty() || result.ec != std::errc{} || result.ptr != end || parsed > max)
    {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseRegisterValue(std::string_view text, uint16_t& value)
{
    uint32_t parsed = 0;
    if (!text.empty() && text[0] == '-')
    {
        if (!ParseUnsigned(text.substr(1), 32768, parsed))
        {
            return false;
        }
        value = static_cast<uint16_t>(65536 - parsed);
        return true;
    }
    if (!ParseUnsigned(text, 65535, parsed))
    {
        return false;
    }
    value = static_cast<uint16_t>(parsed);
    return true;
}
