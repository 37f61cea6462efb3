#include "usbbridge/usb_device_list.h"

#include <cstdlib>

std::vector<UsbDeviceEntry> ParseUsbDeviceList(std::string_view text)
{
    std::vector<UsbDeviceEntry> devices;
    while (!text.empty())
    {
        const size_t end = text.find(';');
        const std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (entry.empty())
        {
            continue;
        }
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
        {
            devices.push_back({std::string(entry), DEFAULT_PRODUCT_STRING});
        }
        else
        {
            devices.push_back({std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))});
        }
    }
    return devices;
}

std::vector<UsbDeviceEntry> GetUsbDeviceList()
{
    const char* text = std::getenv(USB_DEVICES_VARIABLE);
    return text == nullptr ? std::vector<UsbDeviceEntry>{} : ParseUsbDeviceList(text);
}
