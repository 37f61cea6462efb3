// Fuzz target: decoding a module's identity block (GetModuleData) and the module type lookup.
//
// The input is the start address (2 bytes, big-endian), the number of the read that fails (1 byte:
// 1..6 fail that one of GetModuleData's six reads, anything else none), the 42 registers of the
// identity block (84 bytes, big-endian; missing bytes are 0), and then any bytes, which are looked
// up as a model text. A transport in memory serves the registers.
//
// Checked besides the sanitizers: the reads go to the documented registers; the record holds
// exactly what the identity block's decoding gives, up to the read that failed, whose result is
// returned; the module type is the one of the model text.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comm/zeb20_modbus_base.h"
#include "core/trace_log.h"
#include "fuzz/fuzz_check.h"

namespace
{
constexpr size_t kRegisters = 42;
constexpr uint16_t kWindow = 2000;

struct Read
{
    uint16_t offset;
    int16_t count;
};
// GetModuleData's reads, relative to the start address.
constexpr std::array<Read, 6> kReads{{{0, 15}, {20, 10}, {30, 5}, {35, 5}, {40, 1}, {41, 1}}};

const ResultT kFailure{RESULT_USB_ERROR, 113, 0};

class MemoryTransport : public CZEB20ModbusBase
{
public:
    MemoryTransport(uint16_t start, const std::array<uint16_t, kRegisters>& registers, unsigned failingRead)
        : m_Start(start), m_Registers(registers), m_FailingRead(failingRead)
    {
    }
    ~MemoryTransport() override = default;

    ResultT ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values) override
    {
        FUZZ_CHECK(m_Reads < kReads.size());
        const Read& read = kReads[m_Reads++];
        FUZZ_CHECK(usAddress == static_cast<uint16_t>(m_Start + read.offset) && sCount == read.count);
        if (m_Reads == m_FailingRead)
        {
            values.assign(3, 0xDEAD); // what a failed read leaves is not to be used
            return kFailure;
        }
        values.assign(m_Registers.begin() + read.offset, m_Registers.begin() + read.offset + read.count);
        return ResultOk();
    }

    unsigned Reads() const { return m_Reads; }

private:
    uint16_t m_Start;
    std::array<uint16_t, kRegisters> m_Registers;
    unsigned m_FailingRead;
    unsigned m_Reads = 0;
};

std::string LowBytes(const std::array<uint16_t, kRegisters>& registers, size_t first, size_t count)
{
    std::string text;
    for (size_t i = first; i < first + count; ++i)
    {
        text += static_cast<char>(registers[i] & 0xFF);
    }
    return text;
}

std::string UpToZero(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

const std::array<const char*, 17> kModelTexts{
    "",          "ZEB20-LNK4", "ZEB20-HGB",  "ZEB20-HGW",   "ZEB20-UQ",   "ZEB20-XEP",
    "ZEB20-XER", "ZEB20-BNZ",  "ZEB20-BNZT", "ZEB20-WPT75", "ZEB20-LNK2", "ZEB20-KRB",
    "ZEB20-UY",  "ZEB20-KRW",  "ZEB20-PHGB", "ZEB20-XEGL",  "ZEB20-XEF"};

// The type whose model text equals `text` exactly, else 0.
uint32_t ExpectedType(const std::string& text)
{
    for (uint32_t type = 1; type < kModelTexts.size(); ++type)
    {
        if (text == kModelTexts[type])
        {
            return type;
        }
    }
    return eZEB20_Unknown;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetTraceLog().SetSourceName(TRACE_NAME); // the trace lines are formatted as in use
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const auto byte = [&](size_t at) -> uint8_t { return at < bytes.size() ? bytes[at] : 0; };
    const auto start = static_cast<uint16_t>(byte(0) << 8 | byte(1));
    const unsigned failingRead = byte(2);
    std::array<uint16_t, kRegisters> registers{};
    for (size_t i = 0; i < kRegisters; ++i)
    {
        registers[i] = static_cast<uint16_t>(byte(3 + 2 * i) << 8 | byte(4 + 2 * i));
    }

    MemoryTransport transport(start, registers, failingRead);
    ModuleInfoT module;
    module.eConnectionKind = CONNECTION_KIND_USB;
    module.usSystemNumber = 7;
    module.strSerialNr = "stale";
    const ResultT result = transport.GetModuleData(module, start);

    const bool fails = failingRead >= 1 && failingRead <= kReads.size();
    const unsigned done =
        fails ? failingRead - 1 : static_cast<unsigned>(kReads.size()); // reads that succeeded
    FUZZ_CHECK(result == (fails ? kFailure : ResultOk()));
    FUZZ_CHECK(transport.Reads() == (fails ? failingRead : kReads.size()));
    FUZZ_CHECK(module.eConnectionKind == CONNECTION_KIND_USB && module.usSystemNumber == 7);
    FUZZ_CHECK(module.usStartAddress == start && module.usPosition == start / kWindow);

    std::string description;
    for (size_t i = 0; i < 15; ++i)
    {
        if (registers[i] != 0x0000 && registers[i] != 0x0020 && registers[i] != 0xFFFF)
        {
            description += static_cast<char>(registers[i] & 0xFF);
        }
    }
    if (done >= 1)
    {
        // The whole model text counts; a record cut at its first zero byte is accepted as well.
        FUZZ_CHECK(module.usDevDescription == description ||
                   module.usDevDescription == UpToZero(description));
        FUZZ_CHECK(module.eModuleType == ExpectedType(module.usDevDescription));
        FUZZ_CHECK(module.eModuleType == GetModuleTypeFromName(module));
    }
    else
    {
        FUZZ_CHECK(module.usDevDescription.empty() && module.eModuleType == eZEB20_Unknown);
    }
    FUZZ_CHECK(module.strSerialNr == (done >= 2 ? UpToZero(LowBytes(registers, 20, 10)) : ""));
    FUZZ_CHECK(module.strDataCode == (done >= 3 ? UpToZero(LowBytes(registers, 30, 5)) : ""));
    FUZZ_CHECK(module.strFirmRev == (done >= 4 ? UpToZero(LowBytes(registers, 35, 5)) : ""));
    FUZZ_CHECK(module.usInputNum == (done >= 5 ? (registers[40] & 0xFF) : 0));
    FUZZ_CHECK(module.usOutputNum == (done >= 6 ? (registers[41] & 0xFF) : 0));

    // Any text as a model text.
    ModuleInfoT named;
    const size_t rest = 3 + 2 * kRegisters;
    named.usDevDescription.assign(reinterpret_cast<const char*>(data) + std::min(rest, size),
                                  size - std::min(rest, size));
    FUZZ_CHECK(GetModuleTypeFromName(named) == ExpectedType(named.usDevDescription));
    return 0;
}
