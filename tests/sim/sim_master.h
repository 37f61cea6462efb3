// A libmodbus master on one of the simulator's links: the independent side of the sim tests.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <modbus/modbus.h>

#include "tests/support/sim_process.h"

struct ModbusCloser
{
    void operator()(modbus_t* context) const
    {
        modbus_close(context);
        modbus_free(context);
    }
};
using SimMaster = std::unique_ptr<modbus_t, ModbusCloser>;

// Connects to the simulator's first link of `transport` ("rtu" or "tcp"); null when that fails.
inline SimMaster ConnectMaster(const SimProcess& sim, const std::string& transport, int slave = 16,
                               uint32_t timeoutMs = 300)
{
    modbus_t* context = transport == "rtu" ? modbus_new_rtu(sim.RtuPath().c_str(), 115200, 'N', 8, 1)
                                           : modbus_new_tcp("127.0.0.1", sim.TcpPort());
    modbus_set_slave(context, slave);
    modbus_set_response_timeout(context, timeoutMs / 1000, timeoutMs % 1000 * 1000);
    if (modbus_connect(context) != 0)
    {
        modbus_free(context);
        return nullptr;
    }
    return SimMaster(context);
}

// Function 4; empty when the read failed, errno then telling why.
inline std::vector<uint16_t> ReadInputs(const SimMaster& master, int address, int count)
{
    std::vector<uint16_t> values(static_cast<size_t>(count));
    if (modbus_read_input_registers(master.get(), address, count, values.data()) != count)
    {
        return {};
    }
    return values;
}

// errno of a failing function-4 read, 0 when it succeeded.
inline int ReadError(const SimMaster& master, int address, int count)
{
    std::vector<uint16_t> values(static_cast<size_t>(count));
    return modbus_read_input_registers(master.get(), address, count, values.data()) == count ? 0 : errno;
}
