// The common interface of every simulated module: its identity block and the hooks through which a
// module kind gives its registers behaviour. Each kind is one small class; module_factory picks it
// by model text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Every module answers in 2000 registers: the communication module at 0..1999, the module in
// position k (1..24) at k * 2000 .. k * 2000 + 1999.
inline constexpr uint32_t kWindowSize = 2000;
inline constexpr unsigned kModulePositions = 24;
inline constexpr uint32_t kRegisterCount = kWindowSize * (kModulePositions + 1);

using RegisterWindow = std::span<uint16_t, kWindowSize>;

// The texts and counts of a module's identity block. Each text character fills the low byte of
// one register; the registers after the text hold the padding value.
struct ModuleIdentity
{
    std::string model;            // registers 0..14, at most 15 characters
    std::string serialNumber;     // registers 20..29, at most 10, padded with 0x0000
    std::string dateCode;         // registers 30..34, at most 5, padded with 0x0000
    std::string firmwareRevision; // registers 35..39, at most 5, padded with 0x0000
    uint16_t inputs = 0;          // register 40
    uint16_t outputs = 0;         // register 41
    uint16_t descriptionPad = 0x0020;
};

inline constexpr size_t kModelLength = 15;
inline constexpr size_t kSerialNumberLength = 10;
inline constexpr size_t kDateCodeLength = 5;
inline constexpr size_t kFirmwareRevisionLength = 5;

// Every hook runs with the register space locked, so a module needs no lock of its own; offsets
// and counts are relative to the module's window and lie inside it.
class SimModule
{
public:
    SimModule(unsigned position, ModuleIdentity identity);
    virtual ~SimModule() = default;
    SimModule(const SimModule&) = delete;
    SimModule& operator=(const SimModule&) = delete;

    unsigned Position() const { return m_position; }
    const ModuleIdentity& Identity() const { return m_identity; }

    // Fills the window at start-up; the base writes the identity block, a kind adds its defaults.
    virtual void Initialise(RegisterWindow window);
    // Brings registers [offset, offset + count) up to date before a master reads them, and before
    // a master's write lands in them.
    virtual void OnRead(RegisterWindow window, uint16_t offset, uint16_t count);
    // A master has written registers [offset, offset + count); the values are in the window.
    virtual void OnWrite(RegisterWindow window, uint16_t offset, uint16_t count);
    // A test has set registers [offset, offset + count) directly.
    virtual void OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count);

protected:
    static bool Touches(uint16_t offset, uint16_t count, uint16_t first, uint16_t length)
    {
        return offset < first + length && first < offset + count;
    }

private:
    unsigned m_position;
    ModuleIdentity m_identity;
};
