// A system's link in the user's words, from the node's parameters and the environment that the
// plug-in's platform layers read: for the reasons of failures and for what detection found.
#pragma once

#include <string>

#include "host/qel_document.h"

// "USB device 1 (/tmp/zeb-usb0)", "Modbus TCP 127.0.0.1:502", "serial port COM3 (/dev/ttyS2)";
// empty for a node without a connType parameter.
std::string DescribeLink(const QelDocumentNode& system);
// What USB detection looks at: "USB devices /tmp/a, /tmp/b (ZEB20_USB_DEVICES)", or that there is
// none configured.
std::string DescribeUsbDevices();
// "ZEB20-1-LNK4 on USB device 1 (/tmp/zeb-usb0)" for every system that has a link, joined by
// "; "; empty when none has.
std::string DescribeLinks(const QelDocumentNode& root);
// A node's parameter as text; empty when it has none of that name.
std::string ParameterText(const QelDocumentNode& node, const std::wstring& name);
