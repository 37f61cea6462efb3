// The detection record of one USB interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/zeb20_modbus_base.h"

struct DeviceInfoT
{
    uint32_t eConnectionKind = CONNECTION_KIND_USB; // link kind, as in ModuleInfoT; detection sets USB
    uint32_t ulDeviceNumber = 0;                    // 1-based: enumeration index + 1
    bool bFound = false;                            // the bridge library returned the product string
    bool bConnected = false;                        // the link test of the transport made for it opened
    std::string strProduct;                         // product string from the bridge library
    CZEB20ModbusBase* pTransport = nullptr;         // not owned: the system built from the record takes it
    std::vector<ModuleInfoT> vModules;              // identity at register window 0: empty or one record
};
