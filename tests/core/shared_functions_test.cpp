// The result record and the shared text functions.
#include <string>

#include <gtest/gtest.h>

#include "core/result.h"
#include "core/shared_functions.h"

namespace
{
TEST(MakeResult, FillsTheFieldsInOrder)
{
    const ResultT result = MakeResult(4, 110, 0x80004005u);
    EXPECT_EQ(result.State, 4u);
    EXPECT_EQ(result.usMessageId, 110);
    EXPECT_EQ(result.ulDetail, 0x80004005u);
    const ResultT noDetail = MakeResult(9, 123);
    EXPECT_EQ(noDetail.ulDetail, 0u);
    EXPECT_EQ(ResultOk(), (ResultT{0, 0, 0}));
}

TEST(FormatIpAddress, MostSignificantOctetFirst)
{
    const struct
    {
        uint32_t address;
        const wchar_t* text;
    } cases[] = {
        {0x0A010203u, L"10.1.2.3"},        {0u, L"0.0.0.0"},
        {0xFFFFFFFFu, L"255.255.255.255"}, {0xC0A80001u, L"192.168.0.1"},
        {0x7F000001u, L"127.0.0.1"},
    };
    for (const auto& c : cases)
    {
        WCHAR text[16];
        FormatIpAddress(c.address, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(WidenString, OneWideCharacterPerByte)
{
    EXPECT_EQ(WidenString(""), L"");
    EXPECT_EQ(WidenString("ZEB20-LNK4"), L"ZEB20-LNK4");
    // Bytes above 0x7F keep their value; an embedded zero keeps the length.
    EXPECT_EQ(WidenString(std::string("A\xE9\xFF", 3)), std::wstring(L"A\u00E9\u00FF"));
    EXPECT_EQ(WidenString(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

TEST(FormatDateTime, DateBlankTime)
{
    const SYSTEMTIME time{2025, 3, 0, 7, 18, 4, 59, 500};
    std::wstring out = L"old";
    EXPECT_TRUE(FormatDateTime(&time, out));
    EXPECT_EQ(out, L"03/07/2025 18:04:59");
}

TEST(FormatDateTime, LeavesTheTextOnFailure)
{
    const SYSTEMTIME badDate{2025, 2, 0, 30, 12, 0, 0, 0};
    const SYSTEMTIME badTime{2025, 2, 0, 3, 25, 0, 0, 0};
    std::wstring out = L"old";
    EXPECT_FALSE(FormatDateTime(&badDate, out));
    EXPECT_FALSE(FormatDateTime(&badTime, out));
    EXPECT_EQ(out, L"old");
}
} // namespace
