// The plug-in's string table: every user message and comment, by id.
#include <algorithm>
#include <iterator>

#include "resources/string_ids.h"
#include "win32/win32.h"

namespace
{
struct StringEntry
{
    UINT id;
    const wchar_t* text;
};

// In increasing id order, each id once.
constexpr StringEntry kStringTable[] = {
    {IDS_NO_HARDWARE_DETECTED, L"No hardware detected on USB port:"},
    {IDS_CONNECTION_FAILED, L"Connection failed to USB port:"},
    {IDS_NO_MODULES_FOUND, L"No modules found on USB port:"},
    {IDS_MODBUS_READ_ERROR, L"Modbus read error at USB port: "},
    {IDS_VALUE_OUT_OF_RANGE, L"Value does not fit in parameter range"},
    {IDS_CHANNEL_MISMATCH, L"Channel mismatch"},
    {IDS_SOFTWARE_EXCEPTION, L"Software exception occurred"},
    {IDS_WRITING_PROPERTY, L"Writing property error"},
    {IDS_MODBUS_INIT_ERROR, L"Modbus initialisation error"},
    {IDS_USB_INTERFACE_ERROR, L"USB interface error"},
    {IDS_USB_TIMEOUT, L"Timeout reading USB data"},
    {IDS_CRC_ERROR, L"CRC error"},
    {IDS_INVALID_DATA, L"Invalid data from hardware"},
    {IDS_SYSTEM_NOT_SUPPORTED, L"System not supported"},
    {IDS_DEVICE_NOT_SUPPORTED, L"Device not supported"},
    {IDS_UNSUPPORTED_SYSTEM, L"Unsupported system detected"},
    {IDS_UNSUPPORTED_DEVICE, L"Unsupported device detected"},
    {IDS_ERROR_STOPPING, L"Error stopping acquisition"},
    {IDS_INVALID_SERIAL_NUMBER, L"Invalid serial number"},
    {IDS_COMMENT_LNK4, L"Communication Module USB"},
    {IDS_COMMENT_DIGITAL_IO, L"Digital IO Module"},
    {IDS_COMMENT_DIFF_VOLTAGE_IN, L"8 Channel Differential Voltage Input Module"},
    {IDS_COMMENT_TC_J_IN, L"8 Channel Type J Thermocouple Input Module"},
    {IDS_COMMENT_VOLTAGE_OUT, L"8 Channel Process Voltage Output Module"},
    {IDS_COMMENT_TC_K_IN, L"8 Channel Type K Thermocouple Input Module"},
    {IDS_COMMENT_SE_VOLTAGE_IN, L"8 Channel Single Ended Voltage Input Module"},
    {IDS_COMMENT_POT_PT_IN, L"6 Channel 3-wire Potentiometer/Pt Input Module"},
    {IDS_COMMENT_DIFF_CURRENT_IN, L"8 Channel Differential Current Input Module"},
    {IDS_COMMENT_SE_CURRENT_IN, L"16 Channel Single Ended Current Input Module"},
    {IDS_COMMENT_CURRENT_OUT, L"8 Channel Current Output Module"},
    {IDS_COMMENT_MILLIVOLT_IN, L"8 Channel Differential Millivoltage Input Module"},
    {IDS_COMMENT_TC_RS_IN, L"8 Channel Type R or S Thermocouple Input Module"},
    {IDS_COMMENT_TC_T_IN, L"8 Channel Type T Thermocouple Input Module"},
    {IDS_COMMENT_LNK2, L"Communication Module USB"},
    {IDS_ERROR_INIT_PLUGIN, L"Error initializing plug in"},
    {IDS_ALARM_LIMIT_10000HZ, L"Error: One or more alarm limits exceed the maximal frequency of 10000 Hz"},
    {IDS_ALARM_LIMIT_RULE_ALL,
     L"Error: One or more limits do not correspond to the rule: Limit HH > Limit H > Limit L > Limit LL"},
    {IDS_ALARM_LIMIT_RULE_H_L, L"Error: Limits do not correspond to the rule: Limit H > Limit  L"},
    {IDS_ALARM_LIMIT_RULE_L_LL, L"Error: Limits do not correspond to the rule: Limit L > Limit  LL"},
    {IDS_ALARM_LIMIT_RULE_HH_H, L"Error: Limits do not correspond to the rule: Limit HH > Limit H"},
    {IDS_ALARM_LIMIT_3000HZ, L"Error: One or more alarm limits exceed the maximal frequency of 3000 Hz"},
};

static_assert(std::adjacent_find(std::begin(kStringTable), std::end(kStringTable),
                                 [](const StringEntry& a, const StringEntry& b)
                                 { return a.id >= b.id; }) == std::end(kStringTable));
} // namespace

LPCWSTR FindStringResource(UINT id)
{
    const auto* entry = std::lower_bound(std::begin(kStringTable), std::end(kStringTable), id,
                                         [](const StringEntry& e, UINT key) { return e.id < key; });
    return entry != std::end(kStringTable) && entry->id == id ? entry->text : nullptr;
}
