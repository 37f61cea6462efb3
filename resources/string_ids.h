// Ids of the string table's texts.
#pragma once

#include <cstdint>

enum StringId : uint16_t
{
    IDS_NO_HARDWARE_DETECTED = 101,    // "No hardware detected on USB port:"
    IDS_CONNECTION_FAILED = 102,       // "Connection failed to USB port:"
    IDS_NO_MODULES_FOUND = 103,        // "No modules found on USB port:"
    IDS_MODBUS_READ_ERROR = 105,       // "Modbus read error at USB port: "
    IDS_VALUE_OUT_OF_RANGE = 106,      // "Value does not fit in parameter range"
    IDS_CHANNEL_MISMATCH = 108,        // "Channel mismatch"
    IDS_SOFTWARE_EXCEPTION = 109,      // "Software exception occurred"
    IDS_WRITING_PROPERTY = 110,        // "Writing property error"
    IDS_MODBUS_INIT_ERROR = 111,       // "Modbus initialisation error"
    IDS_USB_INTERFACE_ERROR = 112,     // "USB interface error"
    IDS_USB_TIMEOUT = 113,             // "Timeout reading USB data"
    IDS_CRC_ERROR = 114,               // "CRC error"
    IDS_INVALID_DATA = 115,            // "Invalid data from hardware"
    IDS_SYSTEM_NOT_SUPPORTED = 117,    // "System not supported"
    IDS_DEVICE_NOT_SUPPORTED = 119,    // "Device not supported"
    IDS_UNSUPPORTED_SYSTEM = 120,      // "Unsupported system detected"
    IDS_UNSUPPORTED_DEVICE = 121,      // "Unsupported device detected"
    IDS_ERROR_STOPPING = 122,          // "Error stopping acquisition"
    IDS_INVALID_SERIAL_NUMBER = 123,   // "Invalid serial number"
    IDS_COMMENT_LNK4 = 124,            // "Communication Module USB"
    IDS_COMMENT_DIGITAL_IO = 125,      // "Digital IO Module"
    IDS_COMMENT_DIFF_VOLTAGE_IN = 126, // "8 Channel Differential Voltage Input Module"
    IDS_COMMENT_TC_J_IN = 127,         // "8 Channel Type J Thermocouple Input Module"
    IDS_COMMENT_VOLTAGE_OUT = 128,     // "8 Channel Process Voltage Output Module"
    IDS_COMMENT_TC_K_IN = 129,         // "8 Channel Type K Thermocouple Input Module"
    IDS_COMMENT_SE_VOLTAGE_IN = 130,   // "8 Channel Single Ended Voltage Input Module"
    IDS_COMMENT_POT_PT_IN = 131,       // "6 Channel 3-wire Potentiometer/Pt Input Module"
    IDS_COMMENT_DIFF_CURRENT_IN = 132, // "8 Channel Differential Current Input Module"
    IDS_COMMENT_SE_CURRENT_IN = 133,   // "16 Channel Single Ended Current Input Module"
    IDS_COMMENT_CURRENT_OUT = 134,     // "8 Channel Current Output Module"
    IDS_COMMENT_MILLIVOLT_IN = 135,    // "8 Channel Differential Millivoltage Input Module"
    IDS_COMMENT_TC_RS_IN = 136,        // "8 Channel Type R or S Thermocouple Input Module"
    IDS_COMMENT_TC_T_IN = 137,         // "8 Channel Type T Thermocouple Input Module"
    IDS_COMMENT_LNK2 = 138,            // "Communication Module USB"
    IDS_ERROR_INIT_PLUGIN = 139,       // "Error initializing plug in"
    IDS_ALARM_LIMIT_10000HZ = 140,
    IDS_ALARM_LIMIT_RULE_ALL = 141,
    IDS_ALARM_LIMIT_RULE_H_L = 142,
    IDS_ALARM_LIMIT_RULE_L_LL = 143,
    IDS_ALARM_LIMIT_RULE_HH_H = 144,
    IDS_ALARM_LIMIT_3000HZ = 145,
};
