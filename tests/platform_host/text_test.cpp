// UTF-8 conversion of wide texts and the number forms of the configuration file.
#include <gtest/gtest.h>

#include "host/qel_text.h"

namespace
{
struct Utf8Case
{
    std::wstring wide;
    std::string utf8;
};

TEST(Utf8, EncodesAndDecodesEveryLength)
{
    const Utf8Case cases[] = {
        {L"A", "A"},
        {L"\x00FC", "\xC3\xBC"},
        {L"\x20AC", "\xE2\x82\xAC"},
        {L"\U0001D11E", "\xF0\x9D\x84\x9E"},
    };
    for (const Utf8Case& c : cases)
    {
        EXPECT_EQ(QelToUtf8(c.wide), c.utf8);
        EXPECT_EQ(QelFromUtf8(c.utf8), c.wide);
    }
}

TEST(Utf8, InvalidInputBecomesReplacementCharacters)
{
    EXPECT_EQ(QelToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(QelToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    EXPECT_EQ(QelFromUtf8("\xC0\xAF"), L"\xFFFD\xFFFD");           // overlong
    EXPECT_EQ(QelFromUtf8("a\xE2\x82"), L"a\xFFFD\xFFFD");         // cut short
    EXPECT_EQ(QelFromUtf8("\xED\xA0\x80"), L"\xFFFD\xFFFD\xFFFD"); // a surrogate
}

TEST(Numbers, IntegersAndRealsReadOnlyWhole)
{
    int64_t number = 0;
    EXPECT_TRUE(QelParseInteger("-0x10", number));
    EXPECT_EQ(number, -16);
    EXPECT_TRUE(QelParseInteger("-9223372036854775808", number));
    EXPECT_EQ(number, INT64_MIN);
    EXPECT_FALSE(QelParseInteger("9223372036854775808", number));
    EXPECT_FALSE(QelParseInteger("12a", number));
    EXPECT_FALSE(QelParseInteger("", number));
    EXPECT_FALSE(QelParseInteger("--1", number));
    double real = 0.0;
    EXPECT_TRUE(QelParseReal("-4016", real));
    EXPECT_EQ(real, -4016.0);
    EXPECT_FALSE(QelParseReal("1.5V", real));
    EXPECT_EQ(QelFormatReal(0.1), "0.1");
    EXPECT_EQ(QelFormatReal(-4016.0), "-4016");
}
} // namespace
