// A transport that records the requests it is given and serves a register map.
#pragma once

#include <map>
#include <vector>

#include "comm/zeb20_modbus_base.h"

struct FakeRequest
{
    int function; // 4, 6 or 16
    uint16_t address;
    std::vector<uint16_t> values; // written values; the count for function 4
    bool operator==(const FakeRequest&) const = default;
};

class FakeTransport : public CZEB20ModbusBase
{
public:
    bool Open() override { return true; }
    bool Close() override { return true; }

    ResultT ReadInputRegisters(uint16_t address, int16_t count, std::vector<uint16_t>& values) override
    {
        requests.push_back({4, address, {static_cast<uint16_t>(count)}});
        if (failAll)
        {
            return MakeResult(RESULT_MODBUS_ERROR, 0);
        }
        values.clear();
        for (int16_t i = 0; i < count; ++i)
        {
            values.push_back(registers[static_cast<uint16_t>(address + i)]);
        }
        return ResultOk();
    }
    ResultT WriteSingleRegister(uint16_t address, uint16_t value) override
    {
        requests.push_back({6, address, {value}});
        if (failAll)
        {
            return MakeResult(RESULT_MODBUS_ERROR, 0);
        }
        registers[address] = value;
        return ResultOk();
    }
    ResultT WriteMultipleRegisters(uint16_t address, int16_t count,
                                   const std::vector<uint16_t>& values) override
    {
        std::vector<uint16_t> written(values.begin(), values.begin() + count);
        requests.push_back({16, address, written});
        if (failAll)
        {
            return MakeResult(RESULT_MODBUS_ERROR, 0);
        }
        for (int16_t i = 0; i < count; ++i)
        {
            registers[static_cast<uint16_t>(address + i)] = written[static_cast<size_t>(i)];
        }
        return ResultOk();
    }

    std::map<uint16_t, uint16_t> registers;
    std::vector<FakeRequest> requests;
    bool failAll = false;
};
