#include "zeb-sim/register_space.h"

#include <algorithm>
#include <utility>

#include <modbus/modbus.h>

RegisterSpace::RegisterSpace() : m_registers(kRegisterCount, 0) {}

RegisterSpace::~RegisterSpace() = default;

bool RegisterSpace::Covered(uint32_t address, size_t count) const
{
    if (count == 0 || address + count > kRegisterCount)
    {
        return false;
    }
    for (uint32_t position = address / kWindowSize; position <= (address + count - 1) / kWindowSize;
         ++position)
    {
        if (!m_modules[position])
        {
            return false;
        }
    }
    return true;
}

RegisterWindow RegisterSpace::Window(unsigned position)
{
    return RegisterWindow(m_registers.data() + position * kWindowSize, kWindowSize);
}

template <typename Visit>
void RegisterSpace::ForEachWindow(uint32_t address, size_t count, Visit visit)
{
    const uint32_t end = address + static_cast<uint32_t>(count);
    while (address < end)
    {
        const unsigned position = address / kWindowSize;
        const uint32_t offset = address % kWindowSize;
        const uint32_t n = std::min(end - address, kWindowSize - offset);
        visit(*m_modules[position], Window(position), static_cast<uint16_t>(offset),
              static_cast<uint16_t>(n));
        address += n;
    }
}

void RegisterSpace::Install(std::unique_ptr<SimModule> module)
{
    std::lock_guard lock(m_mutex);
    const unsigned position = module->Position();
    module->Initialise(Window(position));
    m_modules[position] = std::move(module);
}

uint8_t RegisterSpace::Read(uint16_t address, uint16_t count, std::vector<uint16_t>& values)
{
    std::lock_guard lock(m_mutex);
    if (!Covered(address, count))
    {
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    }
    ForEachWindow(address, count,
                  [](SimModule& module, RegisterWindow window, uint16_t offset, uint16_t n)
                  { module.OnRead(window, offset, n); });
    values.assign(m_registers.begin() + address, m_registers.begin() + address + count);
    return 0;
}

uint8_t RegisterSpace::Write(uint16_t address, std::span<const uint16_t> values)
{
    std::lock_guard lock(m_mutex);
    if (!Covered(address, values.size()))
    {
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    }
    ForEachWindow(address, values.size(),
                  [](SimModule& module, RegisterWindow window, uint16_t offset, uint16_t n)
                  { module.OnRead(window, offset, n); });
    std::copy(values.begin(), values.end(), m_registers.begin() + address);
    ForEachWindow(address, values.size(),
                  [](SimModule& module, RegisterWindow window, uint16_t offset, uint16_t n)
                  { module.OnWrite(window, offset, n); });
    return 0;
}

bool RegisterSpace::SetRaw(uint32_t address, std::span<const uint16_t> values, std::string& error)
{
    std::lock_guard lock(m_mutex);
    if (!Covered(address, values.size()))
    {
        error = "registers " + std::to_string(address) + ".." + std::to_string(address + values.size() - 1) +
                " are not all in windows with a module";
        return false;
    }
    std::copy(values.begin(), values.end(), m_registers.begin() + address);
    ForEachWindow(address, values.size(),
                  [](SimModule& module, RegisterWindow window, uint16_t offset, uint16_t n)
                  { module.OnRawWrite(window, offset, n); });
    return true;
}
