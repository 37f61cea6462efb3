// A transport that serves a register map, records every request in order and fails on demand.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/zeb20_modbus_base.h"

constexpr int OPEN = 100; // pseudo function codes of the request log
constexpr int CLOSE = 101;

struct Request
{
    int function; // 4, 6, 16, OPEN or CLOSE
    uint16_t address;
    std::vector<uint16_t> values; // written values; the count for function 4
    bool operator==(const Request&) const = default;
};

class FakeLink : public CZEB20ModbusBase
{
public:
    explicit FakeLink(bool* destroyed = nullptr) : m_pDestroyed(destroyed) {}
    ~FakeLink() override
    {
        if (m_pDestroyed != nullptr)
        {
            *m_pDestroyed = true;
        }
    }

    bool Open() override
    {
        log.push_back({OPEN, 0, {}});
        isOpen = opens;
        return opens;
    }
    bool Close() override
    {
        log.push_back({CLOSE, 0, {}});
        isOpen = false;
        return true;
    }
    ResultT ReadInputRegisters(uint16_t address, int16_t count, std::vector<uint16_t>& values) override
    {
        log.push_back({4, address, {static_cast<uint16_t>(count)}});
        if (failAt.contains(address) || (address >= kWindow && !m_Windows.contains(address / kWindow)))
        {
            return Failure();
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
        log.push_back({6, address, {value}});
        if (failAt.contains(address))
        {
            return Failure();
        }
        registers[address] = value;
        return ResultOk();
    }
    ResultT WriteMultipleRegisters(uint16_t address, int16_t count,
                                   const std::vector<uint16_t>& values) override
    {
        const std::vector<uint16_t> written(values.begin(), values.begin() + count);
        log.push_back({16, address, written});
        if (failAt.contains(address))
        {
            return Failure();
        }
        for (int16_t i = 0; i < count; ++i)
        {
            registers[static_cast<uint16_t>(address + i)] = written[static_cast<size_t>(i)];
        }
        return ResultOk();
    }

    static ResultT Failure() { return MakeResult(RESULT_MODBUS_ERROR, 0); }

    // The identity block of the window at `start`, one character per register. Reads in the window
    // of a module position fail until its identity is put there.
    void PutIdentity(uint16_t start, const std::string& model, const std::string& serial = "SN0001")
    {
        m_Windows.insert(start / kWindow);
        for (uint16_t i = 0; i < 15; ++i)
        {
            registers[static_cast<uint16_t>(start + i)] =
                i < model.size() ? static_cast<uint8_t>(model[i]) : 0x20;
        }
        for (uint16_t i = 0; i < 10; ++i)
        {
            registers[static_cast<uint16_t>(start + 20 + i)] =
                i < serial.size() ? static_cast<uint8_t>(serial[i]) : 0;
        }
        const std::string dateCode = "2519";
        const std::string firmware = "1.07";
        for (uint16_t i = 0; i < 5; ++i)
        {
            registers[static_cast<uint16_t>(start + 30 + i)] =
                i < dateCode.size() ? static_cast<uint8_t>(dateCode[i]) : 0;
            registers[static_cast<uint16_t>(start + 35 + i)] =
                i < firmware.size() ? static_cast<uint8_t>(firmware[i]) : 0;
        }
        registers[static_cast<uint16_t>(start + 40)] = 8;
        registers[static_cast<uint16_t>(start + 41)] = 0;
    }

    // A communication module with valid settings (192.168.0.10/24, baud code 7, parity 1, slave
    // 17), no module installed, and a clock at 2026-03-01 14:05:09.
    void PutCommunicationModule(const std::string& model = "ZEB20-LNK4", const std::string& serial = "SN0001")
    {
        PutIdentity(0, model, serial);
        const uint16_t settings[19] = {192, 168, 0, 10, 0, 255, 255, 255, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0, 17};
        for (uint16_t i = 0; i < 19; ++i)
        {
            registers[static_cast<uint16_t>(50 + i)] = settings[i];
        }
        for (uint16_t i = 0; i < 24; ++i)
        {
            registers[static_cast<uint16_t>(101 + i)] = 0;
        }
        const uint16_t clock[7] = {9, 5, 14, 1, 1, 3, 26};
        for (uint16_t i = 0; i < 7; ++i)
        {
            registers[static_cast<uint16_t>(1200 + i)] = clock[i];
        }
    }

    // The requests of one function code, in order.
    std::vector<Request> Requests(int function) const
    {
        std::vector<Request> out;
        for (const Request& request : log)
        {
            if (request.function == function)
            {
                out.push_back(request);
            }
        }
        return out;
    }
    // The function 6 and 16 requests, in order.
    std::vector<Request> Writes() const
    {
        std::vector<Request> out;
        for (const Request& request : log)
        {
            if (request.function == 6 || request.function == 16)
            {
                out.push_back(request);
            }
        }
        return out;
    }
    bool WasRead(uint16_t address) const
    {
        for (const Request& request : log)
        {
            if (request.function == 4 && request.address == address)
            {
                return true;
            }
        }
        return false;
    }

    std::map<uint16_t, uint16_t> registers;
    std::set<uint16_t> failAt; // a request starting at one of these addresses fails
    std::vector<Request> log;
    bool opens = true;
    bool isOpen = false;

private:
    static constexpr uint16_t kWindow = 2000;

    std::set<int> m_Windows;
    bool* m_pDestroyed;
};

// A link whose reads take 300 us each, so that a device destroyed during acquisition is likely to
// meet a running tick.
class SlowReadLink : public FakeLink
{
public:
    ResultT ReadInputRegisters(uint16_t address, int16_t count, std::vector<uint16_t>& values) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        return FakeLink::ReadInputRegisters(address, count, values);
    }
};
