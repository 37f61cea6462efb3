#include "host/qel_text.h"

#include <charconv>

namespace
{
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}
} // namespace

std::string QelToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wide : text)
    {
        char32_t c = static_cast<char32_t>(wide);
        if (!IsScalarValue(c))
        {
            c = kReplacement;
        }
        if (c < 0x80)
        {
            out += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring QelFromUtf8(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80)
        {
            length = 1;
            c = lead;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            c = lead & 0x1F;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            c = lead & 0x0F;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            c = lead & 0x07;
            minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            valid = IsContinuation(byte);
            c = (c << 6) | (byte & 0x3F);
        }
        if (valid && c >= minimum && IsScalarValue(c))
        {
            out += static_cast<wchar_t>(c);
            i += length;
        }
        else
        {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
        }
    }
    return out;
}

namespace
{
template <typename Number>
bool ParseWhole(std::string_view text, Number& value)
{
    const char* end = text.data() + text.size();
    Number parsed{};
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || error != std::errc() || stop != end)
    {
        return false;
    }
    value = parsed;
    return true;
}
} // namespace

namespace
{
template <typename Real>
std::string FormatShortest(Real value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}
} // namespace

std::string QelFormatReal(double value)
{
    return FormatShortest(value);
}

std::string QelFormatFloat(float value)
{
    return FormatShortest(value);
}

bool QelParseReal(std::string_view text, double& value)
{
    return ParseWhole(text, value);
}

bool QelParseFloat(std::string_view text, float& value)
{
    return ParseWhole(text, value);
}

std::string QelFormatHex(const uint8_t* bytes, size_t count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool QelParseHex(std::string_view text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2 != 0)
    {
        return false;
    }
    std::vector<uint8_t> parsed(text.size() / 2);
    for (size_t i = 0; i < parsed.size(); ++i)
    {
        const char* pair = text.data() + 2 * i;
        const auto [end, error] = std::from_chars(pair, pair + 2, parsed[i], 16);
        if (error != std::errc() || end != pair + 2)
        {
            return false;
        }
    }
    bytes = std::move(parsed);
    return true;
}

bool QelParseInteger(std::string_view text, int64_t& value)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
    {
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    const char* end = text.data() + text.size();
    uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    if (text.empty() || error != std::errc() || stop != end)
    {
        return false;
    }
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    if (negative ? magnitude > kLimit : magnitude >= kLimit)
    {
        return false;
    }
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}
