#include "zeb-host/link_description.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "host/qel_text.h"
#include "host/qel_variant.h"
#include "modbuskit/mbus_rtu_master_protocol.h"
#include "modbuskit/mbus_tcp_master_protocol.h"
#include "usbbridge/usb_device_list.h"

namespace
{
const QelParameter* FindParameter(const QelDocumentNode& node, const std::wstring& name)
{
    for (const QelParameter& parameter : node.fields.parameters)
    {
        if (parameter.name == name)
        {
            return &parameter;
        }
    }
    return nullptr;
}

int64_t IntegerParameter(const QelDocumentNode& node, const std::wstring& name, int64_t otherwise)
{
    const QelParameter* parameter = FindParameter(node, name);
    return parameter != nullptr && parameter->type != VT_BSTR ? parameter->integer : otherwise;
}

std::string UsbLink(const QelDocumentNode& system)
{
    const int64_t port = IntegerParameter(system, L"usbPort", 1);
    const std::vector<UsbDeviceEntry> devices = GetUsbDeviceList();
    const std::string path =
        port >= 1 && static_cast<size_t>(port) <= devices.size()
            ? devices[static_cast<size_t>(port - 1)].path
            : std::string("none: ") + USB_DEVICES_VARIABLE + " lists " + std::to_string(devices.size());
    return "USB device " + std::to_string(port) + " (" + path + ")";
}

std::string TcpLink(const QelDocumentNode& system)
{
    in_addr address{};
    address.s_addr = htonl(static_cast<uint32_t>(IntegerParameter(system, L"ipAddress", 0)));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    uint16_t port = 0;
    const std::string portText =
        TcpPortFromEnvironment(port) ? std::to_string(port) : std::string("(ZEB20_TCP_PORT is no port)");
    return std::string("Modbus TCP ") + text + ":" + portText;
}

std::string SerialLink(const QelDocumentNode& system)
{
    const std::wstring name = L"COM" + std::to_wstring(IntegerParameter(system, L"comPort", 1));
    std::string path;
    return "serial port " + QelToUtf8(name) +
           (DevicePathFromPortName(name.c_str(), path) ? " (" + path + ")" : std::string());
}
} // namespace

std::string ParameterText(const QelDocumentNode& node, const std::wstring& name)
{
    const QelParameter* parameter = FindParameter(node, name);
    return parameter != nullptr ? QelToUtf8(QelFormatValue(*parameter)) : std::string();
}

std::string DescribeLink(const QelDocumentNode& system)
{
    if (FindParameter(system, L"connType") == nullptr)
    {
        return {};
    }
    switch (IntegerParameter(system, L"connType", -1))
    {
    case 0:
        return TcpLink(system);
    case 1:
        return UsbLink(system);
    case 2:
    case 3:
        return SerialLink(system);
    default:
        return "no link (connection type " + ParameterText(system, L"connType") + ")";
    }
}

std::string DescribeUsbDevices()
{
    const std::vector<UsbDeviceEntry> devices = GetUsbDeviceList();
    if (devices.empty())
    {
        return std::string("no USB device configured (") + USB_DEVICES_VARIABLE + " is empty or unset)";
    }
    std::string list;
    for (const UsbDeviceEntry& device : devices)
    {
        list += (list.empty() ? "" : ", ") + device.path;
    }
    return (devices.size() == 1 ? "USB device " : "USB devices ") + list + " (" + USB_DEVICES_VARIABLE + ")";
}

std::string DescribeLinks(const QelDocumentNode& root)
{
    std::string links;
    for (const QelDocumentNode& system : root.children)
    {
        const std::string link = DescribeLink(system);
        if (!link.empty())
        {
            links += (links.empty() ? "" : "; ") + QelToUtf8(system.fields.name) + " on " + link;
        }
    }
    return links;
}
