// The string table: every text, exactly, through LoadResourceString and LoadStringW.
#include <cwchar>

#include <gtest/gtest.h>

#include "core/shared_functions.h"
#include "win32/win32.h"

namespace
{
struct TextCase
{
    unsigned id;
    const wchar_t* text;
};

// Written out from the message table, not from the code.
const TextCase kTexts[] = {
    {101, L"No hardware detected on USB port:"},
    {102, L"Connection failed to USB port:"},
    {103, L"No modules found on USB port:"},
    {105, L"Modbus read error at USB port: "},
    {106, L"Value does not fit in parameter range"},
    {108, L"Channel mismatch"},
    {109, L"Software exception occurred"},
    {110, L"Writing property error"},
    {111, L"Modbus initialisation error"},
    {112, L"USB interface error"},
    {113, L"Timeout reading USB data"},
    {114, L"CRC error"},
    {115, L"Invalid data from hardware"},
    {117, L"System not supported"},
    {119, L"Device not supported"},
    {120, L"Unsupported system detected"},
    {121, L"Unsupported device detected"},
    {122, L"Error stopping acquisition"},
    {123, L"Invalid serial number"},
    {124, L"Communication Module USB"},
    {125, L"Digital IO Module"},
    {126, L"8 Channel Differential Voltage Input Module"},
    {127, L"8 Channel Type J Thermocouple Input Module"},
    {128, L"8 Channel Process Voltage Output Module"},
    {129, L"8 Channel Type K Thermocouple Input Module"},
    {130, L"8 Channel Single Ended Voltage Input Module"},
    {131, L"6 Channel 3-wire Potentiometer/Pt Input Module"},
    {132, L"8 Channel Differential Current Input Module"},
    {133, L"16 Channel Single Ended Current Input Module"},
    {134, L"8 Channel Current Output Module"},
    {135, L"8 Channel Differential Millivoltage Input Module"},
    {136, L"8 Channel Type R or S Thermocouple Input Module"},
    {137, L"8 Channel Type T Thermocouple Input Module"},
    {138, L"Communication Module USB"},
    {139, L"Error initializing plug in"},
    {140, L"Error: One or more alarm limits exceed the maximal frequency of 10000 Hz"},
    {141,
     L"Error: One or more limits do not correspond to the rule: Limit HH > Limit H > Limit L > Limit LL"},
    {142, L"Error: Limits do not correspond to the rule: Limit H > Limit  L"},
    {143, L"Error: Limits do not correspond to the rule: Limit L > Limit  LL"},
    {144, L"Error: Limits do not correspond to the rule: Limit HH > Limit H"},
    {145, L"Error: One or more alarm limits exceed the maximal frequency of 3000 Hz"},
};

TEST(StringTable, EveryTextExactly)
{
    for (const TextCase& c : kTexts)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LoadResourceString(c.id), c.text);
    }
}

TEST(StringTable, IdsWithoutTextGiveNothing)
{
    for (const unsigned id : {0u, 100u, 104u, 107u, 116u, 118u, 146u, 0xFFFFu})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(FindStringResource(id), nullptr);
        EXPECT_EQ(LoadResourceString(id), L"");
    }
}

TEST(StringTable, LoadStringCutsToTheBuffer)
{
    wchar_t buffer[10];
    wmemset(buffer, L'x', 10);
    EXPECT_EQ(LoadStringW(nullptr, 108, buffer, 8), 7);
    EXPECT_STREQ(buffer, L"Channel");
    EXPECT_EQ(LoadStringW(nullptr, 114, buffer, 10), 9);
    EXPECT_STREQ(buffer, L"CRC error");
    EXPECT_EQ(LoadStringW(nullptr, 114, buffer, 0), 0);
}
} // namespace
