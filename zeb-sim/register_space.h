// The registers of one simulated system, addresses 0..49999, shared by every link that serves it.
// Function 4 (and 3) reads, functions 6 and 16 write the same registers, so a master reads back
// what it wrote; the module of each window gives its registers their behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "zeb-sim/sim_module.h"

class RegisterSpace
{
public:
    RegisterSpace();
    ~RegisterSpace();
    RegisterSpace(const RegisterSpace&) = delete;
    RegisterSpace& operator=(const RegisterSpace&) = delete;

    // Puts the module into the window of its position and lets it fill the window.
    void Install(std::unique_ptr<SimModule> module);

    // A master's read and write. Each returns 0, or the Modbus exception code 2 (illegal data
    // address) when a register lies beyond 49999 or in a window without a module; then nothing is
    // read or written.
    uint8_t Read(uint16_t address, uint16_t count, std::vector<uint16_t>& values);
    uint8_t Write(uint16_t address, std::span<const uint16_t> values);

    // A test's direct setting, told to the module but not treated as a master's write (it sets no
    // clock, for instance). False with a reason on the same conditions as above.
    bool SetRaw(uint32_t address, std::span<const uint16_t> values, std::string& error);

private:
    bool Covered(uint32_t address, size_t count) const;
    RegisterWindow Window(unsigned position);
    // Calls visit(module, window, offset, count) for each window part of [address, address + count).
    template <typename Visit>
    void ForEachWindow(uint32_t address, size_t count, Visit visit);

    std::mutex m_mutex;
    std::vector<uint16_t> m_registers;
    std::array<std::unique_ptr<SimModule>, kModulePositions + 1> m_modules;
};
