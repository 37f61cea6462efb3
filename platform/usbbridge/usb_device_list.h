// The device list of the bridge functions: the environment variable ZEB20_USB_DEVICES holds
// entries separated by ';', each "PATH" or "PATH=PRODUCT". Empty entries are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct UsbDeviceEntry
{
    std::string path;
    std::string product; // "USB to UART Bridge" when the entry names none
};

inline constexpr const char* USB_DEVICES_VARIABLE = "ZEB20_USB_DEVICES";
inline constexpr const char* DEFAULT_PRODUCT_STRING = "USB to UART Bridge";

std::vector<UsbDeviceEntry> ParseUsbDeviceList(std::string_view text);
// The list the environment holds now.
std::vector<UsbDeviceEntry> GetUsbDeviceList();
